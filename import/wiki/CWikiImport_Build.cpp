#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/wiki/CDumpSource.h"
#include "import/wiki/CWikiImport.h"
#include "import/wiki/CWorkDb.h"
#include "import/wiki/WikiStatements.h"
#include "store/CKnowledgeDB.h"

#include <json/value.h>

#include <algorithm>
#include <span>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr int kVisibleUpToLevel = 999999999;
// The relations held back until their sentences are read, and the sentences at most (about
// 20 MB of text and names in a German dump).
constexpr std::size_t kBatchRelations = 32768;
constexpr std::size_t kBatchSentences = 65536;

QString ColumnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
}

QByteArray ColumnBytes(sqlite3_stmt* stmt, int column)
{
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, column));
    return QByteArray(bytes, sqlite3_column_bytes(stmt, column));
}

std::vector<qint32> BlobWords(sqlite3_stmt* stmt, int column)
{
    const auto* words = static_cast<const qint32*>(sqlite3_column_blob(stmt, column));
    const int n = sqlite3_column_bytes(stmt, column) / static_cast<int>(sizeof(qint32));
    return words ? std::vector<qint32>(words, words + n) : std::vector<qint32>();
}

[[noreturn]] void WriteFailed() { throw CWikiError(LoadString(IDS_XML_WRITE_FAILED)); }

} // namespace

// Everything goes into the knowledge base inside one savepoint of its own: a failure or a stop
// request leaves it exactly as it was, also inside the caller's transaction.
int CWikiImport::BuildKnowledgeBase()
{
    CTransactionScope transaction(m_db);
    CSavepointScope savepoint(m_db, "wiki_import");
    if (!transaction.Begun() || !savepoint.Held()) {
        WriteFailed();
    }
    m_work->Execute("BEGIN;");
    m_work->Execute("DELETE FROM ItemMap;");
    Percent(80);
    int root = -1;
    {
        // Every item and relation is a new row, so the journal takes them in runs of keys, logged
        // inside this transaction; a stop or failure leaves the scope, which turns the triggers on
        // before the savepoint rolls the rows back.
        CBulkInsertScope bulk(m_db);
        root = ImportItems();
        Percent(90);
        ImportRelations();
        if (!bulk.Finish()) {
            WriteFailed();
        }
    }
    WriteWorkspaceSettings();
    if (!savepoint.Release() || !transaction.Commit()) {
        WriteFailed();
    }
    // The page-to-item map only served this run.
    m_work->Execute("ROLLBACK;");
    return root;
}

int CWikiImport::ImportItems()
{
    Statement pages = m_work->Prepare("SELECT n.PageID, n.PageName, p.PageText FROM PageNames n "
                                      "JOIN Pages p ON p.PageID=n.PageID ORDER BY n.PageID;");
    Statement map = m_work->Prepare("INSERT INTO ItemMap VALUES(?, ?);");
    int root = -1;
    qint64 count = 0;
    while (m_work->Step(pages.get())) {
        const QString name = ColumnText(pages.get(), 1);
        const int item = m_db.InsertItem(-1, name, ColumnText(pages.get(), 2),
                                         wiki::PageUrl(m_options.baseUrl, name), QString(), QString());
        if (item < 0) {
            WriteFailed();
        }
        if (root < 0) {
            root = item;
        }
        CWorkDb::Bind(map.get(), 1, sqlite3_column_int64(pages.get(), 0));
        CWorkDb::Bind(map.get(), 2, qint64(item));
        m_work->Run(map.get());
        if (++count % 100 == 0) {
            Text(IDS_PROGRESS_WIKI_PAGE, count);
        }
        CheckCancel();
    }
    return root;
}

// The relations of a run of pages, held back until the sentences they list are read: read in the
// order of their ids, the sentences' pages come one after the other instead of from all over the
// working file, which is much larger than its cache in a large dump.
struct CWikiImport::RelationBatch
{
    struct Relation
    {
        int from;
        int to;
        std::size_t first;
        std::size_t count;
    };

    struct Sentence
    {
        qint32 id;
        qint64 page;
        QByteArray pageName;
        QByteArray text;
    };

    std::vector<Relation> relations;
    // Each relation's sentences, one relation after the other.
    std::vector<qint32> ids;
    // Sorted by id.
    std::vector<Sentence> sentences;
};

void CWikiImport::ImportRelations()
{
    RelationBatch batch;
    qint64 count = 0;
    Statement rows = m_work->Prepare("SELECT m.PageID, m.Matches, m.Shared, i.ItemID FROM MatchingPages m "
                                     "JOIN ItemMap i ON i.PageID=m.PageID ORDER BY m.PageID;");
    Statement itemOf = m_work->Prepare("SELECT ItemID FROM ItemMap WHERE PageID=?;");
    while (m_work->Step(rows.get())) {
        const qint64 page = sqlite3_column_int64(rows.get(), 0);
        const std::vector<qint32> others = BlobWords(rows.get(), 1);
        const std::vector<qint32> shared = BlobWords(rows.get(), 2);
        const int from = sqlite3_column_int(rows.get(), 3);
        // Each match's shared sentences follow in the same order: a count, then the ids.
        std::span<const qint32> rest(shared);
        for (const qint32 other : others) {
            const auto listed =
                rest.empty() ? size_t{0} : std::min(static_cast<size_t>(rest.front()), rest.size() - 1);
            const std::span<const qint32> sentences = rest.empty() ? rest : rest.subspan(1, listed);
            rest = rest.empty() ? rest : rest.subspan(1 + listed);
            if (AlreadyJoined(page, other)) {
                continue;
            }
            CWorkDb::Bind(itemOf.get(), 1, qint64(other));
            const bool found = m_work->Step(itemOf.get());
            const int to = found ? sqlite3_column_int(itemOf.get(), 0) : -1;
            sqlite3_reset(itemOf.get());
            if (to < 0) {
                continue;
            }
            batch.relations.push_back({from, to, batch.ids.size(), sentences.size()});
            batch.ids.insert(batch.ids.end(), sentences.begin(), sentences.end());
            if (batch.relations.size() >= kBatchRelations || batch.ids.size() >= kBatchSentences) {
                WriteRelations(batch, count);
            }
        }
    }
    WriteRelations(batch, count);
}

// The batch's relations in the order they were found, so that the knowledge base gets the
// same rows in the same order as one relation at a time would give.
void CWikiImport::WriteRelations(RelationBatch& batch, qint64& count)
{
    std::vector<qint32> wanted(batch.ids);
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    sqlite3_stmt* stmt = m_stmt->sentenceText.get();
    for (const qint32 id : wanted) {
        CWorkDb::Bind(stmt, 1, qint64(id));
        if (m_work->Step(stmt)) {
            batch.sentences.push_back(
                {id, sqlite3_column_int64(stmt, 0), ColumnBytes(stmt, 1), ColumnBytes(stmt, 2)});
        }
        sqlite3_reset(stmt);
    }
    for (const RelationBatch::Relation& r : batch.relations) {
        const QString description = SharedSentences(std::span(batch.ids).subspan(r.first, r.count), batch);
        if (m_db.InsertRelation(r.from, 0, r.to, 0, -1, kVisibleUpToLevel, QString(), QString(), description,
                                QString(), QString(), QString()) < 0) {
            WriteFailed();
        }
        if (++count % 100 == 0) {
            Text(IDS_PROGRESS_WIKI_RELATION, count);
        }
        CheckCancel();
    }
    batch.relations.clear();
    batch.ids.clear();
    batch.sentences.clear();
}

// Pages come in id order, so a pair whose other page came first was joined then, when that
// page listed this one too. Nothing of the pairs is kept in memory.
bool CWikiImport::AlreadyJoined(qint64 pageId, qint64 otherId)
{
    if (otherId >= pageId) {
        return false;
    }
    sqlite3_stmt* stmt = m_stmt->matchesOf.get();
    CWorkDb::Bind(stmt, 1, otherId);
    bool joined = false;
    if (m_work->Step(stmt)) {
        const auto* matches = static_cast<const qint32*>(sqlite3_column_blob(stmt, 0));
        const int n = sqlite3_column_bytes(stmt, 0) / static_cast<int>(sizeof(qint32));
        joined = std::find(matches, matches + n, static_cast<qint32>(pageId)) != matches + n;
    }
    sqlite3_reset(stmt);
    return joined;
}

// The relation's description: the shared sentences under the name of the page each comes from.
// The sentences are the dump's text, so they are escaped before they go into the HTML.
QString CWikiImport::SharedSentences(std::span<const qint32> sentenceIds, const RelationBatch& batch)
{
    QString html;
    qint64 source = -1;
    for (const qint32 id : sentenceIds) {
        const auto it =
            std::lower_bound(batch.sentences.begin(), batch.sentences.end(), id,
                             [](const RelationBatch::Sentence& s, qint32 key) { return s.id < key; });
        // A sentence without its row adds nothing, as a join would drop it.
        if (it == batch.sentences.end() || it->id != id) {
            continue;
        }
        if (it->page != source) {
            html += source < 0 ? u"<html>"_s : u"</ul>"_s;
            html += u"<b>"_s + QString::fromUtf8(it->pageName).toHtmlEscaped() + u"</b><ul>"_s;
            source = it->page;
        }
        html += u"<li>"_s + QString::fromUtf8(it->text).toHtmlEscaped() + u"</li>"_s;
    }
    return html.isEmpty() ? html : html + u"</ul></html>"_s;
}

void CWikiImport::WriteWorkspaceSettings()
{
    const struct
    {
        const char* key;
        int value;
    } kIntegers[] = {
        {"maxlevel", 2},
        {"maxchildspernodelevel1", 8},
        {"maxchildspernodelevel2", 3},
        {"maxchildspernodelevel3", 2},
        {"maxchildspernodelevel4", 1},
        {"showcrosslinks", 0},
        {"hierarchical", 0},
        {"showcategories", 1},
        {"shownotetag", 1},
        {"showdescriptiontag", 1},
        {"showmorerelationcount", 1},
        {"showhiddenrelationcount", 1},
    };

    for (const auto& setting : kIntegers) {
        if (!m_db.SetWorkspaceProperty(QString::fromLatin1(setting.key), Json::Value(setting.value))) {
            WriteFailed();
        }
    }
    for (const char* key : {"zoomfact", "stretchfact"}) {
        if (!m_db.SetWorkspaceProperty(QString::fromLatin1(key), Json::Value(1.0))) {
            WriteFailed();
        }
    }
}
