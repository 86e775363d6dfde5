#pragma once

#include "store/CSQLiteDB.h"

#include <QString>

// The writing half of the search text index, shared by IndexItemText and InsertItem (which knows
// the new item's name and so spares the lookup).
namespace searchrows {

inline constexpr const char* kInsertSearchText = "INSERT INTO SearchText VALUES(?, ?, ?);";

// The text an item is indexed by: its inherited name trimmed, converted from HTML when it begins
// with "<html>", lower-cased.
QString IndexedText(const QString& inheritedName);
// Inserts the rows of one item with `insert` (the statement above); false when an insert did not
// complete. The statement is reset, not finalized.
bool WriteRows(CSQLiteDB& db, sqlite3_stmt* insert, int itemId, QString text);

} // namespace searchrows
