#include "import/wiki/CWorkDb.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/wiki/CDumpSource.h"

#include <QFile>

CWorkDb::CWorkDb(const QString& path)
    : m_path(path)
{
    sqlite3* db = nullptr;
    // One thread uses the connection from start to end: the per-call locking of the serialized
    // mode bought nothing, and the later stages make millions of calls.
    const int rc = sqlite3_open_v2(
        QFile::encodeName(path).constData(), &db,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    m_db.reset(db);
    if (rc != SQLITE_OK) {
        Fail();
    }
    // Page texts of a few KiB leave half of each 4 KiB page empty (a row that does not fit beside
    // another takes a page of its own); larger pages hold several. Only a new file takes it.
    Execute("PRAGMA page_size=16384;");
    // A killed import must find its last checkpoint intact, not the fastest possible file; the
    // write-ahead log gives both at once. The cache is fixed so that memory stays flat.
    Execute("PRAGMA journal_mode=WAL;");
    Execute("PRAGMA synchronous=NORMAL;");
    // The log shrinks back after each checkpoint instead of keeping the size of the largest batch.
    Execute("PRAGMA journal_size_limit=16777216;");
    Execute("PRAGMA cache_size=-32768;");
    // The look-ups of the later stages jump all over the file: mapped, they cost no system call.
    Execute("PRAGMA mmap_size=134217728;");
    Execute("PRAGMA temp_store=FILE;");
}

// The later stages read rows all over the working file, which grows past any mapping of its
// first part that memory allows. A page cache of half that size holds whichever pages are in use
// instead, and the sorts of the link resolution, whose buffer is as large as the cache, make
// fewer runs to merge; the two together take less memory than the mapping did.
void CWorkDb::SetUpForLookups()
{
    Execute("PRAGMA mmap_size=0;");
    Execute("PRAGMA cache_size=-65536;");
}

void CWorkDb::Fail() const
{
    const QString reason = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db.get())) : QString();
    throw CWikiError(LoadString(IDS_WIKI_WORK_STORE_FAILED).arg(m_path, reason));
}

void CWorkDb::Execute(const char* sql)
{
    Statement stmt = Prepare(sql);
    while (Step(stmt.get())) {
    }
}

Statement CWorkDb::Prepare(const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(m_db.get(), sql, -1, &stmt, nullptr) != SQLITE_OK) {
        Fail();
    }
    return Statement(stmt);
}

bool CWorkDb::Step(sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc != SQLITE_DONE) {
        sqlite3_reset(stmt);
        Fail();
    }
    return false;
}

void CWorkDb::Run(sqlite3_stmt* stmt)
{
    while (Step(stmt)) {
    }
    sqlite3_reset(stmt);
}

qint64 CWorkDb::QueryInt(const char* sql, qint64 fallback)
{
    Statement stmt = Prepare(sql);
    return Step(stmt.get()) ? sqlite3_column_int64(stmt.get(), 0) : fallback;
}

void CWorkDb::Bind(sqlite3_stmt* stmt, int index, qint64 value) { sqlite3_bind_int64(stmt, index, value); }

void CWorkDb::Bind(sqlite3_stmt* stmt, int index, std::string_view utf8)
{
    sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC);
}

qint64 CWorkDb::State(const char* key, qint64 fallback)
{
    Statement stmt = Prepare("SELECT Value FROM State WHERE Key=?;");
    Bind(stmt.get(), 1, std::string_view(key));
    return Step(stmt.get()) ? sqlite3_column_int64(stmt.get(), 0) : fallback;
}

void CWorkDb::SetState(const char* key, qint64 value)
{
    Statement stmt = Prepare("INSERT OR REPLACE INTO State VALUES(?, ?);");
    Bind(stmt.get(), 1, std::string_view(key));
    Bind(stmt.get(), 2, value);
    Run(stmt.get());
}

void CWorkDb::SetInterruptCheck(int (*check)(void*), void* context)
{
    sqlite3_progress_handler(m_db.get(), check ? 100000 : 0, check, context);
}
