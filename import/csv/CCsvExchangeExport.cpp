#include "import/csv/CCsvExchange.h"
#include "import/csv/CCsvExchangeJson.h"
#include "store/CKnowledgeDB.h"
#include "text/CCsvExport.h"

#include <QSaveFile>

#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kRelationsSql =
    "SELECT r.RelationID, r.IDFrom, r.SequenceFrom, r.IDTo, r.SequenceTo, r.VisibleUpToLevel, r.Name, "
    "r.BackRelName, r.Description, r.DirectLinkURL, r.URI, r.Properties, t.TemplateName, t.VisibleUpToLevel, "
    "t.Name, t.BackRelName, t.Description, t.DirectLinkURL, t.URI, t.Properties FROM Relations r LEFT OUTER "
    "JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID;";

constexpr const char* kItemSql =
    "SELECT i.Name, i.Description, i.DirectLinkURL, i.URI, i.Properties, t.TemplateName, t.Name, "
    "t.Description, t.DirectLinkURL, t.URI, t.Properties FROM Items i LEFT OUTER JOIN ItemTemplates t ON "
    "i.ItemTemplateID=t.ItemTemplateID WHERE i.ItemID=?;";

constexpr const char* kItemsSql =
    "SELECT i.ItemID, i.Name, i.Description, i.DirectLinkURL, i.URI, i.Properties, t.TemplateName, t.Name, "
    "t.Description, t.DirectLinkURL, t.URI, t.Properties FROM Items i LEFT OUTER JOIN ItemTemplates t ON "
    "i.ItemTemplateID=t.ItemTemplateID;";

// The item JSON from an item row whose own columns start at `first`, its template's after them:
// Name, Description, DirectLinkURL, URI, Properties, then the template's TemplateName, Name,
// Description, DirectLinkURL, URI, Properties.
Json::Value ItemJson(sqlite3_stmt* stmt, int first)
{
    Json::Value json(Json::objectValue);
    csvjson::SetIfNotEmpty(json, "Description", CSQLiteDB::ColumnString(stmt, first + 1));
    csvjson::SetIfNotEmpty(json, "DirectLinkURL", CSQLiteDB::ColumnString(stmt, first + 2));
    csvjson::SetIfNotEmpty(json, "URI", CSQLiteDB::ColumnString(stmt, first + 3));
    csvjson::SetIfNotEmpty(json, "Properties", CSQLiteDB::ColumnString(stmt, first + 4));
    if (sqlite3_column_type(stmt, first + 5) != SQLITE_NULL) {
        Json::Value templ(Json::objectValue);
        csvjson::SetIfNotEmpty(templ, "TemplateName", CSQLiteDB::ColumnString(stmt, first + 5));
        csvjson::SetIfNotEmpty(templ, "Name", CSQLiteDB::ColumnString(stmt, first + 6));
        csvjson::SetIfNotEmpty(templ, "Description", CSQLiteDB::ColumnString(stmt, first + 7));
        csvjson::SetIfNotEmpty(templ, "DirectLinkURL", CSQLiteDB::ColumnString(stmt, first + 8));
        csvjson::SetIfNotEmpty(templ, "URI", CSQLiteDB::ColumnString(stmt, first + 9));
        csvjson::SetIfNotEmpty(templ, "Properties", CSQLiteDB::ColumnString(stmt, first + 10));
        json["Template"] = std::move(templ);
    }
    return json;
}

Json::Value RelationJson(sqlite3_stmt* r, const QString& uriFrom, const QString& uriTo)
{
    Json::Value json(Json::objectValue);
    csvjson::SetIfNotEmpty(json, "URIFrom", uriFrom);
    json["SequenceFrom"] = sqlite3_column_int(r, 2);
    csvjson::SetIfNotEmpty(json, "URITo", uriTo);
    json["SequenceTo"] = sqlite3_column_int(r, 4);
    json["VisibleUpToLevel"] = sqlite3_column_int(r, 5);
    csvjson::SetIfNotEmpty(json, "Description", CSQLiteDB::ColumnString(r, 8));
    csvjson::SetIfNotEmpty(json, "DirectLinkURL", CSQLiteDB::ColumnString(r, 9));
    csvjson::SetIfNotEmpty(json, "URI", CSQLiteDB::ColumnString(r, 10));
    csvjson::SetIfNotEmpty(json, "Properties", CSQLiteDB::ColumnString(r, 11));
    if (sqlite3_column_type(r, 12) != SQLITE_NULL) {
        Json::Value templ(Json::objectValue);
        csvjson::SetIfNotEmpty(templ, "TemplateName", CSQLiteDB::ColumnString(r, 12));
        templ["VisibleUpToLevel"] = sqlite3_column_int(r, 13);
        csvjson::SetIfNotEmpty(templ, "Name", CSQLiteDB::ColumnString(r, 14));
        csvjson::SetIfNotEmpty(templ, "BackRelName", CSQLiteDB::ColumnString(r, 15));
        csvjson::SetIfNotEmpty(templ, "Description", CSQLiteDB::ColumnString(r, 16));
        csvjson::SetIfNotEmpty(templ, "DirectLinkURL", CSQLiteDB::ColumnString(r, 17));
        csvjson::SetIfNotEmpty(templ, "URI", CSQLiteDB::ColumnString(r, 18));
        csvjson::SetIfNotEmpty(templ, "Properties", CSQLiteDB::ColumnString(r, 19));
        json["Template"] = std::move(templ);
    }
    return json;
}

bool EndsWithCi(const QString& path, QStringView ending)
{
    return path.size() > ending.size() && path.endsWith(ending, Qt::CaseInsensitive);
}

// Steps the item statement for one end of a relation, leaving it on the item's row when there
// is one. False when the step failed (not when the item is missing).
bool StepRelatedItem(CKnowledgeDB& db, sqlite3_stmt* stmt, int itemId, bool& found)
{
    sqlite3_reset(stmt);
    CSQLiteDB::BindInt(stmt, 1, itemId);
    const int rc = db.Step(stmt);
    found = rc == SQLITE_ROW;
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

} // namespace

bool CCsvExchange::ExportCsv(CCsvExport& writer)
{
    Statement relations;
    Statement from;
    Statement to;
    Statement items;
    if (!m_db.Prepare(relations, kRelationsSql) || !m_db.Prepare(from, kItemSql) ||
        !m_db.Prepare(to, kItemSql) || !m_db.Prepare(items, kItemsSql)) {
        return false;
    }
    // Items count as described only once their line is written: an item whose relation is
    // skipped for a missing partner still gets its own line below.
    std::unordered_set<int> described;
    int rc = SQLITE_DONE;
    while ((rc = m_db.Step(relations.get())) == SQLITE_ROW) {
        sqlite3_stmt* r = relations.get();
        const int idFrom = sqlite3_column_int(r, 1);
        const int idTo = sqlite3_column_int(r, 3);
        bool hasFrom = false;
        bool hasTo = false;
        if (!StepRelatedItem(m_db, from.get(), idFrom, hasFrom) ||
            !StepRelatedItem(m_db, to.get(), idTo, hasTo)) {
            return false;
        }
        if (!hasFrom || !hasTo) {
            continue;
        }
        const bool describeFrom = described.insert(idFrom).second;
        const bool describeTo = described.insert(idTo).second;
        writer.AddCell(CSQLiteDB::ColumnString(from.get(), 0));
        writer.AddCell(CSQLiteDB::ColumnString(r, 6));
        writer.AddCell(CSQLiteDB::ColumnString(r, 7));
        writer.AddCell(CSQLiteDB::ColumnString(to.get(), 0));
        writer.AddCell(describeFrom ? csvjson::CellText(ItemJson(from.get(), 0)) : QString());
        writer.AddCell(csvjson::CellText(
            RelationJson(r, CSQLiteDB::ColumnString(from.get(), 3), CSQLiteDB::ColumnString(to.get(), 3))));
        writer.AddCell(describeTo ? csvjson::CellText(ItemJson(to.get(), 0)) : QString());
        writer.EndRow();
    }
    if (rc != SQLITE_DONE) {
        return false;
    }
    while ((rc = m_db.Step(items.get())) == SQLITE_ROW) {
        if (described.count(sqlite3_column_int(items.get(), 0)) != 0) {
            continue;
        }
        writer.AddCell(CSQLiteDB::ColumnString(items.get(), 1));
        for (int i = 0; i < 3; ++i) {
            writer.AddCell(QString());
        }
        writer.AddCell(csvjson::CellText(ItemJson(items.get(), 1)));
        writer.AddCell(QString());
        writer.AddCell(QString());
        writer.EndRow();
    }
    return rc == SQLITE_DONE;
}

bool CCsvExchange::ExportFile(const QString& path)
{
    QChar separator;
    if (EndsWithCi(path, u".csv")) {
        separator = u';';
    } else if (EndsWithCi(path, u".txt")) {
        separator = u'\t';
    } else {
        return false;
    }
    // Written as it is made, a few rows at a time; the file appears only when all of it was
    // written, so a failed export leaves no file (nor changes one that was there).
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    CCsvExport writer;
    writer.SetSink(&file);
    writer.WriteHeader(separator, u"utf-8"_s);
    if (!ExportCsv(writer) || !writer.Flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
