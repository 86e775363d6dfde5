/*
 * Reads one item's relations and relation attachments for a relation view and carries out the
 * view's edits: creating, deleting, reversing and renaming relations, and pasting or dropping
 * records into the list. Each edit opens a CUndoBracket with a description id, checks CanWrite,
 * runs its store calls through doc.Change, and reports success only when Commit succeeds;
 * returning earlier leaves the bracket uncommitted. Paste and drop first choose an action for
 * every record, so a paste or drop with nothing to do opens no step. They then rebuild the
 * relation order and attachment order in memory and write both back at the end.
 */
#include "document/RelationViewActions.h"

#include "common/StringIds.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"

#include <QSet>

#include <algorithm>

namespace {

// Passed in the argument slot after the template id (-1) in every InsertRelation call made here.
constexpr int kVisibleEverywhere = 999999999;
// The relations of the item as GetRelationsOfItem reads them, with the inherited name of the item
// at the other end. The two sides are put together first and the templates and names joined once
// over them; a relation to the item itself comes from the first side only.
constexpr const char* kRelationRowsSql =
    "SELECT u.RelationID, u.IDFrom, u.IDTo, u.RelationTemplateID, COALESCE(NULLIF(u.Name,''),t.Name,''), "
    "COALESCE(NULLIF(u.BackRelName,''),t.BackRelName,''), "
    "COALESCE(NULLIF(u.Description,''),t.Description,''), "
    "u.RelationOrder, COALESCE(NULLIF(o.Name,''),ot.Name,'') FROM ("
    "SELECT RelationID, IDFrom, IDTo, RelationTemplateID, Name, BackRelName, Description, "
    "SequenceFrom AS RelationOrder, IDTo AS Other FROM Relations WHERE IDFrom=?1 UNION ALL "
    "SELECT RelationID, IDFrom, IDTo, RelationTemplateID, Name, BackRelName, Description, SequenceTo, IDFrom "
    "FROM Relations WHERE IDTo=?2 AND IDFrom<>?2) u "
    "LEFT OUTER JOIN RelationTemplates t ON u.RelationTemplateID=t.RelationTemplateID "
    "LEFT OUTER JOIN Items o ON o.ItemID=u.Other "
    "LEFT OUTER JOIN ItemTemplates ot ON o.ItemTemplateID=ot.ItemTemplateID ORDER BY u.RelationOrder ASC;";

// Yields the attachments of every relation touching the item from either side, with name and
// description from the Repository record. Rows are sorted by relation and then by Sequence, so
// each relation's list in the hash keeps that order. UNION also drops the second id of a relation
// from the item to itself.
constexpr const char* kRelationAttachmentsSql =
    "SELECT a.RelationID, a.AttachmentID, r.Name, r.Description FROM RelationAttachments a INNER JOIN "
    "Repository r "
    "ON (a.RecordID=r.RecordID) WHERE a.RelationID IN (SELECT RelationID FROM Relations WHERE IDFrom=?1 "
    "UNION "
    "SELECT RelationID FROM Relations WHERE IDTo=?2) ORDER BY a.RelationID ASC, a.Sequence ASC;";

// Inserts id at position, after clamping it into [0, size], and advances position so the next id
// lands right after it. Example: order {5, 7}, position 1, Place 9 gives {5, 9, 7} and position 2;
// a position of 8 clamps to 2 and appends.
void Place(std::vector<int>& order, int id, int& position)
{
    position = std::clamp(position, 0, static_cast<int>(order.size()));
    order.insert(order.begin() + position, id);
    ++position;
}

// Returns the relation's end that is not item, or -1 when the relation cannot be read. If item is
// neither end, the From end comes back; for a relation from item to itself, To, which is item
// again.
int OtherEnd(CTrvDoc& doc, int relation, int item)
{
    int from = -1;
    int to = -1;
    if (!doc.Store()->GetRelation(relation, &from, nullptr, &to)) {
        return -1;
    }
    return from == item ? to : from;
}

// A step that began and could not be finished: it is rolled back, and the view says so.
RelationPlaceOutcome Failed()
{
    RelationPlaceOutcome outcome;
    outcome.failed = true;
    return outcome;
}

} // namespace

// Rows come in RelationOrder. The result is empty when there is no store, the item is negative, or
// prepare or bind fails.
std::vector<RelationViewRow> LoadRelationViewRows(CTrvDoc& doc, int item)
{
    std::vector<RelationViewRow> rows;
    CKnowledgeDB* store = doc.Store();
    if (!store || item < 0) {
        return rows;
    }
    Statement stmt;
    if (!store->Prepare(stmt, kRelationRowsSql) || !CSQLiteDB::BindInt(stmt.get(), 1, item) ||
        !CSQLiteDB::BindInt(stmt.get(), 2, item)) {
        return rows;
    }
    QSet<int> listed;
    while (store->Step(stmt.get()) == SQLITE_ROW) {
        const int relationId = sqlite3_column_int(stmt.get(), 0);
        const int from = sqlite3_column_int(stmt.get(), 1);
        const int to = sqlite3_column_int(stmt.get(), 2);
        // A relation from the item to itself is left out of the view entirely. A relation id
        // already listed is skipped, so each relation gives one row.
        if ((from == item && to == item) || listed.contains(relationId)) {
            continue;
        }
        listed.insert(relationId);
        RelationViewRow& row = rows.emplace_back();
        row.relationId = relationId;
        // Example: relation 3→8 viewed from item 8 gives outgoing false and otherItem 3.
        row.outgoing = from == item;
        row.otherItem = row.outgoing ? to : from;
        // A NULL template column becomes -1.
        row.relationTemplateId =
            sqlite3_column_type(stmt.get(), 3) == SQLITE_NULL ? -1 : sqlite3_column_int(stmt.get(), 3);
        CSQLiteDB::ColumnText(stmt.get(), 4, row.name);
        CSQLiteDB::ColumnText(stmt.get(), 5, row.backName);
        CSQLiteDB::ColumnText(stmt.get(), 6, row.description);
        // Column 7, the order value, is not read; the position of the row in the vector carries
        // it.
        CSQLiteDB::ColumnText(stmt.get(), 8, row.otherName);
    }
    return rows;
}

// Returns an empty hash when there is no store or prepare or bind fails.
QHash<int, std::vector<RelationViewAttachment>> LoadRelationViewAttachments(CTrvDoc& doc, int item)
{
    QHash<int, std::vector<RelationViewAttachment>> attachments;
    CKnowledgeDB* store = doc.Store();
    Statement stmt;
    if (!store || !store->Prepare(stmt, kRelationAttachmentsSql) ||
        !CSQLiteDB::BindInt(stmt.get(), 1, item) || !CSQLiteDB::BindInt(stmt.get(), 2, item)) {
        return attachments;
    }
    while (store->Step(stmt.get()) == SQLITE_ROW) {
        // operator[] creates a relation's vector the first time that relation id is met.
        RelationViewAttachment& attachment = attachments[sqlite3_column_int(stmt.get(), 0)].emplace_back();
        attachment.attachmentId = sqlite3_column_int(stmt.get(), 1);
        CSQLiteDB::ColumnText(stmt.get(), 2, attachment.name);
        CSQLiteDB::ColumnText(stmt.get(), 3, attachment.description);
    }
    return attachments;
}

// Makes a relation from rootItem to targetItem as one undo step. Returns -1 for a negative id, for
// the same item at both ends, when writing is not possible, or when the insert or the commit
// fails.
int CreateRelationFromRoot(CTrvDoc& doc, int rootItem, int targetItem)
{
    if (rootItem < 0 || targetItem < 0 || rootItem == targetItem) {
        return -1;
    }
    CUndoBracket step(doc, IDS_UNDO_RELATION_NEW);
    if (!step.CanWrite()) {
        return -1;
    }
    // Each end gets the NextSequenceFrom of its own item, which appends the relation to that
    // item's order. All text fields are empty.
    const int relation = doc.Change(
        &CKnowledgeDB::InsertRelation, rootItem, doc.Read(&CKnowledgeDB::NextSequenceFrom, rootItem),
        targetItem, doc.Read(&CKnowledgeDB::NextSequenceFrom, targetItem), -1, kVisibleEverywhere, QString(),
        QString(), QString(), QString(), QString(), QString());
    // Commit is only attempted after the insert succeeded.
    return relation >= 0 && step.Commit() ? relation : -1;
}

// A key with a relation and no attachment deletes the relation; a key with an attachment deletes
// that attachment.
bool DeleteRelationViewRows(CTrvDoc& doc, const QList<RelationViewRowKey>& rows)
{
    QSet<int> deletedRelations;
    int description = IDS_UNDO_RELATION_DELETED;
    for (const RelationViewRowKey& row : rows) {
        if (row.relation >= 0 && row.attachment < 0) {
            deletedRelations.insert(row.relation);
        }
    }
    // The undo text follows the last key that acts. Example: keys [relation 4, attachment 9 of
    // relation 4] give the relation text, because attachment 9 is skipped below.
    for (const RelationViewRowKey& row : rows) {
        if (row.attachment >= 0 && !deletedRelations.contains(row.relation)) {
            description = IDS_UNDO_ATTACHMENT_DELETED;
        } else if (row.relation >= 0 && row.attachment < 0) {
            description = IDS_UNDO_RELATION_DELETED;
        }
    }
    CUndoBracket step(doc, description);
    if (!step.CanWrite()) {
        return false;
    }
    bool any = false;
    for (const RelationViewRowKey& row : rows) {
        if (row.attachment >= 0) {
            // An attachment whose relation is deleted in the same step is not deleted on its own.
            if (deletedRelations.contains(row.relation)) {
                continue;
            }
            if (!doc.Change(&CKnowledgeDB::DeleteRelationAttachment, row.attachment)) {
                return false;
            }
            any = true;
        } else if (row.relation >= 0) {
            if (!doc.Change(&CKnowledgeDB::DeleteRelation, row.relation)) {
                return false;
            }
            any = true;
        }
    }
    // Returns false when no key named anything to delete. A failed deletion returns before Commit.
    return any && step.Commit();
}

bool ReverseRelations(CTrvDoc& doc, const QList<RelationViewRowKey>& rows)
{
    // Ids are kept once each, in first-seen order. A relation selected together with its
    // attachment rows must not be reversed twice, since a second swap would undo the first.
    QList<int> relations;
    for (const RelationViewRowKey& row : rows) {
        if (row.relation >= 0 && !relations.contains(row.relation)) {
            relations.append(row.relation);
        }
    }
    if (relations.isEmpty()) {
        return false;
    }
    CUndoBracket step(doc, IDS_UNDO_RELATION_REVERSED);
    if (!step.CanWrite()) {
        return false;
    }
    for (const int relation : relations) {
        int from = -1;
        int to = -1;
        int sequenceFrom = -1;
        int sequenceTo = -1;
        QString name;
        QString backName;
        // Reads both ends, their sequences and both names, then writes them swapped. Example: A→B
        // named "owns" with back name "owned by" becomes B→A named "owned by" with back name
        // "owns".
        if (!doc.Store()->GetRelation(relation, &from, &sequenceFrom, &to, &sequenceTo, nullptr, nullptr,
                                      &name, &backName) ||
            !doc.Change(&CKnowledgeDB::UpdateRelation, relation, to, sequenceTo, from, sequenceFrom, backName,
                        name)) {
            return false;
        }
    }
    return step.Commit();
}

// Column 3 renames the attachment's document or the row's item. Column 4 changes the attachment's
// description or the relation's name. Columns 5 and 6 change back name and description of relation
// rows only. Any other column or row kind leaves description at 0, and the call returns false
// without opening a step.
bool SetRelationViewCell(CTrvDoc& doc, const RelationViewRowKey& row, int column, const QString& text)
{
    const bool attachment = row.attachment >= 0;
    // A key with an attachment counts as an attachment row even when it also carries a relation.
    const bool relation = row.relation >= 0 && !attachment;
    int description = 0;
    switch (column) {
    case 3:
        description = attachment ? IDS_UNDO_DOCUMENT_RENAMED : IDS_UNDO_ITEM_RENAMED;
        break;
    case 4:
        description = attachment ? IDS_UNDO_DOCUMENT_DESCRIPTION_CHANGED
                      : relation ? IDS_UNDO_RELATION_RENAMED
                                 : 0;
        break;
    case 5:
        description = relation ? IDS_UNDO_RELATION_BACK_NAME_CHANGED : 0;
        break;
    case 6:
        description = relation ? IDS_UNDO_RELATION_DESCRIPTION_CHANGED : 0;
        break;
    default:
        break;
    }
    if (description == 0) {
        return false;
    }
    CUndoBracket step(doc, description);
    if (!step.CanWrite()) {
        return false;
    }
    bool done = false;
    if (attachment) {
        // For an attachment row, the edit goes to the repository record behind the attachment.
        const int record = doc.Read(&CKnowledgeDB::GetRelationAttachmentRecord, row.attachment);
        if (record < 0) {
            return false;
        }
        done = column == 3 ? doc.Change(&CKnowledgeDB::SetRepositoryName, record, text)
                           : doc.Change(&CKnowledgeDB::SetRepositoryDescription, record, text);
    } else if (column == 3) {
        done = doc.Change(&CKnowledgeDB::SetItemName, row.item, text);
    } else if (column == 4) {
        done = doc.Change(&CKnowledgeDB::SetRelationName, row.relation, text);
    } else if (column == 5) {
        done = doc.Change(&CKnowledgeDB::SetRelationBackRelName, row.relation, text);
    } else {
        done = doc.Change(&CKnowledgeDB::SetRelationDescription, row.relation, text);
    }
    return done && step.Commit();
}

// Pastes records into the view of receivingItem. When receivingRelation is set, attachments go
// into that relation, and new relations are appended. Otherwise new relations go into the relation
// list at position. Existing records are copied, never moved.
RelationPlaceOutcome PasteIntoRelationView(CTrvDoc& doc, const QList<ListRecord>& records, int viewItem,
                                           int receivingItem, int receivingRelation, int position)
{
    RelationPlaceOutcome outcome;
    if (receivingItem < 0 || records.isEmpty() || !doc.Store()) {
        return outcome;
    }
    // What each row would do, decided before the step so that a paste that does nothing leaves
    // no step behind.
    enum class Act {
        Skip,
        NewRelation,
        CopyItemAttachment,
        DuplicateRelation,
        CopyRelationAttachment,
        Attach
    };
    std::vector<Act> acts;
    int description = IDS_UNDO_RELATION_MOVED;
    // An item without an attachment relates receivingItem to it unless it is receivingItem itself.
    // An item attachment or a relation attachment is copied only into a receiving relation. A
    // relation row is duplicated with receivingItem in place of record.id. Any other record kind
    // is attached to the receiving relation.
    for (const ListRecord& record : records) {
        Act act = Act::Skip;
        if (record.kind == ListRecordKind::Item) {
            if (record.attachment < 0) {
                act = record.id != receivingItem ? Act::NewRelation : Act::Skip;
            } else if (receivingRelation >= 0) {
                act = Act::CopyItemAttachment;
            }
        } else if (record.kind == ListRecordKind::RelationItem) {
            if (record.attachment >= 0) {
                act = receivingRelation >= 0 ? Act::CopyRelationAttachment : Act::Skip;
            } else if (record.relation >= 0 && record.id != receivingItem &&
                       OtherEnd(doc, record.relation, record.id) != receivingItem) {
                // The copy puts the receiving item in place of the row's item; when the receiving
                // item is the relation's other end, the copy would relate it to itself.
                act = Act::DuplicateRelation;
            }
        } else if (receivingRelation >= 0) {
            act = Act::Attach;
        }
        acts.push_back(act);
        // The undo text follows the last acting record, so a mixed paste is named after its final
        // action.
        switch (act) {
        case Act::NewRelation:
            description = IDS_UNDO_RELATION_NEW;
            break;
        case Act::DuplicateRelation:
            description = IDS_UNDO_RELATION_COPIED;
            break;
        case Act::CopyItemAttachment:
        case Act::CopyRelationAttachment:
            description = IDS_UNDO_ATTACHMENT_COPIED;
            break;
        case Act::Attach:
            description = IDS_UNDO_ATTACHMENT_NEW;
            break;
        case Act::Skip:
            break;
        }
    }
    if (std::all_of(acts.begin(), acts.end(), [](Act act) { return act == Act::Skip; })) {
        return outcome;
    }
    CUndoBracket step(doc, description);
    if (!step.CanWrite()) {
        return outcome;
    }
    const bool intoRelation = receivingRelation >= 0;
    std::vector<int> relationOrder;
    // The order starts as receivingItem's current rows, so new relations are inserted among the
    // existing ones.
    for (const RelationViewRow& row : LoadRelationViewRows(doc, receivingItem)) {
        relationOrder.push_back(row.relationId);
    }
    std::vector<int> attachmentOrder;
    if (intoRelation) {
        for (const auto& entry : doc.Store()->ListRelationAttachments(receivingRelation)) {
            attachmentOrder.push_back(entry.attachmentId);
        }
    }
    // Into a relation, new relations are appended and position applies only to attachments.
    // Otherwise both counters start at position. Example: 3 relations, position 1, two new items
    // give new ids at indices 1 and 2.
    int relationPosition = intoRelation ? static_cast<int>(relationOrder.size()) : position;
    int attachmentPosition = position;
    for (qsizetype n = 0; n < records.size(); ++n) {
        const ListRecord& record = records[n];
        using K = CKnowledgeDB::AttachmentKind;
        switch (acts[static_cast<size_t>(n)]) {
        case Act::Skip:
            continue;
        case Act::NewRelation: {
            const int made =
                doc.Change(&CKnowledgeDB::InsertRelation, receivingItem,
                           doc.Read(&CKnowledgeDB::NextSequenceFrom, receivingItem), record.id,
                           doc.Read(&CKnowledgeDB::NextSequenceFrom, record.id), -1, kVisibleEverywhere,
                           QString(), QString(), QString(), QString(), QString(), QString());
            if (made < 0) {
                return Failed();
            }
            Place(relationOrder, made, relationPosition);
            outcome.lastRelation = made;
            break;
        }
        case Act::DuplicateRelation: {
            const int made =
                doc.Change(&CKnowledgeDB::DuplicateRelation, record.relation, record.id, receivingItem);
            if (made < 0) {
                return Failed();
            }
            Place(relationOrder, made, relationPosition);
            outcome.lastRelation = made;
            break;
        }
        case Act::CopyItemAttachment:
        case Act::CopyRelationAttachment:
        case Act::Attach: {
            const Act act = acts[static_cast<size_t>(n)];
            const int made = act == Act::Attach
                                 ? doc.Change(&CKnowledgeDB::InsertRelationAttachment, receivingRelation,
                                              record.id, 0, QString(), QString())
                                 : doc.Change(&CKnowledgeDB::CopyAttachment,
                                              act == Act::CopyItemAttachment ? K::Item : K::Relation,
                                              record.attachment, K::Relation, receivingRelation);
            if (made < 0) {
                return Failed();
            }
            Place(attachmentOrder, made, attachmentPosition);
            outcome.lastAttachment = made;
            outcome.lastRelation = receivingRelation;
            break;
        }
        }
    }
    // The attachment order is written only when pasting into a relation. The relation order is
    // always written, so each inserted relation takes its placed position.
    if ((intoRelation && !doc.Change(&CKnowledgeDB::SetRelationAttachmentOrder, attachmentOrder)) ||
        !doc.Change(&CKnowledgeDB::SetRelationOrder, receivingItem, relationOrder)) {
        return Failed();
    }
    Q_UNUSED(viewItem);
    outcome.changed = step.Commit();
    // A failed commit is also reported as Failed.
    return outcome.changed ? outcome : Failed();
}

// Drops records onto the view of viewItem: onto the list at position, or onto the row of
// receivingRelation, which must be shown in the view. Unlike paste it moves. Relation rows are
// reordered or get a new end, and attachments move between relations.
RelationPlaceOutcome DropIntoRelationView(CTrvDoc& doc, const QList<ListRecord>& records, int viewItem,
                                          int receivingRelation, int position)
{
    RelationPlaceOutcome outcome;
    CKnowledgeDB* store = doc.Store();
    if (viewItem < 0 || records.isEmpty() || !store) {
        return outcome;
    }
    std::vector<int> relationOrder;
    for (const RelationViewRow& row : LoadRelationViewRows(doc, viewItem)) {
        relationOrder.push_back(row.relationId);
    }
    const auto inView = [&relationOrder](int relation) {
        return std::find(relationOrder.begin(), relationOrder.end(), relation) != relationOrder.end();
    };
    const bool intoRelation = receivingRelation >= 0;
    if (intoRelation && !inView(receivingRelation)) {
        return outcome;
    }
    // The item a relation row dropped on a relation row moves to: that relation's other end.
    const int receivingItem = intoRelation ? OtherEnd(doc, receivingRelation, viewItem) : viewItem;
    if (receivingItem < 0) {
        return outcome;
    }

    enum class Act {
        Skip,
        NewRelation,
        MoveItemAttachment,
        ReplaceEnd,
        ReorderRelation,
        MoveRelationAttachment,
        ReorderAttachment,
        Attach
    };
    std::vector<Act> acts;
    int description = IDS_UNDO_RELATION_MOVED;
    // An item without an attachment creates a relation only when dropped on the list; an item
    // attachment moves only into a relation. Relation rows not in the view are skipped. Their
    // attachments are reordered within the same relation or moved to another. A relation row
    // dropped on the list is reordered; dropped on another relation row, its viewItem end is
    // replaced by receivingItem.
    for (const ListRecord& record : records) {
        Act act = Act::Skip;
        if (record.kind == ListRecordKind::Item) {
            if (record.attachment < 0) {
                act = !intoRelation && record.id != viewItem ? Act::NewRelation : Act::Skip;
            } else if (intoRelation) {
                act = Act::MoveItemAttachment;
            }
        } else if (record.kind == ListRecordKind::RelationItem) {
            if (record.relation < 0 || !inView(record.relation)) {
                act = Act::Skip;
            } else if (record.attachment >= 0) {
                if (intoRelation) {
                    act = record.relation == receivingRelation ? Act::ReorderAttachment
                                                               : Act::MoveRelationAttachment;
                }
            } else if (!intoRelation) {
                act = Act::ReorderRelation;
            } else if (record.relation != receivingRelation && record.id != receivingItem &&
                       OtherEnd(doc, record.relation, viewItem) != receivingItem) {
                // Moving the end onto the item at the relation's other end would relate it to itself.
                act = Act::ReplaceEnd;
            }
        } else if (intoRelation) {
            act = Act::Attach;
        }
        acts.push_back(act);
        switch (act) {
        case Act::NewRelation:
            description = IDS_UNDO_RELATION_NEW;
            break;
        case Act::ReplaceEnd:
        case Act::ReorderRelation:
            description = IDS_UNDO_RELATION_MOVED;
            break;
        case Act::MoveItemAttachment:
        case Act::MoveRelationAttachment:
        case Act::ReorderAttachment:
            description = IDS_UNDO_ATTACHMENT_MOVED;
            break;
        case Act::Attach:
            description = IDS_UNDO_ATTACHMENT_NEW;
            break;
        case Act::Skip:
            break;
        }
    }
    if (std::all_of(acts.begin(), acts.end(), [](Act act) { return act == Act::Skip; })) {
        return outcome;
    }
    CUndoBracket step(doc, description);
    if (!step.CanWrite()) {
        return outcome;
    }
    std::vector<int> attachmentOrder;
    if (intoRelation) {
        for (const auto& entry : store->ListRelationAttachments(receivingRelation)) {
            attachmentOrder.push_back(entry.attachmentId);
        }
    }
    // As in paste, new relations are appended when dropping into a relation, and position serves
    // attachments.
    int relationPosition = intoRelation ? static_cast<int>(relationOrder.size()) : position;
    int attachmentPosition = position;
    // Takes an id out of an order before it is placed again; one before the position moves the
    // position up by one.
    const auto takeOut = [](std::vector<int>& order, int id, int& at) {
        const auto found = std::find(order.begin(), order.end(), id);
        if (found == order.end()) {
            return;
        }
        // Example: order {1, 2, 3, 4}, at 3; taking out 1 gives {2, 3, 4} with at 2, and placing 1
        // again gives {2, 3, 1, 4}.
        if (found - order.begin() < at) {
            --at;
        }
        order.erase(found);
    };
    using K = CKnowledgeDB::AttachmentKind;
    for (qsizetype n = 0; n < records.size(); ++n) {
        const ListRecord& record = records[n];
        switch (acts[static_cast<size_t>(n)]) {
        case Act::Skip:
            continue;
        case Act::NewRelation: {
            const int made = doc.Change(
                &CKnowledgeDB::InsertRelation, viewItem, doc.Read(&CKnowledgeDB::NextSequenceFrom, viewItem),
                record.id, doc.Read(&CKnowledgeDB::NextSequenceFrom, record.id), -1, kVisibleEverywhere,
                QString(), QString(), QString(), QString(), QString(), QString());
            if (made < 0) {
                return Failed();
            }
            Place(relationOrder, made, relationPosition);
            outcome.lastRelation = made;
            break;
        }
        case Act::ReorderRelation:
            takeOut(relationOrder, record.relation, relationPosition);
            Place(relationOrder, record.relation, relationPosition);
            outcome.lastRelation = record.relation;
            break;
        case Act::ReplaceEnd:
            // After its viewItem end is replaced by receivingItem, the relation no longer belongs
            // to viewItem. It is therefore only taken out of this order and not placed again.
            if (!doc.Change(&CKnowledgeDB::ReplaceRelationEnd, record.relation, viewItem, receivingItem)) {
                return Failed();
            }
            takeOut(relationOrder, record.relation, relationPosition);
            outcome.lastRelation = record.relation;
            break;
        case Act::MoveItemAttachment: {
            // An item attachment moves by a copy onto the relation followed by deleting the
            // original. Either failure ends the drop.
            const int made = doc.Change(&CKnowledgeDB::CopyAttachment, K::Item, record.attachment,
                                        K::Relation, receivingRelation);
            if (made < 0 || !doc.Change(&CKnowledgeDB::DeleteItemAttachment, record.attachment)) {
                return Failed();
            }
            Place(attachmentOrder, made, attachmentPosition);
            outcome.lastAttachment = made;
            outcome.lastRelation = receivingRelation;
            break;
        }
        case Act::MoveRelationAttachment:
            if (!doc.Change(&CKnowledgeDB::MoveRelationAttachment, record.attachment, receivingRelation)) {
                return Failed();
            }
            Place(attachmentOrder, record.attachment, attachmentPosition);
            outcome.lastAttachment = record.attachment;
            outcome.lastRelation = receivingRelation;
            break;
        case Act::ReorderAttachment:
            takeOut(attachmentOrder, record.attachment, attachmentPosition);
            Place(attachmentOrder, record.attachment, attachmentPosition);
            outcome.lastAttachment = record.attachment;
            outcome.lastRelation = receivingRelation;
            break;
        case Act::Attach: {
            const int made = doc.Change(&CKnowledgeDB::InsertRelationAttachment, receivingRelation, record.id,
                                        0, QString(), QString());
            if (made < 0) {
                return Failed();
            }
            Place(attachmentOrder, made, attachmentPosition);
            outcome.lastAttachment = made;
            outcome.lastRelation = receivingRelation;
            break;
        }
        }
    }
    // Both orders are written last, after every per-record change succeeded, so ids made or moved
    // above are in place when they are stored.
    if ((intoRelation && !doc.Change(&CKnowledgeDB::SetRelationAttachmentOrder, attachmentOrder)) ||
        !doc.Change(&CKnowledgeDB::SetRelationOrder, viewItem, relationOrder)) {
        return Failed();
    }
    outcome.changed = step.Commit();
    return outcome.changed ? outcome : Failed();
}
