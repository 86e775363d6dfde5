#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

const auto kDuc = u"duc"_s;
const auto kWorkspaceProperties = u"WorkspaceProperties"_s;

// Converts as the C library converts a wide string to a long: leading blanks and a sign, then
// the leading decimal digits; no digits give 0. Only a value beyond 32 bits fails.
bool ParseLikeWcstol(const QString& text, int& value)
{
    const QByteArray utf8 = text.toUtf8();
    errno = 0;
    const long parsed = std::strtol(utf8.constData(), nullptr, 10);
    if (errno == ERANGE || parsed > INT_MAX || parsed < INT_MIN) {
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

} // namespace

bool CKnowledgeDB::GetProperty(const QString& name, QString& value)
{
    CStatementLease stmt(Cached(CacheSlot::GetProperty, "SELECT Value FROM Properties WHERE Name=?;"));
    if (!stmt || !BindText(stmt.get(), 1, name) || Step(stmt.get()) != SQLITE_ROW) {
        return false;
    }
    value = ColumnString(stmt.get(), 0);
    return true;
}

bool CKnowledgeDB::GetIntProperty(const QString& name, int& value)
{
    QString text;
    return GetProperty(name, text) && ParseLikeWcstol(text, value);
}

bool CKnowledgeDB::SetProperty(const QString& name, const QString& value, bool overwrite)
{
    QString existing;
    bool ok = true;
    if (!GetProperty(name, existing)) {
        CStatementLease insert(Cached(CacheSlot::InsertProperty, "INSERT INTO Properties VALUES(?, ?);"));
        ok = insert && BindText(insert.get(), 1, name) && BindText(insert.get(), 2, value) &&
             Step(insert.get()) == SQLITE_DONE;
    } else if (overwrite) {
        CStatementLease update(
            Cached(CacheSlot::UpdateProperty, "UPDATE Properties SET Value=? WHERE Name=?;"));
        ok = update && BindText(update.get(), 1, value) && BindText(update.get(), 2, name) &&
             Step(update.get()) == SQLITE_DONE;
    }
    if (name != kDuc) {
        BumpUpdateCounter();
    } else {
        m_counterWritten = false;
    }
    return ok;
}

bool CKnowledgeDB::SetIntProperty(const QString& name, int value, bool overwrite)
{
    return SetProperty(name, QString::number(value), overwrite);
}

bool CKnowledgeDB::GetDiagramProperty(const QString& name, QString& value)
{
    CStatementLease stmt(
        Cached(CacheSlot::GetDiagramProperty, "SELECT Value FROM DiagramProperties WHERE Name=?;"));
    if (!stmt || !BindText(stmt.get(), 1, name) || Step(stmt.get()) != SQLITE_ROW) {
        return false;
    }
    value = ColumnString(stmt.get(), 0);
    return true;
}

bool CKnowledgeDB::SetDiagramProperty(const QString& name, const QString& value)
{
    QString existing;
    if (GetDiagramProperty(name, existing)) {
        CStatementLease update(
            Cached(CacheSlot::UpdateDiagramProperty, "UPDATE DiagramProperties SET Value=? WHERE Name=?;"));
        return update && BindText(update.get(), 1, value) && BindText(update.get(), 2, name) &&
               Step(update.get()) == SQLITE_DONE;
    }
    CStatementLease insert(
        Cached(CacheSlot::InsertDiagramProperty, "INSERT INTO DiagramProperties VALUES(?, ?);"));
    return insert && BindText(insert.get(), 1, name) && BindText(insert.get(), 2, value) &&
           Step(insert.get()) == SQLITE_DONE;
}

int CKnowledgeDB::GetOrCreateUser(const QString& loginName)
{
    if (loginName.isEmpty()) {
        return -1;
    }
    const QString lower = loginName.toLower();
    Statement find;
    if (!Prepare(find, "SELECT UserID FROM Users WHERE UserNameLC=?;")) {
        return -1;
    }
    BindText(find.get(), 1, lower);
    int userId = -1;
    if (StepInt(find.get(), userId)) {
        return userId;
    }
    Statement insert;
    if (!Prepare(insert, "INSERT INTO Users VALUES(NULL, ?, ?, ?, ?, ?);")) {
        return -1;
    }
    BindText(insert.get(), 1, loginName);
    BindText(insert.get(), 2, lower);
    for (int i = 3; i <= 5; ++i) {
        BindText(insert.get(), i, QString());
    }
    if (Step(insert.get()) != SQLITE_DONE) {
        return -1;
    }
    Statement key;
    if (!Prepare(key, "SELECT last_insert_rowid() AS UserID FROM Users;") || !StepInt(key.get(), userId)) {
        return -1;
    }
    return userId;
}

QString CKnowledgeDB::GetUserName(int userId)
{
    Statement stmt;
    if (!Prepare(stmt, "SELECT UserName FROM Users WHERE UserID=?;")) {
        return {};
    }
    BindInt(stmt.get(), 1, userId);
    return Step(stmt.get()) == SQLITE_ROW ? ColumnString(stmt.get(), 0) : QString();
}

bool CKnowledgeDB::GetWorkspaceProperty(const QString& key, Json::Value& value)
{
    const std::string member = key.toStdString();
    Statement stmt;
    if (Prepare(stmt, "SELECT WorkspaceProperties FROM Users WHERE UserID=?;")) {
        BindInt(stmt.get(), 1, m_currentUser);
        if (Step(stmt.get()) == SQLITE_ROW) {
            const Json::Value own = ParseJsonText(ColumnString(stmt.get(), 0));
            if (own.isObject() && own.isMember(member) && !own[member].isNull()) {
                value = own[member];
                return true;
            }
        }
    }
    QString shared;
    if (GetProperty(kWorkspaceProperties, shared)) {
        const Json::Value defaults = ParseJsonText(shared);
        if (defaults.isObject() && defaults.isMember(member) && !defaults[member].isNull()) {
            value = defaults[member];
            return true;
        }
    }
    return false;
}

bool CKnowledgeDB::SetWorkspaceProperty(const QString& key, const Json::Value& value)
{
    const std::string member = key.toStdString();
    Statement read;
    if (!Prepare(read, "SELECT WorkspaceProperties FROM Users WHERE UserID=?;")) {
        return false;
    }
    BindInt(read.get(), 1, m_currentUser);
    bool updated = false;
    if (Step(read.get()) == SQLITE_ROW) {
        Json::Value own = ParseJsonObject(ColumnString(read.get(), 0));
        own[member] = value;
        Statement update;
        if (!Prepare(update, "UPDATE Users SET WorkspaceProperties=? WHERE UserID=?;")) {
            return false;
        }
        BindText(update.get(), 1, WriteStyledJson(own));
        BindInt(update.get(), 2, m_currentUser);
        updated = Step(update.get()) == SQLITE_DONE;
    }
    QString sharedText;
    GetProperty(kWorkspaceProperties, sharedText);
    Json::Value shared = ParseJsonObject(sharedText);
    shared[member] = value;
    SetProperty(kWorkspaceProperties, WriteStyledJson(shared), true);
    return updated;
}

int CKnowledgeDB::ReadUpdateCounter()
{
    int stored = 0;
    if (!GetIntProperty(kDuc, stored)) {
        stored = 0;
    }
    return stored;
}

void CKnowledgeDB::BumpUpdateCounter() { BumpUpdateCounterBy(1); }

void CKnowledgeDB::BumpUpdateCounterBy(int count)
{
    if (count <= 0) {
        return;
    }
    // A bulk run writes its raises once, when it is logged: no other connection reads the counter
    // before the transaction commits, and this one only compares it with the known counter, which
    // moves with the write. The file then holds the same count as after a write per raise.
    if (m_bulkRunning) {
        m_pendingRaises += count;
        return;
    }
    const bool inTransaction = IsOpen() && sqlite3_get_autocommit(Handle()) == 0;
    if (!inTransaction) {
        TransactionEnded(true);
    }
    int stored = m_updateCounter;
    bool readable = true;
    if (!inTransaction || !m_counterWritten) {
        readable = GetIntProperty(kDuc, stored);
        if (!readable) {
            stored = 0;
        }
    }
    // Only the poll clears the flag: a later local change before the poll must not hide a change
    // that was made elsewhere in between.
    if (stored != m_updateCounter) {
        m_changedElsewhere = true;
    }
    m_updateCounter = stored + count;
    if (!readable) {
        SetIntProperty(kDuc, m_updateCounter, true);
        return;
    }
    // A readable value means the row exists, so the update goes straight to it. The column's
    // text affinity stores the bound number as the same text as before.
    CStatementLease update(Cached(CacheSlot::UpdateProperty, "UPDATE Properties SET Value=? WHERE Name=?;"));
    const bool written = update && BindInt(update.get(), 1, m_updateCounter) &&
                         sqlite3_bind_text(update.get(), 2, "duc", 3, SQLITE_STATIC) == SQLITE_OK &&
                         Step(update.get()) == SQLITE_DONE;
    m_counterWritten = written && inTransaction;
    if (m_counterWritten && !m_counterBeforeTransaction) {
        m_counterBeforeTransaction = stored;
    }
}

void CKnowledgeDB::TransactionEnded(bool committed)
{
    if (!committed && m_counterBeforeTransaction) {
        m_updateCounter = *m_counterBeforeTransaction;
    }
    m_pendingRaises = 0;
    m_counterBeforeTransaction.reset();
    m_counterWritten = false;
}

void CKnowledgeDB::SavepointOpened() { m_savepointCounters.push_back({m_updateCounter, m_pendingRaises}); }

void CKnowledgeDB::SavepointRolledBack()
{
    if (!m_savepointCounters.empty()) {
        m_updateCounter = m_savepointCounters.back().known;
        m_pendingRaises = m_savepointCounters.back().pending;
    }
    // The file is back at its value from the savepoint's start, which a change elsewhere before
    // it may have made differ from ours: the next raise reads it again.
    m_counterWritten = false;
}

void CKnowledgeDB::SavepointClosed()
{
    if (!m_savepointCounters.empty()) {
        m_savepointCounters.pop_back();
    }
    // Releasing a savepoint that began the transaction ends it, also when nothing was left to commit.
    if (IsOpen() && sqlite3_get_autocommit(Handle()) != 0) {
        TransactionEnded(true);
    }
}

bool CKnowledgeDB::HasExternalChanges()
{
    const int stored = ReadUpdateCounter();
    const bool changed = m_changedElsewhere || stored != m_updateCounter;
    m_updateCounter = stored;
    m_changedElsewhere = false;
    return changed;
}
