#include "common/StringIds.h"
#include "import/wiki/CWikiImport.h"
#include "import/wiki/CWorkDb.h"

#include <QByteArray>

#include <cstring>
#include <vector>

namespace {

// How many similar pages one page keeps: as many as the diagram shows around a page.
constexpr int kMaxMatches = 8;

} // namespace

// Link targets become page ids in bulk statements, not row by row: a redirect counts as its
// target article (one hop; a redirect to a redirect leads nowhere), and a link that reaches no
// article, or the page itself, adds nothing.
void CWikiImport::ResolveLinks()
{
    m_work->SetInterruptCheck(&CWikiImport::InterruptCheck, this);
    const qint64 links = m_work->QueryInt("SELECT COUNT(*) FROM TempLinks;");
    Text(IDS_PROGRESS_WIKI_LINK, links);
    // Each statement commits on its own, so that the log never holds more than one of them; a
    // run stopped in between starts this stage again from its first statement.
    m_work->Execute("DROP INDEX IF EXISTS LinkWeights_To_IDX;");
    m_work->Execute("DROP INDEX IF EXISTS SentenceIndex_SentenceID_IDX;");
    m_work->Execute("DELETE FROM Resolved;");
    m_work->Execute("DELETE FROM LinkWeights;");
    m_work->Execute("DELETE FROM SentenceIndex;");
    m_work->Execute("INSERT INTO Resolved SELECT TitleID, PageID FROM TempPageNames "
                    "WHERE Redirect=0 AND Disambiguation=0;");
    m_work->Execute("INSERT OR IGNORE INTO Resolved SELECT r.TitleID, t.PageID FROM TempPageNames r "
                    "JOIN TempPageNames t ON t.TitleID=r.Target "
                    "WHERE r.Redirect=1 AND t.Redirect=0 AND t.Disambiguation=0;");
    m_work->Execute("INSERT INTO LinkWeights SELECT l.FromPage, r.PageID, COUNT(*) FROM TempLinks l "
                    "JOIN Resolved r ON r.TitleID=l.ToTitle WHERE r.PageID<>l.FromPage "
                    "GROUP BY l.FromPage, r.PageID ORDER BY l.FromPage, r.PageID;");
    Percent(30);
    CheckCancel();
    // The other look-up order of the matching; with the key, it reads nothing but the index.
    m_work->Execute("CREATE INDEX LinkWeights_To_IDX ON LinkWeights(ToPage, Weight);");
    Percent(40);
    CheckCancel();
    // A sentence that links to a page counts as a sentence of that page too: two pages that
    // one sentence names are alike, and that sentence is what the relation shows. Rows come in
    // key order, so that the table's pages are filled, not split.
    m_work->Execute("INSERT OR IGNORE INTO SentenceIndex SELECT r.PageID, l.SentenceId FROM SentenceLinks l "
                    "JOIN Resolved r ON r.TitleID=l.TitleID JOIN Sentences s ON s.SentenceID=l.SentenceId "
                    "WHERE r.PageID<>s.PageID UNION ALL SELECT PageID, SentenceID FROM Sentences "
                    "ORDER BY 1, 2;");
    Percent(50);
    CheckCancel();
    m_work->Execute("CREATE INDEX SentenceIndex_SentenceID_IDX ON SentenceIndex(SentenceID);");
    m_work->SetInterruptCheck(nullptr, nullptr);
}

// Similar pages: the links between two pages in both directions and every sentence the two
// share add to their score; a page keeps its best few. Pages with nothing in common stay alone.
void CWikiImport::MatchPages()
{
    Statement pages = m_work->Prepare("SELECT PageID FROM PageNames ORDER BY PageID;");
    Statement scores =
        m_work->Prepare("SELECT Other, SUM(W) AS Score FROM ("
                        " SELECT ToPage AS Other, Weight AS W FROM LinkWeights WHERE FromPage=?1"
                        " UNION ALL SELECT FromPage, Weight FROM LinkWeights WHERE ToPage=?1"
                        " UNION ALL SELECT s2.PageID, 2 FROM SentenceIndex s1 JOIN SentenceIndex s2"
                        "  ON s2.SentenceID=s1.SentenceID WHERE s1.PageID=?1 AND s2.PageID<>?1)"
                        " GROUP BY Other ORDER BY Score DESC, Other LIMIT ?2;");
    Statement insert = m_work->Prepare("INSERT OR REPLACE INTO MatchingPages VALUES(?, ?);");
    const qint64 total = std::max<qint64>(1, m_work->QueryInt("SELECT COUNT(*) FROM PageNames;"));
    // A run that stopped while matching goes on after the last page it committed.
    const qint64 done = m_work->State("matchedUpTo", 0);
    m_work->Execute("BEGIN;");
    qint64 count = 0;
    std::vector<qint32> matches;
    while (m_work->Step(pages.get())) {
        const qint64 page = sqlite3_column_int64(pages.get(), 0);
        ++count;
        if (page <= done) {
            continue;
        }
        matches.clear();
        CWorkDb::Bind(scores.get(), 1, page);
        CWorkDb::Bind(scores.get(), 2, qint64(kMaxMatches));
        while (m_work->Step(scores.get())) {
            matches.push_back(static_cast<qint32>(sqlite3_column_int64(scores.get(), 0)));
        }
        sqlite3_reset(scores.get());
        if (!matches.empty()) {
            CWorkDb::Bind(insert.get(), 1, page);
            sqlite3_bind_blob(insert.get(), 2, matches.data(),
                              static_cast<int>(matches.size() * sizeof(qint32)), SQLITE_STATIC);
            m_work->Run(insert.get());
        }
        if (count % 100 == 0) {
            Text(IDS_PROGRESS_WIKI_SIMILAR_PAGES, count);
            Percent(50 + static_cast<int>(25 * count / total));
        }
        if (count % 5000 == 0) {
            m_work->SetState("matchedUpTo", page);
            m_work->Execute("COMMIT;");
            m_work->Execute("BEGIN;");
        }
        CheckCancel();
    }
    m_work->Execute("COMMIT;");
}
