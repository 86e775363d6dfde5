#include "import/csv/CCsvExchange.h"
#include "import/csv/CCsvExchangeJson.h"
#include "store/CKnowledgeDB.h"
#include "store/CPageCacheScope.h"
#include "text/CCsvExport.h"

#include <QSaveFile>

#include <algorithm>
#include <string_view>
#include <unordered_set>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Every relation whose two items exist, with both items' rows (and all three templates) in the
// same row: one statement step instead of three. CROSS JOIN keeps the relations as the outer loop,
// so the rows come in the order of a scan of the relations, as with separate item lookups.
constexpr const char* kRelationsSql =
    "SELECT r.RelationID, r.IDFrom, r.SequenceFrom, r.IDTo, r.SequenceTo, r.VisibleUpToLevel, r.Name, "
    "r.BackRelName, r.Description, r.DirectLinkURL, r.URI, r.Properties, t.TemplateName, t.VisibleUpToLevel, "
    "t.Name, t.BackRelName, t.Description, t.DirectLinkURL, t.URI, t.Properties, "
    "f.Name, f.Description, f.DirectLinkURL, f.URI, f.Properties, ft.TemplateName, ft.Name, ft.Description, "
    "ft.DirectLinkURL, ft.URI, ft.Properties, "
    "o.Name, o.Description, o.DirectLinkURL, o.URI, o.Properties, ot.TemplateName, ot.Name, ot.Description, "
    "ot.DirectLinkURL, ot.URI, ot.Properties "
    "FROM Relations r CROSS JOIN Items f ON f.ItemID=r.IDFrom CROSS JOIN Items o ON o.ItemID=r.IDTo "
    "LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID "
    "LEFT OUTER JOIN ItemTemplates ft ON f.ItemTemplateID=ft.ItemTemplateID "
    "LEFT OUTER JOIN ItemTemplates ot ON o.ItemTemplateID=ot.ItemTemplateID;";

// Where the two items' columns start in a relation row.
constexpr int kFromColumns = 20;
constexpr int kToColumns = 31;

constexpr const char* kItemsSql =
    "SELECT i.ItemID, i.Name, i.Description, i.DirectLinkURL, i.URI, i.Properties, t.TemplateName, t.Name, "
    "t.Description, t.DirectLinkURL, t.URI, t.Properties FROM Items i LEFT OUTER JOIN ItemTemplates t ON "
    "i.ItemTemplateID=t.ItemTemplateID;";

void AddText(csvjson::CCellJsonWriter& json, std::string_view key, sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    json.String(key, text, sqlite3_column_bytes(stmt, column));
}

// The item cell from an item row whose own columns start at `first`, its template's after them:
// Name, Description, DirectLinkURL, URI, Properties, then the template's TemplateName, Name,
// Description, DirectLinkURL, URI, Properties. Members in the styled writer's order.
std::string_view ItemCell(csvjson::CCellJsonWriter& json, sqlite3_stmt* stmt, int first)
{
    json.BeginObject();
    AddText(json, "Description", stmt, first + 1);
    AddText(json, "DirectLinkURL", stmt, first + 2);
    AddText(json, "Properties", stmt, first + 4);
    if (sqlite3_column_type(stmt, first + 5) != SQLITE_NULL) {
        json.BeginObject("Template");
        AddText(json, "Description", stmt, first + 7);
        AddText(json, "DirectLinkURL", stmt, first + 8);
        AddText(json, "Name", stmt, first + 6);
        AddText(json, "Properties", stmt, first + 10);
        AddText(json, "TemplateName", stmt, first + 5);
        AddText(json, "URI", stmt, first + 9);
        json.EndObject();
    }
    AddText(json, "URI", stmt, first + 3);
    json.EndObject();
    return json.Cell();
}

// The relation cell from a relation row with its items' columns.
std::string_view RelationCell(csvjson::CCellJsonWriter& json, sqlite3_stmt* r)
{
    json.BeginObject();
    AddText(json, "Description", r, 8);
    AddText(json, "DirectLinkURL", r, 9);
    AddText(json, "Properties", r, 11);
    json.Int("SequenceFrom", sqlite3_column_int(r, 2));
    json.Int("SequenceTo", sqlite3_column_int(r, 4));
    if (sqlite3_column_type(r, 12) != SQLITE_NULL) {
        json.BeginObject("Template");
        AddText(json, "BackRelName", r, 15);
        AddText(json, "Description", r, 16);
        AddText(json, "DirectLinkURL", r, 17);
        AddText(json, "Name", r, 14);
        AddText(json, "Properties", r, 19);
        AddText(json, "TemplateName", r, 12);
        AddText(json, "URI", r, 18);
        json.Int("VisibleUpToLevel", sqlite3_column_int(r, 13));
        json.EndObject();
    }
    AddText(json, "URI", r, 10);
    AddText(json, "URIFrom", r, kFromColumns + 3);
    AddText(json, "URITo", r, kToColumns + 3);
    json.Int("VisibleUpToLevel", sqlite3_column_int(r, 5));
    json.EndObject();
    return json.Cell();
}

QLatin1String Latin1(std::string_view text) { return QLatin1String(text.data(), qsizetype(text.size())); }

// A text column's bytes as the store holds them, valid until the next step.
QByteArrayView Utf8(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? QByteArrayView(text, sqlite3_column_bytes(stmt, column)) : QByteArrayView();
}

// Item ids already described: a bit per id up to the largest (ids are dense rowids), a set for
// any beyond a bound that keeps the bits small.
class CDescribedItems
{
public:
    explicit CDescribedItems(int maxId)
        : m_bits(size_t(std::clamp(maxId, 0, kMaxBits - 1)) + 1, false)
    {
    }

    // True when the id was not described yet.
    bool Insert(int id)
    {
        if (id >= 0 && size_t(id) < m_bits.size()) {
            if (m_bits[size_t(id)]) {
                return false;
            }
            m_bits[size_t(id)] = true;
            return true;
        }
        return m_others.insert(id).second;
    }

    bool Contains(int id) const
    {
        if (id >= 0 && size_t(id) < m_bits.size()) {
            return m_bits[size_t(id)];
        }
        return m_others.count(id) != 0;
    }

private:
    static constexpr int kMaxBits = 1 << 27;

    std::vector<bool> m_bits;
    std::unordered_set<int> m_others;
};

// The export reads every relation once and its two items by key: 16 MiB hold the items' pages of
// a knowledge base of 100,000 items, see bench/README.md.
constexpr int kExportPageCacheKib = 16384;

bool EndsWithCi(const QString& path, QStringView ending)
{
    return path.size() > ending.size() && path.endsWith(ending, Qt::CaseInsensitive);
}

} // namespace

bool CCsvExchange::ExportCsv(CCsvExport& writer)
{
    Statement relations;
    Statement items;
    Statement maxId;
    if (!m_db.Prepare(relations, kRelationsSql) || !m_db.Prepare(items, kItemsSql) ||
        !m_db.Prepare(maxId, "SELECT max(ItemID) FROM Items;")) {
        return false;
    }
    if (m_db.Step(maxId.get()) != SQLITE_ROW) {
        return false;
    }
    // Items count as described only once their line is written: an item whose relation is
    // skipped for a missing partner still gets its own line below.
    CDescribedItems described(sqlite3_column_int(maxId.get(), 0));
    // The JSON cells are written as their cell text directly, without a JSON value per row.
    csvjson::CCellJsonWriter json(char(writer.Separator().unicode()));
    int rc = SQLITE_DONE;
    while ((rc = m_db.Step(relations.get())) == SQLITE_ROW) {
        sqlite3_stmt* r = relations.get();
        const int idFrom = sqlite3_column_int(r, 1);
        const int idTo = sqlite3_column_int(r, 3);
        const bool describeFrom = described.Insert(idFrom);
        const bool describeTo = described.Insert(idTo);
        writer.AddUtf8Cell(Utf8(r, kFromColumns));
        writer.AddUtf8Cell(Utf8(r, 6));
        writer.AddUtf8Cell(Utf8(r, 7));
        writer.AddUtf8Cell(Utf8(r, kToColumns));
        if (describeFrom) {
            writer.AddEncodedCell(Latin1(ItemCell(json, r, kFromColumns)));
        } else {
            writer.AddCell(QString());
        }
        writer.AddEncodedCell(Latin1(RelationCell(json, r)));
        if (describeTo) {
            writer.AddEncodedCell(Latin1(ItemCell(json, r, kToColumns)));
        } else {
            writer.AddCell(QString());
        }
        writer.EndRow();
    }
    if (rc != SQLITE_DONE) {
        return false;
    }
    while ((rc = m_db.Step(items.get())) == SQLITE_ROW) {
        if (described.Contains(sqlite3_column_int(items.get(), 0))) {
            continue;
        }
        writer.AddUtf8Cell(Utf8(items.get(), 1));
        for (int i = 0; i < 3; ++i) {
            writer.AddCell(QString());
        }
        writer.AddEncodedCell(Latin1(ItemCell(json, items.get(), 1)));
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
    const CPageCacheScope pageCache(m_db, kExportPageCacheKib);
    if (!ExportCsv(writer) || !writer.Flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}
