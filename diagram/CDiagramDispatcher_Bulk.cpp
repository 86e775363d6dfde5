/*
 * Serves the diagram page's bulk export and its chunked imports of data and pictures. GetAllData
 * reads the item, relation and both template tables with fixed SQL and writes them as text, in key
 * order, straight into m_renderedAnswer, adding optional columns as the request's filter asks.
 * ImportData and ImportImage parse one JSON member, then wrap their writes in BeginChunk and
 * EndChunk, so that chunks from first to last form one undo step tracked by
 * m_openChunkDescription. Inside one ImportData call, templates are inserted before items and
 * items before relations, so that Resolve can map the page's temporary ids (below -1) to the rows
 * just made. Rows that already exist are only updated where the import holds a non-empty value
 * that differs from the stored one.
 */
#include "common/StringIds.h"
#include "diagram/Base64Mime.h"
#include "diagram/CDiagramDispatcher.h"
#include "diagram/CDiagramRequest.h"
#include "diagram/CTextNoteLookup.h"
#include "diagram/DiagramProtocol.h"
#include "diagram/DiagramText.h"
#include "diagram/IDiagramHost.h"
#include "diagram/JsonAnswer.h"
#include "document/CTrvDoc.h"

#include <unordered_map>

using namespace Qt::StringLiterals;
namespace key = diagram::key;
namespace bulk = diagram::bulk;

namespace {

// Attachment sequence passed to InsertItemAttachment for each picture that ImportImage hangs on an
// item.
constexpr int kNewAttachmentSequence = 0;
// Every view flag; ImportData refreshes these after every chunk, ImportImage only after its last
// one.
constexpr unsigned kAllViews =
    diagramview::kItemList | diagramview::kRelations | diagramview::kProperties | diagramview::kRepository;

// The writers read columns by position: 0 id, 1 template id, 2 name, 3 description, 4 URL.
// Reordering this list means changing the indexes in WriteAllItems.
constexpr const char* kAllItemsSql =
    "SELECT ItemID, ItemTemplateID, Name, Description, DirectLinkURL FROM Items;";
// Positions used by WriteAllRelations: 0 id, 1 template id, 2 from, 3 to, 4 name, 5 back name, 6
// description.
constexpr const char* kAllRelationsSql =
    "SELECT RelationID, RelationTemplateID, IDFrom, IDTo, Name, BackRelName, Description FROM Relations;";
// Both template queries must keep the id in column 0 and the name in column 1, because
// WriteAllTemplates serves both of them.
constexpr const char* kAllItemTemplatesSql = "SELECT ItemTemplateID, TemplateName FROM ItemTemplates;";
constexpr const char* kAllRelationTemplatesSql =
    "SELECT RelationTemplateID, TemplateName FROM RelationTemplates;";

using IdMap = std::unordered_map<int, int>;

// A JSON text member parsed leniently; null when it is missing or unreadable.
Json::Value ParseMember(const CDiagramRequest& request, const char* key)
{
    const QByteArray utf8 = request.Text(key).toUtf8();
    Json::Value value;
    // The parser's return value is dropped. ImportData and ImportImage check isObject on the
    // result before they use it.
    ParseLenientJson(utf8.constData(), utf8.constData() + utf8.size(), value);
    return value;
}

const Json::Value& ArrayMember(const CDiagramRequest& object, const char* key)
{
    // A missing or non-array member yields this shared empty array, so the import loops run zero
    // times. Being static, the returned reference stays valid after the call.
    static const Json::Value kEmpty(Json::arrayValue);
    const Json::Value& member = object.Member(key);
    return member.isArray() ? member : kEmpty;
}

// A temporary id below -1 stands for a row made by the import; -1 when it was not made.
int Resolve(int id, const IdMap& made)
{
    // Ids of -1 and above are stored ids and pass through unchanged. For example, Resolve(7, m) is
    // 7, Resolve(-3, {-3→42}) is 42, and Resolve(-5, {}) is -1.
    if (id >= -1) {
        return id;
    }
    const auto found = made.find(id);
    return found == made.end() ? -1 : found->second;
}

// One switch per optional column. All default to off, so an empty filter exports only ids, names,
// templates and relation ends.
struct ExportFilter
{
    bool descriptions = false;
    bool notes = false;
    bool urls = false;
    bool names = false;
    bool backNames = false;
    bool relationDescriptions = false;
};

std::string_view ColumnView(sqlite3_stmt* stmt, int column)
{
    // The text is fetched before the byte count, and the view points into SQLite's row buffer. It
    // is only valid until the next Step, which is why each caller passes it to out.String at once.
    // A NULL column gives an empty view.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
                : std::string_view();
}

// Item keys in byte order: "a", "d", "i", "n", "ti", "u".
void WriteAllItems(CKnowledgeDB& store, const ExportFilter& with, CStyledWriter& out)
{
    out.BeginArray();
    Statement stmt;
    // When Prepare fails, an empty array is still written, so the enclosing object stays well
    // formed.
    if (store.Prepare(stmt, kAllItemsSql)) {
        // Built once per export. It is only consulted when notes were asked for; a record below 0
        // means the item has no note.
        CTextNoteLookup textNotes(store);
        sqlite3_stmt* row = stmt.get();
        while (store.Step(row) == SQLITE_ROW) {
            const int id = sqlite3_column_int(row, 0);
            out.BeginObject();
            if (const int record = with.notes ? textNotes.Find(id) : -1; record >= 0) {
                out.Key(bulk::kNote);
                // A note record whose HTML cannot be read is written as an empty string rather
                // than dropping the key.
                out.String(ReadTextNoteHtml(store, record).value_or(std::string()));
            }
            if (with.descriptions) {
                out.Key(bulk::kDescription);
                // The write order of these blocks produces the key order given above; moving one
                // block breaks that order.
                out.String(ColumnView(row, 3));
            }
            out.Key(bulk::kItemId);
            out.Int(id);
            out.Key(bulk::kName);
            out.String(ColumnView(row, 2));
            out.Key(bulk::kItemTemplateId);
            out.Int(sqlite3_column_int(row, 1));
            if (with.urls) {
                out.Key(bulk::kUrl);
                out.String(ColumnView(row, 4));
            }
            out.EndObject();
        }
    }
    out.EndArray();
}

// Relation keys in byte order: "b", "d", "f", "n", "r", "t", "tr".
void WriteAllRelations(CKnowledgeDB& store, const ExportFilter& with, CStyledWriter& out)
{
    out.BeginArray();
    Statement stmt;
    // Like the item array: a failed Prepare still yields an empty array. The optional keys are
    // interleaved so that the byte order listed above holds whatever the filter asks.
    if (store.Prepare(stmt, kAllRelationsSql)) {
        sqlite3_stmt* row = stmt.get();
        while (store.Step(row) == SQLITE_ROW) {
            out.BeginObject();
            if (with.backNames) {
                out.Key(bulk::kBackName);
                out.String(ColumnView(row, 5));
            }
            if (with.relationDescriptions) {
                out.Key(bulk::kDescription);
                out.String(ColumnView(row, 6));
            }
            out.Key(bulk::kFrom);
            out.Int(sqlite3_column_int(row, 2));
            if (with.names) {
                out.Key(bulk::kName);
                out.String(ColumnView(row, 4));
            }
            out.Key(bulk::kRelationId);
            out.Int(sqlite3_column_int(row, 0));
            out.Key(bulk::kTo);
            out.Int(sqlite3_column_int(row, 3));
            out.Key(bulk::kRelationTemplateId);
            out.Int(sqlite3_column_int(row, 1));
            out.EndObject();
        }
    }
    out.EndArray();
}

// Template keys in byte order: "ti" (or "tn") before "tn" (or "tr").
void WriteAllTemplates(CKnowledgeDB& store, const char* sql, const char* idKey, CStyledWriter& out)
{
    out.BeginArray();
    Statement stmt;
    if (store.Prepare(stmt, sql)) {
        // Decides once which key sorts lower. Per the comment above, the item template id key goes
        // before the name and the relation template id key after it, so one function serves both
        // tables.
        const bool idFirst = std::string_view(idKey) < std::string_view(bulk::kTemplateName);
        sqlite3_stmt* row = stmt.get();
        while (store.Step(row) == SQLITE_ROW) {
            out.BeginObject();
            if (idFirst) {
                out.Key(idKey);
                out.Int(sqlite3_column_int(row, 0));
            }
            out.Key(bulk::kTemplateName);
            out.String(ColumnView(row, 1));
            if (!idFirst) {
                out.Key(idKey);
                out.Int(sqlite3_column_int(row, 0));
            }
            out.EndObject();
        }
    }
    out.EndArray();
}

} // namespace

// Written as text while the rows are read: the answer for a whole knowledge base is large, and
// a value built first would hold it several times over.
void CDiagramDispatcher::GetAllData(const CDiagramRequest& request, Json::Value&)
{
    // Without a store, m_renderedAnswer is not assigned and the JSON answer parameter is never
    // touched.
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    // The filter arrives as JSON text inside the request. It is parsed and wrapped so that each
    // flag can be read with false as its default.
    const Json::Value filterValue = ParseMember(request, key::kJsonFilter);
    const CDiagramRequest filter(filterValue);
    ExportFilter with;
    with.descriptions = filter.Flag(bulk::kWithItemDescriptions, false);
    with.notes = filter.Flag(bulk::kWithItemNotes, false);
    with.urls = filter.Flag(bulk::kWithItemUrls, false);
    with.names = filter.Flag(bulk::kWithRelationNames, false);
    with.backNames = filter.Flag(bulk::kWithRelationBackNames, false);
    with.relationDescriptions = filter.Flag(bulk::kWithRelationDescriptions, false);

    // Members in the byte order of their keys, as the styled layout has them.
    CStyledWriter out;
    out.BeginObject();
    out.Key(bulk::kItems);
    WriteAllItems(*store, with, out);
    out.Key(bulk::kItemTemplates);
    WriteAllTemplates(*store, kAllItemTemplatesSql, bulk::kItemTemplateId, out);
    // The status member sits between the item templates and the relations only to keep the byte
    // order of the keys.
    out.Key(bulk::kStatus);
    out.Int(0);
    out.Key(bulk::kRelations);
    WriteAllRelations(*store, with, out);
    out.Key(bulk::kRelationTemplates);
    WriteAllTemplates(*store, kAllRelationTemplatesSql, bulk::kRelationTemplateId, out);
    out.EndObject();
    // The rendered text becomes the answer; the unnamed Json::Value parameter stays unused.
    m_renderedAnswer = out.Take();
}

// m_openChunkDescription is the undo description of a step left open across requests, with 0
// meaning none. For a three-chunk import, the first chunk begins the step and stores the id, the
// second finds it open and adds to it, and EndChunk of the third closes it.
void CDiagramDispatcher::BeginChunk(bool first, int descriptionId)
{
    // A transaction is opened for every chunk, whether or not an undo step begins here.
    m_doc.BeginTransaction();
    // An import whose last chunk never came ends its step before the next one begins.
    if (first && m_openChunkDescription != 0) {
        m_doc.EndChange(m_openChunkDescription);
        m_openChunkDescription = 0;
    }
    // A later chunk without a begun step (the first went to another process) still is one.
    if (m_openChunkDescription == 0) {
        m_doc.BeginChange();
        m_openChunkDescription = descriptionId;
    }
}

// The transaction is committed for every chunk, so earlier chunks stay stored while the undo step
// is still open and waiting for the last one.
void CDiagramDispatcher::EndChunk(bool last)
{
    if (last && m_openChunkDescription != 0) {
        m_doc.EndChange(m_openChunkDescription);
        m_openChunkDescription = 0;
    }
    m_doc.CommitTransaction();
}

void CDiagramDispatcher::ImportData(const CDiagramRequest& request, Json::Value& answer)
{
    // The answer is shaped with empty maps and -1 before parsing, so a payload that is not an
    // object still gets an answer of the usual form.
    answer = Json::Value(Json::objectValue);
    answer[bulk::kUnused] = -1;
    Json::Value& newItemTemplates = answer[bulk::kNewItemTemplates] = Json::Value(Json::objectValue);
    Json::Value& newRelationTemplates = answer[bulk::kNewRelationTemplates] = Json::Value(Json::objectValue);
    Json::Value& newItems = answer[bulk::kNewItems] = Json::Value(Json::objectValue);
    answer[bulk::kFirstItem] = -1;
    const Json::Value dataValue = ParseMember(request, key::kJsonData);
    if (!dataValue.isObject()) {
        return;
    }
    const CDiagramRequest data(dataValue);
    // Both flags default to true, so a payload without chunk flags is a whole import in one undo
    // step.
    const bool last = data.Flag(bulk::kLastChunk, true);
    BeginChunk(data.Flag(bulk::kFirstChunk, true), IDS_UNDO_CSV_DATA_IMPORTED);

    // Templates go first, so the items below can resolve their temporary template ids against this
    // map.
    IdMap itemTemplates;
    for (const Json::Value& element : ArrayMember(data, bulk::kItemTemplates)) {
        const CDiagramRequest entry(element);
        const int id =
            m_doc.Change(&CKnowledgeDB::InsertItemTemplate, entry.Text(bulk::kTemplateName), QString(),
                         QString(), QString(), QString(), entry.Text(bulk::kTemplateProperties));
        // The map is keyed by the temporary id the page sent; a repeated temporary id overwrites
        // the earlier entry. The answer map uses the decimal text of that id, e.g. "-2" → 15.
        const int temporary = entry.Int(bulk::kItemTemplateId, -1);
        itemTemplates[temporary] = id;
        newItemTemplates[std::to_string(temporary)] = id;
    }
    IdMap relationTemplates;
    for (const Json::Value& element : ArrayMember(data, bulk::kRelationTemplates)) {
        const CDiagramRequest entry(element);
        const int id =
            m_doc.Change(&CKnowledgeDB::InsertRelationTemplate, kEveryLevel, entry.Text(bulk::kTemplateName),
                         QString(), QString(), QString(), QString(), QString(), QString());
        const int temporary = entry.Int(bulk::kRelationTemplateId, -1);
        relationTemplates[temporary] = id;
        newRelationTemplates[std::to_string(temporary)] = id;
    }
    IdMap items;
    bool firstHandled = false;
    // Items sent with an id of 0 or more update that item and map to it; a missing id (-1) counts
    // as new.
    for (const Json::Value& element : ArrayMember(data, bulk::kItems)) {
        const CDiagramRequest entry(element);
        const int requested = entry.Int(bulk::kItemId, -1);
        const int id = ImportItem(entry, requested, itemTemplates);
        items[requested] = id;
        newItems[std::to_string(requested)] = id;
        if (!firstHandled) {
            // firstItem is the result for the first element of the array, which is -1 if that
            // insert failed.
            answer[bulk::kFirstItem] = id;
            firstHandled = true;
        }
    }
    // Relations come last so their ends can resolve to items made above. The map only holds this
    // call's items, so a temporary end made in an earlier chunk resolves to -1 and that relation
    // is skipped.
    for (const Json::Value& element : ArrayMember(data, bulk::kRelations)) {
        ImportRelation(CDiagramRequest(element), items, relationTemplates);
    }
    EndChunk(last);
    Refresh(kAllViews);
}

// A negative requested id inserts a new item, with its template resolved through the import's map;
// an id of 0 or more updates that stored item. It returns the new row id or the requested one.
int CDiagramDispatcher::ImportItem(const CDiagramRequest& entry, int requested, const IdMap& itemTemplates)
{
    TextNote note;
    note.html = entry.Text(bulk::kNote).toUtf8();
    note.text = entry.Text(bulk::kNoteText);
    note.name = entry.Text(bulk::kNoteName);
    note.description = entry.Text(bulk::kNoteDescription);
    const QString description = entry.Text(bulk::kDescription);
    const QString url = entry.Text(bulk::kUrl);
    if (requested < 0) {
        const int templateId = Resolve(entry.Int(bulk::kItemTemplateId, -1), itemTemplates);
        const int id = m_doc.Change(&CKnowledgeDB::InsertItem, templateId, entry.Text(bulk::kName),
                                    description, url, QString(), QString());
        // A note is only attached when the insert gave a row and the note has HTML.
        if (id >= 0 && !note.html.isEmpty()) {
            AttachNewTextNote(id, note);
        }
        return id;
    }
    // An existing item takes what the import holds and keeps what it leaves empty.
    QString storedDescription;
    QString storedUrl;
    m_doc.Read(&CKnowledgeDB::GetItem, requested, nullptr, nullptr, &storedDescription, &storedUrl, nullptr,
               nullptr);
    if (!description.isEmpty() && description != storedDescription) {
        m_doc.Change(&CKnowledgeDB::SetItemDescription, requested, description);
    }
    if (!url.isEmpty() && url != storedUrl) {
        m_doc.Change(&CKnowledgeDB::SetItemDirectLinkURL, requested, url);
    }
    if (!note.html.isEmpty()) {
        // An item without a text note record gets a new one attached instead of a rewrite.
        const int record = m_doc.Read(&CKnowledgeDB::FindItemTextNoteRecord, requested);
        if (record < 0) {
            AttachNewTextNote(requested, note);
            return requested;
        }
        QByteArray stored;
        m_doc.Read(&CKnowledgeDB::GetRepositoryRecord, record, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, &stored, nullptr, nullptr);
        // The stored bytes are compared with the imported HTML, so an unchanged note is not
        // rewritten.
        if (stored != note.html) {
            RewriteTextNote(record, note);
        }
    }
    return requested;
}

// New relations need both ends to resolve; otherwise nothing is written. Existing relations get
// each of their three texts only when the import holds a non-empty value that differs from the
// stored one.
void CDiagramDispatcher::ImportRelation(const CDiagramRequest& entry, const IdMap& items,
                                        const IdMap& relationTemplates)
{
    const int requested = entry.Int(bulk::kRelationId, -1);
    const QString name = entry.Text(bulk::kName);
    const QString backName = entry.Text(bulk::kBackName);
    const QString description = entry.Text(bulk::kDescription);
    if (requested < 0) {
        const int from = Resolve(entry.Int(bulk::kFrom, -1), items);
        const int to = Resolve(entry.Int(bulk::kTo, -1), items);
        if (from < 0 || to < 0) {
            return;
        }
        const int templateId = Resolve(entry.Int(bulk::kRelationTemplateId, -1), relationTemplates);
        // Each end gets the next sequence number of its own item. RenumberRelations then runs on
        // both items, after the insert.
        m_doc.Change(&CKnowledgeDB::InsertRelation, from, m_doc.Read(&CKnowledgeDB::NextSequenceFrom, from),
                     to, m_doc.Read(&CKnowledgeDB::NextSequenceFrom, to), templateId, kEveryLevel, name,
                     backName, description, QString(), QString(), QString());
        m_doc.Change(&CKnowledgeDB::RenumberRelations, from);
        m_doc.Change(&CKnowledgeDB::RenumberRelations, to);
        return;
    }
    QString storedName;
    QString storedBackName;
    QString storedDescription;
    m_doc.Read(&CKnowledgeDB::GetRelation, requested, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               &storedName, &storedBackName, &storedDescription, nullptr, nullptr, nullptr);
    if (!name.isEmpty() && name != storedName) {
        m_doc.Change(&CKnowledgeDB::SetRelationName, requested, name);
    }
    if (!backName.isEmpty() && backName != storedBackName) {
        m_doc.Change(&CKnowledgeDB::SetRelationBackRelName, requested, backName);
    }
    if (!description.isEmpty() && description != storedDescription) {
        m_doc.Change(&CKnowledgeDB::SetRelationDescription, requested, description);
    }
}

void CDiagramDispatcher::ImportImage(const CDiagramRequest& request, Json::Value& answer)
{
    // -1 is set before parsing, so a payload that is not an object leaves -1 as the answer.
    answer = -1;
    const Json::Value imageValue = ParseMember(request, key::kJsonImageData);
    if (!imageValue.isObject()) {
        return;
    }
    const CDiagramRequest image(imageValue);
    // Both payloads are decoded before the chunk begins; the small preview is stored beside the
    // full data in the same record.
    const QByteArray data = DecodeBase64Lenient(image.Text(bulk::kImageData));
    const QByteArray smallPreview = DecodeBase64Lenient(image.Text(bulk::kImageSmallPreview));
    const bool last = image.Flag(bulk::kLastChunk, true);
    BeginChunk(image.Flag(bulk::kFirstChunk, true), IDS_UNDO_PICTURES_INSERTED);
    const int record = m_doc.Change(
        &CKnowledgeDB::InsertRepositoryRecord, data, image.Text(bulk::kImageDataType),
        image.Text(bulk::kImageMimeType), image.Text(bulk::kName), image.Text(bulk::kDescription), QString(),
        QByteArray(), smallPreview, QString(), image.Text(bulk::kImageProperties));
    // A picture for no item stays in the repository rather than hang on item -1.
    const int item = image.Int(bulk::kImageItem, -1);
    if (record >= 0 && item >= 0) {
        m_doc.Change(&CKnowledgeDB::InsertItemAttachment, item, record, kNewAttachmentSequence, QString(),
                     QString());
    }
    EndChunk(last);
    // Views are redrawn once, after the last chunk, rather than after every picture.
    if (last) {
        Refresh(kAllViews);
    }
}
