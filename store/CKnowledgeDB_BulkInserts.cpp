#include "store/CKnowledgeDB.h"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

namespace {

// Every journalled table has an insert trigger of this name; a file without them logs nothing.
constexpr const char* kJournalledTablesSql =
    "SELECT tbl_name FROM sqlite_master WHERE type='trigger' AND name=tbl_name||'_Insert_Trigger' "
    "ORDER BY tbl_name;";
// Turning the triggers off turns off every trigger, so a bulk job runs only where the journal's
// are the only ones.
constexpr const char* kOtherTriggersSql =
    "SELECT 1 FROM sqlite_temp_master WHERE type='trigger' UNION ALL SELECT 1 FROM sqlite_master WHERE "
    "type='trigger' AND name NOT IN (tbl_name||'_Insert_Trigger', tbl_name||'_Update_Trigger', "
    "tbl_name||'_Delete_Trigger') LIMIT 1;";

bool SetTriggers(sqlite3* handle, bool on)
{
    int now = -1;
    return sqlite3_db_config(handle, SQLITE_DBCONFIG_ENABLE_TRIGGER, on ? 1 : 0, &now) == SQLITE_OK &&
           now == (on ? 1 : 0);
}

// The highest key of `table`, 0 when it is empty; false when it cannot be read.
bool HighestKey(CSQLiteDB& db, const std::string& table, qint64& key)
{
    Statement stmt;
    if (!db.Prepare(stmt, ("SELECT COALESCE(MAX(rowid),0) FROM \"" + table + "\";").c_str()) ||
        db.Step(stmt.get()) != SQLITE_ROW) {
        return false;
    }
    key = sqlite3_column_int64(stmt.get(), 0);
    return true;
}

// A job's GUIDs: one random GUID's first 24 characters, and its last 12 digits counted up from
// their random value. They are unique as random GUIDs are (the 74 random bits of the prefix tell
// the jobs apart, the count the rows of one job), keep the random GUID's form and version, and
// follow each other in the URI indexes, so that a job's inserts there stay on a few pages
// instead of touching a random page for every row; nor does each need its own call for random
// bytes.
constexpr int kGuidNodeDigits = 12;
constexpr quint64 kGuidNodeMask = (quint64(1) << (4 * kGuidNodeDigits)) - 1;

void StartGuidSequence(QByteArray& prefix, quint64& node)
{
    const QString first = CreateGuidString();
    prefix = first.left(first.size() - kGuidNodeDigits).toLatin1();
    node = first.right(kGuidNodeDigits).toULongLong(nullptr, 16);
}

} // namespace

QByteArray CKnowledgeDB::NewRowGuidUtf8()
{
    if (!m_bulkBegun) {
        return CreateGuidString().toUtf8();
    }
    m_guidNode = (m_guidNode + 1) & kGuidNodeMask;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // Written in place: a job makes one for every row.
    QByteArray guid(m_guidPrefix.size() + kGuidNodeDigits, Qt::Uninitialized);
    char* out = std::copy(m_guidPrefix.cbegin(), m_guidPrefix.cend(), guid.data());
    for (int shift = 4 * (kGuidNodeDigits - 1); shift >= 0; shift -= 4) {
        *out++ = kDigits[(m_guidNode >> shift) & 0xF];
    }
    return guid;
}

bool CKnowledgeDB::InsertedByBulkRun(const char* table, qint64 key) const
{
    if (!m_bulkRunning) {
        return false;
    }
    for (const BulkTable& bulk : m_bulkTables) {
        if (bulk.name == table) {
            return key >= bulk.firstKey;
        }
    }
    return false;
}

bool CKnowledgeDB::BeginBulkInserts()
{
    if (!m_bulkAllowed || m_bulkBegun || !IsOpen() || sqlite3_get_autocommit(Handle()) != 0) {
        return false;
    }
    Statement others;
    Statement tables;
    if (!Prepare(others, kOtherTriggersSql) || Step(others.get()) != SQLITE_DONE ||
        !Prepare(tables, kJournalledTablesSql)) {
        return false;
    }
    m_bulkTables.clear();
    while (Step(tables.get()) == SQLITE_ROW) {
        if (const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(tables.get(), 0))) {
            m_bulkTables.push_back({name, 0});
        }
    }
    if (m_bulkTables.empty()) {
        return false;
    }
    m_bulkBegun = true;
    m_bulkPauses = 0;
    StartGuidSequence(m_guidPrefix, m_guidNode);
    if (!StartBulkRun()) {
        m_bulkBegun = false;
        m_bulkTables.clear();
        return false;
    }
    return true;
}

bool CKnowledgeDB::StartBulkRun()
{
    for (BulkTable& table : m_bulkTables) {
        qint64 highest = 0;
        // At the largest key SQLite picks keys at random, which no range can cover.
        if (!HighestKey(*this, table.name, highest) || highest == std::numeric_limits<qint64>::max()) {
            return false;
        }
        table.firstKey = highest + 1;
    }
    // Statements prepared from here on carry no trigger program; SQLite prepares every cached
    // statement again when the setting changes.
    if (!SetTriggers(Handle(), false)) {
        SetTriggers(Handle(), true);
        return false;
    }
    m_bulkRunning = true;
    return true;
}

bool CKnowledgeDB::LogBulkRun()
{
    m_bulkRunning = false;
    BumpUpdateCounterBy(std::exchange(m_pendingRaises, 0));
    bool logged = SetTriggers(Handle(), true);
    Statement log;
    logged = logged && Prepare(log, "INSERT INTO UndoLog VALUES(NULL, ?);");
    for (const BulkTable& table : m_bulkTables) {
        qint64 last = 0;
        if (!logged || !HighestKey(*this, table.name, last)) {
            return false;
        }
        if (last < table.firstKey) {
            continue;
        }
        // One row reads as the trigger writes it.
        const std::string statement =
            last == table.firstKey ? "DELETE FROM " + table.name + " WHERE rowid=" + std::to_string(last)
                                   : "DELETE FROM " + table.name + " WHERE rowid BETWEEN " +
                                         std::to_string(table.firstKey) + " AND " + std::to_string(last);
        logged = sqlite3_bind_text(log.get(), 1, statement.c_str(), static_cast<int>(statement.size()),
                                   SQLITE_TRANSIENT) == SQLITE_OK &&
                 Step(log.get()) == SQLITE_DONE;
        sqlite3_reset(log.get());
    }
    return logged;
}

bool CKnowledgeDB::PauseBulkInserts() { return !m_bulkRunning || LogBulkRun(); }

void CKnowledgeDB::ResumeBulkInserts()
{
    // Every switch prepares the cached statements again: a job that changes many older rows goes
    // on row by row, which is correct, only slower per row than a run.
    if (m_bulkBegun && !m_bulkRunning && ++m_bulkPauses <= kMaxBulkPauses) {
        StartBulkRun();
    }
}

bool CKnowledgeDB::EndBulkInserts()
{
    const bool logged = PauseBulkInserts();
    m_bulkBegun = false;
    m_bulkTables.clear();
    return logged;
}

void CKnowledgeDB::AbandonBulkInserts()
{
    if (m_bulkRunning && IsOpen()) {
        SetTriggers(Handle(), true);
    }
    m_bulkRunning = false;
    m_bulkBegun = false;
    m_bulkTables.clear();
    // The caller rolls back, which takes the run's rows and their raises back together.
    m_pendingRaises = 0;
}
