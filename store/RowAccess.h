#pragma once

#include "store/CKnowledgeDB.h"

#include <QString>

#include <json/value.h>

#include <string>
#include <vector>

// Steps shared by the item, relation and template operations of CKnowledgeDB. They work through
// the store's public interface, so each operation file stays a plain list of statements.
namespace rowaccess {

// Copy a column into an output that was asked for; a NULL column leaves the output unchanged.
inline void ReadInt(sqlite3_stmt* stmt, int column, int* out)
{
    if (out && sqlite3_column_type(stmt, column) != SQLITE_NULL) {
        *out = sqlite3_column_int(stmt, column);
    }
}

inline void ReadText(sqlite3_stmt* stmt, int column, QString* out)
{
    if (out) {
        CSQLiteDB::ColumnText(stmt, column, *out);
    }
}

// Binds `key` as the first parameter and steps; true when a row came. A null statement (one
// that could not be prepared) gives false.
bool StepKeyed(CSQLiteDB& db, sqlite3_stmt* stmt, int key);
// Column 0 of the keyed row; false without a row, a NULL leaves `text` unchanged.
bool ReadKeyedText(CSQLiteDB& db, sqlite3_stmt* stmt, int key, QString& text);
// Column 0 of the keyed row parsed as JSON; an empty text gives a null value.
bool ReadKeyedJson(CSQLiteDB& db, sqlite3_stmt* stmt, int key, Json::Value& value);
// The first row's key of a one-parameter text lookup, or -1.
int FindKey(CSQLiteDB& db, const char* sql, const QString& text);
// The same on a statement the caller holds (a cached one); -1 also for a null statement.
int FindKey(CSQLiteDB& db, sqlite3_stmt* stmt, const QString& text);
// Column 0 of every row of a one-parameter integer query.
std::vector<int> ReadKeys(CSQLiteDB& db, const char* sql, int parameter);

// Runs "UPDATE ... SET column=? WHERE key=?" with the value bound first. Raises the update
// counter once the statement was prepared; true when it completed.
bool UpdateText(CKnowledgeDB& db, const char* sql, const QString& value, int key);
bool UpdateInt(CKnowledgeDB& db, const char* sql, int value, int key);
// The same on a statement the caller holds (a cached one).
bool UpdateText(CKnowledgeDB& db, sqlite3_stmt* stmt, const QString& value, int key);

// The Properties getter and setter of one table, so stamping is written once for all four.
struct PropertiesAccess
{
    bool (CKnowledgeDB::*get)(int, Json::Value&);
    bool (CKnowledgeDB::*set)(int, const Json::Value&);
};

extern const PropertiesAccess kItemProperties;
extern const PropertiesAccess kItemTemplateProperties;
extern const PropertiesAccess kRelationProperties;
extern const PropertiesAccess kRelationTemplateProperties;

enum class Stamp { Created, Changed };

// Sets "cru"/"crd" or "lmu"/"lmd"; `object` must be an object.
void SetStampKeys(Json::Value& object, Stamp which, int userId, double oleDate);
// The Properties text a new row is stored with: `text` read as an object (anything else counts
// as empty) with both stamps at one time, as created-then-stamps leaves it.
QString NewRowProperties(const QString& text, int userId);
// The same as UTF-8 at a given time, for binding straight away.
std::string NewRowPropertiesUtf8(const QString& text, int userId, double oleDate);
// The same with the creation stamp at one time and the change stamp at another.
std::string NewRowPropertiesUtf8(const QString& text, int userId, double created, double changed);
// Reads the row's Properties, sets the stamp keys and writes them back (one Properties write).
// False when the row does not exist or the write failed.
bool StampRow(CKnowledgeDB& db, const PropertiesAccess& access, int key, Stamp which);
// Sets one key of the row's Properties, writes them back, then stamps the row.
bool SetOneProperty(CKnowledgeDB& db, const PropertiesAccess& access, int key, const QString& name,
                    const Json::Value& value);
// The colour key of an incoming record's Properties text; null when the text is neither an object
// nor empty, or has no such key.
Json::Value IncomingColour(const QString& properties, const char* key);

} // namespace rowaccess
