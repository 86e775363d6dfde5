#pragma once

#include <sqlite3.h>

#include <memory>

struct StmtFinalize
{
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

struct ConnectionClose
{
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

struct BackupFinish
{
    void operator()(sqlite3_backup* b) const { sqlite3_backup_finish(b); }
};

using Statement = std::unique_ptr<sqlite3_stmt, StmtFinalize>;
using Connection = std::unique_ptr<sqlite3, ConnectionClose>;
using Backup = std::unique_ptr<sqlite3_backup, BackupFinish>;

// Borrows a cached statement: resets it and clears its bindings when the lease ends, so the
// statement stays prepared in the cache for the next caller.
class CStatementLease
{
public:
    explicit CStatementLease(sqlite3_stmt* stmt)
        : m_stmt(stmt)
    {
    }

    ~CStatementLease()
    {
        if (m_stmt) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
    }

    CStatementLease(const CStatementLease&) = delete;
    CStatementLease& operator=(const CStatementLease&) = delete;

    sqlite3_stmt* get() const { return m_stmt; }

    explicit operator bool() const { return m_stmt != nullptr; }

private:
    sqlite3_stmt* m_stmt;
};
