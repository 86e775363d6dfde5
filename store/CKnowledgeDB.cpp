/*
 * Opens and closes the knowledge base's connection, and provides file-level helpers: the login
 * name the store works for, a read-only check of whether a file is a knowledge base, and row
 * counts of known tables. Open runs PrepareOpen, opens the connection and applies the
 * per-connection settings. For a new file it then creates the schema, and finally it resolves the
 * current user and reads the update counter before upgrading when due. Cached fills the statement
 * cache on first use, and Close finalizes it before the connection closes.
 */
#include "store/CKnowledgeDB.h"

#include "store/StoreLog.h"

#include <QFile>
#include <QFileInfo>

#include <pwd.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Login names, from the system or set by hand, are cut to this many characters.
constexpr int kMaxLoginNameLength = 1024;

// CheckFile accepts a file only when it has every one of these eight tables.
const char* const kKnowledgeBaseTables[] = {"Users",         "Properties",        "Items",      "Relations",
                                            "ItemTemplates", "RelationTemplates", "Repository", "UndoLog"};

} // namespace

CKnowledgeDB::~CKnowledgeDB()
{
    // Closing first means the connection no longer holds the temporary file when it is removed.
    Close();
    if (!m_tempFilePath.isEmpty()) {
        QFile::remove(m_tempFilePath);
    }
}

QString CKnowledgeDB::SystemLoginName()
{
    QString name;
    // The user database's entry for the effective user comes first, then $USER; when both are
    // empty, the name is empty.
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) {
        name = QString::fromLocal8Bit(pw->pw_name);
    }
    if (name.isEmpty()) {
        name = qEnvironmentVariable("USER");
    }
    return name.left(kMaxLoginNameLength);
}

bool CKnowledgeDB::Open(const QString& path, bool create)
{
    if (!PrepareOpen(path, create)) {
        return false;
    }
    m_inMemory = IsMemoryPath(path);
    // Read-only only for an existing file in presentation mode; creating always needs writing, so
    // presentation mode with `create` still opens read-write.
    const int flags =
        (!m_presentationMode || create) ? (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) : SQLITE_OPEN_READONLY;
    if (!OpenConnection(path, flags)) {
        return false;
    }
    ApplyConnectionSettings();
    if (create && !CreateNewSchema()) {
        Close();
        return false;
    }
    // The returned key is the current user of every later operation.
    const QString login = m_loginName.isEmpty() ? SystemLoginName() : m_loginName.left(kMaxLoginNameLength);
    m_currentUser = GetOrCreateUser(login);
    // The known counter comes from the file. The transaction, savepoint and bulk bookkeeping is
    // reset so that nothing from an earlier connection carries over.
    m_updateCounter = ReadUpdateCounter();
    m_changedElsewhere = false;
    m_counterWritten = false;
    m_counterBeforeTransaction.reset();
    m_savepointCounters.clear();
    m_pendingRaises = 0;
    UpgradeIfDue();
    return true;
}

void CKnowledgeDB::RegisterRowSources()
{
    // Without them the bulk inserts cannot prepare their statements and fail; nothing else needs
    // them.
    rowsource::Register(Handle(), "trelvane_new_relations", &m_relationRows);
    rowsource::Register(Handle(), "trelvane_new_items", &m_itemRows);
    rowsource::Register(Handle(), "trelvane_new_search_rows", &m_searchRows);
}

void CKnowledgeDB::ApplyConnectionSettings()
{
    RegisterRowSources();
    // Every trigger forces a statement journal; kept in memory with a page cache large enough
    // for bulk imports, it stops being the largest cost of inserting relations.
    Execute("PRAGMA cache_size=-65536;");
    Execute("PRAGMA temp_store=MEMORY;");
}

bool CKnowledgeDB::CreateNewSchema()
{
    // The schema and both properties go in one transaction, so a failed creation leaves nothing
    // behind.
    BeginTransaction();
    if (!CreateSchema()) {
        RollbackTransaction();
        return false;
    }
    SetProperty(u"dbvers"_s, QString::number(kFormatVersion), false);
    // The update counter starts at 0 in the file and in memory alike.
    SetProperty(u"duc"_s, u"0"_s, true);
    m_updateCounter = 0;
    return CommitTransaction();
}

int CKnowledgeDB::Close()
{
    // SQLite refuses to close a connection while prepared statements remain, so the cache is
    // finalized first.
    FinalizeCache();
    return CSQLiteDB::Close();
}

void CKnowledgeDB::FinalizeCache()
{
    for (Statement& stmt : m_cache) {
        stmt.reset();
    }
}

sqlite3_stmt* CKnowledgeDB::Cached(CacheSlot slot, const char* sql)
{
    // `sql` is used only when the slot is still empty; later calls return the statement prepared
    // then, whatever text they pass.
    Statement& stmt = m_cache[static_cast<size_t>(slot)];
    if (!stmt) {
        Prepare(stmt, sql);
    }
    return stmt.get();
}

CKnowledgeDB::FileCheck CKnowledgeDB::CheckFile(const QString& path)
{
    const QFileInfo info(path);
    // Checks run from cheapest to dearest: missing or not a plain file, zero bytes, a wrong
    // 16-byte header, and only then opening it as a database.
    if (!info.exists() || !info.isFile()) {
        return FileCheck::Missing;
    }
    if (info.size() == 0) {
        return FileCheck::Empty;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(16) != QByteArrayLiteral("SQLite format 3\0")) {
        return FileCheck::NotDatabase;
    }
    file.close();
    sqlite3* raw = nullptr;
    // A read-only look: nothing may be written to a file that turns out not to be ours.
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, SQLITE_OPEN_READONLY, nullptr);
    // Holds the handle even when opening failed, since SQLite may hand one back that still has to
    // be closed.
    Connection connection(raw);
    if (rc != SQLITE_OK) {
        return FileCheck::NotDatabase;
    }
    sqlite3_stmt* rawStmt = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?;", -1,
                           &rawStmt, nullptr) != SQLITE_OK) {
        return FileCheck::NotDatabase;
    }
    Statement stmt(rawStmt);
    // One statement serves every table: it is reset and bound again each time, and each count must
    // be exactly 1.
    for (const char* table : kKnowledgeBaseTables) {
        sqlite3_reset(rawStmt);
        sqlite3_bind_text(rawStmt, 1, table, -1, SQLITE_STATIC);
        if (sqlite3_step(rawStmt) != SQLITE_ROW || sqlite3_column_int(rawStmt, 0) != 1) {
            return FileCheck::NotKnowledgeBase;
        }
    }
    return FileCheck::KnowledgeBase;
}

int CKnowledgeDB::CountRows(const char* table)
{
    // The table name is pasted into the SQL, so only these names are accepted; any other gives -1
    // without touching the database.
    for (const char* known :
         {"Users", "Properties", "DiagramProperties", "ItemTemplates", "Items", "RelationTemplates",
          "Relations", "SearchText", "BigText", "BigBlob", "Repository", "ItemAttachments",
          "RelationAttachments", "UndoLog", "UndoStack", "RedoStack", "UndoPos", "RedoPos"}) {
        if (qstrcmp(known, table) == 0) {
            Statement stmt;
            int count = -1;
            // A statement that cannot be prepared or stepped also gives -1.
            if (Prepare(stmt, (QByteArray("SELECT COUNT(*) FROM ") + table + ';').constData()) &&
                StepInt(stmt.get(), count)) {
                return count;
            }
            return -1;
        }
    }
    return -1;
}
