#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/wiki/CDumpSource.h"
#include "import/wiki/CWikiImport.h"
#include "import/wiki/CWorkDb.h"
#include "import/wiki/WikiStatements.h"
#include "store/CKnowledgeDB.h"

#include <json/value.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kVisibleUpToLevel = 999999999;
constexpr int kMaxSharedSentences = 15;

QString ColumnText(sqlite3_stmt* stmt, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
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
    const int root = ImportItems();
    Percent(90);
    ImportRelations();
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

void CWikiImport::ImportRelations()
{
    Statement rows = m_work->Prepare("SELECT m.PageID, m.Matches, i.ItemID FROM MatchingPages m "
                                     "JOIN ItemMap i ON i.PageID=m.PageID ORDER BY m.PageID;");
    Statement itemOf = m_work->Prepare("SELECT ItemID FROM ItemMap WHERE PageID=?;");
    qint64 count = 0;
    while (m_work->Step(rows.get())) {
        const qint64 page = sqlite3_column_int64(rows.get(), 0);
        const auto* matches = static_cast<const qint32*>(sqlite3_column_blob(rows.get(), 1));
        const int n = sqlite3_column_bytes(rows.get(), 1) / static_cast<int>(sizeof(qint32));
        const std::vector<qint32> others(matches, matches + n);
        const int from = sqlite3_column_int(rows.get(), 2);
        for (const qint32 other : others) {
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
            if (m_db.InsertRelation(from, 0, to, 0, -1, kVisibleUpToLevel, QString(), QString(),
                                    SharedSentences(page, other), QString(), QString(), QString()) < 0) {
                WriteFailed();
            }
            if (++count % 100 == 0) {
                Text(IDS_PROGRESS_WIKI_RELATION, count);
            }
            CheckCancel();
        }
    }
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
QString CWikiImport::SharedSentences(qint64 pageId, qint64 otherId)
{
    sqlite3_stmt* stmt = m_stmt->sharedSentences.get();
    CWorkDb::Bind(stmt, 1, pageId);
    CWorkDb::Bind(stmt, 2, otherId);
    CWorkDb::Bind(stmt, 3, qint64(kMaxSharedSentences));
    QString html;
    qint64 source = -1;
    while (m_work->Step(stmt)) {
        const qint64 page = sqlite3_column_int64(stmt, 0);
        if (page != source) {
            html += source < 0 ? u"<html>"_s : u"</ul>"_s;
            html += u"<b>"_s + ColumnText(stmt, 1).toHtmlEscaped() + u"</b><ul>"_s;
            source = page;
        }
        html += u"<li>"_s + ColumnText(stmt, 2).toHtmlEscaped() + u"</li>"_s;
    }
    sqlite3_reset(stmt);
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
