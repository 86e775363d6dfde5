#include "common/StringIds.h"
#include "import/wiki/CPageMatcher.h"
#include "import/wiki/CWikiImport.h"
#include "import/wiki/CWikiWorkFolder.h"
#include "import/wiki/CWorkDb.h"

#include <QByteArray>

#include <algorithm>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// How many similar pages one page keeps: as many as the diagram shows around a page.
constexpr int kMaxMatches = 8;
// The pairs one pass of the matching holds, 12 bytes each: a fixed 48 MB whatever the dump.
constexpr std::size_t kPairBuffer = std::size_t{1} << 22;
// How often the long scans look for a stop request.
constexpr qint64 kRowsBetweenPolls = 65536;

std::uint32_t PageNumber(sqlite3_stmt* stmt, int column)
{
    return static_cast<std::uint32_t>(sqlite3_column_int64(stmt, column));
}

} // namespace

// Link targets become page ids in bulk statements, not row by row: a redirect counts as its
// target article (one hop; a redirect to a redirect leads nowhere), and a link that reaches no
// article adds nothing.
void CWikiImport::ResolveLinks()
{
    m_work->SetInterruptCheck(&CWikiImport::InterruptCheck, this);
    // Rows are only ever appended, so the last row number is their count, without a scan.
    const qint64 links = m_work->QueryInt("SELECT MAX(rowid) FROM TempLinks;");
    Text(IDS_PROGRESS_WIKI_LINK, links);
    // Each statement commits on its own; a run stopped in between starts this stage again.
    m_work->Execute("DELETE FROM Resolved;");
    m_work->Execute("INSERT INTO Resolved SELECT TitleID, PageID FROM TempPageNames "
                    "WHERE Redirect=0 AND Disambiguation=0;");
    m_work->Execute("INSERT OR IGNORE INTO Resolved SELECT r.TitleID, t.PageID FROM TempPageNames r "
                    "JOIN TempPageNames t ON t.TitleID=r.Target "
                    "WHERE r.Redirect=1 AND t.Redirect=0 AND t.Disambiguation=0;");
    m_work->SetInterruptCheck(nullptr, nullptr);
    Percent(30);
    CheckCancel();
}

// Similar pages: the links between two pages in both directions and every sentence the two
// share add to their score (a link 1, a sentence 2); a page keeps its best few, and with each the
// sentences the relation will list. A sentence counts as one of every page it links to too: two
// pages that one sentence names are alike, and that sentence is what the relation shows. Pages
// with nothing in common stay alone.
void CWikiImport::MatchPages()
{
    CPageMatcher matcher(m_folder->Path() + u"/pairs.bin"_s, kMaxMatches, kMaxSharedSentences, kPairBuffer);
    WriteSentencePages(matcher);
    WriteLinkedPages(matcher);
    matcher.FinishWriting();
    Percent(40);
    Statement insert = m_work->Prepare("INSERT OR REPLACE INTO MatchingPages VALUES(?, ?, ?);");
    const qint64 last = std::max<qint64>(1, m_work->QueryInt("SELECT MAX(PageID) FROM PageNames;"));
    // A run that stopped while matching goes on after the last page it committed; each pass
    // commits what it found.
    auto first = static_cast<std::uint32_t>(m_work->State("matchedUpTo", 0) + 1);
    qint64 count = 0;
    std::vector<qint32> others;
    std::vector<qint32> shared;
    const CPageMatcher::Sink store = [&](std::uint32_t page,
                                         const std::vector<CPageMatcher::Match>& matches) {
        others.clear();
        shared.clear();
        for (const CPageMatcher::Match& match : matches) {
            others.push_back(static_cast<qint32>(match.other));
            shared.push_back(static_cast<qint32>(match.shared.size()));
            for (const std::uint32_t sentence : match.shared) {
                shared.push_back(static_cast<qint32>(sentence));
            }
        }
        CWorkDb::Bind(insert.get(), 1, qint64(page));
        sqlite3_bind_blob(insert.get(), 2, others.data(), static_cast<int>(others.size() * sizeof(qint32)),
                          SQLITE_STATIC);
        sqlite3_bind_blob(insert.get(), 3, shared.data(), static_cast<int>(shared.size() * sizeof(qint32)),
                          SQLITE_STATIC);
        m_work->Run(insert.get());
        if (++count % 100 == 0) {
            Text(IDS_PROGRESS_WIKI_SIMILAR_PAGES, count);
            Percent(40 + static_cast<int>(35 * qint64(page) / last));
        }
        CheckCancel();
    };
    while (first != CPageMatcher::kEnd) {
        m_work->Execute("BEGIN;");
        const std::uint32_t cut = matcher.Pass(first, store, [this] { CheckCancel(); });
        m_work->SetState("matchedUpTo", cut == CPageMatcher::kEnd ? last : qint64(cut) - 1);
        m_work->Execute("COMMIT;");
        first = cut;
    }
    matcher.Remove();
}

// The pages each sentence names: its own and those its links lead to, each once. Stage one
// stored the links sentence by sentence in rising order, so that one scan finds each sentence's
// links together; the sentences and the resolved titles are looked up by key.
void CWikiImport::WriteSentencePages(CPageMatcher& matcher)
{
    Statement rows = m_work->Prepare("SELECT l.SentenceId, s.PageID, r.PageID FROM SentenceLinks l "
                                     "CROSS JOIN Sentences s ON s.SentenceID=l.SentenceId "
                                     "CROSS JOIN Resolved r ON r.TitleID=l.TitleID;");
    std::vector<std::uint32_t> pages;
    qint64 sentence = -1;
    const auto flush = [&] {
        std::sort(pages.begin(), pages.end());
        pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
        matcher.AddSentence(static_cast<std::uint32_t>(sentence), pages);
    };
    qint64 read = 0;
    while (m_work->Step(rows.get())) {
        const qint64 id = sqlite3_column_int64(rows.get(), 0);
        Q_ASSERT(id >= sentence);
        if (id != sentence) {
            if (sentence >= 0) {
                flush();
            }
            sentence = id;
            pages.assign(1, PageNumber(rows.get(), 1));
        }
        pages.push_back(PageNumber(rows.get(), 2));
        if (++read % kRowsBetweenPolls == 0) {
            CheckCancel();
        }
    }
    if (sentence >= 0) {
        flush();
    }
}

// Each resolved link of each page; a page's links lie together, but need not.
void CWikiImport::WriteLinkedPages(CPageMatcher& matcher)
{
    Statement rows =
        m_work->Prepare("SELECT l.FromPage, r.PageID FROM TempLinks l "
                        "CROSS JOIN Resolved r ON r.TitleID=l.ToTitle WHERE r.PageID<>l.FromPage;");
    std::vector<std::uint32_t> targets;
    std::uint32_t from = 0;
    qint64 read = 0;
    while (m_work->Step(rows.get())) {
        const std::uint32_t page = PageNumber(rows.get(), 0);
        if (page != from || targets.size() >= 4096) {
            matcher.AddLinks(from, targets);
            targets.clear();
            from = page;
        }
        targets.push_back(PageNumber(rows.get(), 1));
        if (++read % kRowsBetweenPolls == 0) {
            CheckCancel();
        }
    }
    matcher.AddLinks(from, targets);
}
