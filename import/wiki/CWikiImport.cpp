#include "import/wiki/CWikiImport.h"

#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/wiki/CDumpSource.h"
#include "import/wiki/CWikiWorkFolder.h"
#include "import/wiki/CWorkDb.h"
#include "import/wiki/WikiStatements.h"
#include "store/CKnowledgeDB.h"

#include <QFileInfo>

#include <new>

using namespace Qt::StringLiterals;

namespace {

// Raised from inside the stages when the user asks to stop; never leaves the importer.
struct Cancelled
{
};

// Bumped whenever the working stores change their layout, so that old ones start afresh.
constexpr qint64 kWorkFormat = 3;

// Working stores take about twice the XML; bzip2 packs a dump about five times.
constexpr qint64 kSpacePerXmlByte = 3;
constexpr qint64 kXmlPerCompressedByte = 5;

} // namespace

CWikiImport::CWikiImport(CKnowledgeDB& db, IProgress* progress, WikiImportOptions options)
    : m_db(db)
    , m_progress(progress)
    , m_options(std::move(options))
{
}

CWikiImport::~CWikiImport() = default;

bool CWikiImport::ImportDump(const QString& path, int& rootItemId)
{
    rootItemId = -1;
    m_error.clear();
    m_cancelled = false;
    CProgressScope scope(m_progress, LoadString(IDS_READING_DATA), 100);
    try {
        OpenWorkStores(path);
        if (m_work->State("stage") < 1) {
            ReadDump(path);
            m_work->SetState("stage", 1);
        }
        m_work->SetUpForLookups();
        if (m_work->State("stage") < 2) {
            ResolveLinks();
            m_work->SetState("stage", 2);
        }
        if (m_work->State("stage") < 3) {
            MatchPages();
            m_work->SetState("stage", 3);
        }
        rootItemId = BuildKnowledgeBase();
        Percent(100);
        // The stores served their purpose; a dump imported again starts afresh.
        m_stmt.reset();
        m_work.reset();
        m_folder->Clear();
        return true;
    } catch (const CWikiError& e) {
        // A stop request interrupts a long statement of the working stores; that is no failure.
        if (!m_cancelled) {
            m_error = e.Message();
        }
    } catch (const Cancelled&) {
        m_cancelled = true;
    } catch (const std::bad_alloc&) {
        m_error = LoadString(IDS_XML_OUT_OF_MEMORY);
    }
    rootItemId = -1;
    return false;
}

// A fresh start clears whatever an earlier run left in the folder; a run of the same dump with
// the same options that stopped early goes on from its last checkpoint.
void CWikiImport::OpenWorkStores(const QString& path)
{
    if (!QFileInfo(path).isFile()) {
        throw CWikiError(LoadString(IDS_XML_CANNOT_OPEN).arg(path));
    }
    m_folder = std::make_unique<CWikiWorkFolder>(path, m_options.cacheRoot);
    const QString file = m_folder->Path() + u"/wiki.db"_s;
    bool resume = false;
    if (QFileInfo::exists(file)) {
        try {
            m_work = std::make_unique<CWorkDb>(file);
            resume = m_work->State("format", -1) == kWorkFormat &&
                     m_work->State("categories", -1) == (m_options.withCategories ? 1 : 0) &&
                     m_work->State("alllinks", -1) == (m_options.evaluateAllLinks ? 1 : 0);
        } catch (const CWikiError&) {
            resume = false;
        }
    }
    if (!resume) {
        m_work.reset();
        m_folder->Clear();
        m_work = std::make_unique<CWorkDb>(file);
        CreateTables();
    }
    const qint64 size = QFileInfo(path).size();
    const bool compressed = CDumpSource(path).Compressed();
    m_folder->RequireFreeSpace(size * kSpacePerXmlByte * (compressed ? kXmlPerCompressedByte : 1));
    m_stmt = std::make_unique<Statements>(*m_work);
}

void CWikiImport::CreateTables()
{
    // Long statements are split over lines on purpose.
    // NOLINTBEGIN(bugprone-suspicious-missing-comma)
    static const char* const kTables[] = {
        "CREATE TABLE State(Key TEXT PRIMARY KEY, Value INTEGER);",
        "CREATE TABLE Pages(PageID INTEGER, PageText TEXT, PRIMARY KEY (PageID));",
        // Every title, of a page or only of a link, numbered once: the link tables hold numbers.
        "CREATE TABLE Titles(Title TEXT PRIMARY KEY, TitleID INTEGER) WITHOUT ROWID;",
        "CREATE TABLE TempPageNames(TitleID INTEGER, PageID INTEGER, Redirect INTEGER, Target INTEGER, "
        "Disambiguation INTEGER, PRIMARY KEY (TitleID));",
        "CREATE TABLE PageNames(PageID INTEGER, PageName TEXT, PRIMARY KEY (PageID));",
        // A sentence is a stretch of its page's text; the text is not kept twice.
        "CREATE TABLE Sentences(SentenceID INTEGER, PageID INTEGER, Start INTEGER, Length INTEGER, "
        "PRIMARY KEY (SentenceID));",
        "CREATE TABLE SentenceLinks(TitleID INTEGER, SentenceId INTEGER);",
        "CREATE TABLE TempLinks(FromPage INTEGER, ToTitle INTEGER);",
        "CREATE TABLE Locations(PageID INTEGER, PosX INTEGER, PosY INTEGER, PRIMARY KEY (PageID));",
        "CREATE TABLE CategoryNames(CategoryID INTEGER, CategoryName TEXT UNIQUE, PRIMARY KEY (CategoryID));",
        "CREATE TABLE PageCategories(PageID INTEGER, CategoryID INTEGER);",
        "CREATE TABLE ParentCategories(CategoryID INTEGER, ParentCategoryID INTEGER);",
        "CREATE TABLE Resolved(TitleID INTEGER, PageID INTEGER, PRIMARY KEY (TitleID));",
        // A page's best matches, and for each in the same order the sentences the two share
        // (a count, then the sentence ids).
        "CREATE TABLE MatchingPages(PageID INTEGER, Matches BLOB, Shared BLOB, PRIMARY KEY (PageID));",
        "CREATE TABLE ItemMap(PageID INTEGER, ItemID INTEGER, PRIMARY KEY (PageID));",
    };
    // NOLINTEND(bugprone-suspicious-missing-comma)
    m_work->Execute("BEGIN;");
    for (const char* sql : kTables) {
        m_work->Execute(sql);
    }
    m_work->SetState("format", kWorkFormat);
    m_work->SetState("categories", m_options.withCategories ? 1 : 0);
    m_work->SetState("alllinks", m_options.evaluateAllLinks ? 1 : 0);
    m_work->SetState("stage", 0);
    m_work->Execute("COMMIT;");
}

void CWikiImport::Percent(int percent)
{
    if (m_progress) {
        m_progress->SetProgress(percent);
    }
}

void CWikiImport::Text(int stringId, qint64 number)
{
    if (m_progress) {
        QString text = LoadString(stringId);
        text.replace(u"%ld"_s, QString::number(number));
        text.replace(u"%1"_s, QString::number(number));
        m_progress->SetProgressText(text);
    }
}

void CWikiImport::CheckCancel()
{
    if (m_progress && m_progress->AbortRequested()) {
        throw Cancelled();
    }
}

// Called by SQLite during the long statements; non-zero interrupts the statement.
int CWikiImport::InterruptCheck(void* self)
{
    auto* import = static_cast<CWikiImport*>(self);
    if (import->m_progress && import->m_progress->AbortRequested()) {
        import->m_cancelled = true;
        return 1;
    }
    return 0;
}
