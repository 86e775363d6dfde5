/*
 * Answers the diagram page's search requests from the knowledge store: item names that match typed
 * text, templates by name, the items of one template, the previewable attachments of an item or
 * relation, and extraction of a stored record to a temporary file. Each handler returns early and
 * leaves the answer untouched when there is no store. Otherwise it resets the answer to an object
 * and fills a list, mostly of {id, name} rows built by AppendHit. Search reads the SearchText
 * index through CSearchTextQuery and can add archive hits first. Repository records the absolute
 * paths of extracted files in m_extractedFiles.
 */
#include "diagram/Base64Mime.h"
#include "diagram/CDiagramDispatcher.h"
#include "diagram/CDiagramRequest.h"
#include "diagram/CSearchTextQuery.h"
#include "diagram/DiagramProtocol.h"
#include "diagram/DiagramText.h"
#include "diagram/JsonAnswer.h"
#include "document/ArchiveActions.h"
#include "store/CKnowledgeDB.h"

#include <QDir>

#include <unordered_set>

using namespace Qt::StringLiterals;
namespace key = diagram::key;
namespace list = diagram::list;

namespace {

// Limit used when the request has no maximum result count; the callers clamp negative counts to 0,
// which gives an empty list.
constexpr int kDefaultMaxResults = 1000;

// Only index entries with StartPos=0 are read, ordered by the lowercased text; Search uses this to
// list items alphabetically when the search text is empty.
constexpr const char* kNamesInOrderSql =
    "SELECT ItemID FROM SearchText WHERE StartPos=0 ORDER BY TextLC ASC;";
// Both template queries alias the id column to TemplateID, so SearchTemplate's loop treats item
// and relation templates alike: column 0 is the id, column 1 the name.
constexpr const char* kItemTemplatesSql =
    "SELECT ItemTemplateID AS TemplateID, TemplateName FROM ItemTemplates ORDER BY TemplateName ASC LIMIT ?;";
constexpr const char* kRelationTemplatesSql =
    "SELECT RelationTemplateID AS TemplateID, TemplateName FROM RelationTemplates ORDER BY TemplateName ASC "
    "LIMIT ?;";
// The typed text is bound as a LIKE pattern with its wildcards escaped; LIKE ignores ASCII case.
constexpr const char* kMatchingItemTemplatesSql =
    R"sql(SELECT ItemTemplateID AS TemplateID, TemplateName FROM ItemTemplates WHERE TemplateName LIKE ? ESCAPE '\' ORDER BY TemplateName ASC LIMIT ?;)sql";
constexpr const char* kMatchingRelationTemplatesSql =
    R"sql(SELECT RelationTemplateID AS TemplateID, TemplateName FROM RelationTemplates WHERE TemplateName LIKE ? ESCAPE '\' ORDER BY TemplateName ASC LIMIT ?;)sql";
// Parameter 1 is the template id and parameter 2 the row limit; with no ORDER BY, rows come in
// whatever order the store returns them.
constexpr const char* kItemsOfTemplateSql = "SELECT ItemID, Name FROM Items WHERE ItemTemplateID=? LIMIT ?;";

// toStdString yields UTF-8 bytes, which is the form used for JSON string values here.
Json::Value Utf8(const QString& text) { return Json::Value(text.toStdString()); }

// Appends one {id, name} object to a JSON array; every hit and item list in this file is built
// this way.
void AppendHit(Json::Value& hits, int id, const QString& name)
{
    Json::Value& hit = hits.append(Json::Value(Json::objectValue));
    hit[list::kId] = id;
    hit[list::kName] = Utf8(name);
}

// True only when the properties text parses as a JSON object and the key holds a non-zero integer;
// unparsable text, a non-object value or a missing key (read as 0) all count as unset.
bool IsSet(const QString& properties, const char* key)
{
    const QByteArray utf8 = properties.toUtf8();
    Json::Value object;
    return ParseLenientJson(utf8.constData(), utf8.constData() + utf8.size(), object) && object.isObject() &&
           CDiagramRequest(object).Int(key, 0) != 0;
}

// The index counts positions in the trimmed text with tags as blanks; the plain name shown may
// differ (leading blanks, removed tags), so the match is looked up where it really is.
QString HighlightedName(const QString& plain, int startPos, const QString& text)
{
    qsizetype at = startPos;
    // Example: plain 'Big Red Box', startPos 4 and text 'red' match at 4 and are used as they are;
    // for '  Big Red Box' the check fails and indexOf finds 6; if the text occurs nowhere, the
    // index position is kept.
    if (QStringView(plain).mid(at, text.size()).compare(text, Qt::CaseInsensitive) != 0) {
        const qsizetype found = plain.indexOf(text, 0, Qt::CaseInsensitive);
        at = found >= 0 ? found : startPos;
    }
    return HighlightHit(plain, at, text.size());
}

// The archived records whose text holds the words, as the search box's second section. Texts
// from documents are escaped; only the hit's own mark is markup.
void AppendArchiveHits(CTrvDoc& doc, const QString& words, Json::ArrayIndex maxHits, Json::Value& answer)
{
    // Assigning a fresh array means the section is present whenever it is requested, even with no
    // hits.
    Json::Value& out = answer[list::kArchiveHits] = Json::Value(Json::arrayValue);
    for (const ArchiveHit& hit : SearchArchive(doc, words, static_cast<int>(maxHits))) {
        Json::Value& row = out.append(Json::Value(Json::objectValue));
        row[list::kRecord] = hit.recordId;
        row[list::kName] = Utf8(hit.name.toHtmlEscaped());
        QString snippet;
        // A negative hitStart means no located match, so the snippet is escaped as a whole with no
        // mark.
        if (hit.hitStart >= 0) {
            // Each piece is escaped on its own so only the inserted span is markup; example:
            // snippet 'a<b', hitStart 2, length 1 gives 'a&lt;<span class="searchhit">b</span>'.
            snippet = hit.snippet.left(hit.hitStart).toHtmlEscaped() + u"<span class=\"searchhit\">"_s +
                      hit.snippet.mid(hit.hitStart, hit.hitLength).toHtmlEscaped() + u"</span>"_s +
                      hit.snippet.mid(hit.hitStart + hit.hitLength).toHtmlEscaped();
        } else {
            snippet = hit.snippet.toHtmlEscaped();
        }
        row[list::kSnippet] = Utf8(snippet);
        Json::Value& items = row[list::kItems] = Json::Value(Json::arrayValue);
        for (const auto& [itemId, name] : hit.items) {
            Json::Value& item = items.append(Json::Value(Json::objectValue));
            item[list::kId] = itemId;
            // Linked item names pass through PlainName before escaping, so names stored as HTML
            // show as text.
            item[list::kName] = Utf8(PlainName(name).toHtmlEscaped());
        }
    }
}

// GetItemName's return value is ignored, so a failed lookup passes on whatever the name holds at
// that point.
QString PlainItemName(CKnowledgeDB& db, int item)
{
    QString name;
    db.GetItemName(item, name);
    return PlainName(name);
}

} // namespace

void CDiagramDispatcher::Search(const CDiagramRequest& request, Json::Value& answer)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    // The lowercased text goes to the index query and to the highlighter; the archive search below
    // gets the request text as typed.
    const QString text = request.Text(key::kSearch).toLower();
    // A negative count becomes 0 and gives an empty hit list; the default applies only when the
    // key is absent.
    const auto maxHits =
        static_cast<Json::ArrayIndex>(std::max(0, request.Int(key::kMaxSearchResults, kDefaultMaxResults)));
    // The answer is reset only once a store exists, so a missing store leaves the caller's answer
    // as it was.
    answer = Json::Value(Json::objectValue);
    answer[list::kStatus] = 0;
    Json::Value& hits = answer[list::kHits] = Json::Value(Json::arrayValue);
    // Empty text lists every indexed name in alphabetical order instead of returning nothing.
    if (text.isEmpty()) {
        Statement stmt;
        if (!store->Prepare(stmt, kNamesInOrderSql)) {
            return;
        }
        // The cap is checked before Step, so no further row is fetched once maxHits is reached.
        while (hits.size() < maxHits && store->Step(stmt.get()) == SQLITE_ROW) {
            const int item = sqlite3_column_int(stmt.get(), 0);
            AppendHit(hits, item, PlainItemName(*store, item));
        }
        return;
    }
    // Archive hits are added before the index query starts, so they stay in the answer even if
    // that query fails.
    if (request.Int(key::kSearchArchive, 0) != 0) {
        AppendArchiveHits(m_doc, request.Text(key::kSearch), maxHits, answer);
    }
    CSearchTextQuery query(*store, false);
    if (!query.Start(text, -1)) {
        return;
    }
    // Only newly listed items are appended, so repeated index rows for one item do not use up the
    // cap.
    std::unordered_set<int> listed;
    int item = -1;
    int startPos = 0;
    while (hits.size() < maxHits && query.Next(item, startPos)) {
        // An item whose name holds the text at several word starts is listed once.
        if (listed.insert(item).second) {
            AppendHit(hits, item, HighlightedName(PlainItemName(*store, item), startPos, text));
        }
    }
}

void CDiagramDispatcher::SearchTemplate(const CDiagramRequest& request, Json::Value& answer)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    const QString text = request.Text(key::kSearch);
    const int maxHits = request.Int(key::kMaxSearchResults, kDefaultMaxResults);
    // Template type 0, or no type given, selects item templates; any other value selects relation
    // templates.
    const bool items = request.Int(key::kTemplateType, 0) == 0;
    answer = Json::Value(Json::objectValue);
    answer[list::kStatus] = 0;
    Json::Value& hits = answer[list::kHits] = Json::Value(Json::arrayValue);
    Statement stmt;
    const char* sql = text.isEmpty() ? (items ? kItemTemplatesSql : kRelationTemplatesSql)
                                     : (items ? kMatchingItemTemplatesSql : kMatchingRelationTemplatesSql);
    if (!store->Prepare(stmt, sql)) {
        return;
    }
    // Parameters count from 1: the limit is parameter 1 without text and parameter 2 with it.
    int parameter = 1;
    if (!text.isEmpty()) {
        // A leading % removes the anchor at the start of the name, so the typed text can match
        // anywhere in the template name.
        CSQLiteDB::BindText(stmt.get(), parameter++, u"%"_s + CKnowledgeDB::LikePrefixPattern(text));
    }
    CSQLiteDB::BindInt(stmt.get(), parameter, std::max(0, maxHits));
    while (store->Step(stmt.get()) == SQLITE_ROW) {
        const QString name = CSQLiteDB::ColumnString(stmt.get(), 1);
        // Rows where no position is found, which includes every row when the text is empty, are
        // appended without a mark.
        const qsizetype at = text.isEmpty() ? -1 : name.indexOf(text, 0, Qt::CaseInsensitive);
        AppendHit(hits, sqlite3_column_int(stmt.get(), 0),
                  at < 0 ? name : HighlightHit(name, at, text.size()));
    }
}

void CDiagramDispatcher::GetItemsInCategory(const CDiagramRequest& request, Json::Value& answer)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    answer = Json::Value(Json::objectValue);
    answer[list::kStatus] = 0;
    Json::Value& items = answer[list::kItems] = Json::Value(Json::arrayValue);
    Statement stmt;
    if (!store->Prepare(stmt, kItemsOfTemplateSql)) {
        return;
    }
    // A missing id binds -1.
    CSQLiteDB::BindInt(stmt.get(), 1, request.Int(key::kId, -1));
    CSQLiteDB::BindInt(stmt.get(), 2, std::max(0, request.Int(key::kMaxResults, kDefaultMaxResults)));
    while (store->Step(stmt.get()) == SQLITE_ROW) {
        AppendHit(items, sqlite3_column_int(stmt.get(), 0), CSQLiteDB::ColumnString(stmt.get(), 1));
    }
}

void CDiagramDispatcher::Attachments(const CDiagramRequest& request, Json::Value& answer)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    const int id = request.Int(key::kId, -1);
    // The request's relation flag chooses between relation and item attachments for the same id.
    const auto details = request.Flag(key::kIsRelation, false) ? store->GetRelationAttachmentDetails(id)
                                                               : store->GetItemAttachmentDetails(id);
    answer = Json::Value(Json::objectValue);
    Json::Value& entries = answer[list::kAttachments] = Json::Value(Json::arrayValue);
    for (const CKnowledgeDB::AttachmentDetail& detail : details) {
        // Only attachments whose properties set the show-preview flag are listed.
        if (!IsSet(detail.properties, diagram::attachment::kShowPreview)) {
            continue;
        }
        Json::Value& entry = entries.append(Json::Value(Json::objectValue));
        entry[list::kRecord] = detail.recordId;
        entry[list::kDataType] = Utf8(detail.dataType);
        entry[list::kName] = Utf8(detail.name);
        entry[list::kDescription] = Utf8(detail.description);
        entry[list::kPreview] = EncodeBase64Mime(detail.smallPreview);
        // Image MIME types with a data id of 0 or more are shown fitted; everything else is
        // framed.
        const bool picture = detail.mimeType.startsWith(u"image/"_s) && detail.dataId >= 0;
        entry[list::kShownAs] = picture ? list::kShownFitted : list::kShownFramed;
    }
    // The result is set after the loop, so it is 0 even when no attachment is listed.
    answer[list::kResult] = 0;
}

void CDiagramDispatcher::Repository(const CDiagramRequest& request, Json::Value& answer)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    answer = Json::Value(Json::objectValue);
    if (store->ExtractRecordToTempFile(request.Int(key::kId, -1), request.Flag(key::kPreview, false),
                                       answer)) {
        // On success the extracted file's path is read from the answer's "f" member.
        const QString file = QString::fromStdString(answer["f"].asString());
        // Only paths starting with '/' are recorded; cleanPath normalises them, e.g. '/tmp/x/../y'
        // becomes '/tmp/y'.
        if (file.startsWith(u'/')) {
            m_extractedFiles.insert(QDir::cleanPath(file));
        }
    }
}
