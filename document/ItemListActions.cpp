/*
 * Carries out the item list's edits (create, delete, rename, paste and drop), each inside one
 * CUndoBracket step on the document. Every public function opens the bracket with a description
 * and returns early when CanWrite fails. It makes its store changes through doc.Change and commits
 * only when all of them succeeded; an early return leaves the step uncommitted. Paste and drop
 * share the helpers in the anonymous namespace. The step is named after the last row that yields a
 * description. New attachments are inserted into a copy of the target's attachment order, which is
 * written back once with SetItemAttachmentOrder at the end.
 */
#include "document/ItemListActions.h"

#include "common/StringIds.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace {

constexpr int kVisibleEverywhere = 999999999;

// The target item's attachment ids in the order the store lists them; paste and drop edit this
// vector and then write it back whole.
std::vector<int> AttachmentOrder(CTrvDoc& doc, int item)
{
    std::vector<int> order;
    for (const auto& entry : doc.Read(&CKnowledgeDB::ListItemAttachments, item)) {
        order.push_back(entry.attachmentId);
    }
    return order;
}

// Which step a row of a paste or drop makes, or 0 for a row that is skipped.
int PasteDescription(const ListRecord& record)
{
    switch (record.kind) {
    case ListRecordKind::Item:
        // An item row without an attachment stands for the item itself, which is duplicated; with
        // an attachment it stands for that attachment, which is copied.
        return record.attachment < 0 ? IDS_UNDO_ITEM_COPIED : IDS_UNDO_ATTACHMENT_COPIED;
    case ListRecordKind::RelationItem:
        // A relation row without an attachment gives 0, so it neither names the step nor is
        // handled by PasteIntoItemList.
        return record.attachment < 0 ? 0 : IDS_UNDO_ATTACHMENT_COPIED;
    case ListRecordKind::Record:
        return IDS_UNDO_ATTACHMENT_NEW;
    }
    return 0;
}

// Records are attached as new; any other row with an attachment is moved. Rows without one give 0,
// matching the rows DropOntoItemList skips.
int DropDescription(const ListRecord& record)
{
    if (record.kind == ListRecordKind::Record) {
        return IDS_UNDO_ATTACHMENT_NEW;
    }
    return record.attachment < 0 ? 0 : IDS_UNDO_ATTACHMENT_MOVED;
}

// Keeps the last nonzero description over all rows, and falls back to `none` when there is none.
// Example: rows Record, RelationItem without attachment, and Item with attachment give NEW, 0 and
// COPIED, so the paste step is named ATTACHMENT_COPIED.
template <typename Describe>
int LastDescription(const QList<ListRecord>& records, int none, Describe describe)
{
    int description = none;
    for (const ListRecord& record : records) {
        if (const int id = describe(record)) {
            description = id;
        }
    }
    return description;
}

// Inserts at the clamped position and then advances it, so consecutive rows land one after another
// in the order given. Example: with order {7, 9} and position 5, the position clamps to 2,
// attachment 11 goes to the end, and position becomes 3.
void Place(std::vector<int>& order, int attachment, int& position)
{
    position = std::clamp(position, 0, static_cast<int>(order.size()));
    order.insert(order.begin() + position, attachment);
    ++position;
}

} // namespace

// The item is inserted with empty texts. With a parent, the relation gets the parent's next
// sequence number, and then the relations of both items are renumbered. Any failure returns -1
// before Commit, and *relation is written only when a relation was made.
int CreateItemListItem(CTrvDoc& doc, int parentItem, int* relation)
{
    CUndoBracket step(doc, IDS_UNDO_ITEM_NEW);
    if (!step.CanWrite()) {
        return -1;
    }
    const int item =
        doc.Change(&CKnowledgeDB::InsertItem, -1, QString(), QString(), QString(), QString(), QString());
    if (item < 0) {
        return -1;
    }
    if (parentItem >= 0) {
        const int made =
            doc.Change(&CKnowledgeDB::InsertRelation, parentItem,
                       doc.Read(&CKnowledgeDB::NextSequenceFrom, parentItem), item, -1, -1,
                       kVisibleEverywhere, QString(), QString(), QString(), QString(), QString(), QString());
        if (made < 0 || !doc.Change(&CKnowledgeDB::RenumberRelations, parentItem) ||
            !doc.Change(&CKnowledgeDB::RenumberRelations, item)) {
            return -1;
        }
        if (relation) {
            *relation = made;
        }
    }
    return step.Commit() ? item : -1;
}

// Collects first the items deleted as whole rows, so that their attachment rows can be skipped;
// deleting the item takes those attachments with it.
bool DeleteItemListRows(CTrvDoc& doc, const QList<ItemListRowKey>& rows)
{
    QSet<int> deletedItems;
    for (const ItemListRowKey& row : rows) {
        if (row.attachment < 0 && row.item >= 0) {
            deletedItems.insert(row.item);
        }
    }
    // The description follows the last row that acts: an item row gives ITEM_DELETED and an
    // attachment row of a surviving item gives ATTACHMENT_DELETED. A skipped attachment row leaves
    // the description as it was.
    int description = IDS_UNDO_ITEM_DELETED;
    for (const ItemListRowKey& row : rows) {
        if (row.attachment < 0) {
            description = IDS_UNDO_ITEM_DELETED;
        } else if (!deletedItems.contains(row.item)) {
            description = IDS_UNDO_ATTACHMENT_DELETED;
        }
    }
    CUndoBracket step(doc, description);
    if (!step.CanWrite()) {
        return false;
    }
    // With an empty list `any` stays false, so nothing is committed and the result is false.
    bool any = false;
    for (const ItemListRowKey& row : rows) {
        if (row.attachment >= 0) {
            if (deletedItems.contains(row.item)) {
                continue;
            }
            if (!doc.Change(&CKnowledgeDB::DeleteItemAttachment, row.attachment)) {
                return false;
            }
        } else if (!doc.Change(&CKnowledgeDB::DeleteItem, row.item)) {
            return false;
        }
        any = true;
    }
    return any && step.Commit();
}

// Only columns 2 and 3 are editable; any other column returns false before a step opens. An
// attachment row writes the name or description of its repository record, found through
// GetItemAttachmentRecord.
bool SetItemListCell(CTrvDoc& doc, const ItemListRowKey& row, int column, const QString& text)
{
    const bool name = column == 2;
    if (!name && column != 3) {
        return false;
    }
    const bool attachment = row.attachment >= 0;
    const int description = attachment
                                ? (name ? IDS_UNDO_DOCUMENT_RENAMED : IDS_UNDO_DOCUMENT_DESCRIPTION_CHANGED)
                                : (name ? IDS_UNDO_ITEM_RENAMED : IDS_UNDO_ITEM_DESCRIPTION_CHANGED);
    CUndoBracket step(doc, description);
    if (!step.CanWrite()) {
        return false;
    }
    bool done = false;
    if (attachment) {
        const int record = doc.Read(&CKnowledgeDB::GetItemAttachmentRecord, row.attachment);
        if (record < 0) {
            return false;
        }
        done = name ? doc.Change(&CKnowledgeDB::SetRepositoryName, record, text)
                    : doc.Change(&CKnowledgeDB::SetRepositoryDescription, record, text);
    } else {
        done = name ? doc.Change(&CKnowledgeDB::SetItemName, row.item, text)
                    : doc.Change(&CKnowledgeDB::SetItemDescription, row.item, text);
    }
    return done && step.Commit();
}

// True as soon as one row is a repository record or carries an attachment; item and relation rows
// without an attachment never qualify.
bool ItemListAcceptsDrop(const QList<ListRecord>& records)
{
    return std::any_of(records.begin(), records.end(), [](const ListRecord& record) {
        return record.kind == ListRecordKind::Record || record.attachment >= 0;
    });
}

// Nothing happens without a target item or without rows. The step is named ATTACHMENT_MOVED when
// no row yields a description.
ItemListPlaceOutcome PasteIntoItemList(CTrvDoc& doc, const QList<ListRecord>& records, int targetItem,
                                       int position)
{
    ItemListPlaceOutcome outcome;
    if (targetItem < 0 || records.isEmpty()) {
        return outcome;
    }
    CUndoBracket step(doc, LastDescription(records, IDS_UNDO_ATTACHMENT_MOVED, PasteDescription));
    if (!step.CanWrite()) {
        return outcome;
    }
    std::vector<int> order = AttachmentOrder(doc, targetItem);
    for (const ListRecord& record : records) {
        int attachment = -1;
        // An item's own row becomes a duplicate item, not an attachment, so it leaves both order
        // and position unchanged.
        if (record.kind == ListRecordKind::Item && record.attachment < 0) {
            const int copy = doc.Change(&CKnowledgeDB::DuplicateItem, record.id);
            if (copy < 0) {
                // Every failed store call returns an empty outcome before Commit, so `changed`
                // stays false.
                return {};
            }
            outcome.lastItem = copy;
            continue;
        }
        if (record.kind == ListRecordKind::Item) {
            attachment = doc.Change(&CKnowledgeDB::CopyAttachment, CKnowledgeDB::AttachmentKind::Item,
                                    record.attachment, CKnowledgeDB::AttachmentKind::Item, targetItem);
        } else if (record.kind == ListRecordKind::RelationItem) {
            if (record.attachment < 0) {
                continue;
            }
            attachment = doc.Change(&CKnowledgeDB::CopyAttachment, CKnowledgeDB::AttachmentKind::Relation,
                                    record.attachment, CKnowledgeDB::AttachmentKind::Item, targetItem);
        } else {
            attachment = doc.Change(&CKnowledgeDB::InsertItemAttachment, targetItem, record.id, 0, QString(),
                                    QString());
        }
        if (attachment < 0) {
            return {};
        }
        Place(order, attachment, position);
        outcome.lastAttachment = attachment;
    }
    // The order is written even when only items were duplicated; in that case it is the order read
    // at the start.
    if (!doc.Change(&CKnowledgeDB::SetItemAttachmentOrder, order)) {
        return {};
    }
    // lastRecord is looked up only when an attachment was placed; a paste of item rows alone
    // reports only lastItem.
    if (outcome.lastAttachment >= 0) {
        outcome.lastRecord = doc.Read(&CKnowledgeDB::GetItemAttachmentRecord, outcome.lastAttachment);
    }
    outcome.changed = step.Commit();
    // An outcome is returned only after a successful commit; otherwise every field is back at its
    // default.
    return outcome.changed ? outcome : ItemListPlaceOutcome{};
}

ItemListPlaceOutcome DropOntoItemList(CTrvDoc& doc, const QList<ListRecord>& records, int targetItem,
                                      int position)
{
    ItemListPlaceOutcome outcome;
    // Returns at once unless ItemListAcceptsDrop finds a record row or an attachment row.
    if (targetItem < 0 || !ItemListAcceptsDrop(records)) {
        return outcome;
    }
    CUndoBracket step(doc, LastDescription(records, IDS_UNDO_ATTACHMENT_MOVED, DropDescription));
    if (!step.CanWrite()) {
        return outcome;
    }
    std::vector<int> order = AttachmentOrder(doc, targetItem);
    for (const ListRecord& record : records) {
        int attachment = -1;
        if (record.kind == ListRecordKind::Record) {
            attachment = doc.Change(&CKnowledgeDB::InsertItemAttachment, targetItem, record.id, 0, QString(),
                                    QString());
        } else if (record.attachment < 0) {
            continue;
        } else if (record.kind == ListRecordKind::Item) {
            // Erasing an entry that sits before the insertion point shifts the later entries down
            // by one, so position is decremented to keep the same slot. Example: with order {4, 5,
            // 6}, dropping 4 at position 2 erases it, position becomes 1, and Place gives {5, 4,
            // 6}.
            const auto here = std::find(order.begin(), order.end(), record.attachment);
            if (here != order.end()) {
                // Within the target's own attachments: only the order changes.
                if (here - order.begin() < position) {
                    --position;
                }
                order.erase(here);
            } else if (!doc.Change(&CKnowledgeDB::MoveItemAttachment, record.attachment, targetItem)) {
                return {};
            }
            attachment = record.attachment;
        } else {
            // A move from a relation is a copy and a delete: the delete only after the copy.
            attachment = doc.Change(&CKnowledgeDB::CopyAttachment, CKnowledgeDB::AttachmentKind::Relation,
                                    record.attachment, CKnowledgeDB::AttachmentKind::Item, targetItem);
            if (attachment < 0 || !doc.Change(&CKnowledgeDB::DeleteRelationAttachment, record.attachment)) {
                return {};
            }
        }
        if (attachment < 0) {
            return {};
        }
        Place(order, attachment, position);
        outcome.lastAttachment = attachment;
    }
    // Without a placed attachment, or if the order cannot be written, nothing is committed.
    if (outcome.lastAttachment < 0 || !doc.Change(&CKnowledgeDB::SetItemAttachmentOrder, order)) {
        return {};
    }
    // No guard is needed here as in the paste, because reaching this line means at least one
    // attachment was placed.
    outcome.lastRecord = doc.Read(&CKnowledgeDB::GetItemAttachmentRecord, outcome.lastAttachment);
    outcome.changed = step.Commit();
    return outcome.changed ? outcome : ItemListPlaceOutcome{};
}
