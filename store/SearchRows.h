#pragma once

#include "store/CSQLiteDB.h"
#include "store/RowSource.h"

#include <QString>

#include <array>
#include <vector>

// The writing half of the search text index, shared by IndexItemText and the item inserts (which
// know the new item's name and so spare the lookup).
namespace searchrows {

// Rows go in up to four at a time: every statement pays for its own statement journal, which
// the undo trigger forces. A multi-row insert stores the same rows with the same keys, and the
// trigger still logs each row right after it.
inline constexpr int kRowsPerInsert = 4;
inline constexpr const char* kInsertSearchText[kRowsPerInsert] = {
    "INSERT INTO SearchText VALUES(?, ?, ?);",
    "INSERT INTO SearchText VALUES(?, ?, ?), (?, ?, ?);",
    "INSERT INTO SearchText VALUES(?, ?, ?), (?, ?, ?), (?, ?, ?);",
    "INSERT INTO SearchText VALUES(?, ?, ?), (?, ?, ?), (?, ?, ?), (?, ?, ?);",
};
// The statements of kInsertSearchText, for one row up to kRowsPerInsert.
using RowInserts = std::array<sqlite3_stmt*, kRowsPerInsert>;

// The text an item is indexed by: its inherited name trimmed, converted from HTML when it begins
// with "<html>", lower-cased.
QString IndexedText(const QString& inheritedName);
// Inserts the rows of one item; false when an insert did not complete. The statements are reset
// and their bindings cleared, not finalized.
bool WriteRows(CSQLiteDB& db, const RowInserts& inserts, int itemId, const QString& text);

// One SearchText row as a bulk insert reads it: item key, position, text.
using Row = rowsource::PreparedRow<2, 1>;
// Adds the rows of one item to `rows`, as WriteRows would insert them.
void AppendRows(std::vector<Row>& rows, int itemId, const QString& text);

} // namespace searchrows
