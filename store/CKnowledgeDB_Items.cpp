/*
 * Creates, reads, changes, duplicates and deletes rows of the Items table, keeping the SearchText
 * rows and the created and changed stamps in Properties in step with them. Reads come either raw
 * or "inherited", where an empty own name, description or link falls back to the item template's.
 * Writers raise the update counter by fixed counts, so the batched paths raise it by as much as
 * the one-by-one setters would. These are InsertReservedItems, and SetItemTexts on rows from the
 * current bulk run. Cached statements are leased for one call and returned when the lease ends.
 */
#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/OleDate.h"
#include "store/RowAccess.h"
#include "store/SearchRows.h"

using namespace rowaccess;
using namespace Qt::StringLiterals;

namespace {

// Unlike the other columns, URI takes the template's value whenever the template has one, and the
// item's own only otherwise.
constexpr const char* kItemInheritedSql =
    R"sql(SELECT i.ItemTemplateID AS ItemTemplateID, COALESCE(NULLIF(i.Name,""),t.Name,"") AS Name, COALESCE(NULLIF(i.Description,""),t.Description,"") AS Description, COALESCE(NULLIF(i.DirectLinkURL,""),t.DirectLinkURL,"") AS DirectLinkURL, COALESCE(t.URI,i.URI) AS URI, i.Properties AS Properties FROM Items i LEFT OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID WHERE i.ItemID=?;)sql";
constexpr const char* kItemNameSql =
    R"sql(SELECT COALESCE(NULLIF(i.Name,""),t.Name,"") AS Name FROM Items i LEFT OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID WHERE i.ItemID=?;)sql";
constexpr const char* kItemDescriptionSql =
    R"sql(SELECT COALESCE(NULLIF(i.Description,""),t.Description,"") AS Description FROM Items i LEFT OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID WHERE i.ItemID=?;)sql";
constexpr const char* kItemLinkSql =
    R"sql(SELECT COALESCE(NULLIF(i.DirectLinkURL,""),t.DirectLinkURL,"") AS DirectLinkURL FROM Items i LEFT OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID WHERE i.ItemID=?;)sql";
// Has no WHERE clause, so it yields every item, each with its inherited name and description.
constexpr const char* kAllItemsInheritedSql =
    R"sql(SELECT i.ItemID AS ItemID, i.ItemTemplateID AS ItemTemplateID, COALESCE(NULLIF(i.Name,""),t.Name,"") AS Name, COALESCE(NULLIF(i.Description,""),t.Description,"") AS Description FROM Items i LEFT OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID;)sql";

// Raises of the update counter an InsertItem makes: its statements, the search rows, and the
// created and stamps writes of Properties (done here within the insert itself).
constexpr int kInsertItemRaises = 4;
// SetItemName raises for its update, the search rows and the stamp; SetItemDescription for its
// update and the stamp.
constexpr int kSetNameRaises = 3;
constexpr int kSetDescriptionRaises = 2;

// ?1 and ?3 are flags: 0 keeps the current column, so a call that passes only a name binds ?1=1
// and ?3=0 and leaves Description as it is. Numbered parameters let each value be bound exactly
// once.
constexpr const char* kUpdateItemTextsSql =
    "UPDATE Items SET Name=CASE WHEN ?1 THEN ?2 ELSE Name END, Description=CASE WHEN ?3 THEN ?4 ELSE "
    "Description END, Properties=?5 WHERE ItemID=?6;";

// Column positions match the SELECT lists of both GetItem and GetItemInherited.
void ReadItemColumns(sqlite3_stmt* stmt, int* templateId, QString* name, QString* description, QString* link,
                     QString* uri, QString* properties)
{
    ReadInt(stmt, 0, templateId);
    ReadText(stmt, 1, name);
    ReadText(stmt, 2, description);
    ReadText(stmt, 3, link);
    ReadText(stmt, 4, uri);
    ReadText(stmt, 5, properties);
}

} // namespace

// Returns the new ItemID, or -1 when no statement could be leased or the insert failed; an empty
// URI is replaced by a new row GUID.
int CKnowledgeDB::InsertItem(int itemTemplateId, const QString& name, const QString& description,
                             const QString& directLinkUrl, const QString& uri, const QString& properties)
{
    // The texts are bound without copies, so they are made before the lease that clears them.
    const QByteArray texts[] = {name.toUtf8(), description.toUtf8(), directLinkUrl.toUtf8(),
                                uri.isEmpty() ? NewRowGuidUtf8() : uri.toUtf8()};
    // The given properties are stamped with the current user and the current OLE date before they
    // are stored.
    const std::string stamped = NewRowPropertiesUtf8(properties, CurrentUser(), CurrentOleDate());
    CStatementLease insert(
        Cached(CacheSlot::InsertItem, "INSERT INTO Items VALUES(NULL, ?, ?, ?, ?, ?, ?);"));
    if (!insert) {
        return -1;
    }
    // Parameters 2 to 5 take name, description, link and URI in array order, and parameter 6 takes
    // the stamped properties.
    BindInt(insert.get(), 1, itemTemplateId);
    int index = 2;
    for (const QByteArray& text : texts) {
        BindUtf8Kept(insert.get(), index++,
                     std::string_view(text.constData(), static_cast<size_t>(text.size())));
    }
    BindUtf8Kept(insert.get(), index, stamped);
    // A failed insert leaves last_insert_rowid() at an older row, whose key must not come back.
    if (Step(insert.get()) != SQLITE_DONE) {
        return -1;
    }
    // The key column is the rowid; the connection knows it without a query (triggers restore it).
    const auto itemId = static_cast<int>(sqlite3_last_insert_rowid(Handle()));
    // An own name is the inherited one; only an empty name needs the template's.
    QString shownName = name;
    // Only an item with a template (id other than -1) can inherit a name.
    if (shownName.isEmpty() && itemTemplateId != -1) {
        GetItemName(itemId, shownName);
    }
    // Search rows are written only when SearchRowInserts succeeds.
    searchrows::RowInserts rows{};
    const bool indexed = SearchRowInserts(rows);
    if (indexed) {
        searchrows::WriteRows(*this, rows, itemId, searchrows::IndexedText(shownName));
    }
    // When no search rows were written, one raise fewer is made: 4 with search rows, 3 without.
    BumpUpdateCounterBy(indexed ? kInsertItemRaises : kInsertItemRaises - 1);
    return itemId;
}

// Takes the larger of the AUTOINCREMENT counter and the highest present ItemID, plus one. For
// example, a sequence of 40 with a highest key of 35 gives 41. Returns 0 when the query fails.
int CKnowledgeDB::NextItemKey()
{
    // An AUTOINCREMENT key never comes back, even after its row was deleted.
    Statement stmt;
    if (!Prepare(stmt, "SELECT MAX(COALESCE((SELECT seq FROM sqlite_sequence WHERE name='Items'),0), "
                       "COALESCE((SELECT MAX(ItemID) FROM Items),0))+1;") ||
        Step(stmt.get()) != SQLITE_ROW) {
        return 0;
    }
    return sqlite3_column_int(stmt.get(), 0);
}

// Inserts items whose keys are already chosen, using one statement for Items and one for
// SearchText instead of one insert per item. Rows are staged in m_itemRows and m_searchRows, which
// are cleared before and after. An empty span writes nothing and succeeds.
bool CKnowledgeDB::InsertReservedItems(std::span<const ReservedItem> items)
{
    if (items.empty()) {
        return true;
    }
    m_itemRows.clear();
    m_searchRows.clear();
    m_itemRows.reserve(items.size());
    int raises = 0;
    const double now = CurrentOleDate();
    for (const ReservedItem& item : items) {
        // The changed stamp is the current time only for an item that was renamed or described;
        // otherwise it equals the creation date.
        const double changed = item.renamed || item.described ? now : item.created;
        // Each row has no template (-1) and an empty direct link; an empty URI gets a new row
        // GUID.
        m_itemRows.push_back({{item.itemId, -1},
                              {item.name.toUtf8(), item.description.toUtf8(), QByteArray(),
                               item.uri.isEmpty() ? NewRowGuidUtf8() : item.uri.toUtf8()},
                              NewRowPropertiesUtf8({}, CurrentUser(), item.created, changed)});
        // Without a template an item's own name is the one it is found by.
        searchrows::AppendRows(m_searchRows, item.itemId, searchrows::IndexedText(item.name));
        // Counts the raises the single-row calls would make; for example, a renamed item that was
        // not described adds 4 + 3 = 7.
        raises += kInsertItemRaises + (item.renamed ? kSetNameRaises : 0) +
                  (item.described ? kSetDescriptionRaises : 0);
    }
    bool done = false;
    {
        CStatementLease insert(Cached(CacheSlot::InsertItemsFromSource,
                                      "INSERT INTO Items SELECT c0, c1, c2, c3, c4, c5, c6 FROM "
                                      "trelvane_new_items;"));
        CStatementLease index(
            Cached(CacheSlot::InsertSearchTextFromSource,
                   "INSERT INTO SearchText SELECT c0, c1, c2 FROM trelvane_new_search_rows;"));
        // The SearchText insert is skipped when there are no search rows; the counter is raised
        // only when everything succeeded.
        done = insert && index && Step(insert.get()) == SQLITE_DONE &&
               (m_searchRows.empty() || Step(index.get()) == SQLITE_DONE);
    }
    m_itemRows.clear();
    m_searchRows.clear();
    if (done) {
        BumpUpdateCounterBy(raises);
    }
    return done;
}

// Runs the deletes in the listed order and stops at the first one that fails.
bool CKnowledgeDB::DeleteItem(int itemId)
{
    // Attachment rows go with the item and its relations; the records they point at stay.
    static constexpr const char* kStatements[] = {
        "DELETE FROM Items WHERE ItemID=?;",
        "DELETE FROM ItemAttachments WHERE ItemID=?;",
        R"sql(DELETE FROM RelationAttachments WHERE RelationID IN (SELECT RelationID FROM Relations WHERE (IDFrom=? OR IDTo=?));)sql",
        "DELETE FROM Relations WHERE (IDFrom=? OR IDTo=?);",
        "DELETE FROM SearchText WHERE ItemID=?;",
    };
    bool done = true;
    bool prepared = false;
    for (const char* sql : kStatements) {
        Statement stmt;
        if (!Prepare(stmt, sql)) {
            done = false;
            break;
        }
        prepared = true;
        // Every placeholder takes the item id, so the statements with IDFrom=? OR IDTo=? get it
        // twice.
        const int parameters = sqlite3_bind_parameter_count(stmt.get());
        for (int p = 1; p <= parameters; ++p) {
            BindInt(stmt.get(), p, itemId);
        }
        if (Step(stmt.get()) != SQLITE_DONE) {
            done = false;
            break;
        }
    }
    // The counter is raised once if at least the first statement was prepared, even when a later
    // one failed.
    if (prepared) {
        BumpUpdateCounter();
    }
    return done;
}

// Reads the item's own stored values with no template fallback; false when no row has this key.
bool CKnowledgeDB::GetItem(int itemId, int* itemTemplateId, QString* name, QString* description,
                           QString* directLinkUrl, QString* uri, QString* properties)
{
    CStatementLease stmt(Cached(CacheSlot::GetItem,
                                "SELECT ItemTemplateID, Name, Description, DirectLinkURL, URI, Properties "
                                "FROM Items WHERE ItemID=?;"));
    if (!StepKeyed(*this, stmt.get(), itemId)) {
        return false;
    }
    ReadItemColumns(stmt.get(), itemTemplateId, name, description, directLinkUrl, uri, properties);
    return true;
}

// Same as GetItem, but name, description and link fall back to the template.
bool CKnowledgeDB::GetItemInherited(int itemId, int* itemTemplateId, QString* name, QString* description,
                                    QString* directLinkUrl, QString* uri, QString* properties)
{
    CStatementLease stmt(Cached(CacheSlot::GetItemInherited, kItemInheritedSql));
    if (!StepKeyed(*this, stmt.get(), itemId)) {
        return false;
    }
    ReadItemColumns(stmt.get(), itemTemplateId, name, description, directLinkUrl, uri, properties);
    return true;
}

bool CKnowledgeDB::GetItemName(int itemId, QString& name)
{
    CStatementLease stmt(Cached(CacheSlot::GetItemName, kItemNameSql));
    return ReadKeyedText(*this, stmt.get(), itemId, name);
}

bool CKnowledgeDB::GetItemDescription(int itemId, QString& description)
{
    CStatementLease stmt(Cached(CacheSlot::GetItemDescription, kItemDescriptionSql));
    return ReadKeyedText(*this, stmt.get(), itemId, description);
}

bool CKnowledgeDB::GetItemDirectLinkURL(int itemId, QString& directLinkUrl)
{
    CStatementLease stmt(Cached(CacheSlot::GetItemDirectLinkURL, kItemLinkSql));
    return ReadKeyedText(*this, stmt.get(), itemId, directLinkUrl);
}

// Reads the stored Properties text into a JSON value.
bool CKnowledgeDB::GetItemProperties(int itemId, Json::Value& properties)
{
    CStatementLease stmt(
        Cached(CacheSlot::GetItemProperties, "SELECT Properties FROM Items WHERE ItemID=?;"));
    return ReadKeyedJson(*this, stmt.get(), itemId, properties);
}

// There is no ORDER BY, so the keys come back in whatever order SQLite scans them.
std::vector<int> CKnowledgeDB::GetAllItemIDs()
{
    std::vector<int> keys;
    Statement stmt;
    if (!Prepare(stmt, "SELECT ItemID FROM Items;")) {
        return keys;
    }
    while (Step(stmt.get()) == SQLITE_ROW) {
        keys.push_back(sqlite3_column_int(stmt.get(), 0));
    }
    return keys;
}

// The smallest ItemID, or -1 for an empty table or a failed query.
int CKnowledgeDB::FirstItemId()
{
    Statement stmt;
    int item = -1;
    if (!Prepare(stmt, "SELECT ItemID FROM Items ORDER BY ItemID LIMIT 1;") || !StepInt(stmt.get(), item)) {
        return -1;
    }
    return item;
}

std::vector<InheritedItem> CKnowledgeDB::GetAllItemsInherited()
{
    std::vector<InheritedItem> items;
    Statement stmt;
    if (!Prepare(stmt, kAllItemsInheritedSql)) {
        return items;
    }
    while (Step(stmt.get()) == SQLITE_ROW) {
        InheritedItem& item = items.emplace_back();
        ReadInt(stmt.get(), 0, &item.itemId);
        ReadInt(stmt.get(), 1, &item.itemTemplateId);
        ReadText(stmt.get(), 2, &item.name);
        ReadText(stmt.get(), 3, &item.description);
    }
    return items;
}

int CKnowledgeDB::FindItemByURI(const QString& uri)
{
    CStatementLease stmt(Cached(CacheSlot::FindItemByURI, "SELECT ItemID FROM Items WHERE URI=?;"));
    return FindKey(*this, stmt.get(), uri);
}

// Re-indexes the item because its inherited name may change; the chain stops at the first step
// that fails.
bool CKnowledgeDB::SetItemTemplateID(int itemId, int itemTemplateId)
{
    return UpdateInt(*this, "UPDATE Items SET ItemTemplateID=? WHERE ItemID=?;", itemTemplateId, itemId) &&
           IndexItemText(itemId, true) && StampRow(*this, kItemProperties, itemId, Stamp::Changed);
}

bool CKnowledgeDB::SetItemName(int itemId, const QString& name)
{
    bool updated = false;
    {
        // The inner scope returns the leased statement before IndexItemText and StampRow run.
        CStatementLease stmt(Cached(CacheSlot::UpdateItemName, "UPDATE Items SET Name=? WHERE ItemID=?;"));
        updated = UpdateText(*this, stmt.get(), name, itemId);
    }
    return updated && IndexItemText(itemId, true) && StampRow(*this, kItemProperties, itemId, Stamp::Changed);
}

// Only the name is indexed for search, so a description change just updates the row and the stamp.
bool CKnowledgeDB::SetItemDescription(int itemId, const QString& description)
{
    bool updated = false;
    {
        CStatementLease stmt(
            Cached(CacheSlot::UpdateItemDescription, "UPDATE Items SET Description=? WHERE ItemID=?;"));
        updated = UpdateText(*this, stmt.get(), description, itemId);
    }
    return updated && StampRow(*this, kItemProperties, itemId, Stamp::Changed);
}

// A null pointer leaves that text unchanged, and two nulls return true without writing anything.
// Only rows inserted by the current bulk run, with readable properties, take the single-UPDATE
// path; all others go through SetItemName and SetItemDescription.
bool CKnowledgeDB::SetItemTexts(int itemId, const QString* name, const QString* description)
{
    if (!name && !description) {
        return true;
    }
    Json::Value properties;
    if (!InsertedByBulkRun("Items", itemId) || !GetItemProperties(itemId, properties)) {
        return (!name || SetItemName(itemId, *name)) &&
               (!description || SetItemDescription(itemId, *description));
    }
    if (!properties.isObject()) {
        properties = Json::Value(Json::objectValue);
    }
    // The stamp goes into the JSON so that one UPDATE writes the texts and the stamp together.
    SetStampKeys(properties, Stamp::Changed, CurrentUser(), CurrentOleDate());
    bool updated = false;
    {
        CStatementLease update(Cached(CacheSlot::UpdateItemTexts, kUpdateItemTextsSql));
        updated = update && BindInt(update.get(), 1, name ? 1 : 0) &&
                  BindText(update.get(), 2, name ? *name : QString()) &&
                  BindInt(update.get(), 3, description ? 1 : 0) &&
                  BindText(update.get(), 4, description ? *description : QString()) &&
                  BindText(update.get(), 5, WriteStyledJson(properties)) &&
                  BindInt(update.get(), 6, itemId) && Step(update.get()) == SQLITE_DONE;
    }
    bool indexed = true;
    if (updated && name) {
        // An own name is the inherited one; only an empty name needs the template's.
        QString shownName = *name;
        // An empty own name makes the item show the template's name, which is read after the
        // update.
        if (shownName.isEmpty()) {
            GetItemName(itemId, shownName);
        }
        indexed = ReplaceSearchRows(itemId, shownName);
    }
    // As many raises as the two setters make.
    BumpUpdateCounterBy((name ? kSetNameRaises : 0) + (description ? kSetDescriptionRaises : 0));
    return updated && indexed;
}

bool CKnowledgeDB::SetItemDirectLinkURL(int itemId, const QString& directLinkUrl)
{
    return UpdateText(*this, "UPDATE Items SET DirectLinkURL=? WHERE ItemID=?;", directLinkUrl, itemId) &&
           StampRow(*this, kItemProperties, itemId, Stamp::Changed);
}

// Writes the whole JSON and adds no changed stamp, unlike the other setters.
bool CKnowledgeDB::SetItemProperties(int itemId, const Json::Value& properties)
{
    CStatementLease stmt(
        Cached(CacheSlot::UpdateItemProperties, "UPDATE Items SET Properties=? WHERE ItemID=?;"));
    return UpdateText(*this, stmt.get(), WriteStyledJson(properties), itemId);
}

bool CKnowledgeDB::SetItemProperty(int itemId, const QString& key, const Json::Value& value)
{
    return SetOneProperty(*this, kItemProperties, itemId, key, value);
}

// Copies template, texts and properties into a new item with a fresh URI. The copy's attachments
// point at the same records and are placed at kCopiedAttachmentSequence; relations are not copied.
// Returns the copy's id, or -1 when the source is missing or the insert fails.
int CKnowledgeDB::DuplicateItem(int itemId)
{
    Statement source;
    if (!Prepare(source, "SELECT ItemTemplateID, Name, Description, DirectLinkURL, Properties FROM Items "
                         "WHERE ItemID=?;") ||
        !StepKeyed(*this, source.get(), itemId)) {
        return -1;
    }
    const int copy = InsertItem(sqlite3_column_int(source.get(), 0), ColumnString(source.get(), 1),
                                ColumnString(source.get(), 2), ColumnString(source.get(), 3), QString(),
                                ColumnString(source.get(), 4));
    if (copy == -1) {
        return -1;
    }
    Statement attachments;
    if (!Prepare(attachments, "SELECT RecordID, Properties FROM ItemAttachments WHERE ItemID=?;")) {
        // The copied item is kept and returned even when its attachments cannot be listed.
        return copy;
    }
    BindInt(attachments.get(), 1, itemId);
    // Read all first: the inserts go into the table being read.
    std::vector<std::pair<int, QString>> rows;
    while (Step(attachments.get()) == SQLITE_ROW) {
        rows.emplace_back(sqlite3_column_int(attachments.get(), 0), ColumnString(attachments.get(), 1));
    }
    for (const auto& [recordId, properties] : rows) {
        InsertItemAttachment(copy, recordId, kCopiedAttachmentSequence, QString(), properties);
    }
    return copy;
}

bool CKnowledgeDB::UpdateItemFromRecord(int itemId, const QString& name, const QString& description,
                                        const QString& directLinkUrl, const QString& properties)
{
    // An empty argument leaves that field as it is. Each setter still runs after an earlier one
    // fails, and the result is false if any failed.
    bool ok = true;
    if (!name.isEmpty()) {
        ok = SetItemName(itemId, name) && ok;
    }
    if (!description.isEmpty()) {
        ok = SetItemDescription(itemId, description) && ok;
    }
    if (!directLinkUrl.isEmpty()) {
        ok = SetItemDirectLinkURL(itemId, directLinkUrl) && ok;
    }
    const Json::Value colour = IncomingColour(properties, "ic");
    // The "ic" property is only written when IncomingColour yields a non-null value.
    if (!colour.isNull()) {
        ok = SetItemProperty(itemId, u"ic"_s, colour) && ok;
    }
    return ok;
}
