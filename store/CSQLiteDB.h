#pragma once

#include "store/SqliteHandles.h"

#include <QByteArray>
#include <QString>

#include <string_view>

class IAccessNotifier;

// One SQLite connection and the primitives every store operation is written with. Nothing here
// throws: failures come back as false, a result code or an empty value, and SQLite's message is
// kept in LastError().
class CSQLiteDB
{
public:
    static constexpr int kDefaultBusyTimeoutMs = 10000;

    CSQLiteDB() = default;
    virtual ~CSQLiteDB();
    CSQLiteDB(const CSQLiteDB&) = delete;
    CSQLiteDB& operator=(const CSQLiteDB&) = delete;

    virtual bool Open(const QString& path, bool create);
    virtual int Close();

    bool IsOpen() const { return m_db != nullptr; }

    sqlite3* Handle() const { return m_db.get(); }

    // Runs one statement to completion; true when it ended with SQLITE_DONE.
    bool Execute(const QString& sql);
    bool Execute(const char* sqlUtf8);
    // Savepoints by name (our own constant names only), so that state kept beside the file
    // follows a savepoint that is rolled back.
    bool OpenSavepoint(const char* name);
    bool RollbackToSavepoint(const char* name);
    bool ReleaseSavepoint(const char* name);
    // Finalizes what `stmt` held, then prepares. A text with a second statement after the first
    // is refused, so no caller can smuggle SQL through a prepared text.
    bool Prepare(Statement& stmt, const QString& sql);
    bool Prepare(Statement& stmt, const char* sqlUtf8);
    // The raw result of sqlite3_step, after the access check.
    int Step(sqlite3_stmt* stmt);
    bool StepInt(sqlite3_stmt* stmt, int& value);
    // On a row, column 0 as bytes (empty for a NULL or empty blob); false when no row came.
    bool StepBlob(sqlite3_stmt* stmt, QByteArray& data);

    static bool ColumnText(sqlite3_stmt* stmt, int column, QString& text);
    static QString ColumnString(sqlite3_stmt* stmt, int column);
    static bool BindText(sqlite3_stmt* stmt, int index, const QString& text);
    // Text that is UTF-8 already; SQLite copies it.
    static bool BindUtf8(sqlite3_stmt* stmt, int index, std::string_view utf8);
    // Binds without a copy: `utf8` must stay until the statement is reset and its bindings are
    // cleared (a CStatementLease declared after the text does both before the text goes).
    static bool BindUtf8Kept(sqlite3_stmt* stmt, int index, std::string_view utf8);
    static bool BindInt(sqlite3_stmt* stmt, int index, int value);
    static bool BindInt64(sqlite3_stmt* stmt, int index, qint64 value);
    static bool BindBlob(sqlite3_stmt* stmt, int index, const QByteArray& data);

    bool BeginTransaction();
    bool CommitTransaction();
    bool RollbackTransaction();

    int TransactionDepth() const { return m_depth; }

    bool Vacuum();
    // Copies the whole database of `source` into a new file at `targetPath`, replacing a file
    // that is there. True exactly when the copy could be started.
    static bool BackupTo(const QString& targetPath, const CSQLiteDB& source);

    void SetAccessNotifier(IAccessNotifier* notifier) { m_notifier = notifier; }

    IAccessNotifier* AccessNotifier() const { return m_notifier; }

    // Tests shorten the wait for a file held by another connection; the program keeps 10 s.
    void SetBusyTimeout(int ms);

    int BusyTimeout() const { return m_busyTimeoutMs; }

    QString LastError() const { return m_lastError; }

    static bool IsMemoryPath(const QString& path);

protected:
    // A transaction of this connection ended: committed, or rolled back as a whole, whether by
    // us or by SQLite after an error. State kept beside the file follows here. Called from
    // inside a step; it must neither throw nor use the connection.
    virtual void TransactionEnded(bool committed) { Q_UNUSED(committed); }

    // The same for the savepoints of CSavepointScope; a rolled back one stays open until closed.
    virtual void SavepointOpened() {}

    virtual void SavepointRolledBack() {}

    virtual void SavepointClosed() {}

    // Steps 1 to 4 of opening: decides whether the path is new, closes, removes a file that is
    // to be replaced. False when the file is missing and may not be created.
    bool PrepareOpen(const QString& path, bool& create);
    bool OpenConnection(const QString& path, int flags);
    void CheckAccess(int resultCode);
    void RememberError();

private:
    static int CommitHook(void* self);
    static void RollbackHook(void* self);
    void SetHooks(bool on);

    Connection m_db;
    // The commit hook runs before the commit, which may still fail; the step that ran it tells.
    bool m_commitStarted = false;
    int m_depth = 0;
    int m_busyTimeoutMs = kDefaultBusyTimeoutMs;
    IAccessNotifier* m_notifier = nullptr;
    QString m_lastError;
};

// Holds one transaction level and rolls it back when left without Commit().
class CTransactionScope
{
public:
    explicit CTransactionScope(CSQLiteDB& db)
        : m_db(db)
        , m_begun(db.BeginTransaction())
    {
    }

    ~CTransactionScope()
    {
        if (!m_done) {
            m_db.RollbackTransaction();
        }
    }

    CTransactionScope(const CTransactionScope&) = delete;
    CTransactionScope& operator=(const CTransactionScope&) = delete;

    bool Begun() const { return m_begun; }

    bool Commit()
    {
        m_done = true;
        return m_db.CommitTransaction();
    }

    void Rollback()
    {
        m_done = true;
        m_db.RollbackTransaction();
    }

private:
    CSQLiteDB& m_db;
    bool m_begun;
    bool m_done = false;
};

// The own level of a bulk job inside whatever transaction the caller holds: leaving it without
// Release() takes back exactly what the job wrote and nothing of the caller's. Savepoints of the
// same name nest; each scope rolls back and releases its own.
class CSavepointScope
{
public:
    CSavepointScope(CSQLiteDB& db, const char* name)
        : m_db(db)
        , m_name(name)
        , m_held(db.OpenSavepoint(name))
    {
    }

    ~CSavepointScope()
    {
        if (m_held) {
            m_db.RollbackToSavepoint(m_name);
            m_db.ReleaseSavepoint(m_name);
        }
    }

    CSavepointScope(const CSavepointScope&) = delete;
    CSavepointScope& operator=(const CSavepointScope&) = delete;

    bool Held() const { return m_held; }

    bool Release()
    {
        if (!m_held) {
            return false;
        }
        m_held = false;
        return m_db.ReleaseSavepoint(m_name);
    }

private:
    CSQLiteDB& m_db;
    const char* m_name;
    bool m_held;
};

// A new GUID as 36 upper-case hexadecimal characters with hyphens and no braces.
QString CreateGuidString();
