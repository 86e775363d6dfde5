/*
 * Maintains the item and relation template tables: inserting, reading, listing, finding by URI,
 * changing single fields, merging imported records and deleting. Inserts store Properties already
 * stamped with the current user and time as both created and changed, then read back the new key
 * and raise the update counter. Most field setters write one column and then stamp the row as
 * changed through StampRow, which reads and rewrites Properties through the
 * Get/Set…TemplateProperties pair. Deleting a template first copies each dependent item's or
 * relation's shown values and the template's Properties into that row and sets its template key to
 * -1, then removes the template and raises the counter once.
 */
#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/RowAccess.h"

using namespace rowaccess;
using namespace Qt::StringLiterals;

namespace {

// Raises of the update counter a template insert makes: its statements and the created and
// stamps writes of Properties (done here within the insert itself).
constexpr int kInsertTemplateRaises = 3;

// Binds the leading level when given, then the texts, runs the insert and reads the key; -1 when
// either does not complete.
int InsertWithKey(CKnowledgeDB& db, const char* insertSql, const char* keySql, const int* level,
                  std::initializer_list<const QString*> texts)
{
    Statement insert;
    if (!db.Prepare(insert, insertSql)) {
        return -1;
    }
    // SQLite parameters count from 1. For a relation template the level takes parameter 1 and the
    // seven texts take 2 to 8, matching the eight ? after NULL in its INSERT.
    int index = 1;
    if (level) {
        CSQLiteDB::BindInt(insert.get(), index++, *level);
    }
    for (const QString* text : texts) {
        CSQLiteDB::BindText(insert.get(), index++, *text);
    }
    if (db.Step(insert.get()) != SQLITE_DONE) {
        return -1;
    }
    Statement keyStmt;
    if (!db.Prepare(keyStmt, keySql)) {
        return -1;
    }
    int key = -1;
    const bool found = db.StepInt(keyStmt.get(), key);
    // A read key raises the counter by 3. An insert that ran but whose key was not read raises it
    // by 1. An insert that never completed raises nothing.
    db.BumpUpdateCounterBy(found ? kInsertTemplateRaises : 1);
    return found ? key : -1;
}

// Returns an empty list both when the statement cannot be prepared and when there are no
// templates, so callers cannot tell the two apart.
std::vector<TemplateEntry> ListTemplates(CSQLiteDB& db, const char* sql)
{
    std::vector<TemplateEntry> entries;
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return entries;
    }
    // Stops at the first step that is not SQLITE_ROW, so an error partway through keeps the
    // entries read so far.
    while (db.Step(stmt.get()) == SQLITE_ROW) {
        TemplateEntry& entry = entries.emplace_back();
        // Column 0 is the key and column 1 the name, in the order of every SELECT passed in.
        ReadInt(stmt.get(), 0, &entry.id);
        ReadText(stmt.get(), 1, &entry.templateName);
    }
    return entries;
}

bool ReadTemplateProperties(CSQLiteDB& db, const char* sql, int key, Json::Value& properties)
{
    Statement stmt;
    // Short-circuits: ReadKeyedJson runs only on a prepared statement, and its result is the
    // answer.
    return db.Prepare(stmt, sql) && ReadKeyedJson(db, stmt.get(), key, properties);
}

bool StampItemTemplate(CKnowledgeDB& db, int key)
{
    // Marks lmu and lmd with the current user and time. StampRow writes through
    // SetItemTemplateProperties, which must not stamp in turn, or each stamp would start another.
    return StampRow(db, kItemTemplateProperties, key, Stamp::Changed);
}

bool StampRelationTemplate(CKnowledgeDB& db, int key)
{
    return StampRow(db, kRelationTemplateProperties, key, Stamp::Changed);
}

} // namespace

int CKnowledgeDB::InsertItemTemplate(const QString& templateName, const QString& name,
                                     const QString& description, const QString& directLinkUrl,
                                     const QString& uri, const QString& properties)
{
    // An empty URI gets a fresh GUID string, so every inserted template has a URI for
    // FindItemTemplateByURI.
    const QString newUri = uri.isEmpty() ? CreateGuidString() : uri;
    // Blank Properties become just the four stamps. For example, user 7 yields crd and lmd at the
    // same time, and cru and lmu of 7. Given Properties keep their keys and gain the four stamps.
    const QString stamped = NewRowProperties(properties, CurrentUser());
    // The NULL lets SQLite assign the key. The six texts bind in the table's column order. The key
    // query gives last_insert_rowid once per table row, and the table has at least the new row.
    return InsertWithKey(*this, "INSERT INTO ItemTemplates VALUES(NULL, ?, ?, ?, ?, ?, ?);",
                         "SELECT last_insert_rowid() AS ItemTemplateID FROM ItemTemplates;", nullptr,
                         {&templateName, &name, &description, &directLinkUrl, &newUri, &stamped});
}

int CKnowledgeDB::InsertRelationTemplate(int visibleUpToLevel, const QString& templateName,
                                         const QString& name, const QString& backRelName,
                                         const QString& description, const QString& directLinkUrl,
                                         const QString& uri, const QString& properties)
{
    const QString newUri = uri.isEmpty() ? CreateGuidString() : uri;
    const QString stamped = NewRowProperties(properties, CurrentUser());
    return InsertWithKey(
        *this, "INSERT INTO RelationTemplates VALUES(NULL, ?, ?, ?, ?, ?, ?, ?, ?);",
        "SELECT last_insert_rowid() AS RelationTemplateID FROM RelationTemplates;", &visibleUpToLevel,
        {&templateName, &name, &backRelName, &description, &directLinkUrl, &newUri, &stamped});
}

bool CKnowledgeDB::DeleteItemTemplate(int itemTemplateId)
{
    QString templateProperties;
    // Only the template's Properties are needed. A missing template ends the delete before any
    // item is touched.
    if (!GetItemTemplate(itemTemplateId, nullptr, nullptr, nullptr, nullptr, nullptr, &templateProperties)) {
        return false;
    }
    Statement detach;
    // A single prepared update serves every item. Its bindings are replaced on each pass, after
    // the reset at the end of the loop.
    if (!Prepare(detach, "UPDATE Items SET ItemTemplateID=-1, Name=?, Description=?, DirectLinkURL=?, "
                         "Properties=? WHERE ItemID=?;")) {
        return false;
    }
    bool ok = true;
    // The items keep what they showed and take over the template's settings.
    for (const int itemId :
         ReadKeys(*this, "SELECT ItemID FROM Items WHERE ItemTemplateID=?;", itemTemplateId)) {
        QString name, description, link;
        GetItemName(itemId, name);
        GetItemDescription(itemId, description);
        GetItemDirectLinkURL(itemId, link);
        int index = 1;
        // Texts fill parameters 1 to 4, leaving index at 5 for the ItemID in the WHERE clause.
        for (const QString* text : {&name, &description, &link, &templateProperties}) {
            BindText(detach.get(), index++, *text);
        }
        BindInt(detach.get(), index, itemId);
        // Step is called before && ok, so one failed item does not stop the remaining items from
        // being detached.
        ok = Step(detach.get()) == SQLITE_DONE && ok;
        // The reset lets the same statement run again for the next item.
        sqlite3_reset(detach.get());
        // The item's own name and description now hold the text, so its search entry is rebuilt
        // from them.
        ok = IndexItemText(itemId, true) && ok;
    }
    Statement remove;
    if (!Prepare(remove, "DELETE FROM ItemTemplates WHERE ItemTemplateID=?;")) {
        // Items may already have been detached, so the counter is raised even though the template
        // row stays.
        BumpUpdateCounter();
        return false;
    }
    BindInt(remove.get(), 1, itemTemplateId);
    ok = Step(remove.get()) == SQLITE_DONE && ok;
    // One raise covers the whole delete, whether or not every step succeeded.
    BumpUpdateCounter();
    return ok;
}

bool CKnowledgeDB::DeleteRelationTemplate(int relationTemplateId)
{
    // The template's level is copied to each relation, because Relations also carries
    // VisibleUpToLevel.
    int level = 0;
    QString templateProperties;
    if (!GetRelationTemplate(relationTemplateId, &level, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             &templateProperties)) {
        return false;
    }
    Statement detach;
    if (!Prepare(detach,
                 "UPDATE Relations SET RelationTemplateID=-1, VisibleUpToLevel=?, Name=?, BackRelName=?, "
                 "Description=?, DirectLinkURL=?, Properties=? WHERE RelationID=?;")) {
        return false;
    }
    bool ok = true;
    for (const int relationId : ReadKeys(
             *this, "SELECT RelationID FROM Relations WHERE RelationTemplateID=?;", relationTemplateId)) {
        QString name, backRelName, description, link;
        GetRelationName(relationId, name);
        GetRelationBackRelName(relationId, backRelName);
        GetRelationDescription(relationId, description);
        GetRelationDirectLinkURL(relationId, link);
        // The level is parameter 1, the five texts take 2 to 6, and index ends at 7 for the
        // RelationID.
        BindInt(detach.get(), 1, level);
        int index = 2;
        for (const QString* text : {&name, &backRelName, &description, &link, &templateProperties}) {
            BindText(detach.get(), index++, *text);
        }
        BindInt(detach.get(), index, relationId);
        // Step comes before && ok so later relations are still detached after a failure.
        ok = Step(detach.get()) == SQLITE_DONE && ok;
        sqlite3_reset(detach.get());
    }
    Statement remove;
    if (!Prepare(remove, "DELETE FROM RelationTemplates WHERE RelationTemplateID=?;")) {
        BumpUpdateCounter();
        return false;
    }
    BindInt(remove.get(), 1, relationTemplateId);
    ok = Step(remove.get()) == SQLITE_DONE && ok;
    BumpUpdateCounter();
    return ok;
}

bool CKnowledgeDB::GetItemTemplate(int itemTemplateId, QString* templateName, QString* name,
                                   QString* description, QString* directLinkUrl, QString* uri,
                                   QString* properties)
{
    Statement stmt;
    if (!Prepare(stmt,
                 "SELECT TemplateName, Name, Description, DirectLinkURL, URI, Properties FROM ItemTemplates "
                 "WHERE ItemTemplateID=?;") ||
        !StepKeyed(*this, stmt.get(), itemTemplateId)) {
        // Returns before reading, so every output is left unchanged when the template is not found
        // or the statement fails.
        return false;
    }
    int column = 0;
    // Columns are read in SELECT order from 0. Callers pass nullptr for values they do not want,
    // as DeleteItemTemplate does.
    for (QString* out : {templateName, name, description, directLinkUrl, uri, properties}) {
        ReadText(stmt.get(), column++, out);
    }
    return true;
}

bool CKnowledgeDB::GetItemTemplateProperties(int itemTemplateId, Json::Value& properties)
{
    return ReadTemplateProperties(*this, "SELECT Properties FROM ItemTemplates WHERE ItemTemplateID=?;",
                                  itemTemplateId, properties);
}

bool CKnowledgeDB::GetRelationTemplate(int relationTemplateId, int* visibleUpToLevel, QString* templateName,
                                       QString* name, QString* backRelName, QString* description,
                                       QString* directLinkUrl, QString* uri, QString* properties)
{
    Statement stmt;
    if (!Prepare(stmt,
                 "SELECT VisibleUpToLevel, TemplateName, Name, BackRelName, Description, DirectLinkURL, URI, "
                 "Properties FROM RelationTemplates WHERE RelationTemplateID=?;") ||
        !StepKeyed(*this, stmt.get(), relationTemplateId)) {
        return false;
    }
    // The level is column 0, so texts start at 1 and properties lands on column 7.
    ReadInt(stmt.get(), 0, visibleUpToLevel);
    int column = 1;
    for (QString* out : {templateName, name, backRelName, description, directLinkUrl, uri, properties}) {
        ReadText(stmt.get(), column++, out);
    }
    return true;
}

bool CKnowledgeDB::GetRelationTemplateProperties(int relationTemplateId, Json::Value& properties)
{
    return ReadTemplateProperties(*this,
                                  "SELECT Properties FROM RelationTemplates WHERE RelationTemplateID=?;",
                                  relationTemplateId, properties);
}

std::vector<TemplateEntry> CKnowledgeDB::ListItemTemplates()
{
    // Sorted by TemplateName with SQLite's default comparison.
    return ListTemplates(*this,
                         "SELECT ItemTemplateID, TemplateName FROM ItemTemplates ORDER BY TemplateName ASC;");
}

std::vector<TemplateEntry> CKnowledgeDB::ListRelationTemplates()
{
    return ListTemplates(
        *this, "SELECT RelationTemplateID, TemplateName FROM RelationTemplates ORDER BY TemplateName ASC;");
}

int CKnowledgeDB::FindItemTemplateByURI(const QString& uri)
{
    // The lease reuses the statement kept in its cache slot instead of preparing it on each call.
    CStatementLease stmt(
        Cached(CacheSlot::FindItemTemplateByURI, "SELECT ItemTemplateID FROM ItemTemplates WHERE URI=?;"));
    return FindKey(*this, stmt.get(), uri);
}

int CKnowledgeDB::FindRelationTemplateByURI(const QString& uri)
{
    CStatementLease stmt(Cached(CacheSlot::FindRelationTemplateByURI,
                                "SELECT RelationTemplateID FROM RelationTemplates WHERE URI=?;"));
    return FindKey(*this, stmt.get(), uri);
}

bool CKnowledgeDB::SetItemTemplateName(int itemTemplateId, const QString& templateName)
{
    // Short-circuits: a failed update leaves the stamp untouched.
    return UpdateText(*this, "UPDATE ItemTemplates SET TemplateName=? WHERE ItemTemplateID=?;", templateName,
                      itemTemplateId) &&
           StampItemTemplate(*this, itemTemplateId);
}

bool CKnowledgeDB::SetItemTemplateItemName(int itemTemplateId, const QString& name)
{
    // No stamp follows this update; a failure returns before any item is reindexed.
    if (!UpdateText(*this, "UPDATE ItemTemplates SET Name=? WHERE ItemTemplateID=?;", name, itemTemplateId)) {
        return false;
    }
    // Every item that shows the template's name is found under the new one.
    bool ok = true;
    for (const int itemId :
         ReadKeys(*this, "SELECT ItemID FROM Items WHERE ItemTemplateID=?;", itemTemplateId)) {
        // Step order keeps reindexing after one item fails. A template with no items returns true.
        ok = IndexItemText(itemId, true) && ok;
    }
    return ok;
}

bool CKnowledgeDB::SetItemTemplateDescription(int itemTemplateId, const QString& description)
{
    return UpdateText(*this, "UPDATE ItemTemplates SET Description=? WHERE ItemTemplateID=?;", description,
                      itemTemplateId) &&
           StampItemTemplate(*this, itemTemplateId);
}

bool CKnowledgeDB::SetItemTemplateDirectLinkURL(int itemTemplateId, const QString& directLinkUrl)
{
    return UpdateText(*this, "UPDATE ItemTemplates SET DirectLinkURL=? WHERE ItemTemplateID=?;",
                      directLinkUrl, itemTemplateId) &&
           StampItemTemplate(*this, itemTemplateId);
}

bool CKnowledgeDB::SetItemTemplateProperties(int itemTemplateId, const Json::Value& properties)
{
    // The text replaces the whole column without stamping. StampRow relies on this setter, so a
    // stamp here would recurse.
    return UpdateText(*this, "UPDATE ItemTemplates SET Properties=? WHERE ItemTemplateID=?;",
                      WriteStyledJson(properties), itemTemplateId);
}

bool CKnowledgeDB::SetItemTemplateProperty(int itemTemplateId, const QString& key, const Json::Value& value)
{
    // SetOneProperty writes the key and then stamps Changed, so Properties is written twice.
    return SetOneProperty(*this, kItemTemplateProperties, itemTemplateId, key, value);
}

bool CKnowledgeDB::SetRelationTemplateVisibleUpToLevel(int relationTemplateId, int visibleUpToLevel)
{
    // The integer counterpart of the text setters: on success the row is stamped as changed.
    return UpdateInt(*this, "UPDATE RelationTemplates SET VisibleUpToLevel=? WHERE RelationTemplateID=?;",
                     visibleUpToLevel, relationTemplateId) &&
           StampRelationTemplate(*this, relationTemplateId);
}

bool CKnowledgeDB::SetRelationTemplateName(int relationTemplateId, const QString& templateName)
{
    return UpdateText(*this, "UPDATE RelationTemplates SET TemplateName=? WHERE RelationTemplateID=?;",
                      templateName, relationTemplateId) &&
           StampRelationTemplate(*this, relationTemplateId);
}

bool CKnowledgeDB::SetRelationTemplateRelationName(int relationTemplateId, const QString& name)
{
    return UpdateText(*this, "UPDATE RelationTemplates SET Name=? WHERE RelationTemplateID=?;", name,
                      relationTemplateId) &&
           StampRelationTemplate(*this, relationTemplateId);
}

bool CKnowledgeDB::SetRelationTemplateBackRelName(int relationTemplateId, const QString& backRelName)
{
    return UpdateText(*this, "UPDATE RelationTemplates SET BackRelName=? WHERE RelationTemplateID=?;",
                      backRelName, relationTemplateId) &&
           StampRelationTemplate(*this, relationTemplateId);
}

bool CKnowledgeDB::SetRelationTemplateDescription(int relationTemplateId, const QString& description)
{
    return UpdateText(*this, "UPDATE RelationTemplates SET Description=? WHERE RelationTemplateID=?;",
                      description, relationTemplateId) &&
           StampRelationTemplate(*this, relationTemplateId);
}

bool CKnowledgeDB::SetRelationTemplateDirectLinkURL(int relationTemplateId, const QString& directLinkUrl)
{
    return UpdateText(*this, "UPDATE RelationTemplates SET DirectLinkURL=? WHERE RelationTemplateID=?;",
                      directLinkUrl, relationTemplateId) &&
           StampRelationTemplate(*this, relationTemplateId);
}

bool CKnowledgeDB::SetRelationTemplateProperties(int relationTemplateId, const Json::Value& properties)
{
    // No stamp, for the same reason as SetItemTemplateProperties: StampRow writes through this
    // setter.
    return UpdateText(*this, "UPDATE RelationTemplates SET Properties=? WHERE RelationTemplateID=?;",
                      WriteStyledJson(properties), relationTemplateId);
}

bool CKnowledgeDB::SetRelationTemplateProperty(int relationTemplateId, const QString& key,
                                               const Json::Value& value)
{
    // Two writes of Properties: one for the key, then one for the changed stamp.
    return SetOneProperty(*this, kRelationTemplateProperties, relationTemplateId, key, value);
}

bool CKnowledgeDB::UpdateItemTemplateFromRecord(int itemTemplateId, const QString& templateName,
                                                const QString& name, const QString& description,
                                                const QString& directLinkUrl, const QString& properties)
{
    // An empty field means "keep the current value", so a record can never set a field to empty.
    // Each applied field stamps the row separately.
    bool ok = true;
    if (!templateName.isEmpty()) {
        // The call comes before && ok, so every field is still tried after an earlier failure.
        ok = SetItemTemplateName(itemTemplateId, templateName) && ok;
    }
    if (!name.isEmpty()) {
        ok = SetItemTemplateItemName(itemTemplateId, name) && ok;
    }
    if (!description.isEmpty()) {
        ok = SetItemTemplateDescription(itemTemplateId, description) && ok;
    }
    if (!directLinkUrl.isEmpty()) {
        ok = SetItemTemplateDirectLinkURL(itemTemplateId, directLinkUrl) && ok;
    }
    // Only the "ic" colour is taken from the record's Properties. A null result leaves the
    // template's colour as it is.
    const Json::Value colour = IncomingColour(properties, "ic");
    if (!colour.isNull()) {
        ok = SetItemTemplateProperty(itemTemplateId, u"ic"_s, colour) && ok;
    }
    return ok;
}

bool CKnowledgeDB::UpdateRelationTemplateFromRecord(int relationTemplateId, const QString& templateName,
                                                    int visibleUpToLevel, const QString& name,
                                                    const QString& backRelName, const QString& description,
                                                    const QString& directLinkUrl, const QString& properties)
{
    bool ok = true;
    if (!templateName.isEmpty()) {
        ok = SetRelationTemplateName(relationTemplateId, templateName) && ok;
    }
    // A negative level means "keep the current level", while 0 is applied.
    if (visibleUpToLevel >= 0) {
        ok = SetRelationTemplateVisibleUpToLevel(relationTemplateId, visibleUpToLevel) && ok;
    }
    if (!name.isEmpty()) {
        ok = SetRelationTemplateRelationName(relationTemplateId, name) && ok;
    }
    if (!backRelName.isEmpty()) {
        ok = SetRelationTemplateBackRelName(relationTemplateId, backRelName) && ok;
    }
    if (!description.isEmpty()) {
        ok = SetRelationTemplateDescription(relationTemplateId, description) && ok;
    }
    if (!directLinkUrl.isEmpty()) {
        ok = SetRelationTemplateDirectLinkURL(relationTemplateId, directLinkUrl) && ok;
    }
    // Only the "rc" colour is taken from the record's Properties. Its other keys do not reach the
    // template.
    const Json::Value colour = IncomingColour(properties, "rc");
    if (!colour.isNull()) {
        ok = SetRelationTemplateProperty(relationTemplateId, u"rc"_s, colour) && ok;
    }
    return ok;
}
