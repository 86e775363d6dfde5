/*
 * Creates, reads, changes and deletes rows of the Relations table. Reads come in two forms: the
 * raw row, and an inherited view in which empty text columns fall back to the row's
 * RelationTemplates entry through a LEFT OUTER JOIN. Inserts first turn their values into UTF-8
 * buffers with PrepareRelation and then bind them to a cached statement, either one row at a time
 * or, in InsertRelations, as a batch selected from trelvane_new_relations while the rows sit in
 * m_relationRows. Most setters stamp the row's Properties as changed after a successful update;
 * the sequence setters and SetRelationProperties do not.
 */
#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/OleDate.h"
#include "store/RowAccess.h"

using namespace rowaccess;
using namespace Qt::StringLiterals;

namespace {

// COALESCE(NULLIF(x,""),t.x,"") takes the relation's own text unless it is empty, else the
// template's, else empty; without a template the join gives NULL, and so empty. VisibleUpToLevel
// and URI go the other way: the template's value wins when there is one. RelationTemplateID is
// column 0, ahead of the ends.
constexpr const char* kRelationInheritedSql =
    R"sql(SELECT r.RelationTemplateID AS RelationTemplateID, r.IDFrom AS IDFrom, r.SequenceFrom AS SequenceFrom, r.IDTo AS IDTo, r.SequenceTo AS SequenceTo, COALESCE(t.VisibleUpToLevel,r.VisibleUpToLevel) AS VisibleUpToLevel, COALESCE(NULLIF(r.Name,""),t.Name,"") AS Name, COALESCE(NULLIF(r.BackRelName,""),t.BackRelName,"") AS BackRelName, COALESCE(NULLIF(r.Description,""),t.Description,"") AS Description, COALESCE(NULLIF(r.DirectLinkURL,""),t.DirectLinkURL,"") AS DirectLinkURL, COALESCE(t.URI,r.URI) AS URI, r.Properties AS Properties FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.RelationID=?;)sql";
// The same fallback, one column at a time, for the single-field getters below.
constexpr const char* kRelationNameSql =
    R"sql(SELECT COALESCE(NULLIF(r.Name,""),t.Name,"") AS Name FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.RelationID=?;)sql";
constexpr const char* kRelationBackNameSql =
    R"sql(SELECT COALESCE(NULLIF(r.BackRelName,""),t.BackRelName,"") AS BackRelName FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.RelationID=?;)sql";
constexpr const char* kRelationDescriptionSql =
    R"sql(SELECT COALESCE(NULLIF(r.Description,""),t.Description,"") AS Description FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.RelationID=?;)sql";
constexpr const char* kRelationLinkSql =
    R"sql(SELECT COALESCE(NULLIF(r.DirectLinkURL,""),t.DirectLinkURL,"") AS DirectLinkURL FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.RelationID=?;)sql";
// Every relation touching an item from either end, with inherited texts and the position of the
// item's own side as column 7, sorted by that position. A self-relation appears once per distinct
// position because the UNION removes equal rows.
constexpr const char* kRelationsOfItemSql =
    R"sql(SELECT r.RelationID AS RelationID, r.IDFrom AS IDFrom, r.IDTo AS IDTo, r.RelationTemplateID AS RelationTemplateID, COALESCE(NULLIF(r.Name,""),t.Name,"") AS Name, COALESCE(NULLIF(r.BackRelName,""),t.BackRelName,"") AS BackRelName, COALESCE(NULLIF(r.Description,""),t.Description,"") AS Description, r.SequenceFrom AS RelationOrder FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.IDFrom=? UNION SELECT r.RelationID AS RelationID, r.IDFrom AS IDFrom, r.IDTo AS IDTo, r.RelationTemplateID AS RelationTemplateID, COALESCE(NULLIF(r.Name,""),t.Name,"") AS Name, COALESCE(NULLIF(r.BackRelName,""),t.BackRelName,"") AS BackRelName, COALESCE(NULLIF(r.Description,""),t.Description,"") AS Description, r.SequenceTo AS RelationOrder FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.IDTo=? ORDER BY RelationOrder ASC;)sql";

// Raises of the update counter an insert makes: its statements and the created and stamps writes
// of Properties (done here within the insert itself).
constexpr int kInsertRelationRaises = 3;

// Used only after an update succeeded, because && short-circuits in each setter.
bool StampRelation(CKnowledgeDB& db, int relationId)
{
    return StampRow(db, kRelationProperties, relationId, Stamp::Changed);
}

} // namespace

// Returns the new RelationID, or -1 when the cached statement is unavailable or the step fails. An
// empty uri gets a fresh GUID, and properties are built with the current user and date by
// PrepareRelation.
int CKnowledgeDB::InsertRelation(int idFrom, int sequenceFrom, int idTo, int sequenceTo,
                                 int relationTemplateId, int visibleUpToLevel, const QString& name,
                                 const QString& backRelName, const QString& description,
                                 const QString& directLinkUrl, const QString& uri, const QString& properties)
{
    // The texts are bound without copies, so they are made before the lease that clears them.
    const PreparedRelation row =
        PrepareRelation({idFrom, sequenceFrom, idTo, sequenceTo, relationTemplateId, visibleUpToLevel, name,
                         backRelName, description, directLinkUrl, uri, properties});
    CStatementLease insert(Cached(CacheSlot::InsertRelation,
                                  "INSERT INTO Relations VALUES(NULL, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);"));
    if (!insert) {
        return -1;
    }
    // Bindings follow the table's column order after the NULL rowid: six numbers at 1–6, five
    // texts at 7–11 and Properties at 12, twelve in all.
    int index = 1;
    for (const int number : row.numbers) {
        BindInt(insert.get(), index++, number);
    }
    for (const QByteArray& text : row.texts) {
        BindUtf8Kept(insert.get(), index++,
                     std::string_view(text.constData(), static_cast<size_t>(text.size())));
    }
    // Binds Properties to the last placeholder, the one index left after the texts loop.
    BindUtf8Kept(insert.get(), index, row.properties);
    // A failed insert leaves last_insert_rowid() at an older row, whose key must not come back.
    if (Step(insert.get()) != SQLITE_DONE) {
        return -1;
    }
    // The key column is the rowid; the connection knows it without a query (triggers restore it).
    const auto relationId = static_cast<int>(sqlite3_last_insert_rowid(Handle()));
    // One insert counts as three raises, as the constant's comment explains.
    BumpUpdateCounterBy(kInsertRelationRaises);
    return relationId;
}

// Builds the bound form of one NewRelation: six numbers in column order, five UTF-8 texts with a
// new GUID as URI when none is given, and Properties made with the current user and date.
CKnowledgeDB::PreparedRelation CKnowledgeDB::PrepareRelation(const NewRelation& relation)
{
    return {{relation.idFrom, relation.sequenceFrom, relation.idTo, relation.sequenceTo,
             relation.relationTemplateId, relation.visibleUpToLevel},
            {relation.name.toUtf8(), relation.backRelName.toUtf8(), relation.description.toUtf8(),
             relation.directLinkUrl.toUtf8(),
             relation.uri.isEmpty() ? NewRowGuidUtf8() : relation.uri.toUtf8()},
            NewRowPropertiesUtf8(relation.properties, CurrentUser(), CurrentOleDate())};
}

// Inserts a batch in one statement and returns the RelationID of the last row inserted, or -1 for
// an empty span or a failed insert. The counter rises by three per relation, so four relations add
// 12.
int CKnowledgeDB::InsertRelations(std::span<const NewRelation> relations)
{
    if (relations.empty()) {
        return -1;
    }
    // Emptied first, so only this call's rows are held while the INSERT…SELECT runs.
    m_relationRows.clear();
    m_relationRows.reserve(relations.size());
    for (const NewRelation& relation : relations) {
        m_relationRows.push_back(PrepareRelation(relation));
    }
    int last = -1;
    {
        // A single statement inserts the whole batch of prepared rows.
        CStatementLease insert(
            Cached(CacheSlot::InsertRelationsFromSource,
                   "INSERT INTO Relations SELECT NULL, c0, c1, c2, c3, c4, c5, c6, c7, c8, c9, c10, "
                   "c11 FROM trelvane_new_relations;"));
        // A failed insert leaves last_insert_rowid() at an older row, whose key must not come back.
        if (insert && Step(insert.get()) == SQLITE_DONE) {
            last = static_cast<int>(sqlite3_last_insert_rowid(Handle()));
            BumpUpdateCounterBy(kInsertRelationRaises * static_cast<int>(relations.size()));
        }
    }
    // Emptied whether or not the insert succeeded, so no rows are left for a later call.
    m_relationRows.clear();
    return last;
}

// Deletes the relation, then its attachment rows, stopping at the first failure; if the relation
// delete fails, the attachments stay. The counter rises once if any statement was prepared, even
// when a step failed.
bool CKnowledgeDB::DeleteRelation(int relationId)
{
    bool prepared = false;
    bool done = true;
    for (const char* sql : {"DELETE FROM Relations WHERE RelationID=?;",
                            "DELETE FROM RelationAttachments WHERE RelationID=?;"}) {
        Statement stmt;
        if (!Prepare(stmt, sql)) {
            done = false;
            break;
        }
        prepared = true;
        BindInt(stmt.get(), 1, relationId);
        if (Step(stmt.get()) != SQLITE_DONE) {
            done = false;
            break;
        }
    }
    if (prepared) {
        BumpUpdateCounter();
    }
    return done;
}

// Reads the raw row with no template fallback into one output per column, in SELECT order; returns
// false when StepKeyed finds no row for the id.
bool CKnowledgeDB::GetRelation(int relationId, int* idFrom, int* sequenceFrom, int* idTo, int* sequenceTo,
                               int* relationTemplateId, int* visibleUpToLevel, QString* name,
                               QString* backRelName, QString* description, QString* directLinkUrl,
                               QString* uri, QString* properties)
{
    CStatementLease stmt(Cached(CacheSlot::GetRelation,
                                "SELECT IDFrom, SequenceFrom, IDTo, SequenceTo, RelationTemplateID, "
                                "VisibleUpToLevel, Name, BackRelName, Description, DirectLinkURL, URI, "
                                "Properties FROM Relations WHERE RelationID=?;"));
    if (!StepKeyed(*this, stmt.get(), relationId)) {
        return false;
    }
    int column = 0;
    for (int* out : {idFrom, sequenceFrom, idTo, sequenceTo, relationTemplateId, visibleUpToLevel}) {
        ReadInt(stmt.get(), column++, out);
    }
    for (QString* out : {name, backRelName, description, directLinkUrl, uri, properties}) {
        ReadText(stmt.get(), column++, out);
    }
    return true;
}

// Like GetRelation, but with template fallbacks, so a relation with an empty Name whose template
// is named "owns" reports "owns".
bool CKnowledgeDB::GetRelationInherited(int relationId, int* idFrom, int* sequenceFrom, int* idTo,
                                        int* sequenceTo, int* relationTemplateId, int* visibleUpToLevel,
                                        QString* name, QString* backRelName, QString* description,
                                        QString* directLinkUrl, QString* uri, QString* properties)
{
    CStatementLease stmt(Cached(CacheSlot::GetRelationInherited, kRelationInheritedSql));
    if (!StepKeyed(*this, stmt.get(), relationId)) {
        return false;
    }
    // The inherited query has the template first.
    int column = 0;
    for (int* out : {relationTemplateId, idFrom, sequenceFrom, idTo, sequenceTo, visibleUpToLevel}) {
        ReadInt(stmt.get(), column++, out);
    }
    for (QString* out : {name, backRelName, description, directLinkUrl, uri, properties}) {
        ReadText(stmt.get(), column++, out);
    }
    return true;
}

// Each single-field getter returns the inherited value from its query and passes back what
// ReadKeyedText reports.
bool CKnowledgeDB::GetRelationName(int relationId, QString& name)
{
    CStatementLease stmt(Cached(CacheSlot::GetRelationName, kRelationNameSql));
    return ReadKeyedText(*this, stmt.get(), relationId, name);
}

bool CKnowledgeDB::GetRelationBackRelName(int relationId, QString& backRelName)
{
    CStatementLease stmt(Cached(CacheSlot::GetRelationBackRelName, kRelationBackNameSql));
    return ReadKeyedText(*this, stmt.get(), relationId, backRelName);
}

bool CKnowledgeDB::GetRelationDescription(int relationId, QString& description)
{
    CStatementLease stmt(Cached(CacheSlot::GetRelationDescription, kRelationDescriptionSql));
    return ReadKeyedText(*this, stmt.get(), relationId, description);
}

bool CKnowledgeDB::GetRelationDirectLinkURL(int relationId, QString& directLinkUrl)
{
    CStatementLease stmt(Cached(CacheSlot::GetRelationDirectLinkURL, kRelationLinkSql));
    return ReadKeyedText(*this, stmt.get(), relationId, directLinkUrl);
}

// Raw Properties parsed as JSON; templates play no part here.
bool CKnowledgeDB::GetRelationProperties(int relationId, Json::Value& properties)
{
    CStatementLease stmt(
        Cached(CacheSlot::GetRelationProperties, "SELECT Properties FROM Relations WHERE RelationID=?;"));
    return ReadKeyedJson(*this, stmt.get(), relationId, properties);
}

// Returns an empty vector when the query cannot be prepared, the same as for an item without
// relations.
std::vector<RelationOfItem> CKnowledgeDB::GetRelationsOfItem(int itemId)
{
    std::vector<RelationOfItem> relations;
    Statement stmt;
    if (!Prepare(stmt, kRelationsOfItemSql)) {
        return relations;
    }
    BindInt(stmt.get(), 1, itemId);
    BindInt(stmt.get(), 2, itemId);
    while (Step(stmt.get()) == SQLITE_ROW) {
        RelationOfItem& r = relations.emplace_back();
        // Columns are read by fixed index matching the SELECT list; relationOrder is the item's
        // own side's position.
        ReadInt(stmt.get(), 0, &r.relationId);
        ReadInt(stmt.get(), 1, &r.idFrom);
        ReadInt(stmt.get(), 2, &r.idTo);
        ReadInt(stmt.get(), 3, &r.relationTemplateId);
        ReadText(stmt.get(), 4, &r.name);
        ReadText(stmt.get(), 5, &r.backRelName);
        ReadText(stmt.get(), 6, &r.description);
        ReadInt(stmt.get(), 7, &r.relationOrder);
    }
    return relations;
}

int CKnowledgeDB::FindRelationByURI(const QString& uri)
{
    CStatementLease stmt(
        Cached(CacheSlot::FindRelationByURI, "SELECT RelationID FROM Relations WHERE URI=?;"));
    return FindKey(*this, stmt.get(), uri);
}

// The sequence setters change only a position and write no changed stamp.
bool CKnowledgeDB::SetRelationSequenceFrom(int relationId, int sequenceFrom)
{
    return UpdateInt(*this, "UPDATE Relations SET SequenceFrom=? WHERE RelationID=?;", sequenceFrom,
                     relationId);
}

bool CKnowledgeDB::SetRelationSequenceTo(int relationId, int sequenceTo)
{
    return UpdateInt(*this, "UPDATE Relations SET SequenceTo=? WHERE RelationID=?;", sequenceTo, relationId);
}

bool CKnowledgeDB::SetRelationTemplateID(int relationId, int relationTemplateId)
{
    return UpdateInt(*this, "UPDATE Relations SET RelationTemplateID=? WHERE RelationID=?;",
                     relationTemplateId, relationId) &&
           StampRelation(*this, relationId);
}

bool CKnowledgeDB::SetRelationVisibleUpToLevel(int relationId, int visibleUpToLevel)
{
    return UpdateInt(*this, "UPDATE Relations SET VisibleUpToLevel=? WHERE RelationID=?;", visibleUpToLevel,
                     relationId) &&
           StampRelation(*this, relationId);
}

// Moving an end leaves SequenceFrom and SequenceTo as they were.
bool CKnowledgeDB::SetRelationIDFrom(int relationId, int idFrom)
{
    return UpdateInt(*this, "UPDATE Relations SET IDFrom=? WHERE RelationID=?;", idFrom, relationId) &&
           StampRelation(*this, relationId);
}

bool CKnowledgeDB::SetRelationIDTo(int relationId, int idTo)
{
    return UpdateInt(*this, "UPDATE Relations SET IDTo=? WHERE RelationID=?;", idTo, relationId) &&
           StampRelation(*this, relationId);
}

// An empty name is stored as empty, so later inherited reads show the template's name again.
bool CKnowledgeDB::SetRelationName(int relationId, const QString& name)
{
    return UpdateText(*this, "UPDATE Relations SET Name=? WHERE RelationID=?;", name, relationId) &&
           StampRelation(*this, relationId);
}

bool CKnowledgeDB::SetRelationBackRelName(int relationId, const QString& backRelName)
{
    return UpdateText(*this, "UPDATE Relations SET BackRelName=? WHERE RelationID=?;", backRelName,
                      relationId) &&
           StampRelation(*this, relationId);
}

bool CKnowledgeDB::SetRelationDescription(int relationId, const QString& description)
{
    return UpdateText(*this, "UPDATE Relations SET Description=? WHERE RelationID=?;", description,
                      relationId) &&
           StampRelation(*this, relationId);
}

bool CKnowledgeDB::SetRelationDirectLinkURL(int relationId, const QString& directLinkUrl)
{
    return UpdateText(*this, "UPDATE Relations SET DirectLinkURL=? WHERE RelationID=?;", directLinkUrl,
                      relationId) &&
           StampRelation(*this, relationId);
}

// Replaces all of Properties with styled JSON text; no changed stamp is added here.
bool CKnowledgeDB::SetRelationProperties(int relationId, const Json::Value& properties)
{
    CStatementLease stmt(
        Cached(CacheSlot::UpdateRelationProperties, "UPDATE Relations SET Properties=? WHERE RelationID=?;"));
    return UpdateText(*this, stmt.get(), WriteStyledJson(properties), relationId);
}

// Changes one key through SetOneProperty with the relation's Properties accessors.
bool CKnowledgeDB::SetRelationProperty(int relationId, const QString& key, const Json::Value& value)
{
    return SetOneProperty(*this, kRelationProperties, relationId, key, value);
}

// Applies an incoming record field by field. Empty texts and negative numbers mean "leave as is",
// so 0 is a valid position or level: a name of "", a sequenceFrom of -1 and a sequenceTo of 5
// change only SequenceTo. Every setter runs even after one fails, and the result is false if any
// did.
bool CKnowledgeDB::UpdateRelationFromRecord(int relationId, const QString& name, const QString& backRelName,
                                            const QString& description, const QString& directLinkUrl,
                                            int sequenceFrom, int sequenceTo, int visibleUpToLevel,
                                            const QString& properties)
{
    bool ok = true;
    if (!name.isEmpty()) {
        ok = SetRelationName(relationId, name) && ok;
    }
    if (!backRelName.isEmpty()) {
        ok = SetRelationBackRelName(relationId, backRelName) && ok;
    }
    if (!description.isEmpty()) {
        ok = SetRelationDescription(relationId, description) && ok;
    }
    if (!directLinkUrl.isEmpty()) {
        ok = SetRelationDirectLinkURL(relationId, directLinkUrl) && ok;
    }
    if (sequenceFrom >= 0) {
        ok = SetRelationSequenceFrom(relationId, sequenceFrom) && ok;
    }
    if (sequenceTo >= 0) {
        ok = SetRelationSequenceTo(relationId, sequenceTo) && ok;
    }
    if (visibleUpToLevel >= 0) {
        ok = SetRelationVisibleUpToLevel(relationId, visibleUpToLevel) && ok;
    }
    // From the incoming properties only the "rc" entry, as IncomingColour gives it, is taken over;
    // a null result leaves the stored colour alone.
    const Json::Value colour = IncomingColour(properties, "rc");
    if (!colour.isNull()) {
        ok = SetRelationProperty(relationId, u"rc"_s, colour) && ok;
    }
    return ok;
}
