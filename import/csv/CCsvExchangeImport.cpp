#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/csv/CCellReader.h"
#include "import/csv/CCsvExchange.h"
#include "store/CKnowledgeDB.h"
#include "store/CPageCacheScope.h"
#include "text/CCsvImport.h"

#include <QFile>
#include <QHash>
#include <QList>

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype kRowsBetweenProgress = 1024;

// The seven cells of a data line, placed by the widest row of the whole text.
struct RowCells
{
    QString from;
    QString name;
    QString backRelName;
    QString to;
    QString fromJson;
    QString relationJson;
    QString toJson;
};

RowCells CellsOf(const QStringList& row, int columns)
{
    RowCells cells;
    cells.from = row.value(0);
    if (columns == 2) {
        cells.to = row.value(1);
    } else if (columns == 3) {
        cells.name = row.value(1);
        cells.to = row.value(2);
    } else if (columns >= 4) {
        cells.name = row.value(1);
        cells.backRelName = row.value(2);
        cells.to = row.value(3);
        cells.fromJson = row.value(4);
        cells.relationJson = row.value(5);
        cells.toJson = row.value(6);
    }
    return cells;
}

struct ItemRecord
{
    QString name;
    QString description;
    QString link;
    QString uri;
    QString properties;
    int templateId = -1;
};

struct RelationRecord
{
    QString name;
    QString backRelName;
    QString description;
    QString link;
    QString uri;
    QString properties;
    QString uriFrom;
    QString uriTo;
    int sequenceFrom = -1;
    int sequenceTo = -1;
    int level = kEveryLevel;
    int templateId = -1;
};

struct TemplateRecord
{
    QString templateName;
    QString name;
    QString backRelName;
    QString description;
    QString link;
    QString uri;
    QString properties;
    int level = kEveryLevel;
};

using csvjson::CellKey;

TemplateRecord ReadTemplate(const csvjson::CCellMembers& object)
{
    TemplateRecord t;
    t.templateName = object.String(CellKey::TemplateName);
    t.name = object.String(CellKey::Name);
    t.backRelName = object.String(CellKey::BackRelName);
    t.description = object.String(CellKey::Description);
    t.link = object.String(CellKey::DirectLinkURL);
    t.uri = object.String(CellKey::URI);
    t.properties = object.String(CellKey::Properties);
    t.level = object.Int(CellKey::VisibleUpToLevel, kEveryLevel);
    if (t.uri.isEmpty()) {
        t.uri = t.templateName;
    }
    return t;
}

// What this import last wrote to one row, so that a record naming the row again with nothing
// new (an item named on many lines, a template shared by many) costs no write. The texts are
// kept as 64-bit hashes: an import of a hundred thousand described items would otherwise hold all
// their texts until it ends. Items have four texts, templates six.
template <size_t kTexts> struct WrittenRow
{
    static constexpr size_t kMaxTexts = kTexts;

    std::array<size_t, kTexts> texts{};
    int id = -1;
    int number = -1;
    // The row was there before the import.
    bool older = false;
};

using WrittenItem = WrittenRow<4>;
using WrittenTemplate = WrittenRow<6>;

// 0 for an empty text, which a non-empty one never hashes to.
size_t TextKey(const QString& text)
{
    return text.isEmpty() ? 0 : (qHash(text, size_t(0x9E3779B97F4A7C15ull)) | 1);
}

// A record's texts in a fixed order, without copying them.
using Texts = std::span<const QString* const>;

template <class Written> Written WrittenOf(int id, Texts texts, int number, bool older)
{
    Written written;
    written.id = id;
    written.older = older;
    for (size_t i = 0; i < texts.size() && i < Written::kMaxTexts; ++i) {
        written.texts[i] = TextKey(*texts[i]);
    }
    written.number = number;
    return written;
}

// A merge changes the row only through non-empty texts and numbers of 0 or more; a record whose
// every such value equals what this import wrote last would rewrite the same values.
template <class Written> bool BringsNothingNew(const Written& written, Texts texts, int number)
{
    for (size_t i = 0; i < texts.size() && i < Written::kMaxTexts; ++i) {
        if (!texts[i]->isEmpty() && TextKey(*texts[i]) != written.texts[i]) {
            return false;
        }
    }
    return number < 0 || number == written.number;
}

template <class Written> void Remember(Written& written, Texts texts, int number)
{
    for (size_t i = 0; i < texts.size() && i < Written::kMaxTexts; ++i) {
        if (!texts[i]->isEmpty()) {
            written.texts[i] = TextKey(*texts[i]);
        }
    }
    if (number >= 0) {
        written.number = number;
    }
}

// The four lookups by URI of the store, prepared once for the whole import instead of once per
// row. A lookup that cannot run answers -1 and sets `failed`.
class CUriLookup
{
public:
    CUriLookup(CSQLiteDB& db, const char* sql)
        : m_db(db)
        , m_sql(sql)
    {
    }

    int Find(const QString& uri, bool& failed)
    {
        if (!m_stmt && !m_db.Prepare(m_stmt, m_sql)) {
            failed = true;
            return -1;
        }
        CStatementLease lease(m_stmt.get());
        const int rc = CSQLiteDB::BindText(m_stmt.get(), 1, uri) ? m_db.Step(m_stmt.get()) : SQLITE_ERROR;
        if (rc == SQLITE_ROW) {
            return sqlite3_column_int(m_stmt.get(), 0);
        }
        // A failed step must not pass for "not there": the row would be inserted twice.
        failed = failed || rc != SQLITE_DONE;
        return -1;
    }

private:
    CSQLiteDB& m_db;
    const char* m_sql;
    Statement m_stmt;
};

// A set of URIs that may answer "perhaps" for one it does not hold (a Bloom filter): a few
// hundred kilobytes for a file of a million rows, where a set of the URIs would take tens of
// megabytes. Sized for the rows of the import, for about one false "perhaps" in 400.
class CUriFilter
{
public:
    explicit CUriFilter(qsizetype entries)
        : m_bits(std::bit_ceil(size_t(std::max<qsizetype>(entries, 64)) * 16) / 64)
        , m_mask(m_bits.size() * 64 - 1)
    {
    }

    void Insert(size_t hash)
    {
        ForEachBit(hash, [this](size_t bit) { m_bits[bit / 64] |= quint64(1) << (bit % 64); });
    }

    bool MayContain(size_t hash) const
    {
        bool all = true;
        ForEachBit(hash, [&](size_t bit) { all = all && (m_bits[bit / 64] >> (bit % 64) & 1) != 0; });
        return all;
    }

private:
    template <class OnBit> void ForEachBit(size_t hash, OnBit onBit) const
    {
        // Four positions from one 64-bit hash by double hashing.
        const size_t step = (hash >> 29 | hash << 35) | 1;
        for (size_t i = 0; i < 4; ++i) {
            onBit((hash + i * step) & m_mask);
        }
    }

    std::vector<quint64> m_bits;
    size_t m_mask;
};

// Merges the rows of one import by URI. Every operation returns -1 or false once a store write
// has failed; the caller then abandons the import.
class CRowMerger
{
public:
    // `rows`: the rows of the import, for sizing its filter.
    CRowMerger(CKnowledgeDB& db, qsizetype rows);

    bool ImportRow(const QStringList& row, int columns, int& firstItemId);

private:
    void ReadRelationJson(const QString& cell, RelationRecord& relation);
    void ReadItemJson(const QString& cell, ItemRecord& item, const QString& uriFromRelation);
    int MergeItemTemplate(const csvjson::CCellMembers& object);
    int MergeRelationTemplate(const csvjson::CCellMembers& object);
    int MergeItem(const ItemRecord& item, int& firstItemId);
    bool MergeRelation(const RelationRecord& relation, int idFrom, int idTo);
    int FindItem(const QString& uri);
    int FindRelation(const QString& uri);
    // Runs `update` on an existing row; a row older than the import is journalled row by row.
    template <class Update> bool UpdateRow(bool older, Update update);

    CKnowledgeDB& m_db;
    CUriLookup m_findItem{m_db, "SELECT ItemID FROM Items WHERE URI=?;"};
    CUriLookup m_findItemTemplate{m_db, "SELECT ItemTemplateID FROM ItemTemplates WHERE URI=?;"};
    CUriLookup m_findRelation{m_db, "SELECT RelationID FROM Relations WHERE URI=?;"};
    CUriLookup m_findRelationTemplate{m_db, "SELECT RelationTemplateID FROM RelationTemplates WHERE URI=?;"};
    // Keyed by the URI's UTF-8, which is what the store compares.
    QHash<QByteArray, WrittenItem> m_items;
    QHash<QString, WrittenTemplate> m_itemTemplates;
    QHash<QString, WrittenTemplate> m_relationTemplates;
    csvjson::CCellReader m_cell;
    // The highest keys when the import began (0 for an empty table, -1 when unknown): a table
    // that held no row then holds only this import's rows, so a URI the import has not written
    // is not in it and needs no lookup.
    int m_itemsBefore = -1;
    int m_relationsBefore = -1;
    // The URIs of the relations this import inserted; only a hit is looked up.
    CUriFilter m_newRelationUris;
    bool m_failed = false;
};

// The largest key of a table, 0 when it is empty, -1 when the query failed.
int LargestKey(CKnowledgeDB& db, const char* sql)
{
    Statement query;
    if (!db.Prepare(query, sql) || db.Step(query.get()) != SQLITE_ROW) {
        return -1;
    }
    return sqlite3_column_type(query.get(), 0) == SQLITE_NULL ? 0 : sqlite3_column_int(query.get(), 0);
}

// Of the URI's UTF-8, as the store compares URIs (a lone surrogate reads as "?" there).
size_t UriKey(const QString& uri) { return qHash(uri.toUtf8(), size_t(0x2545F4914F6CDD1Dull)); }

// What an insert is given as the row's Properties: nothing where the text holds only the stamps
// that the insert writes anew (an exported row without Properties of its own), which spares the
// store a parse per row for the same row.
const QString& PropertiesToInsert(const QString& properties)
{
    static const QString kNone;
    return csvjson::HoldsOnlyStamps(properties) ? kNone : properties;
}

CRowMerger::CRowMerger(CKnowledgeDB& db, qsizetype rows)
    : m_db(db)
    , m_itemsBefore(LargestKey(db, "SELECT max(ItemID) FROM Items;"))
    , m_relationsBefore(LargestKey(db, "SELECT max(RelationID) FROM Relations;"))
    , m_newRelationUris(m_relationsBefore == 0 ? rows : 0)
{
}

// Called when m_items, which holds every item this import wrote, does not know the URI: only an
// earlier row can answer then.
int CRowMerger::FindItem(const QString& uri)
{
    if (m_itemsBefore == 0) {
        return -1;
    }
    return m_findItem.Find(uri, m_failed);
}

int CRowMerger::FindRelation(const QString& uri)
{
    if (m_relationsBefore == 0 && !m_newRelationUris.MayContain(UriKey(uri))) {
        return -1;
    }
    return m_findRelation.Find(uri, m_failed);
}

bool CRowMerger::ImportRow(const QStringList& row, int columns, int& firstItemId)
{
    RowCells cells = CellsOf(row, columns);
    RelationRecord relation;
    relation.name = std::move(cells.name);
    relation.backRelName = std::move(cells.backRelName);
    ReadRelationJson(cells.relationJson, relation);

    ItemRecord from;
    from.name = std::move(cells.from);
    ReadItemJson(cells.fromJson, from, relation.uriFrom);
    ItemRecord to;
    to.name = std::move(cells.to);
    ReadItemJson(cells.toJson, to, relation.uriTo);

    if (from.uri.isEmpty()) {
        from.uri = from.name;
    }
    if (to.uri.isEmpty()) {
        to.uri = to.name;
    }
    if (relation.uri.isEmpty()) {
        relation.uri = from.uri + u'-' + relation.name + u'-' + relation.backRelName + u'-' + to.uri;
    }
    const int idFrom = MergeItem(from, firstItemId);
    const int idTo = MergeItem(to, firstItemId);
    if (idFrom >= 0 && idTo >= 0) {
        MergeRelation(relation, idFrom, idTo);
    }
    return !m_failed;
}

void CRowMerger::ReadRelationJson(const QString& cell, RelationRecord& relation)
{
    if (cell.isEmpty()) {
        return;
    }
    m_cell.Read(cell);
    const csvjson::CCellMembers& json = m_cell.Members();
    relation.uriFrom = json.String(CellKey::URIFrom);
    relation.uriTo = json.String(CellKey::URITo);
    relation.sequenceFrom = json.Int(CellKey::SequenceFrom, -1);
    relation.sequenceTo = json.Int(CellKey::SequenceTo, -1);
    relation.level = json.Int(CellKey::VisibleUpToLevel, kEveryLevel);
    relation.description = json.String(CellKey::Description);
    relation.link = json.String(CellKey::DirectLinkURL);
    relation.uri = json.String(CellKey::URI);
    relation.properties = json.String(CellKey::Properties);
    if (const csvjson::CCellMembers* templ = m_cell.Template()) {
        relation.templateId = MergeRelationTemplate(*templ);
    }
}

void CRowMerger::ReadItemJson(const QString& cell, ItemRecord& item, const QString& uriFromRelation)
{
    item.uri = uriFromRelation;
    if (cell.isEmpty()) {
        return;
    }
    m_cell.Read(cell);
    const csvjson::CCellMembers& json = m_cell.Members();
    item.description = json.String(CellKey::Description);
    item.link = json.String(CellKey::DirectLinkURL);
    item.properties = json.String(CellKey::Properties);
    if (item.uri.isEmpty()) {
        item.uri = json.String(CellKey::URI);
    }
    if (const csvjson::CCellMembers* templ = m_cell.Template()) {
        item.templateId = MergeItemTemplate(*templ);
    }
}

int CRowMerger::MergeItemTemplate(const csvjson::CCellMembers& object)
{
    const TemplateRecord t = ReadTemplate(object);
    // Without a name or URI nothing could find the template again; each line would add one.
    if (t.uri.isEmpty() || m_failed) {
        return -1;
    }
    const QString* const texts[] = {&t.templateName, &t.name, &t.description, &t.link, &t.properties};
    auto known = m_itemTemplates.find(t.uri);
    if (known != m_itemTemplates.end()) {
        if (!BringsNothingNew(*known, texts, -1)) {
            m_failed = !UpdateRow(known->older, [&] {
                return m_db.UpdateItemTemplateFromRecord(known->id, t.templateName, t.name, t.description,
                                                         t.link, t.properties);
            });
            Remember(*known, texts, -1);
        }
        return m_failed ? -1 : known->id;
    }
    int id = m_findItemTemplate.Find(t.uri, m_failed);
    if (m_failed) {
        return -1;
    }
    const bool older = id >= 0;
    if (!older) {
        id = m_db.InsertItemTemplate(t.templateName, t.name, t.description, t.link, t.uri, t.properties);
        m_failed = id < 0;
    } else {
        m_failed = !UpdateRow(true, [&] {
            return m_db.UpdateItemTemplateFromRecord(id, t.templateName, t.name, t.description, t.link,
                                                     t.properties);
        });
    }
    m_itemTemplates.insert(t.uri, WrittenOf<WrittenTemplate>(id, texts, -1, older));
    return m_failed ? -1 : id;
}

int CRowMerger::MergeRelationTemplate(const csvjson::CCellMembers& object)
{
    const TemplateRecord t = ReadTemplate(object);
    if (t.uri.isEmpty() || m_failed) {
        return -1;
    }
    const QString* const texts[] = {&t.templateName, &t.name, &t.backRelName,
                                    &t.description,  &t.link, &t.properties};
    auto known = m_relationTemplates.find(t.uri);
    if (known != m_relationTemplates.end()) {
        if (!BringsNothingNew(*known, texts, t.level)) {
            m_failed = !UpdateRow(known->older, [&] {
                return m_db.UpdateRelationTemplateFromRecord(known->id, t.templateName, t.level, t.name,
                                                             t.backRelName, t.description, t.link,
                                                             t.properties);
            });
            Remember(*known, texts, t.level);
        }
        return m_failed ? -1 : known->id;
    }
    int id = m_findRelationTemplate.Find(t.uri, m_failed);
    if (m_failed) {
        return -1;
    }
    const bool older = id >= 0;
    if (!older) {
        id = m_db.InsertRelationTemplate(t.level, t.templateName, t.name, t.backRelName, t.description,
                                         t.link, t.uri, t.properties);
        m_failed = id < 0;
    } else {
        m_failed = !UpdateRow(true, [&] {
            return m_db.UpdateRelationTemplateFromRecord(id, t.templateName, t.level, t.name, t.backRelName,
                                                         t.description, t.link, t.properties);
        });
    }
    m_relationTemplates.insert(t.uri, WrittenOf<WrittenTemplate>(id, texts, t.level, older));
    return m_failed ? -1 : id;
}

int CRowMerger::MergeItem(const ItemRecord& item, int& firstItemId)
{
    if (item.uri.isEmpty() || m_failed) {
        return -1;
    }
    const QString* const texts[] = {&item.name, &item.description, &item.link, &item.properties};
    int id = -1;
    const QByteArray uri = item.uri.toUtf8();
    auto known = m_items.find(uri);
    if (known != m_items.end()) {
        id = known->id;
        if (!BringsNothingNew(*known, texts, -1)) {
            m_failed = !UpdateRow(known->older, [&] {
                return m_db.UpdateItemFromRecord(id, item.name, item.description, item.link, item.properties);
            });
            Remember(*known, texts, -1);
        }
    } else {
        id = FindItem(item.uri);
        if (m_failed) {
            return -1;
        }
        const bool older = id >= 0;
        if (!older) {
            id = m_db.InsertItem(item.templateId, item.name, item.description, item.link, item.uri,
                                 PropertiesToInsert(item.properties));
            m_failed = id < 0;
        } else {
            m_failed = !UpdateRow(true, [&] {
                return m_db.UpdateItemFromRecord(id, item.name, item.description, item.link, item.properties);
            });
        }
        // toUtf8() leaves room for three bytes a character; the map keeps its key for the import.
        QByteArray key = uri;
        key.squeeze();
        m_items.insert(key, WrittenOf<WrittenItem>(id, texts, -1, older));
    }
    if (m_failed) {
        return -1;
    }
    if (firstItemId < 0) {
        firstItemId = id;
    }
    return id;
}

bool CRowMerger::MergeRelation(const RelationRecord& r, int idFrom, int idTo)
{
    const int id = FindRelation(r.uri);
    if (m_failed) {
        return false;
    }
    if (id < 0) {
        m_failed = m_db.InsertRelation(idFrom, r.sequenceFrom, idTo, r.sequenceTo, r.templateId, r.level,
                                       r.name, r.backRelName, r.description, r.link, r.uri,
                                       PropertiesToInsert(r.properties)) < 0;
        if (!m_failed && m_relationsBefore == 0) {
            m_newRelationUris.Insert(UriKey(r.uri));
        }
    } else {
        // A relation this import inserted is in its run of new keys; only older ones pause it.
        const bool older = m_relationsBefore < 0 || id <= m_relationsBefore;
        m_failed = !UpdateRow(older, [&] {
            return m_db.UpdateRelationFromRecord(id, r.name, r.backRelName, r.description, r.link,
                                                 r.sequenceFrom, r.sequenceTo, r.level, r.properties);
        });
    }
    return !m_failed;
}

template <class Update> bool CRowMerger::UpdateRow(bool older, Update update)
{
    if (!older) {
        return update();
    }
    const CBulkInsertPause pause(m_db);
    return !pause.Failed() && update();
}

// Rows come from forEachRow(onRow), which stops when onRow returns false and returns false
// when it stopped or could not read. rowCount is for the progress only.
template <typename ForEachRow>
CsvImportStatus ImportRows(CKnowledgeDB& db, IProgress* progressSink, qsizetype rowCount, int columns,
                           ForEachRow forEachRow, int& firstItemId)
{
    CTransactionScope transaction(db);
    CSavepointScope savepoint(db, "csv_import");
    if (!transaction.Begun() || !savepoint.Held()) {
        return CsvImportStatus::WriteFailed;
    }
    // New rows are journalled in runs of keys; the merger pauses the runs for older rows.
    CBulkInsertScope bulk(db);
    CProgressScope progress(progressSink, LoadString(IDS_READING_DATA), rowCount);
    CRowMerger merger(db, rowCount);
    int first = firstItemId;
    qsizetype done = 0;
    CsvImportStatus status = CsvImportStatus::Imported;
    const bool complete = forEachRow([&](const QStringList& row) {
        if (!merger.ImportRow(row, columns, first)) {
            status = CsvImportStatus::WriteFailed;
            return false;
        }
        if (++done % kRowsBetweenProgress == 0 && progress.AbortAt(done)) {
            status = CsvImportStatus::Aborted;
            return false;
        }
        return true;
    });
    if (status != CsvImportStatus::Imported) {
        return status;
    }
    if (!complete) {
        // The file could not be read to its end: nothing of it may stay.
        return CsvImportStatus::CannotRead;
    }
    if (!bulk.Finish() || !savepoint.Release() || !transaction.Commit()) {
        // A commit refused as busy leaves the transaction open; nothing of it may stay.
        if (db.IsOpen() && !sqlite3_get_autocommit(db.Handle()) && db.TransactionDepth() == 0) {
            db.Execute("ROLLBACK TRANSACTION;");
        }
        return CsvImportStatus::WriteFailed;
    }
    firstItemId = first;
    return CsvImportStatus::Imported;
}

} // namespace

CsvImportStatus CCsvExchange::ImportCsv(const CCsvImport& reader, int& firstItemId)
{
    if (reader.RowCount() == 0 || reader.MaxColumns() < 1) {
        return CsvImportStatus::NoRows;
    }
    const auto forEachRow = [&reader](const auto& onRow) {
        for (const QStringList& row : reader.Rows()) {
            if (!onRow(row)) {
                return false;
            }
        }
        return true;
    };
    return ImportRows(m_db, m_progress, reader.RowCount(), reader.MaxColumns(), forEachRow, firstItemId);
}

// The file is read a block at a time, three times (encoding; header, separator and widest row;
// rows), so that neither its text nor its rows are ever held whole: a file of hundreds of
// megabytes imports in the memory of one block and one line.
CsvImportStatus CCsvExchange::ImportFile(const QString& path, int& firstItemId)
{
    CCsvFileReader reader(path);
    switch (reader.Scan()) {
    case CCsvFileReader::Status::CannotRead:
        return CsvImportStatus::CannotRead;
    case CCsvFileReader::Status::NotText:
        return CsvImportStatus::NotText;
    case CCsvFileReader::Status::NoRows:
        return CsvImportStatus::NoRows;
    case CCsvFileReader::Status::Rows:
        break;
    }
    const auto forEachRow = [&reader](const auto& onRow) {
        return reader.ForEachRow([&onRow](const QStringList& row) { return onRow(row); });
    };
    const CPageCacheScope pageCache(m_db, CPageCacheScope::kImportKib);
    return ImportRows(m_db, m_progress, reader.RowCount(), reader.MaxColumns(), forEachRow, firstItemId);
}
