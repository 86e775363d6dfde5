#include "store/CDeferredIndexes.h"

#include "store/CPageCacheScope.h"
#include "store/CSQLiteDB.h"

#include <utility>

namespace {

// The sorter of CREATE INDEX takes as much memory again as the page cache is large; a job's large
// cache would double it.
constexpr int kBuildCacheKib = 16384;

// The table and SQL of a named index of our schema; false when it has none (an automatic index,
// or none of that name).
bool IndexSql(CSQLiteDB& db, const char* name, std::string& table, std::string& sql)
{
    Statement stmt;
    if (!db.Prepare(stmt, "SELECT tbl_name, sql FROM sqlite_master WHERE type='index' AND name=?;")) {
        return false;
    }
    sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_STATIC);
    if (db.Step(stmt.get()) != SQLITE_ROW || sqlite3_column_type(stmt.get(), 1) == SQLITE_NULL) {
        return false;
    }
    table = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 0));
    sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    return true;
}

// DROP INDEX fails as "locked" while a statement of the connection is between its rows; the job
// then goes on with its indexes.
bool StatementInProgress(sqlite3* handle)
{
    for (sqlite3_stmt* stmt = sqlite3_next_stmt(handle, nullptr); stmt;
         stmt = sqlite3_next_stmt(handle, stmt)) {
        if (sqlite3_stmt_busy(stmt)) {
            return true;
        }
    }
    return false;
}

std::string Quoted(const std::string& name)
{
    std::string quoted = "\"";
    for (const char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += c;
        }
    }
    return quoted + '"';
}

} // namespace

CDeferredIndexes::CDeferredIndexes(CSQLiteDB& db)
    : m_db(db)
{
}

bool CDeferredIndexes::Defer(std::span<const char* const> names)
{
    if (names.empty() || StatementInProgress(m_db.Handle())) {
        return true;
    }
    std::vector<std::pair<const char*, std::string>> found;
    for (const char* name : names) {
        std::string table;
        std::string sql;
        if (!IndexSql(m_db, name, table, sql)) {
            continue;
        }
        Statement any;
        if (!m_db.Prepare(any, ("SELECT 1 FROM " + Quoted(table) + " LIMIT 1;").c_str())) {
            return false;
        }
        const int rc = m_db.Step(any.get());
        if (rc == SQLITE_ROW) {
            return true;
        }
        if (rc != SQLITE_DONE) {
            return false;
        }
        found.emplace_back(name, std::move(sql));
    }
    for (auto& [name, sql] : found) {
        if (!m_db.Execute(("DROP INDEX " + Quoted(name) + ";").c_str())) {
            return false;
        }
        m_dropped.push_back(std::move(sql));
    }
    return true;
}

bool CDeferredIndexes::Restore()
{
    if (m_dropped.empty()) {
        return true;
    }
    const CPageCacheScope cache(m_db, kBuildCacheKib);
    for (const std::string& sql : m_dropped) {
        if (!m_db.Execute(sql.c_str())) {
            return false;
        }
    }
    m_dropped.clear();
    return true;
}
