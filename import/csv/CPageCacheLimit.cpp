/*
 * Lowers the SQLite page cache of a file-backed knowledge base for the lifetime of the object, and
 * the destructor puts the earlier setting back. The constructor stores the previous value only
 * after it has actually lowered the cache, so the destructor restores nothing in any other case.
 */
#include "import/csv/CPageCacheLimit.h"

#include "store/CKnowledgeDB.h"

#include <QByteArray>

CPageCacheLimit::CPageCacheLimit(CKnowledgeDB& db, int kib)
    : m_db(db)
{
    sqlite3* handle = db.Handle();
    const char* file = handle ? sqlite3_db_filename(handle, "main") : nullptr;
    // An in-memory database has an empty file name, so its cache is left as it is.
    if (!file || !*file) {
        return;
    }
    Statement query;
    if (!db.Prepare(query, "PRAGMA cache_size;") || db.Step(query.get()) != SQLITE_ROW) {
        return;
    }
    // Negative sizes are KiB, positive ones pages.
    const int previous = sqlite3_column_int(query.get(), 0);
    qint64 previousKib = -qint64(previous);
    if (previous > 0) {
        Statement pageSize;
        // For example, 2000 pages of 4096 bytes give 8000 KiB; an unreadable page size gives 0, so
        // nothing changes.
        previousKib = db.Prepare(pageSize, "PRAGMA page_size;") && db.Step(pageSize.get()) == SQLITE_ROW
                          ? qint64(previous) * sqlite3_column_int(pageSize.get(), 0) / 1024
                          : 0;
    }
    if (previousKib <= kib) {
        return;
    }
    if (db.Execute(QByteArray("PRAGMA cache_size=-" + QByteArray::number(kib) + ";").constData())) {
        m_previous = previous;
    }
}

CPageCacheLimit::~CPageCacheLimit()
{
    if (m_previous) {
        m_db.Execute(QByteArray("PRAGMA cache_size=" + QByteArray::number(*m_previous) + ";").constData());
    }
}
