#pragma once

#include "store/SqliteHandles.h"

#include <QString>

#include <string_view>

// The connection to the import's working file. Unlike the knowledge base store it throws
// CWikiError on any failure: every failure of the working stores ends the import the same way.
class CWorkDb
{
public:
    // Opens or creates `path`; set up for bulk writing that survives a killed process.
    explicit CWorkDb(const QString& path);

    sqlite3* Handle() const { return m_db.get(); }

    void Execute(const char* sql);
    Statement Prepare(const char* sql);
    // Steps once; true on a row, false when done.
    bool Step(sqlite3_stmt* stmt);
    // Steps to the end and resets.
    void Run(sqlite3_stmt* stmt);
    qint64 QueryInt(const char* sql, qint64 fallback = 0);

    static void Bind(sqlite3_stmt* stmt, int index, qint64 value);
    static void Bind(sqlite3_stmt* stmt, int index, std::string_view utf8);

    // The state kept between runs: how far each stage came.
    qint64 State(const char* key, qint64 fallback = 0);
    void SetState(const char* key, qint64 value);

    // From writing in bulk to looking up: see the constructor.
    void SetUpForLookups();

    // Turned on while a long statement runs, so that a request to stop interrupts it.
    void SetInterruptCheck(int (*check)(void*), void* context);

private:
    [[noreturn]] void Fail() const;

    QString m_path;
    Connection m_db;
};
