/*
 * Keeps the order in which an item's relations are listed, and reshapes relations around an item.
 * Each relation carries two positions: SequenceFrom for its IDFrom end and SequenceTo for its IDTo
 * end, so ordering for one item writes the column of the side that item is on. RenumberRelations
 * reads the current order with the UNION query and hands the ids to SetRelationOrder, which
 * rewrites them in steps of ten. DuplicateRelation copies a relation and its attachments onto
 * another item through InsertRelation. MergeOppositeRelations folds pairs of relations pointing at
 * each other into one relation with a back name.
 */
#include "store/CKnowledgeDB.h"
#include "store/RowAccess.h"

#include <set>

using namespace rowaccess;
using namespace Qt::StringLiterals;

namespace {

// Gap between positions written by SetRelationOrder: the first id gets 10, the second 20, and so
// on.
constexpr int kPositionStep = 10;

// Lists each relation touching the item, with the position of the item's own side; placeholders 1
// and 2 both take the item id. UNION drops equal rows, so a relation from an item to itself shows
// once when its two positions are equal and twice when they differ.
constexpr const char* kRelationsInOrderSql = "SELECT r.RelationID AS RelationID, r.SequenceFrom AS "
                                             "RelationOrder FROM Relations r WHERE r.IDFrom=? UNION "
                                             "SELECT r.RelationID AS RelationID, r.SequenceTo AS "
                                             "RelationOrder FROM Relations r WHERE r.IDTo=? ORDER BY "
                                             "RelationOrder ASC;";

// A relation as MergeOppositeRelations weighs it.
struct MergeCandidate
{
    // -1 marks "no partner found", which MergeOppositeRelations tests after searching; otherEnd
    // holds IDTo of an outgoing relation.
    int relationId = -1;
    int otherEnd = -1;
    QString name;
    QString backRelName;
    QString description;
};

} // namespace

// Sorting highest first lets StepInt read the largest SequenceFrom, and one is added: a highest of
// 30 gives 31. The result is -1 when preparing, binding or reading fails.
int CKnowledgeDB::NextSequenceFrom(int itemId)
{
    Statement stmt;
    int highest = 0;
    if (!Prepare(stmt, "SELECT SequenceFrom FROM Relations WHERE IDFrom=? ORDER BY SequenceFrom DESC;") ||
        !BindInt(stmt.get(), 1, itemId) || !StepInt(stmt.get(), highest)) {
        return -1;
    }
    return highest + 1;
}

// Writes positions 10, 20, 30… in the order of relationIds, and bumps the update counter once. An
// update matching no row still ends in SQLITE_DONE, so false comes only from a failing step, and
// later ids are still written after one fails. Ids not listed keep their old positions.
bool CKnowledgeDB::SetRelationOrder(int itemId, const std::vector<int>& relationIds)
{
    Statement fromSide;
    Statement toSide;
    if (!Prepare(fromSide, "UPDATE Relations SET SequenceFrom=? WHERE RelationID=? AND IDFrom=?;") ||
        !Prepare(toSide, "UPDATE Relations SET SequenceTo=? WHERE RelationID=? AND IDTo=?;")) {
        return false;
    }
    bool done = true;
    int position = 0;
    for (const int relationId : relationIds) {
        position += kPositionStep;
        // Only the statement of the item's side matches; both do for a relation to itself.
        for (sqlite3_stmt* stmt : {fromSide.get(), toSide.get()}) {
            BindInt(stmt, 1, position);
            BindInt(stmt, 2, relationId);
            BindInt(stmt, 3, itemId);
            // Step sits before && so an earlier failure does not skip the remaining writes.
            done = Step(stmt) == SQLITE_DONE && done;
            // Resetting lets the same prepared statement run again with the next id's bindings.
            sqlite3_reset(stmt);
        }
    }
    BumpUpdateCounter();
    return done;
}

// Closes gaps in an item's order while keeping it: positions 3, 7 and 50 become 10, 20 and 30. A
// self-relation listed twice is written twice, and its later position wins.
bool CKnowledgeDB::RenumberRelations(int itemId)
{
    Statement stmt;
    if (!Prepare(stmt, kRelationsInOrderSql)) {
        return false;
    }
    BindInt(stmt.get(), 1, itemId);
    BindInt(stmt.get(), 2, itemId);
    std::vector<int> inOrder;
    while (Step(stmt.get()) == SQLITE_ROW) {
        inOrder.push_back(sqlite3_column_int(stmt.get(), 0));
    }
    // Releases the read statement before SetRelationOrder writes the same rows.
    stmt.reset();
    return SetRelationOrder(itemId, inOrder);
}

// Overwrites both ends, both positions and both names of one relation in a single statement; no
// Properties stamp is written here.
bool CKnowledgeDB::UpdateRelation(int relationId, int idFrom, int sequenceFrom, int idTo, int sequenceTo,
                                  const QString& name, const QString& backRelName)
{
    Statement stmt;
    if (!Prepare(stmt, "UPDATE Relations SET IDFrom=?, SequenceFrom=?, IDTo=?, SequenceTo=?, Name=?, "
                       "BackRelName=? WHERE RelationID=?;")) {
        return false;
    }
    BindInt(stmt.get(), 1, idFrom);
    BindInt(stmt.get(), 2, sequenceFrom);
    BindInt(stmt.get(), 3, idTo);
    BindInt(stmt.get(), 4, sequenceTo);
    BindText(stmt.get(), 5, name);
    BindText(stmt.get(), 6, backRelName);
    BindInt(stmt.get(), 7, relationId);
    const bool done = Step(stmt.get()) == SQLITE_DONE;
    BumpUpdateCounter();
    return done;
}

// Moves whichever end lies on oldItemId to newItemId and stamps the row as changed. When both ends
// are oldItemId, only IDFrom moves; when neither is, nothing is written and the result is false.
bool CKnowledgeDB::ReplaceRelationEnd(int relationId, int oldItemId, int newItemId)
{
    Statement ends;
    if (!Prepare(ends, "SELECT IDFrom, IDTo FROM Relations WHERE RelationID=?;") ||
        !StepKeyed(*this, ends.get(), relationId)) {
        return false;
    }
    const int idFrom = sqlite3_column_int(ends.get(), 0);
    const int idTo = sqlite3_column_int(ends.get(), 1);
    // The ends are read into locals, so the read can be released before the update runs.
    ends.reset();
    const char* sql = nullptr;
    if (idFrom == oldItemId) {
        sql = "UPDATE Relations SET IDFrom=? WHERE RelationID=?;";
    } else if (idTo == oldItemId) {
        sql = "UPDATE Relations SET IDTo=? WHERE RelationID=?;";
    } else {
        return false;
    }
    return UpdateInt(*this, sql, newItemId, relationId) &&
           StampRow(*this, kRelationProperties, relationId, Stamp::Changed);
}

// Copies a relation with one end moved from oldItemId to newItemId, then attaches the same records
// to the copy. Returns the copy's id, or -1 when the source is missing or the insert fails. The
// URI is passed empty, so the copy gets a fresh one from PrepareRelation.
int CKnowledgeDB::DuplicateRelation(int relationId, int oldItemId, int newItemId)
{
    int idFrom = -1;
    int sequenceFrom = 0;
    int idTo = -1;
    int sequenceTo = 0;
    int templateId = -1;
    int level = 0;
    QString name, backRelName, description, link, properties;
    {
        Statement source;
        if (!Prepare(source,
                     "SELECT IDFrom, SequenceFrom, IDTo, SequenceTo, RelationTemplateID, VisibleUpToLevel, "
                     "Name, BackRelName, Description, DirectLinkURL, Properties FROM Relations WHERE "
                     "RelationID=?;") ||
            !StepKeyed(*this, source.get(), relationId)) {
            return -1;
        }
        int column = 0;
        // Pointer lists follow the SELECT column order, ints at 0–5 and texts at 6–10.
        for (int* out : {&idFrom, &sequenceFrom, &idTo, &sequenceTo, &templateId, &level}) {
            ReadInt(source.get(), column++, out);
        }
        for (QString* out : {&name, &backRelName, &description, &link, &properties}) {
            ReadText(source.get(), column++, out);
        }
    }
    // IDFrom is preferred when both ends equal oldItemId; if neither does, the copy keeps both
    // ends.
    if (idFrom == oldItemId) {
        idFrom = newItemId;
    } else if (idTo == oldItemId) {
        idTo = newItemId;
    }
    const int copy = InsertRelation(idFrom, sequenceFrom, idTo, sequenceTo, templateId, level, name,
                                    backRelName, description, link, QString(), properties);
    if (copy == -1) {
        return -1;
    }
    Statement attachments;
    // The copy already exists, so a failed attachment query still returns it, only without
    // attachments.
    if (!Prepare(attachments, "SELECT RecordID, Properties FROM RelationAttachments WHERE RelationID=?;")) {
        return copy;
    }
    BindInt(attachments.get(), 1, relationId);
    // Rows are gathered completely before any insert runs, so no insert happens while the query is
    // still stepping.
    std::vector<std::pair<int, QString>> rows;
    while (Step(attachments.get()) == SQLITE_ROW) {
        rows.emplace_back(sqlite3_column_int(attachments.get(), 0), ColumnString(attachments.get(), 1));
    }
    for (const auto& [recordId, attachmentProperties] : rows) {
        // Each copied attachment gets kCopiedAttachmentSequence, since the source's position is
        // not selected.
        InsertRelationAttachment(copy, recordId, kCopiedAttachmentSequence, QString(), attachmentProperties);
    }
    return copy;
}

// For each item whose id is at or above firstItemId, pairs each named outgoing relation r1 with a
// partner r2 that runs back, has a name and has no back name. r1 takes r2's name as its back name
// and gains r2's description, and r2 is deleted. For example, A→B "parent of" and B→A "child of"
// become A→B "parent of" with back name "child of". Failures make the result false, but the loop
// goes on.
bool CKnowledgeDB::MergeOppositeRelations(int firstItemId)
{
    Statement items;
    Statement outgoing;
    Statement backwards;
    if (!Prepare(items, "SELECT ItemID FROM Items WHERE ItemID>=?;") ||
        !Prepare(outgoing,
                 "SELECT RelationID, IDTo, Name, BackRelName, Description, Properties FROM Relations "
                 "WHERE IDFrom=? ORDER BY SequenceFrom ASC;") ||
        !Prepare(backwards,
                 "SELECT RelationID, Name, BackRelName, Description, Properties FROM Relations WHERE "
                 "IDFrom=? AND IDTo=? ORDER BY SequenceTo ASC;")) {
        return false;
    }
    BindInt(items.get(), 1, firstItemId);
    std::vector<int> itemIds;
    while (Step(items.get()) == SQLITE_ROW) {
        itemIds.push_back(sqlite3_column_int(items.get(), 0));
    }
    // Relations merged away may still stand in a list read before; they are skipped there.
    std::set<int> deleted;
    bool ok = true;
    for (const int itemId : itemIds) {
        std::vector<MergeCandidate> forward;
        BindInt(outgoing.get(), 1, itemId);
        while (Step(outgoing.get()) == SQLITE_ROW) {
            MergeCandidate& c = forward.emplace_back();
            c.relationId = sqlite3_column_int(outgoing.get(), 0);
            c.otherEnd = sqlite3_column_int(outgoing.get(), 1);
            c.name = ColumnString(outgoing.get(), 2);
            c.backRelName = ColumnString(outgoing.get(), 3);
            c.description = ColumnString(outgoing.get(), 4);
        }
        sqlite3_reset(outgoing.get());
        for (const MergeCandidate& r1 : forward) {
            // An unnamed r1 has no name to pair.
            if (r1.name.isEmpty() || deleted.count(r1.relationId) != 0) {
                continue;
            }
            MergeCandidate r2;
            // Searches relations from the other end back to this item in SequenceTo order, which
            // is this item's own order, so the first suitable one wins.
            BindInt(backwards.get(), 1, r1.otherEnd);
            BindInt(backwards.get(), 2, itemId);
            while (Step(backwards.get()) == SQLITE_ROW) {
                const int candidate = sqlite3_column_int(backwards.get(), 0);
                const QString name = ColumnString(backwards.get(), 1);
                // A relation from the item to itself finds itself leading back; it is no partner.
                if (candidate != r1.relationId && !name.isEmpty() &&
                    ColumnString(backwards.get(), 2).isEmpty()) {
                    r2.relationId = candidate;
                    r2.name = name;
                    r2.description = ColumnString(backwards.get(), 3);
                    break;
                }
            }
            sqlite3_reset(backwards.get());
            if (r2.relationId == -1) {
                continue;
            }
            ok = SetRelationBackRelName(r1.relationId, r2.name) && ok;
            // A description is added only when r2 has one that differs from r1's ignoring case, so
            // "Born" and "born" stay as "Born".
            if (!r2.description.isEmpty() &&
                r2.description.compare(r1.description, Qt::CaseInsensitive) != 0) {
                // An empty description takes the other one alone rather than starting with the joint.
                const QString joined =
                    r1.description.isEmpty() ? r2.description : r1.description + u" - "_s + r2.description;
                ok = SetRelationDescription(r1.relationId, joined) && ok;
            }
            // DeleteRelation also removes r2's attachment rows.
            ok = DeleteRelation(r2.relationId) && ok;
            deleted.insert(r2.relationId);
        }
    }
    return ok;
}
