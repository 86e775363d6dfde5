#include "store/CSQLiteDB.h"

#include "store/IAccessNotifier.h"
#include "store/StoreLog.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

Q_LOGGING_CATEGORY(lcStore, "trelvane.store")

namespace {

bool OnlyWhitespaceOrSemicolons(const char* tail)
{
    for (; tail && *tail; ++tail) {
        const char c = *tail;
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';') {
            return false;
        }
    }
    return true;
}

bool IsAccessFailure(int resultCode)
{
    switch (resultCode & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
        return true;
    default:
        return false;
    }
}

} // namespace

CSQLiteDB::~CSQLiteDB()
{
    // Closing rolls back an open transaction, whose hook must not reach a half-destroyed object.
    SetHooks(false);
}

int CSQLiteDB::CommitHook(void* self)
{
    static_cast<CSQLiteDB*>(self)->m_commitStarted = true;
    return 0;
}

void CSQLiteDB::RollbackHook(void* self) { static_cast<CSQLiteDB*>(self)->TransactionEnded(false); }

void CSQLiteDB::SetHooks(bool on)
{
    if (!m_db) {
        return;
    }
    sqlite3_commit_hook(m_db.get(), on ? &CommitHook : nullptr, on ? this : nullptr);
    sqlite3_rollback_hook(m_db.get(), on ? &RollbackHook : nullptr, on ? this : nullptr);
}

bool CSQLiteDB::IsMemoryPath(const QString& path)
{
    return path.compare(u":memory:", Qt::CaseInsensitive) == 0;
}

bool CSQLiteDB::PrepareOpen(const QString& path, bool& create)
{
    const bool memory = IsMemoryPath(path);
    if (!memory) {
        const QFileInfo info(path);
        if (info.exists() && info.size() == 0) {
            create = true;
        } else if (!info.exists() && !create) {
            return false;
        }
    }
    Close();
    if (create && !memory) {
        QFile::remove(path);
    }
    return true;
}

bool CSQLiteDB::OpenConnection(const QString& path, int flags)
{
    // Nothing reads SQLite's memory statistics, whose upkeep locks a mutex on every allocation of
    // every statement. The setting is for the whole process and takes only before SQLite's first
    // use, which opening a connection is; refused later, it changes nothing.
    static const bool kWithoutMemoryStatistics = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    Q_UNUSED(kWithoutMemoryStatistics);
    const QByteArray name = IsMemoryPath(path) ? QByteArrayLiteral(":memory:") : QFile::encodeName(path);
    sqlite3* raw = nullptr;
    // A connection is used by one thread at a time (the servers hand their calls to the thread
    // that owns the document, the importers' reading threads never touch the store), so it needs
    // none of the locks SQLite would take and drop around every call.
    const int rc = sqlite3_open_v2(name.constData(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite may hand back a handle together with an error; it is closed at once either way.
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        m_lastError = raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QString::fromUtf8(sqlite3_errstr(rc));
        qCWarning(lcStore) << "open failed:" << m_lastError;
        return false;
    }
    sqlite3_busy_timeout(raw, m_busyTimeoutMs);
    // The trigger texts of the file format write string literals in double quotes; keep SQLite
    // accepting them whatever its build default.
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DDL, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DQS_DML, 1, nullptr);
    m_db = std::move(connection);
    m_commitStarted = false;
    SetHooks(true);
    return true;
}

bool CSQLiteDB::Open(const QString& path, bool create)
{
    if (!PrepareOpen(path, create)) {
        return false;
    }
    return OpenConnection(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

int CSQLiteDB::Close()
{
    if (!m_db) {
        return SQLITE_OK;
    }
    SetHooks(false);
    m_commitStarted = false;
    const int rc = sqlite3_close_v2(m_db.release());
    return rc;
}

void CSQLiteDB::SetBusyTimeout(int ms)
{
    m_busyTimeoutMs = ms;
    if (m_db) {
        sqlite3_busy_timeout(m_db.get(), ms);
    }
}

void CSQLiteDB::RememberError()
{
    if (m_db) {
        m_lastError = QString::fromUtf8(sqlite3_errmsg(m_db.get()));
    }
}

void CSQLiteDB::CheckAccess(int resultCode)
{
    if (!IsAccessFailure(resultCode)) {
        return;
    }
    RememberError();
    qCWarning(lcStore) << "database not accessible:" << resultCode << m_lastError;
    if (m_notifier) {
        m_notifier->OnDatabaseNotAccessible(resultCode);
    }
}

bool CSQLiteDB::Prepare(Statement& stmt, const char* sqlUtf8)
{
    stmt.reset();
    if (!m_db) {
        return false;
    }
    sqlite3_stmt* raw = nullptr;
    const char* tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db.get(), sqlUtf8, -1, &raw, &tail);
    Statement prepared(raw);
    if (rc != SQLITE_OK || !prepared) {
        CheckAccess(rc);
        RememberError();
        return false;
    }
    if (!OnlyWhitespaceOrSemicolons(tail)) {
        m_lastError = QStringLiteral("statement text holds more than one statement");
        return false;
    }
    stmt = std::move(prepared);
    return true;
}

bool CSQLiteDB::Prepare(Statement& stmt, const QString& sql)
{
    return Prepare(stmt, sql.toUtf8().constData());
}

int CSQLiteDB::Step(sqlite3_stmt* stmt)
{
    const int rc = sqlite3_step(stmt);
    if (m_commitStarted) {
        m_commitStarted = false;
        // A commit refused (busy, I/O) leaves the transaction open.
        if (rc == SQLITE_DONE) {
            TransactionEnded(true);
        }
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        CheckAccess(rc);
        RememberError();
    }
    return rc;
}

bool CSQLiteDB::Execute(const char* sqlUtf8)
{
    Statement stmt;
    if (!Prepare(stmt, sqlUtf8)) {
        return false;
    }
    return Step(stmt.get()) == SQLITE_DONE;
}

bool CSQLiteDB::Execute(const QString& sql) { return Execute(sql.toUtf8().constData()); }

bool CSQLiteDB::OpenSavepoint(const char* name)
{
    if (!Execute((QByteArray("SAVEPOINT ") + name + ';').constData())) {
        return false;
    }
    SavepointOpened();
    return true;
}

bool CSQLiteDB::RollbackToSavepoint(const char* name)
{
    // After a rollback of the whole transaction the savepoint is gone and nothing is taken back.
    if (!Execute((QByteArray("ROLLBACK TO SAVEPOINT ") + name + ';').constData())) {
        return false;
    }
    SavepointRolledBack();
    return true;
}

bool CSQLiteDB::ReleaseSavepoint(const char* name)
{
    const bool released = Execute((QByteArray("RELEASE SAVEPOINT ") + name + ';').constData());
    SavepointClosed();
    return released;
}

bool CSQLiteDB::StepInt(sqlite3_stmt* stmt, int& value)
{
    if (Step(stmt) != SQLITE_ROW) {
        return false;
    }
    value = sqlite3_column_int(stmt, 0);
    return true;
}

bool CSQLiteDB::StepBlob(sqlite3_stmt* stmt, QByteArray& data)
{
    if (Step(stmt) != SQLITE_ROW) {
        return false;
    }
    const void* bytes = sqlite3_column_blob(stmt, 0);
    const int size = sqlite3_column_bytes(stmt, 0);
    data = (bytes && size > 0) ? QByteArray(static_cast<const char*>(bytes), size) : QByteArray();
    return true;
}

bool CSQLiteDB::ColumnText(sqlite3_stmt* stmt, int column, QString& text)
{
    if (sqlite3_column_type(stmt, column) == SQLITE_NULL) {
        return false;
    }
    text = ColumnString(stmt, column);
    return true;
}

QString CSQLiteDB::ColumnString(sqlite3_stmt* stmt, int column)
{
    const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    return utf8 ? QString::fromUtf8(utf8, sqlite3_column_bytes(stmt, column)) : QString();
}

bool CSQLiteDB::BindText(sqlite3_stmt* stmt, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CSQLiteDB::BindUtf8(sqlite3_stmt* stmt, int index, std::string_view utf8)
{
    return sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT) ==
           SQLITE_OK;
}

bool CSQLiteDB::BindUtf8Kept(sqlite3_stmt* stmt, int index, std::string_view utf8)
{
    return sqlite3_bind_text(stmt, index, utf8.data(), static_cast<int>(utf8.size()), SQLITE_STATIC) ==
           SQLITE_OK;
}

bool CSQLiteDB::BindInt(sqlite3_stmt* stmt, int index, int value)
{
    return sqlite3_bind_int(stmt, index, value) == SQLITE_OK;
}

bool CSQLiteDB::BindInt64(sqlite3_stmt* stmt, int index, qint64 value)
{
    return sqlite3_bind_int64(stmt, index, value) == SQLITE_OK;
}

bool CSQLiteDB::BindBlob(sqlite3_stmt* stmt, int index, const QByteArray& data)
{
    return sqlite3_bind_blob(stmt, index, data.constData(), static_cast<int>(data.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CSQLiteDB::BeginTransaction()
{
    // The level counts even when BEGIN fails, so that every later commit or rollback stays balanced.
    const bool ok = m_depth == 0 ? Execute("BEGIN IMMEDIATE TRANSACTION;") : true;
    ++m_depth;
    return ok;
}

bool CSQLiteDB::CommitTransaction()
{
    m_depth = m_depth > 0 ? m_depth - 1 : 0;
    if (m_depth > 0) {
        return true;
    }
    return Execute("END TRANSACTION;");
}

bool CSQLiteDB::RollbackTransaction()
{
    m_depth = m_depth > 0 ? m_depth - 1 : 0;
    if (m_depth > 0) {
        return true;
    }
    return Execute("ROLLBACK TRANSACTION;");
}

bool CSQLiteDB::Vacuum() { return Execute("VACUUM;"); }

bool CSQLiteDB::BackupTo(const QString& targetPath, const CSQLiteDB& source)
{
    if (!source.IsOpen()) {
        return false;
    }
    QFile::remove(targetPath);
    CSQLiteDB target;
    if (!target.OpenConnection(targetPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)) {
        return false;
    }
    Backup backup(sqlite3_backup_init(target.Handle(), "main", source.Handle(), "main"));
    if (!backup) {
        return false;
    }
    // A copy that stopped half way must not pass for a saved knowledge base.
    const int stepResult = sqlite3_backup_step(backup.get(), -1);
    const int finishResult = sqlite3_backup_finish(backup.release());
    return stepResult == SQLITE_DONE && finishResult == SQLITE_OK;
}

QString CreateGuidString() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }
