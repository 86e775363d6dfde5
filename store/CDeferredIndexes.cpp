#include "store/CDeferredIndexes.h"

#include "store/CPageCacheScope.h"
#include "store/CSQLiteDB.h"

#include <algorithm>
#include <utility>

namespace {

// The sorter of CREATE INDEX takes as much memory again as the page cache is large; a job's large
// cache would double it.
constexpr int kBuildCacheKib = 16384;

// The row of sqlite_master, table and SQL of a named index of our schema; false when it has none
// (an automatic index, or none of that name).
bool IndexSql(CSQLiteDB& db, const char* name, qint64& schemaRow, std::string& table, std::string& sql)
{
    Statement stmt;
    if (!db.Prepare(stmt, "SELECT rowid, tbl_name, sql FROM sqlite_master WHERE type='index' AND name=?;")) {
        return false;
    }
    sqlite3_bind_text(stmt.get(), 1, name, -1, SQLITE_STATIC);
    if (db.Step(stmt.get()) != SQLITE_ROW || sqlite3_column_type(stmt.get(), 2) == SQLITE_NULL) {
        return false;
    }
    schemaRow = sqlite3_column_int64(stmt.get(), 0);
    table = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 1));
    sql = reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), 2));
    return true;
}

// Putting the rows of sqlite_master back needs it writable, which a defensive connection refuses.
bool SchemaWritable(sqlite3* handle)
{
    int defensive = 1;
    return sqlite3_db_config(handle, SQLITE_DBCONFIG_DEFENSIVE, -1, &defensive) == SQLITE_OK &&
           defensive == 0;
}

// sqlite_master writable for the scope's life, and never longer.
class CWritableSchema
{
public:
    explicit CWritableSchema(sqlite3* handle)
        : m_handle(handle)
    {
        int now = 0;
        m_on = sqlite3_db_config(handle, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 1, &now) == SQLITE_OK && now == 1;
    }

    ~CWritableSchema() { sqlite3_db_config(m_handle, SQLITE_DBCONFIG_WRITABLE_SCHEMA, 0, nullptr); }

    CWritableSchema(const CWritableSchema&) = delete;
    CWritableSchema& operator=(const CWritableSchema&) = delete;

    bool On() const { return m_on; }

private:
    sqlite3* m_handle;
    bool m_on = false;
};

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
    if (names.empty() || StatementInProgress(m_db.Handle()) || !SchemaWritable(m_db.Handle())) {
        return true;
    }
    std::vector<Dropped> found;
    std::vector<std::string> emptyTables;
    for (const char* name : names) {
        std::string table;
        Dropped index{name, {}, 0};
        if (!IndexSql(m_db, name, index.schemaRow, table, index.sql)) {
            continue;
        }
        if (std::find(emptyTables.cbegin(), emptyTables.cend(), table) != emptyTables.cend()) {
            found.push_back(std::move(index));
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
        emptyTables.push_back(std::move(table));
        found.push_back(std::move(index));
    }
    for (Dropped& index : found) {
        if (!m_db.Execute(("DROP INDEX " + Quoted(index.name) + ";").c_str())) {
            return false;
        }
        m_dropped.push_back(std::move(index));
    }
    return true;
}

bool CDeferredIndexes::Restore()
{
    if (m_dropped.empty()) {
        return true;
    }
    {
        const CPageCacheScope cache(m_db, kBuildCacheKib);
        for (const Dropped& index : m_dropped) {
            if (!m_db.Execute(index.sql.c_str())) {
                return false;
            }
        }
    }
    const bool moved = MoveBack();
    m_dropped.clear();
    return moved;
}

// A new index's row goes behind the others; its old row has been free since the drop, as nothing
// else changes the schema meanwhile. Only the rowid changes: the schema cookie stays, and
// with it every prepared statement.
bool CDeferredIndexes::MoveBack()
{
    const CWritableSchema writable(m_db.Handle());
    Statement move;
    if (!writable.On() ||
        !m_db.Prepare(move, "UPDATE sqlite_master SET rowid=? WHERE type='index' AND name=?;")) {
        return false;
    }
    for (const Dropped& index : m_dropped) {
        sqlite3_bind_int64(move.get(), 1, index.schemaRow);
        sqlite3_bind_text(move.get(), 2, index.name.c_str(), -1, SQLITE_STATIC);
        if (m_db.Step(move.get()) != SQLITE_DONE || sqlite3_changes(m_db.Handle()) != 1) {
            return false;
        }
        sqlite3_reset(move.get());
    }
    return true;
}
