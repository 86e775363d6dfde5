#include "import/csv/CCsvExchange.h"
#include "import/csv/CCsvExchangeJson.h"
#include "store/CKnowledgeDB.h"
#include "store/CPageCacheScope.h"
#include "text/CCsvExport.h"

#include <QSaveFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Relations in the order of a scan of their table, each with its template. The ends' names and
// URIs come from memory (CItemEnds) and an item's row is looked up only where its cell is written,
// once per item instead of twice per relation.
constexpr const char* kRelationsSql =
    "SELECT r.RelationID, r.IDFrom, r.SequenceFrom, r.IDTo, r.SequenceTo, r.VisibleUpToLevel, r.Name, "
    "r.BackRelName, r.Description, r.DirectLinkURL, r.URI, r.Properties, t.TemplateName, t.VisibleUpToLevel, "
    "t.Name, t.BackRelName, t.Description, t.DirectLinkURL, t.URI, t.Properties";
constexpr const char* kRelationsFrom =
    " FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID";
// Where not all items' names and URIs are held, the relation rows bring them: a descent into the
// items per end as before, still cheaper than a look-up of its own.
constexpr const char* kJoinedEnds = ", f.ItemID, f.Name, f.URI, o.ItemID, o.Name, o.URI";
constexpr const char* kJoinedEndsFrom =
    " LEFT OUTER JOIN Items f ON f.ItemID=r.IDFrom LEFT OUTER JOIN Items o ON o.ItemID=r.IDTo";
// Where the joined ends' columns start: key, name, URI.
constexpr int kJoinedFrom = 20;
constexpr int kJoinedTo = 23;

// In key order: a rowid table is scanned in it.
constexpr const char* kItemEndsSql = "SELECT ItemID, Name, URI FROM Items ORDER BY ItemID;";

// Every item with its template, in key order; with kOneItem, one item.
constexpr const char* kItemsSql =
    "SELECT i.ItemID, i.Name, i.Description, i.DirectLinkURL, i.URI, i.Properties, t.TemplateName, t.Name, "
    "t.Description, t.DirectLinkURL, t.URI, t.Properties FROM Items i LEFT OUTER JOIN ItemTemplates t ON "
    "i.ItemTemplateID=t.ItemTemplateID";
constexpr const char* kOneItem = " WHERE i.ItemID=?";

// Where an item row's columns start (ItemCell()), and its name and URI.
constexpr int kItemColumns = 1;
constexpr int kNameColumn = kItemColumns;
constexpr int kUriColumn = kItemColumns + 3;

void AddText(csvjson::CCellJsonWriter& json, std::string_view key, sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    json.String(key, text, sqlite3_column_bytes(stmt, column));
}

void AddText(csvjson::CCellJsonWriter& json, std::string_view key, std::string_view text)
{
    json.String(key, text.data(), int(text.size()));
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

// The relation cell from a relation row and its ends' URIs.
std::string_view RelationCell(csvjson::CCellJsonWriter& json, sqlite3_stmt* r, std::string_view uriFrom,
                              std::string_view uriTo)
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
    AddText(json, "URIFrom", uriFrom);
    AddText(json, "URITo", uriTo);
    json.Int("VisibleUpToLevel", sqlite3_column_int(r, 5));
    json.EndObject();
    return json.Cell();
}

// A text column's bytes as the store holds them, valid until the next step.
std::string_view Utf8(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return text ? std::string_view(text, size_t(sqlite3_column_bytes(stmt, column))) : std::string_view();
}

QByteArrayView Bytes(std::string_view text) { return QByteArrayView(text.data(), qsizetype(text.size())); }

// Item ids already described: a bit per id up to the largest (ids are dense rowids), a set for
// any beyond a bound that keeps the bits small.
class CDescribedItems
{
public:
    explicit CDescribedItems(qint64 maxId)
        : m_bits(size_t(std::clamp<qint64>(maxId, 0, kMaxBits - 1)) + 1, false)
    {
    }

    // True when the id was not described yet.
    bool Insert(qint64 id)
    {
        if (id >= 0 && size_t(id) < m_bits.size()) {
            if (m_bits[size_t(id)]) {
                return false;
            }
            m_bits[size_t(id)] = true;
            ++m_count;
            return true;
        }
        const bool added = m_others.insert(id).second;
        m_count += added ? 1 : 0;
        return added;
    }

    qint64 Count() const { return m_count; }

    bool Contains(qint64 id) const
    {
        if (id >= 0 && size_t(id) < m_bits.size()) {
            return m_bits[size_t(id)];
        }
        return m_others.count(id) != 0;
    }

private:
    static constexpr qint64 kMaxBits = qint64(1) << 27;

    std::vector<bool> m_bits;
    std::unordered_set<qint64> m_others;
    qint64 m_count = 0;
};

// The name and URI of every item, read in one scan of the items in key order, so that a relation
// takes its ends' names and URIs from memory instead of from two descents into the items. Ids are
// dense rowids and index a vector; ids after a large gap go to a sorted list. Once the texts reach
// a bound, the scan stops: the items after it come with the relation rows (kJoinedEnds).
class CItemEnds
{
public:
    enum class Found {
        Yes,
        Missing,
        NotRead,
    };

    explicit CItemEnds(size_t maxTextBytes)
        : m_maxTextBytes(maxTextBytes)
    {
    }

    // Steps `scan` (id, name, URI by ascending id) until it is done or the bound is reached.
    // Returns the step's result: SQLITE_DONE or SQLITE_ROW when all went well.
    int Read(CKnowledgeDB& db, sqlite3_stmt* scan)
    {
        int rc = SQLITE_ROW;
        while (m_text.size() < m_maxTextBytes && (rc = db.Step(scan)) == SQLITE_ROW) {
            Add(sqlite3_column_int64(scan, 0), Utf8(scan, 1), Utf8(scan, 2));
        }
        m_complete = rc == SQLITE_DONE;
        return rc;
    }

    // Whether every item was read.
    bool Complete() const { return m_complete; }

    qsizetype Count() const { return m_count; }

    Found Find(qint64 id, std::string_view& name, std::string_view& uri) const
    {
        const uint64_t at = Offset(id);
        if (at == kNone) {
            return m_complete || id <= m_last ? Found::Missing : Found::NotRead;
        }
        name = Text(at);
        uri = Text(at + sizeof(uint32_t) + name.size());
        return Found::Yes;
    }

    // Calls `visit` with every id read, ascending; stops when it returns false.
    template <class Visit> bool ForEach(Visit visit) const
    {
        for (size_t i = 0; i < m_dense.size(); ++i) {
            if (m_dense[i] != kNone && !visit(m_first + qint64(i))) {
                return false;
            }
        }
        for (const auto& [id, at] : m_sparse) {
            if (!visit(id)) {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr uint64_t kNone = std::numeric_limits<uint64_t>::max();
    // Slots a gap may leave empty beyond two per item read.
    static constexpr qint64 kGapSlack = 65536;

    void Add(qint64 id, std::string_view name, std::string_view uri)
    {
        const uint64_t at = m_text.size();
        AppendText(name);
        AppendText(uri);
        if (m_count == 0) {
            m_first = id;
        }
        const qint64 slot = id - m_first;
        if (m_sparse.empty() && slot < 2 * qint64(m_count) + kGapSlack) {
            m_dense.resize(size_t(slot) + 1, kNone);
            m_dense[size_t(slot)] = at;
        } else {
            m_sparse.emplace_back(id, at);
        }
        m_last = id;
        ++m_count;
    }

    void AppendText(std::string_view text)
    {
        const auto bytes = uint32_t(text.size());
        m_text.append(reinterpret_cast<const char*>(&bytes), sizeof bytes);
        m_text.append(text);
    }

    std::string_view Text(uint64_t at) const
    {
        uint32_t bytes = 0;
        std::memcpy(&bytes, m_text.data() + at, sizeof bytes);
        return std::string_view(m_text).substr(at + sizeof bytes, bytes);
    }

    uint64_t Offset(qint64 id) const
    {
        if (m_count == 0 || id < m_first) {
            return kNone;
        }
        if (id - m_first < qint64(m_dense.size())) {
            return m_dense[size_t(id - m_first)];
        }
        const auto it = std::lower_bound(m_sparse.begin(), m_sparse.end(), id,
                                         [](const auto& entry, qint64 key) { return entry.first < key; });
        return it != m_sparse.end() && it->first == id ? it->second : kNone;
    }

    size_t m_maxTextBytes;
    std::string m_text;
    std::vector<uint64_t> m_dense;
    std::vector<std::pair<qint64, uint64_t>> m_sparse;
    qint64 m_first = 0;
    qint64 m_last = std::numeric_limits<qint64>::min();
    qsizetype m_count = 0;
    bool m_complete = false;
};

// One end of a relation row: with `row`, its item row for the item's cell.
struct RelationEnd
{
    qint64 id = 0;
    std::string_view name;
    std::string_view uri;
    sqlite3_stmt* row = nullptr;
};

// Writes the rows of one export: a line per relation whose two items exist, then a line per item
// that no written relation described.
class CExchangeWriter
{
public:
    CExchangeWriter(CKnowledgeDB& db, CCsvExport& writer, size_t itemTextBytes)
        : m_db(db)
        , m_writer(writer)
        , m_ends(itemTextBytes)
        , m_json(char(writer.Separator().unicode()))
    {
    }

    bool Run() { return Prepare() && ReadItemEnds() && WriteRelations() && WriteOtherItems(); }

private:
    bool Prepare()
    {
        const QByteArray itemSql = QByteArray(kItemsSql) + kOneItem;
        if (!m_db.Prepare(m_maxId, "SELECT max(ItemID) FROM Items;") || !m_db.Prepare(m_scan, kItemEndsSql) ||
            !m_db.Prepare(m_itemFrom, itemSql.constData()) || !m_db.Prepare(m_itemTo, itemSql.constData())) {
            return false;
        }
        // The step leaves this statement open until the export ends, and with it the read
        // transaction: every later statement reads the same state of the file as the names do.
        if (m_db.Step(m_maxId.get()) != SQLITE_ROW) {
            return false;
        }
        m_described.emplace(sqlite3_column_int64(m_maxId.get(), 0));
        return true;
    }

    bool ReadItemEnds()
    {
        const int rc = m_ends.Read(m_db, m_scan.get());
        return rc == SQLITE_DONE || rc == SQLITE_ROW;
    }

    bool WriteRelations()
    {
        const QByteArray sql =
            m_ends.Complete() ? QByteArray(kRelationsSql) + kRelationsFrom
                              : QByteArray(kRelationsSql) + kJoinedEnds + kRelationsFrom + kJoinedEndsFrom;
        if (!m_db.Prepare(m_relations, sql.constData())) {
            return false;
        }
        sqlite3_stmt* r = m_relations.get();
        int rc = SQLITE_DONE;
        while ((rc = m_db.Step(r)) == SQLITE_ROW) {
            RelationEnd from;
            RelationEnd to;
            // A relation to a missing item is left out; its other item gets a line of its own.
            if (Resolve(r, 1, kJoinedFrom, m_itemFrom.get(), from) &&
                Resolve(r, 3, kJoinedTo, m_itemTo.get(), to)) {
                WriteRelation(r, from, to);
            } else if (m_failed) {
                return false;
            }
        }
        return rc == SQLITE_DONE;
    }

    // The item a relation column names. False when there is none (or its look-up failed, see
    // m_failed). Only an integer names a row, as in a join on the item's key.
    bool Resolve(sqlite3_stmt* r, int column, int joined, sqlite3_stmt* lookup, RelationEnd& end)
    {
        if (sqlite3_column_type(r, column) != SQLITE_INTEGER) {
            return false;
        }
        end.id = sqlite3_column_int64(r, column);
        switch (m_ends.Find(end.id, end.name, end.uri)) {
        case CItemEnds::Found::Missing:
            return false;
        case CItemEnds::Found::NotRead:
            if (sqlite3_column_type(r, joined) == SQLITE_NULL) {
                return false;
            }
            end.name = Utf8(r, joined + 1);
            end.uri = Utf8(r, joined + 2);
            break;
        case CItemEnds::Found::Yes:
            break;
        }
        if (m_described->Contains(end.id)) {
            return true;
        }
        if (!LookUp(lookup, end.id)) {
            return false;
        }
        end.row = lookup;
        end.name = Utf8(lookup, kNameColumn);
        end.uri = Utf8(lookup, kUriColumn);
        return true;
    }

    bool LookUp(sqlite3_stmt* lookup, qint64 id)
    {
        sqlite3_reset(lookup);
        CSQLiteDB::BindInt64(lookup, 1, id);
        const int rc = m_db.Step(lookup);
        m_failed = m_failed || (rc != SQLITE_ROW && rc != SQLITE_DONE);
        return rc == SQLITE_ROW;
    }

    void WriteRelation(sqlite3_stmt* r, const RelationEnd& from, const RelationEnd& to)
    {
        // Items count as described only once their line is written: an item whose relation is
        // skipped for a missing partner still gets its own line below.
        const bool describeFrom = m_described->Insert(from.id);
        const bool describeTo = m_described->Insert(to.id);
        m_writer.AddUtf8Cell(Bytes(from.name));
        m_writer.AddUtf8Cell(Bytes(Utf8(r, 6)));
        m_writer.AddUtf8Cell(Bytes(Utf8(r, 7)));
        m_writer.AddUtf8Cell(Bytes(to.name));
        WriteItemCell(describeFrom ? from.row : nullptr);
        m_writer.AddAsciiCell(RelationCell(m_json, r, from.uri, to.uri));
        WriteItemCell(describeTo ? to.row : nullptr);
        m_writer.EndRow();
    }

    // An empty cell without a row.
    void WriteItemCell(sqlite3_stmt* row)
    {
        if (row) {
            m_writer.AddAsciiCell(ItemCell(m_json, row, kItemColumns));
        } else {
            m_writer.AddCell(QString());
        }
    }

    void WriteItem(sqlite3_stmt* row)
    {
        m_writer.AddUtf8Cell(Bytes(Utf8(row, kNameColumn)));
        for (int i = 0; i < 3; ++i) {
            m_writer.AddCell(QString());
        }
        WriteItemCell(row);
        m_writer.AddCell(QString());
        m_writer.AddCell(QString());
        m_writer.EndRow();
    }

    // In key order. Where few are left and all are known, each is looked up; else the items
    // are scanned.
    bool WriteOtherItems()
    {
        if (m_ends.Complete() && m_described->Count() * 4 >= qint64(m_ends.Count()) * 3) {
            sqlite3_stmt* lookup = m_itemFrom.get();
            m_ends.ForEach([this, lookup](qint64 id) {
                if (!m_described->Contains(id) && LookUp(lookup, id)) {
                    WriteItem(lookup);
                }
                return !m_failed;
            });
            return !m_failed;
        }
        Statement items;
        if (!m_db.Prepare(items, kItemsSql)) {
            return false;
        }
        int rc = SQLITE_DONE;
        while ((rc = m_db.Step(items.get())) == SQLITE_ROW) {
            if (!m_described->Contains(sqlite3_column_int64(items.get(), 0))) {
                WriteItem(items.get());
            }
        }
        return rc == SQLITE_DONE;
    }

    CKnowledgeDB& m_db;
    CCsvExport& m_writer;
    Statement m_maxId;
    Statement m_scan;
    Statement m_relations;
    // One per end: a relation row may need both items' rows at once.
    Statement m_itemFrom;
    Statement m_itemTo;
    CItemEnds m_ends;
    std::optional<CDescribedItems> m_described;
    // The JSON cells are written as their cell text directly, without a JSON value per row.
    csvjson::CCellJsonWriter m_json;
    bool m_failed = false;
};

// The export reads the items and the relations once in order and each item once more by key:
// 16 MiB hold the items' pages of a knowledge base of 100,000 items, see bench/README.md.
constexpr int kExportPageCacheKib = 16384;

bool EndsWithCi(const QString& path, QStringView ending)
{
    return path.size() > ending.size() && path.endsWith(ending, Qt::CaseInsensitive);
}

} // namespace

bool CCsvExchange::ExportCsv(CCsvExport& writer)
{
    return CExchangeWriter(m_db, writer, m_exportItemTextBytes).Run();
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
