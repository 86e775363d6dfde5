/*
 * Stores and reads the rows that attach a Repository record to an item (ItemAttachments) or to a
 * relation (RelationAttachments). Each public method picks one of the two statement sets, kItemSql
 * or kRelationSql, and passes it to a shared helper in the anonymous namespace, so items and
 * relations run the same code. Writes prepare a fresh statement on each call. Once that statement
 * is prepared, they raise the update counter whether or not the step succeeds. Single-key lookups
 * lease a statement cached under a CacheSlot instead. Every list comes back in ascending Sequence
 * order, and SetOrder rewrites that order in steps of 10.
 */
#include "store/CKnowledgeDB.h"

using namespace Qt::StringLiterals;

namespace {

// The statements of one attachment table; item and relation attachments differ only in names.
struct AttachmentSql
{
    // Takes a NULL key so SQLite assigns AttachmentID, then owner, record, sequence, URI and
    // properties in the order InsertAttachment binds them.
    const char* insert;
    // Reads the connection's last inserted rowid, so it is only meaningful right after the insert
    // above has completed on the same connection.
    const char* key;
    const char* remove;
    const char* move;
    const char* copySource;
    const char* sequence;
    // Yields AttachmentID, MimeType, Name and Description, the column order ListAttachments copies
    // into an AttachmentEntry.
    const char* list;
    // Nine columns in the order ListDetails reads them; the LEFT OUTER JOIN keeps attachments
    // whose record has no preview, and their SmallPreviewImg column is NULL.
    const char* details;
    // Three columns (RecordID, Properties, preview) in the order ReadPreviews reads them.
    const char* tips;
};

// Fields follow AttachmentSql's member order, because the initialiser is positional; all
// statements key on ItemID.
constexpr AttachmentSql kItemSql{
    "INSERT INTO ItemAttachments VALUES(NULL, ?, ?, ?, ?, ?);",
    "SELECT last_insert_rowid() AS AttachmentID FROM ItemAttachments;",
    "DELETE FROM ItemAttachments WHERE AttachmentID=?;",
    "UPDATE ItemAttachments SET ItemID=? WHERE AttachmentID=?;",
    "SELECT RecordID, Properties FROM ItemAttachments WHERE AttachmentID=?;",
    "UPDATE ItemAttachments SET Sequence=? WHERE AttachmentID=?;",
    "SELECT a.AttachmentID, r.MimeType, r.Name, r.Description FROM ItemAttachments a INNER JOIN Repository r "
    "ON "
    "(a.RecordID=r.RecordID) WHERE a.ItemID=? ORDER BY a.Sequence ASC;",
    "SELECT a.AttachmentID, r.RecordID, r.DataID, r.DataType, r.MimeType, r.Name, r.Description, "
    "r.Properties, "
    "b.Data AS SmallPreviewImg FROM ItemAttachments a INNER JOIN Repository r ON (a.RecordID=r.RecordID) "
    "LEFT "
    "OUTER JOIN BigBlob b ON (r.SmallPreviewImgID=b.BigBlobID) WHERE a.ItemID=? ORDER BY a.Sequence ASC;",
    "SELECT r.RecordID, r.Properties, b.Data AS SmallPreviewImg FROM ItemAttachments a INNER JOIN Repository "
    "r ON "
    "(a.RecordID=r.RecordID) LEFT OUTER JOIN BigBlob b ON (r.SmallPreviewImgID=b.BigBlobID) WHERE a.ItemID=? "
    "ORDER BY a.Sequence ASC;",
};

// Same statements as kItemSql in the same order, with RelationAttachments and RelationID in place
// of the item names.
constexpr AttachmentSql kRelationSql{
    "INSERT INTO RelationAttachments VALUES(NULL, ?, ?, ?, ?, ?);",
    "SELECT last_insert_rowid() AS AttachmentID FROM RelationAttachments;",
    "DELETE FROM RelationAttachments WHERE AttachmentID=?;",
    "UPDATE RelationAttachments SET RelationID=? WHERE AttachmentID=?;",
    "SELECT RecordID, Properties FROM RelationAttachments WHERE AttachmentID=?;",
    "UPDATE RelationAttachments SET Sequence=? WHERE AttachmentID=?;",
    "SELECT a.AttachmentID, r.MimeType, r.Name, r.Description FROM RelationAttachments a INNER JOIN "
    "Repository r "
    "ON (a.RecordID=r.RecordID) WHERE a.RelationID=? ORDER BY a.Sequence ASC;",
    "SELECT a.AttachmentID, r.RecordID, r.DataID, r.DataType, r.MimeType, r.Name, r.Description, "
    "r.Properties, "
    "b.Data AS SmallPreviewImg FROM RelationAttachments a INNER JOIN Repository r ON (a.RecordID=r.RecordID) "
    "LEFT "
    "OUTER JOIN BigBlob b ON (r.SmallPreviewImgID=b.BigBlobID) WHERE a.RelationID=? ORDER BY a.Sequence ASC;",
    "SELECT r.RecordID, r.Properties, b.Data AS SmallPreviewImg FROM RelationAttachments a INNER JOIN "
    "Repository r "
    "ON (a.RecordID=r.RecordID) LEFT OUTER JOIN BigBlob b ON (r.SmallPreviewImgID=b.BigBlobID) WHERE "
    "a.RelationID=? ORDER BY a.Sequence ASC;",
};

// Any kind other than Item selects the relation statements.
const AttachmentSql& SqlOf(CKnowledgeDB::AttachmentKind kind)
{
    return kind == CKnowledgeDB::AttachmentKind::Item ? kItemSql : kRelationSql;
}

// Copies the bytes, because SQLite's column pointer is only valid until the statement is stepped
// or reset again; a NULL column and a zero-length blob both give an empty array.
QByteArray ColumnBlob(sqlite3_stmt* stmt, int column)
{
    const void* bytes = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return (bytes && size > 0) ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray();
}

// Returns the new AttachmentID, or -1 when preparing, inserting or reading the key fails.
int InsertAttachment(CKnowledgeDB& db, const AttachmentSql& sql, int ownerId, int recordId, int sequence,
                     const QString& uri, const QString& properties)
{
    Statement insert;
    Statement key;
    // Both statements are prepared before anything runs, so a failure here writes nothing and
    // leaves the counter unraised.
    if (!db.Prepare(insert, sql.insert) || !db.Prepare(key, sql.key)) {
        return -1;
    }
    CSQLiteDB::BindInt(insert.get(), 1, ownerId);
    CSQLiteDB::BindInt(insert.get(), 2, recordId);
    CSQLiteDB::BindInt(insert.get(), 3, sequence);
    // An empty URI gets a freshly generated GUID, so every attachment row carries a URI.
    CSQLiteDB::BindText(insert.get(), 4, uri.isEmpty() ? CreateGuidString() : uri);
    CSQLiteDB::BindText(insert.get(), 5, properties);
    int attachmentId = -1;
    // Without a completed insert, last_insert_rowid() would name some earlier row.
    if (db.Step(insert.get()) != SQLITE_DONE || !db.StepInt(key.get(), attachmentId)) {
        attachmentId = -1;
    }
    // Raised even when the insert failed, once both statements were prepared.
    db.BumpUpdateCounter();
    return attachmentId;
}

// Runs a statement bound with (value, key) and raises the update counter.
bool UpdateOne(CKnowledgeDB& db, const char* sql, int first, int second)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return false;
    }
    CSQLiteDB::BindInt(stmt.get(), 1, first);
    CSQLiteDB::BindInt(stmt.get(), 2, second);
    // An UPDATE that matches no row still ends in SQLITE_DONE, so an unknown key reports success.
    const bool done = db.Step(stmt.get()) == SQLITE_DONE;
    db.BumpUpdateCounter();
    return done;
}

// Gives the listed attachments sequences 10, 20, 30 and so on, in vector order. For example, {7,
// 3, 9} sets 7 to 10, 3 to 20 and 9 to 30. An empty vector runs no update but still raises the
// counter and returns true.
bool SetOrder(CKnowledgeDB& db, const char* sql, const std::vector<int>& attachmentIds)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return false;
    }
    bool ok = true;
    int sequence = 10;
    for (const int attachmentId : attachmentIds) {
        CSQLiteDB::BindInt(stmt.get(), 1, sequence);
        CSQLiteDB::BindInt(stmt.get(), 2, attachmentId);
        // The step is evaluated before ok, so a failed row does not stop the remaining rows from
        // being written; the result is false if any one failed.
        ok = db.Step(stmt.get()) == SQLITE_DONE && ok;
        // Resetting is required before the same statement can be bound and stepped again for the
        // next id.
        sqlite3_reset(stmt.get());
        sequence += 10;
    }
    db.BumpUpdateCounter();
    return ok;
}

// A cached single-integer lookup bound with one key; -1 when no row comes.
int LookupInt(CKnowledgeDB& db, sqlite3_stmt* cached, int key)
{
    CStatementLease stmt(cached);
    int value = -1;
    // Short-circuits: a missing cached statement, a failed bind or a step with no row all give -1.
    if (!stmt || !CSQLiteDB::BindInt(stmt.get(), 1, key) || !db.StepInt(stmt.get(), value)) {
        return -1;
    }
    return value;
}

QByteArray LookupBlob(CKnowledgeDB& db, sqlite3_stmt* cached, int key)
{
    CStatementLease stmt(cached);
    QByteArray bytes;
    // A missing statement, a failed bind or no row give an empty array.
    if (!stmt || !CSQLiteDB::BindInt(stmt.get(), 1, key) || !db.StepBlob(stmt.get(), bytes)) {
        return {};
    }
    return bytes;
}

// Column 0 of the first row whose column 1, a MIME type, is "text/html" in any case; -1 for none.
int FirstHtmlRow(CKnowledgeDB& db, const char* sql, int itemId)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return -1;
    }
    CSQLiteDB::BindInt(stmt.get(), 1, itemId);
    // Rows arrive in Sequence order, so the earliest-placed HTML attachment wins.
    while (db.Step(stmt.get()) == SQLITE_ROW) {
        if (CSQLiteDB::ColumnString(stmt.get(), 1).compare(u"text/html"_s, Qt::CaseInsensitive) == 0) {
            return sqlite3_column_int(stmt.get(), 0);
        }
    }
    return -1;
}

// Returns an empty vector both when preparing fails and when the owner has no attachments.
std::vector<CKnowledgeDB::AttachmentEntry> ListAttachments(CKnowledgeDB& db, const char* sql, int ownerId)
{
    std::vector<CKnowledgeDB::AttachmentEntry> rows;
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return rows;
    }
    CSQLiteDB::BindInt(stmt.get(), 1, ownerId);
    while (db.Step(stmt.get()) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int(stmt.get(), 0), CSQLiteDB::ColumnString(stmt.get(), 1),
                        CSQLiteDB::ColumnString(stmt.get(), 2), CSQLiteDB::ColumnString(stmt.get(), 3)});
    }
    return rows;
}

std::vector<CKnowledgeDB::AttachmentDetail> ListDetails(CKnowledgeDB& db, const char* sql, int ownerId)
{
    std::vector<CKnowledgeDB::AttachmentDetail> rows;
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return rows;
    }
    CSQLiteDB::BindInt(stmt.get(), 1, ownerId);
    while (db.Step(stmt.get()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt.get();
        // The positional initialiser depends on AttachmentDetail's member order matching the
        // details columns: three integers (AttachmentID, RecordID, DataID), five strings, then the
        // preview blob.
        rows.push_back({sqlite3_column_int(s, 0), sqlite3_column_int(s, 1), sqlite3_column_int(s, 2),
                        CSQLiteDB::ColumnString(s, 3), CSQLiteDB::ColumnString(s, 4),
                        CSQLiteDB::ColumnString(s, 5), CSQLiteDB::ColumnString(s, 6),
                        CSQLiteDB::ColumnString(s, 7), ColumnBlob(s, 8)});
    }
    return rows;
}

// Rows of (RecordID, Properties, SmallPreviewImg) from `stmt`, which is bound already.
std::vector<CKnowledgeDB::RecordPreview> ReadPreviews(CKnowledgeDB& db, sqlite3_stmt* stmt)
{
    std::vector<CKnowledgeDB::RecordPreview> rows;
    while (db.Step(stmt) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int(stmt, 0), CSQLiteDB::ColumnString(stmt, 1), ColumnBlob(stmt, 2)});
    }
    return rows;
}

// Binds the owner and hands the statement to ReadPreviews; a prepare failure gives an empty
// vector.
std::vector<CKnowledgeDB::RecordPreview> ListTips(CKnowledgeDB& db, const char* sql, int ownerId)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return {};
    }
    CSQLiteDB::BindInt(stmt.get(), 1, ownerId);
    return ReadPreviews(db, stmt.get());
}

} // namespace

int CKnowledgeDB::InsertItemAttachment(int itemId, int recordId, int sequence, const QString& uri,
                                       const QString& properties)
{
    return InsertAttachment(*this, kItemSql, itemId, recordId, sequence, uri, properties);
}

int CKnowledgeDB::InsertRelationAttachment(int relationId, int recordId, int sequence, const QString& uri,
                                           const QString& properties)
{
    return InsertAttachment(*this, kRelationSql, relationId, recordId, sequence, uri, properties);
}

// Removes only the attachment row; the Repository record it pointed at is not touched here.
bool CKnowledgeDB::DeleteItemAttachment(int attachmentId)
{
    Statement stmt;
    if (!Prepare(stmt, kItemSql.remove)) {
        return false;
    }
    BindInt(stmt.get(), 1, attachmentId);
    const bool done = Step(stmt.get()) == SQLITE_DONE;
    BumpUpdateCounter();
    return done;
}

bool CKnowledgeDB::DeleteRelationAttachment(int attachmentId)
{
    Statement stmt;
    if (!Prepare(stmt, kRelationSql.remove)) {
        return false;
    }
    BindInt(stmt.get(), 1, attachmentId);
    const bool done = Step(stmt.get()) == SQLITE_DONE;
    BumpUpdateCounter();
    return done;
}

// Changes only the owner, so the attachment keeps its old Sequence value in the new owner's list.
bool CKnowledgeDB::MoveItemAttachment(int attachmentId, int itemId)
{
    return UpdateOne(*this, kItemSql.move, itemId, attachmentId);
}

bool CKnowledgeDB::MoveRelationAttachment(int attachmentId, int relationId)
{
    return UpdateOne(*this, kRelationSql.move, relationId, attachmentId);
}

// Reads the record and properties from the source table and inserts them under the target kind, so
// copies between items and relations work in either direction. The copy shares the same Repository
// record, gets a new GUID URI because the URI passed is empty, and is placed at
// kCopiedAttachmentSequence. Returns the new AttachmentID, or -1 when the source attachment does
// not exist.
int CKnowledgeDB::CopyAttachment(AttachmentKind sourceKind, int attachmentId, AttachmentKind targetKind,
                                 int targetId)
{
    Statement source;
    if (!Prepare(source, SqlOf(sourceKind).copySource)) {
        return -1;
    }
    BindInt(source.get(), 1, attachmentId);
    if (Step(source.get()) != SQLITE_ROW) {
        return -1;
    }
    const int recordId = sqlite3_column_int(source.get(), 0);
    const QString properties = ColumnString(source.get(), 1);
    return InsertAttachment(*this, SqlOf(targetKind), targetId, recordId, kCopiedAttachmentSequence,
                            QString(), properties);
}

bool CKnowledgeDB::SetItemAttachmentOrder(const std::vector<int>& attachmentIds)
{
    return SetOrder(*this, kItemSql.sequence, attachmentIds);
}

bool CKnowledgeDB::SetRelationAttachmentOrder(const std::vector<int>& attachmentIds)
{
    return SetOrder(*this, kRelationSql.sequence, attachmentIds);
}

// Leases the statement cached under its slot; -1 when no such attachment exists.
int CKnowledgeDB::GetItemAttachmentRecord(int attachmentId)
{
    return LookupInt(
        *this,
        Cached(CacheSlot::ItemAttachmentRecord, "SELECT RecordID FROM ItemAttachments WHERE AttachmentID=?;"),
        attachmentId);
}

int CKnowledgeDB::GetRelationAttachmentRecord(int attachmentId)
{
    return LookupInt(*this,
                     Cached(CacheSlot::RelationAttachmentRecord,
                            "SELECT RecordID FROM RelationAttachments WHERE AttachmentID=?;"),
                     attachmentId);
}

// Both joins are inner, so an attachment whose record has no preview image yields no row and an
// empty array.
QByteArray CKnowledgeDB::GetItemAttachmentPreview(int attachmentId)
{
    return LookupBlob(*this,
                      Cached(CacheSlot::ItemAttachmentPreview,
                             "SELECT b.Data AS SmallPreviewImg FROM BigBlob b INNER JOIN Repository r ON "
                             "(b.BigBlobID=r.SmallPreviewImgID) INNER JOIN ItemAttachments a ON "
                             "(r.RecordID=a.RecordID) WHERE a.AttachmentID=?;"),
                      attachmentId);
}

QByteArray CKnowledgeDB::GetRelationAttachmentPreview(int attachmentId)
{
    return LookupBlob(*this,
                      Cached(CacheSlot::RelationAttachmentPreview,
                             "SELECT b.Data AS SmallPreviewImg FROM BigBlob b INNER JOIN Repository r ON "
                             "(b.BigBlobID=r.SmallPreviewImgID) INNER JOIN RelationAttachments a ON "
                             "(r.RecordID=a.RecordID) WHERE a.AttachmentID=?;"),
                      attachmentId);
}

// This query selects no RecordID, so each entry carries -1 there. It reads the blob from column 0
// and the properties from column 1, the reverse of ReadPreviews, which is why it has its own loop.
std::vector<CKnowledgeDB::RecordPreview> CKnowledgeDB::GetItemPreviews(int itemId)
{
    CStatementLease stmt(
        Cached(CacheSlot::ItemPreviews,
               "SELECT b.Data AS SmallPreviewImg, r.Properties AS Properties FROM Repository r "
               "INNER JOIN ItemAttachments a ON (r.RecordID=a.RecordID) LEFT OUTER JOIN BigBlob b "
               "ON (r.SmallPreviewImgID=b.BigBlobID) WHERE a.ItemID=? ORDER BY a.Sequence ASC;"));
    std::vector<RecordPreview> rows;
    if (!stmt || !BindInt(stmt.get(), 1, itemId)) {
        return rows;
    }
    while (Step(stmt.get()) == SQLITE_ROW) {
        rows.push_back({-1, ColumnString(stmt.get(), 1), ColumnBlob(stmt.get(), 0)});
    }
    return rows;
}

// Gives the RecordID of the item's first text/html attachment in Sequence order, or -1.
int CKnowledgeDB::FindItemTextNoteRecord(int itemId)
{
    return FirstHtmlRow(*this,
                        "SELECT r.RecordID, r.MimeType FROM ItemAttachments a INNER JOIN Repository r ON "
                        "(a.RecordID=r.RecordID) WHERE a.ItemID=? ORDER BY a.Sequence ASC;",
                        itemId);
}

// Same scan as FindItemTextNoteRecord, but gives the AttachmentID instead of the RecordID.
int CKnowledgeDB::FindItemTextNoteAttachment(int itemId)
{
    return FirstHtmlRow(*this,
                        "SELECT a.AttachmentID, r.MimeType FROM ItemAttachments a INNER JOIN Repository r ON "
                        "(a.RecordID=r.RecordID) WHERE a.ItemID=? ORDER BY a.Sequence ASC;",
                        itemId);
}

// Entries follow the item's Sequence order.
std::vector<CKnowledgeDB::AttachmentEntry> CKnowledgeDB::ListItemAttachments(int itemId)
{
    return ListAttachments(*this, kItemSql.list, itemId);
}

std::vector<CKnowledgeDB::AttachmentEntry> CKnowledgeDB::ListRelationAttachments(int relationId)
{
    return ListAttachments(*this, kRelationSql.list, relationId);
}

// Details include the small preview blob, empty for records without one.
std::vector<CKnowledgeDB::AttachmentDetail> CKnowledgeDB::GetItemAttachmentDetails(int itemId)
{
    return ListDetails(*this, kItemSql.details, itemId);
}

std::vector<CKnowledgeDB::AttachmentDetail> CKnowledgeDB::GetRelationAttachmentDetails(int relationId)
{
    return ListDetails(*this, kRelationSql.details, relationId);
}

// Tips carry RecordID, properties and preview for each attachment, in Sequence order.
std::vector<CKnowledgeDB::RecordPreview> CKnowledgeDB::GetItemTipAttachments(int itemId)
{
    return ListTips(*this, kItemSql.tips, itemId);
}

std::vector<CKnowledgeDB::RecordPreview> CKnowledgeDB::GetRelationTipAttachments(int relationId)
{
    return ListTips(*this, kRelationSql.tips, relationId);
}
