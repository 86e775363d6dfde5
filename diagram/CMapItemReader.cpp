/*
 * Reads what a map node needs from the store, with statements prepared once per reader and rebound
 * for each id: the item row, the attachments of an item, and templates, whose statements are
 * prepared on first use. Each read leases its statement, binds the id as parameter 1 and steps it
 * through m_db. The item query takes the item's own name or URL unless it is NULL or empty, and
 * otherwise its template's.
 */
#include "diagram/CMapItemReader.h"

#include "diagram/Base64Mime.h"
#include "diagram/CDiagramRequest.h"
#include "diagram/DiagramProtocol.h"
#include "diagram/JsonAnswer.h"
#include "store/CKnowledgeDB.h"

#include <strings.h>

namespace {

// The inherited texts of GetItemInherited; of the description only whether there is one.
constexpr const char* kItemSql =
    "SELECT i.ItemTemplateID, COALESCE(NULLIF(i.Name,''),t.Name,''), "
    "COALESCE(NULLIF(i.Description,''),t.Description,'')<>'', "
    "COALESCE(NULLIF(i.DirectLinkURL,''),t.DirectLinkURL,''), "
    "i.Properties, EXISTS(SELECT 1 FROM ItemAttachments a WHERE a.ItemID=i.ItemID) FROM Items i "
    "LEFT OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID WHERE i.ItemID=?;";
// The rows of the text note and of the preview queries of an item at once, in attachment order.
constexpr const char* kAttachmentsSql =
    "SELECT r.RecordID, r.MimeType, r.Properties, b.Data AS SmallPreviewImg FROM ItemAttachments a "
    "INNER JOIN Repository r ON (a.RecordID=r.RecordID) LEFT OUTER JOIN BigBlob b ON "
    "(r.SmallPreviewImgID=b.BigBlobID) WHERE a.ItemID=? ORDER BY a.Sequence ASC;";

constexpr const char* kItemTemplateSql =
    "SELECT TemplateName, Properties FROM ItemTemplates WHERE ItemTemplateID=?;";
constexpr const char* kRelationTemplateSql =
    "SELECT TemplateName, Properties FROM RelationTemplates WHERE RelationTemplateID=?;";

// Indexes of the columns of kItemSql in SELECT order; a column added to or moved in the query
// needs the same change here.
enum ItemColumn { kTemplate, kName, kHasDescription, kUrl, kProperties, kHasAttachments };

enum AttachmentColumn { kRecord, kMimeType, kRecordProperties, kSmallPreview };

std::string Utf8Column(sqlite3_stmt* stmt, int column)
{
    // sqlite3_column_text is called before sqlite3_column_bytes so the count is that of the UTF-8
    // text; a NULL column gives an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string();
}

bool IsHtmlNote(sqlite3_stmt* stmt)
{
    // A NULL MimeType is never a note; strcasecmp ignores ASCII case, so "TEXT/HTML" matches while
    // "text/html; charset=utf-8" does not.
    const auto* mime = reinterpret_cast<const char*>(sqlite3_column_text(stmt, kMimeType));
    return mime && strcasecmp(mime, "text/html") == 0;
}

} // namespace

CMapItemReader::CMapItemReader(CKnowledgeDB& db)
    : m_db(db)
{
    m_db.Prepare(m_item, kItemSql);
    m_db.Prepare(m_attachments, kAttachmentsSql);
}

bool CMapItemReader::ReadItemTemplate(int templateId, std::string& name, std::string& properties)
{
    // Templates are read once per map, after the walk; their statements are prepared then.
    if (!m_itemTemplate) {
        m_db.Prepare(m_itemTemplate, kItemTemplateSql);
    }
    return ReadTemplate(m_itemTemplate, templateId, name, properties);
}

bool CMapItemReader::ReadRelationTemplate(int templateId, std::string& name, std::string& properties)
{
    if (!m_relationTemplate) {
        m_db.Prepare(m_relationTemplate, kRelationTemplateSql);
    }
    return ReadTemplate(m_relationTemplate, templateId, name, properties);
}

bool CMapItemReader::ReadTemplate(Statement& stmt, int templateId, std::string& name, std::string& properties)
{
    CStatementLease lease(stmt.get());
    // False when the statement is missing, the bind fails or no row has this id; name and
    // properties are written only after a row is found.
    if (!lease || !CSQLiteDB::BindInt(lease.get(), 1, templateId) || m_db.Step(lease.get()) != SQLITE_ROW) {
        return false;
    }
    name = Utf8Column(lease.get(), 0);
    properties = Utf8Column(lease.get(), 1);
    return true;
}

bool CMapItemReader::Read(int itemId, Item& item)
{
    CStatementLease lease(m_item.get());
    sqlite3_stmt* stmt = lease.get();
    if (!stmt || !CSQLiteDB::BindInt(stmt, 1, itemId) || m_db.Step(stmt) != SQLITE_ROW) {
        return false;
    }
    // kHasDescription is a 0 or 1 from the SQL comparison, and the description text itself is not
    // read. Example: Name '' on a template named 'Task' gives "Task"; with no template the LEFT
    // JOIN yields NULL and the name is "".
    item.templateId = sqlite3_column_int(stmt, kTemplate);
    item.name = Utf8Column(stmt, kName);
    item.hasDescription = sqlite3_column_int(stmt, kHasDescription) != 0;
    item.url = Utf8Column(stmt, kUrl);
    item.properties = Utf8Column(stmt, kProperties);
    item.hasAttachments = sqlite3_column_int(stmt, kHasAttachments) != 0;
    return true;
}

CMapItemReader::Attachments CMapItemReader::ReadAttachments(int itemId, bool withPreview)
{
    Attachments found;
    CStatementLease lease(m_attachments.get());
    sqlite3_stmt* stmt = lease.get();
    if (!stmt || !CSQLiteDB::BindInt(stmt, 1, itemId)) {
        return found;
    }
    // The loop stops once a note is found and, if a preview is wanted, a record has set "sp"; with
    // withPreview false it stops at the first text/html row. Example: picture A without "sp", note
    // N, then picture B with "sp"=1 give the preview and "ift" from A, textNote N, and
    // showsPreview true at B, where the loop ends.
    bool previewDone = !withPreview;
    while ((found.textNote < 0 || !previewDone) && m_db.Step(stmt) == SQLITE_ROW) {
        if (found.textNote < 0 && IsHtmlNote(stmt)) {
            found.textNote = sqlite3_column_int(stmt, kRecord);
        }
        if (previewDone) {
            continue;
        }
        const std::string text = Utf8Column(stmt, kRecordProperties);
        Json::Value properties;
        ParseLenientJson(text.data(), text.data() + text.size(), properties);
        const CDiagramRequest keys(properties);
        const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, kSmallPreview));
        const int bytes = sqlite3_column_bytes(stmt, kSmallPreview);
        // Only the first row with a non-empty small preview supplies the picture and its "ift";
        // rows whose join found no blob have 0 bytes and are passed over. fromRawData does not
        // copy, so the Base64 text is made while the row is still current.
        if (found.preview.empty() && bytes > 0) {
            found.preview = EncodeBase64Mime(QByteArray::fromRawData(data, bytes));
            found.previewFits = keys.Int(diagram::attachment::kImageFits, 0) != 0;
        }
        // showsPreview may come from a record later than the one that gave the picture.
        if (keys.Int(diagram::attachment::kShowPreview, 0) != 0) {
            found.showsPreview = true;
            previewDone = true;
        }
    }
    return found;
}
