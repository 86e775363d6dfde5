/*
 * Helpers that bind a key or text as parameter 1 and step: lookups succeed only on SQLITE_ROW,
 * updates only on SQLITE_DONE. Statements passed in by the caller are stepped but never reset
 * here, so resetting them before reuse is the caller's job.
 */
#include "store/RowAccess.h"

#include "store/JsonText.h"

namespace rowaccess {

bool StepKeyed(CSQLiteDB& db, sqlite3_stmt* stmt, int key)
{
    // The null check comes first, so a statement that failed to prepare is never bound. A finished
    // query (SQLITE_DONE) and an error both give false.
    return stmt && CSQLiteDB::BindInt(stmt, 1, key) && db.Step(stmt) == SQLITE_ROW;
}

bool ReadKeyedText(CSQLiteDB& db, sqlite3_stmt* stmt, int key, QString& text)
{
    if (!StepKeyed(db, stmt, key)) {
        return false;
    }
    // ColumnText's result is ignored, so a NULL column still counts as a found row and leaves
    // `text` as it was.
    CSQLiteDB::ColumnText(stmt, 0, text);
    return true;
}

bool ReadKeyedJson(CSQLiteDB& db, sqlite3_stmt* stmt, int key, Json::Value& value)
{
    QString text;
    if (!StepKeyed(db, stmt, key)) {
        return false;
    }
    // A NULL column leaves `value` unchanged. A blank or unreadable text becomes a null value.
    if (CSQLiteDB::ColumnText(stmt, 0, text)) {
        value = ParseJsonText(text);
    }
    return true;
}

int FindKey(CSQLiteDB& db, const char* sql, const QString& text)
{
    Statement stmt;
    int key = -1;
    if (!db.Prepare(stmt, sql) || !CSQLiteDB::BindText(stmt.get(), 1, text) || !db.StepInt(stmt.get(), key)) {
        return -1;
    }
    return key;
}

int FindKey(CSQLiteDB& db, sqlite3_stmt* stmt, const QString& text)
{
    int key = -1;
    if (!stmt || !CSQLiteDB::BindText(stmt, 1, text) || !db.StepInt(stmt, key)) {
        return -1;
    }
    return key;
}

std::vector<int> ReadKeys(CSQLiteDB& db, const char* sql, int parameter)
{
    std::vector<int> keys;
    Statement stmt;
    if (!db.Prepare(stmt, sql) || !CSQLiteDB::BindInt(stmt.get(), 1, parameter)) {
        return keys;
    }
    // The loop ends at SQLITE_DONE or at the first error, so an error returns the keys read so
    // far.
    while (db.Step(stmt.get()) == SQLITE_ROW) {
        keys.push_back(sqlite3_column_int(stmt.get(), 0));
    }
    return keys;
}

bool UpdateText(CKnowledgeDB& db, sqlite3_stmt* stmt, const QString& value, int key)
{
    if (!stmt) {
        return false;
    }
    // The bind results are not checked, and the counter is raised whether or not the step
    // completed.
    CSQLiteDB::BindText(stmt, 1, value);
    CSQLiteDB::BindInt(stmt, 2, key);
    const bool done = db.Step(stmt) == SQLITE_DONE;
    db.BumpUpdateCounter();
    return done;
}

bool UpdateText(CKnowledgeDB& db, const char* sql, const QString& value, int key)
{
    Statement stmt;
    return db.Prepare(stmt, sql) && UpdateText(db, stmt.get(), value, key);
}

bool UpdateInt(CKnowledgeDB& db, const char* sql, int value, int key)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql)) {
        return false;
    }
    CSQLiteDB::BindInt(stmt.get(), 1, value);
    CSQLiteDB::BindInt(stmt.get(), 2, key);
    const bool done = db.Step(stmt.get()) == SQLITE_DONE;
    db.BumpUpdateCounter();
    return done;
}

Json::Value IncomingColour(const QString& properties, const char* key)
{
    const Json::Value incoming = ParseJsonText(properties);
    // A blank text parses to a null value, which fails isObject, so it returns null just as a
    // missing key does.
    if (!incoming.isObject() || !incoming.isMember(key)) {
        return {};
    }
    return incoming[key];
}

} // namespace rowaccess
