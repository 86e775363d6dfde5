#pragma once

#include "store/CKnowledgeDB.h"

#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <gtest/gtest.h>
#include <string>
#include <vector>

// Exact pictures of a knowledge base for comparing the journal's two ways of logging a bulk job:
// every row of every journalled table with its key, and the schema.
namespace journalled {

// Opens the file at `path` for one of the two ways: bulk runs allowed or not, and commits that
// need not reach the disk.
inline void OpenForOneWay(CKnowledgeDB& db, const QString& path, bool bulk)
{
    db.SetLoginName(QStringLiteral("anna"));
    EXPECT_TRUE(db.Open(path, true));
    EXPECT_TRUE(db.Execute("PRAGMA synchronous=OFF;"));
    db.SetBulkInsertsAllowed(bulk);
}

inline QString Rows(sqlite3* handle, const QString& sql)
{
    QStringList lines;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(handle, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sqlite3_errmsg(handle);
        return {};
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        QStringList columns;
        for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
            columns << (sqlite3_column_type(stmt, c) == SQLITE_NULL ? QStringLiteral("NULL")
                                                                    : CSQLiteDB::ColumnString(stmt, c));
        }
        lines << columns.join(u'|');
    }
    sqlite3_finalize(stmt);
    return lines.join(u'\n');
}

inline QStringList Tables(sqlite3* handle)
{
    return Rows(handle, QStringLiteral("SELECT tbl_name FROM sqlite_master WHERE type='trigger' AND "
                                       "name=tbl_name||'_Insert_Trigger' ORDER BY tbl_name;"))
        .split(u'\n', Qt::SkipEmptyParts);
}

// The schema and each journalled table, rows by key, every column as stored.
inline QString Snapshot(sqlite3* handle)
{
    QString picture =
        Rows(handle, QStringLiteral("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY "
                                    "rowid;"));
    const QStringList tables = Tables(handle);
    EXPECT_GE(tables.size(), 9);
    for (const QString& table : tables) {
        picture += QStringLiteral("\n== ") + table + u'\n' +
                   Rows(handle, QStringLiteral("SELECT rowid, * FROM \"%1\" ORDER BY rowid;").arg(table));
    }
    return picture;
}

inline int LogRows(sqlite3* handle)
{
    return Rows(handle, QStringLiteral("SELECT COUNT(*) FROM UndoLog;")).toInt();
}

// Replays the statements of the newest undo step as any program reading the file would: each
// with sqlite3_exec, newest first, the triggers logging their inverses.
inline void ReplayNewestUndoStep(sqlite3* handle)
{
    const QStringList range =
        Rows(handle, QStringLiteral("SELECT FirstStepID, StepCount FROM UndoStack ORDER BY "
                                    "UndoStep DESC LIMIT 1;"))
            .split(u'|');
    ASSERT_EQ(range.size(), 2);
    const qint64 first = range[0].toLongLong();
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(handle,
                                 "SELECT UndoStatement FROM UndoLog WHERE StepID>=? AND StepID<? ORDER BY "
                                 "StepID DESC;",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    sqlite3_bind_int64(stmt, 1, first);
    sqlite3_bind_int64(stmt, 2, first + range[1].toLongLong());
    std::vector<std::string> statements;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        statements.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    }
    sqlite3_finalize(stmt);
    ASSERT_FALSE(statements.empty());
    for (const std::string& statement : statements) {
        char* error = nullptr;
        const int rc = sqlite3_exec(handle, statement.c_str(), nullptr, nullptr, &error);
        EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "") << " in " << statement;
        sqlite3_free(error);
    }
}

// Runs `import` (true when it succeeded) on the knowledge base file `db` has open at `path`, as
// one undo step. Then: another program replaying the step's statements gets back the tables as
// they were before it; undo, redo, undo and redo by the store give exactly the tables before and
// after it. Returns the number of journal rows the import logged.
template <class Import> int CheckImportUndoAndRedo(CKnowledgeDB& db, const QString& path, Import import)
{
    const QString before = Snapshot(db.Handle());
    const int logBefore = LogRows(db.Handle());
    const qint64 first = db.GetNextStepID();
    EXPECT_TRUE(import());
    EXPECT_TRUE(db.CloseUndoStep(QStringLiteral("Import"), first, {}));
    const QString after = Snapshot(db.Handle());
    EXPECT_NE(after, before);
    const int logged = LogRows(db.Handle()) - logBefore;
    {
        SCOPED_TRACE("replayed by another program");
        sqlite3* other = nullptr;
        EXPECT_EQ(sqlite3_open_v2(path.toUtf8().constData(), &other, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(other, "BEGIN;", nullptr, nullptr, nullptr), SQLITE_OK);
        ReplayNewestUndoStep(other);
        EXPECT_EQ(Snapshot(other), before);
        sqlite3_exec(other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
    }
    QString properties;
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(db.UndoRedoStep({}, properties, JournalDirection::Undo));
        EXPECT_EQ(Snapshot(db.Handle()), before) << "after undo " << round + 1;
        EXPECT_TRUE(db.UndoRedoStep({}, properties, JournalDirection::Redo));
        EXPECT_EQ(Snapshot(db.Handle()), after) << "after redo " << round + 1;
    }
    return logged;
}

} // namespace journalled
