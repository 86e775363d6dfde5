/*
 * Stores files as Repository records whose large parts live in separate BigBlob and BigText rows
 * referenced by id, with -1 bound where a part is empty. Inserts and updates first write each
 * non-empty large value and then bind the new keys into the record row; reads join the three
 * large-value lookups back in. ExtractRecordToTempFile writes a record's data, preview or text to
 * a file in the temporary folder and keeps its path in m_tempFilePath, removing the previous file
 * on the next successful extraction. Compact can drop data and large-preview blobs before calling
 * ClearJournal.
 */
#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/RowAccess.h"

#include <QDir>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The insert writes the record's Properties once, with both stamps, where the created and the
// changed stamp would each write them again; the counter still counts all three writes.
constexpr int kInsertRecordRaises = 3;

// Each large value is joined by its id; LEFT OUTER JOIN keeps the record when an id matches
// nothing and gives NULL for that column. Columns 6–8 are Data, Content and LargePreviewImg, which
// GetRepositoryRecord reads by fixed index.
const char* const kGetRepositoryRecordSql =
    "SELECT r.Name, r.Description, r.DataType, r.MimeType, r.URI, r.Properties, b.Data AS Data, c.Data AS "
    "Content, d.Data AS LargePreviewImg FROM Repository r LEFT OUTER JOIN BigBlob b ON "
    "(r.DataID=b.BigBlobID) "
    "LEFT OUTER JOIN BigText c ON (r.ContentID=c.BigTextID) LEFT OUTER JOIN BigBlob d ON "
    "(r.LargePreviewImgID=d.BigBlobID) WHERE r.RecordID=?;";

// The statements that store large values and read their keys back.
struct LargeValueStatements
{
    Statement insertText;
    Statement insertBlob;
    Statement textKey;
    Statement blobKey;

    // Prepares all four statements and stops at the first failure.
    bool Prepare(CSQLiteDB& db)
    {
        return db.Prepare(insertText, "INSERT INTO BigText VALUES(NULL, ?);") &&
               db.Prepare(insertBlob, "INSERT INTO BigBlob VALUES(NULL, ?);") &&
               db.Prepare(textKey, "SELECT last_insert_rowid() AS BigTextID FROM BigText;") &&
               db.Prepare(blobKey, "SELECT last_insert_rowid() AS BigBlobID FROM BigBlob;");
    }
};

// Runs a bound insert and reads the new key, but only after the insert completed: otherwise
// last_insert_rowid() would hand back the key of some earlier row. -1 when it failed.
int InsertAndReadKey(CSQLiteDB& db, sqlite3_stmt* insert, sqlite3_stmt* key)
{
    int id = -1;
    if (db.Step(insert) != SQLITE_DONE || !db.StepInt(key, id)) {
        id = -1;
    }
    // Resetting and clearing lets the shared statements serve the next value. last_insert_rowid()
    // is per connection, so the key query must run right after its own insert.
    sqlite3_reset(insert);
    sqlite3_clear_bindings(insert);
    sqlite3_reset(key);
    return id;
}

// Empty input stores nothing and returns -1, which callers bind as the id.
int StoreBlob(CSQLiteDB& db, LargeValueStatements& stmts, const QByteArray& bytes)
{
    if (bytes.isEmpty()) {
        return -1;
    }
    CSQLiteDB::BindBlob(stmts.insertBlob.get(), 1, bytes);
    return InsertAndReadKey(db, stmts.insertBlob.get(), stmts.blobKey.get());
}

int StoreText(CSQLiteDB& db, LargeValueStatements& stmts, const QString& text)
{
    if (text.isEmpty()) {
        return -1;
    }
    CSQLiteDB::BindText(stmts.insertText.get(), 1, text);
    return InsertAndReadKey(db, stmts.insertText.get(), stmts.textKey.get());
}

// Copies a blob column; NULL or zero length gives an empty array, since sqlite3_column_blob
// returns a null pointer for those.
QByteArray ColumnBlob(sqlite3_stmt* stmt, int column)
{
    const void* bytes = sqlite3_column_blob(stmt, column);
    const int size = sqlite3_column_bytes(stmt, column);
    return (bytes && size > 0) ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray();
}

// Reader and writer that StampRow and SetOneProperty use for Repository Properties.
const rowaccess::PropertiesAccess kRepositoryProperties{&CKnowledgeDB::GetRepositoryProperties,
                                                        &CKnowledgeDB::SetRepositoryProperties};

bool StampChange(CKnowledgeDB& db, int recordId)
{
    return rowaccess::StampRow(db, kRepositoryProperties, recordId, rowaccess::Stamp::Changed);
}

// A data type names the temporary file's extension; anything that could reach outside the
// temporary folder or name a hidden or odd file is replaced.
QString SafeExtension(const QString& dataType)
{
    const auto isAsciiAlnum = [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
    };
    // Only ASCII letters and digits pass: "pdf" stays, while "tar.gz" or an empty type becomes
    // "bin".
    if (dataType.isEmpty() || !std::all_of(dataType.cbegin(), dataType.cend(), isAsciiAlnum)) {
        return u"bin"_s;
    }
    return dataType;
}

// Writes all of `bytes` to a new file; a file left half written is removed.
bool WriteWholeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // A short write or a failed flush counts as failure; errors from closing are caught by error()
    // below.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        QFile::remove(path);
        return false;
    }
    return true;
}

} // namespace

// Maps a MIME type to an icon class number. Image types and the application/doc prefix match by
// prefix, the rest exactly; anything else gives 5.
int CKnowledgeDB::IconClassOfMimeType(const QString& mimeType)
{
    if (mimeType.startsWith(u"image/"_s)) {
        return 6;
    }
    if (mimeType.startsWith(u"application/doc"_s)) {
        return 7;
    }
    if (mimeType == u"application/excel"_s) {
        return 8;
    }
    if (mimeType == u"application/pdf"_s) {
        return 9;
    }
    if (mimeType == u"text/html"_s) {
        return 11;
    }
    return 5;
}

// Inserts a record with its large values stored first and returns the new RecordID, or -1. Empty
// data, content or previews get -1 ids, an empty uri gets a new GUID, and Properties are built by
// NewRowProperties with the current user.
int CKnowledgeDB::InsertRepositoryRecord(const QByteArray& data, const QString& dataType,
                                         const QString& mimeType, const QString& name,
                                         const QString& description, const QString& content,
                                         const QByteArray& largePreview, const QByteArray& smallPreview,
                                         const QString& uri, const QString& properties)
{
    Statement insert;
    Statement recordKey;
    LargeValueStatements large;
    if (!Prepare(insert, "INSERT INTO Repository VALUES(NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);") ||
        !large.Prepare(*this) ||
        !Prepare(recordKey, "SELECT last_insert_rowid() AS RecordID FROM Repository;")) {
        return -1;
    }
    const int dataId = StoreBlob(*this, large, data);
    const int contentId = StoreText(*this, large, content);
    const int smallPreviewId = StoreBlob(*this, large, smallPreview);
    const int largePreviewId = StoreBlob(*this, large, largePreview);
    // Bind order is the column order: DataID, ContentID, SmallPreviewImgID and LargePreviewImgID,
    // then DataType, MimeType, Name, Description, URI and Properties.
    int column = 1;
    for (const int id : {dataId, contentId, smallPreviewId, largePreviewId}) {
        BindInt(insert.get(), column++, id);
    }
    for (const QString& text :
         {dataType, mimeType, name, description, uri.isEmpty() ? CreateGuidString() : uri,
          rowaccess::NewRowProperties(properties, CurrentUser())}) {
        BindText(insert.get(), column++, text);
    }
    const int recordId = InsertAndReadKey(*this, insert.get(), recordKey.get());
    BumpUpdateCounterBy(kInsertRecordRaises);
    return recordId;
}

// Replaces data, content and texts, storing them in new BigBlob and BigText rows. Both preview ids
// become -1, so any previews are detached, and URI stays unchanged. The returned value reflects
// only the update step, not the stamp.
bool CKnowledgeDB::UpdateRepositoryRecord(int recordId, const QByteArray& data, const QString& dataType,
                                          const QString& mimeType, const QString& name,
                                          const QString& description, const QString& content,
                                          const QString& properties)
{
    Statement update;
    LargeValueStatements large;
    if (!Prepare(update,
                 "UPDATE Repository SET DataID=?, ContentID=?, SmallPreviewImgID=?, LargePreviewImgID=?, "
                 "DataType=?, MimeType=?, Name=?, Description=?, Properties=? WHERE RecordID=?;") ||
        !large.Prepare(*this)) {
        return false;
    }
    BindInt(update.get(), 1, StoreBlob(*this, large, data));
    BindInt(update.get(), 2, StoreText(*this, large, content));
    BindInt(update.get(), 3, -1);
    BindInt(update.get(), 4, -1);
    int column = 5;
    for (const QString& text : {dataType, mimeType, name, description, properties}) {
        BindText(update.get(), column++, text);
    }
    BindInt(update.get(), column, recordId);
    const bool updated = Step(update.get()) == SQLITE_DONE;
    StampChange(*this, recordId);
    BumpUpdateCounter();
    return updated;
}

// Deletes the record and the item and relation attachments pointing at it. A failing step still
// lets the later deletes run, while a failed prepare stops the rest.
bool CKnowledgeDB::DeleteRepositoryRecord(int recordId)
{
    bool ok = true;
    for (const char* sql :
         {"DELETE FROM Repository WHERE RecordID=?;", "DELETE FROM ItemAttachments WHERE RecordID=?;",
          "DELETE FROM RelationAttachments WHERE RecordID=?;"}) {
        Statement stmt;
        if (!Prepare(stmt, sql)) {
            ok = false;
            break;
        }
        BindInt(stmt.get(), 1, recordId);
        ok = Step(stmt.get()) == SQLITE_DONE && ok;
    }
    BumpUpdateCounter();
    return ok;
}

// Fills only the outputs that are non-null; returns false when the statement, the binding or the
// step fails, including for an unknown id.
bool CKnowledgeDB::GetRepositoryRecord(int recordId, QString* name, QString* description, QString* dataType,
                                       QString* mimeType, QString* uri, QString* properties, QByteArray* data,
                                       QString* content, QByteArray* largePreview)
{
    CStatementLease stmt(Cached(CacheSlot::GetRepositoryRecord, kGetRepositoryRecordSql));
    if (!stmt || !BindInt(stmt.get(), 1, recordId) || Step(stmt.get()) != SQLITE_ROW) {
        return false;
    }
    int column = 0;
    // Text columns 0–5 follow the SELECT; the column index advances even for outputs that are
    // skipped.
    for (QString* text : {name, description, dataType, mimeType, uri, properties}) {
        if (text) {
            ColumnText(stmt.get(), column, *text);
        }
        ++column;
    }
    // Large values are fetched only when asked for: SQLite reads their pages on column access.
    if (data) {
        *data = ColumnBlob(stmt.get(), 6);
    }
    if (content) {
        *content = ColumnString(stmt.get(), 7);
    }
    if (largePreview) {
        *largePreview = ColumnBlob(stmt.get(), 8);
    }
    return true;
}

// Prepares a fresh statement on each call and parses the stored text with ParseJsonText.
bool CKnowledgeDB::GetRepositoryProperties(int recordId, Json::Value& properties)
{
    Statement stmt;
    if (!Prepare(stmt, "SELECT Properties FROM Repository WHERE RecordID=?;")) {
        return false;
    }
    BindInt(stmt.get(), 1, recordId);
    if (Step(stmt.get()) != SQLITE_ROW) {
        return false;
    }
    properties = ParseJsonText(ColumnString(stmt.get(), 0));
    return true;
}

bool CKnowledgeDB::SetRepositoryName(int recordId, const QString& name)
{
    Statement stmt;
    if (!Prepare(stmt, "UPDATE Repository SET Name=? WHERE RecordID=?;")) {
        return false;
    }
    BindText(stmt.get(), 1, name);
    BindInt(stmt.get(), 2, recordId);
    const bool updated = Step(stmt.get()) == SQLITE_DONE;
    BumpUpdateCounter();
    StampChange(*this, recordId);
    return updated;
}

bool CKnowledgeDB::SetRepositoryDescription(int recordId, const QString& description)
{
    Statement stmt;
    if (!Prepare(stmt, "UPDATE Repository SET Description=? WHERE RecordID=?;")) {
        return false;
    }
    BindText(stmt.get(), 1, description);
    BindInt(stmt.get(), 2, recordId);
    const bool updated = Step(stmt.get()) == SQLITE_DONE;
    BumpUpdateCounter();
    StampChange(*this, recordId);
    return updated;
}

// Writes no changed stamp; kRepositoryProperties hands this method to StampRow and SetOneProperty.
bool CKnowledgeDB::SetRepositoryProperties(int recordId, const Json::Value& properties)
{
    Statement stmt;
    if (!Prepare(stmt, "UPDATE Repository SET Properties=? WHERE RecordID=?;")) {
        return false;
    }
    BindText(stmt.get(), 1, WriteStyledJson(properties));
    BindInt(stmt.get(), 2, recordId);
    const bool updated = Step(stmt.get()) == SQLITE_DONE;
    BumpUpdateCounter();
    return updated;
}

bool CKnowledgeDB::SetRepositoryProperty(int recordId, const QString& key, const Json::Value& value)
{
    return rowaccess::SetOneProperty(*this, kRepositoryProperties, recordId, key, value);
}

// Lists id, MIME type, name and description of every record, in the order SQLite returns them,
// without the large values.
std::vector<CKnowledgeDB::RepositoryEntry> CKnowledgeDB::ListRepository()
{
    std::vector<RepositoryEntry> rows;
    Statement stmt;
    if (!Prepare(stmt, "SELECT RecordID, MimeType, Name, Description FROM Repository;")) {
        return rows;
    }
    while (Step(stmt.get()) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int(stmt.get(), 0), ColumnString(stmt.get(), 1),
                        ColumnString(stmt.get(), 2), ColumnString(stmt.get(), 3)});
    }
    return rows;
}

// Gives an empty array when the record's SmallPreviewImgID matches no BigBlob row, since the INNER
// JOIN then yields no row.
QByteArray CKnowledgeDB::GetRecordSmallPreview(int recordId)
{
    CStatementLease stmt(Cached(CacheSlot::RecordSmallPreview,
                                "SELECT b.Data AS SmallPreviewImg FROM BigBlob b INNER JOIN Repository r ON "
                                "(b.BigBlobID=r.SmallPreviewImgID) WHERE r.RecordID=?;"));
    QByteArray bytes;
    if (!stmt || !BindInt(stmt.get(), 1, recordId) || !StepBlob(stmt.get(), bytes)) {
        return {};
    }
    return bytes;
}

// Writes the bytes to show for a record to a new temporary file and puts its path in answer["f"]
// with answer["r"] set to 0; answer["r"] stays -1 on failure. When there is nothing to write, a
// non-empty "url" string in Properties is returned as "f" instead.
bool CKnowledgeDB::ExtractRecordToTempFile(int recordId, bool preview, Json::Value& answer)
{
    answer["r"] = -1;
    QString dataType;
    QString mimeType;
    QString properties;
    QByteArray data;
    QString content;
    QByteArray largePreview;
    if (!GetRepositoryRecord(recordId, nullptr, nullptr, &dataType, &mimeType, nullptr, &properties, &data,
                             &content, &largePreview)) {
        return false;
    }
    QByteArray bytes = data;
    QString extension = dataType;
    // With preview set, an image that has data shows itself; any other record shows its large
    // preview as PNG, or else its content text as TXT.
    if (preview && !(mimeType.startsWith(u"image/"_s) && !data.isEmpty())) {
        if (!largePreview.isEmpty()) {
            bytes = largePreview;
            extension = u"png"_s;
        } else {
            bytes = content.toUtf8();
            extension = u"txt"_s;
        }
    }
    if (bytes.isEmpty()) {
        const Json::Value parsed = ParseJsonText(properties);
        if (parsed.isObject() && parsed["url"].isString() && !parsed["url"].asString().empty()) {
            answer["f"] = parsed["url"].asString();
            answer["r"] = 0;
            return true;
        }
        return false;
    }
    // The name is a GUID without dashes plus the checked extension, so each extraction gets its
    // own file.
    const QString fileName = CreateGuidString().remove(u'-') + u'.' + SafeExtension(extension);
    const QString path = QDir(QDir::tempPath()).filePath(fileName);
    if (!WriteWholeFile(path, bytes)) {
        return false;
    }
    answer["f"] = path.toStdString();
    answer["r"] = 0;
    // Only the latest extracted file is kept: the previous one is removed once the new one is
    // written.
    if (!m_tempFilePath.isEmpty()) {
        QFile::remove(m_tempFilePath);
    }
    m_tempFilePath = path;
    return true;
}

// With removeData, deletes every record's data and large-preview blobs and sets those ids to -1,
// keeping content, small previews and the record rows. The first failing statement ends the call
// with false; otherwise ClearJournal runs either way.
bool CKnowledgeDB::Compact(bool removeData)
{
    if (removeData) {
        // The blob deletes come before the id reset because their subqueries read the ids being
        // reset.
        for (const char* sql :
             {"DELETE FROM BigBlob WHERE BigBlobID IN (SELECT LargePreviewImgID AS BigBlobID FROM "
              "Repository);",
              "DELETE FROM BigBlob WHERE BigBlobID IN (SELECT DataID AS BigBlobID FROM Repository);",
              "UPDATE Repository SET LargePreviewImgID=-1, DataID=-1;"}) {
            if (!Execute(sql)) {
                return false;
            }
        }
        BumpUpdateCounter();
    }
    return ClearJournal();
}
