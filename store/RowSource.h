#pragma once

#include <QByteArray>

#include <sqlite3.h>

#include <array>
#include <string>
#include <vector>

// Rows a bulk insert reads through a virtual table of the connection, so that many rows go in
// with one statement: "INSERT INTO T SELECT c0, c1, … FROM <source>". A statement of its own per
// row costs several thousand instructions beyond the row (the table's and its indexes' cursors,
// AUTOINCREMENT's upkeep, the binds); a batch's rows share them.
namespace rowsource {

// One row as its statement reads it: the numbers, then the texts as UTF-8, then the Properties
// text, as columns c0, c1, … in that order.
template <size_t Numbers, size_t Texts> struct PreparedRow
{
    std::array<int, Numbers> numbers{};
    std::array<QByteArray, Texts> texts;
    std::string properties;
};

namespace detail {

template <typename Row> struct Table : sqlite3_vtab
{
    const std::vector<Row>* rows = nullptr;
};

struct Cursor : sqlite3_vtab_cursor
{
    size_t row = 0;
};

template <size_t Numbers, size_t Texts> std::string Declaration()
{
    std::string sql = "CREATE TABLE x(";
    for (size_t column = 0; column <= Numbers + Texts; ++column) {
        sql += (column == 0 ? "c" : ", c") + std::to_string(column);
    }
    return sql + ");";
}

template <typename Row> struct Module;

template <size_t Numbers, size_t Texts> struct Module<PreparedRow<Numbers, Texts>>
{
    using Row = PreparedRow<Numbers, Texts>;

    static int Connect(sqlite3* db, void* aux, int, const char* const*, sqlite3_vtab** table, char**)
    {
        const int rc = sqlite3_declare_vtab(db, Declaration<Numbers, Texts>().c_str());
        if (rc != SQLITE_OK) {
            return rc;
        }
        auto* source = new Table<Row>{};
        source->rows = static_cast<const std::vector<Row>*>(aux);
        *table = source;
        return SQLITE_OK;
    }

    static int Disconnect(sqlite3_vtab* table)
    {
        delete static_cast<Table<Row>*>(table);
        return SQLITE_OK;
    }

    static int BestIndex(sqlite3_vtab*, sqlite3_index_info* info)
    {
        info->estimatedCost = 1000;
        return SQLITE_OK;
    }

    static int Open(sqlite3_vtab*, sqlite3_vtab_cursor** cursor)
    {
        *cursor = new Cursor{};
        return SQLITE_OK;
    }

    static int Close(sqlite3_vtab_cursor* cursor)
    {
        delete static_cast<Cursor*>(cursor);
        return SQLITE_OK;
    }

    static int Filter(sqlite3_vtab_cursor* cursor, int, const char*, int, sqlite3_value**)
    {
        static_cast<Cursor*>(cursor)->row = 0;
        return SQLITE_OK;
    }

    static int Next(sqlite3_vtab_cursor* cursor)
    {
        ++static_cast<Cursor*>(cursor)->row;
        return SQLITE_OK;
    }

    static const std::vector<Row>& Rows(const sqlite3_vtab_cursor* cursor)
    {
        return *static_cast<const Table<Row>*>(cursor->pVtab)->rows;
    }

    static int Eof(sqlite3_vtab_cursor* cursor)
    {
        return static_cast<Cursor*>(cursor)->row >= Rows(cursor).size() ? 1 : 0;
    }

    // The rows outlive the statement's step, so their texts are handed over without copies.
    static int Column(sqlite3_vtab_cursor* cursor, sqlite3_context* context, int column)
    {
        const Row& row = Rows(cursor)[static_cast<Cursor*>(cursor)->row];
        const auto index = static_cast<size_t>(column);
        if (index < Numbers) {
            sqlite3_result_int(context, row.numbers[index]);
        } else if (index < Numbers + Texts) {
            const QByteArray& text = row.texts[index - Numbers];
            sqlite3_result_text(context, text.constData(), static_cast<int>(text.size()), SQLITE_STATIC);
        } else {
            sqlite3_result_text(context, row.properties.data(), static_cast<int>(row.properties.size()),
                                SQLITE_STATIC);
        }
        return SQLITE_OK;
    }

    static int Rowid(sqlite3_vtab_cursor* cursor, sqlite3_int64* rowid)
    {
        *rowid = static_cast<sqlite3_int64>(static_cast<Cursor*>(cursor)->row);
        return SQLITE_OK;
    }

    static sqlite3_module Make()
    {
        sqlite3_module module{};
        // No xCreate: eponymous only, usable by its name without a CREATE VIRTUAL TABLE, and
        // nothing of it reaches the file's schema.
        module.xConnect = Connect;
        module.xBestIndex = BestIndex;
        module.xDisconnect = Disconnect;
        module.xOpen = Open;
        module.xClose = Close;
        module.xFilter = Filter;
        module.xNext = Next;
        module.xEof = Eof;
        module.xColumn = Column;
        module.xRowid = Rowid;
        return module;
    }

    static inline const sqlite3_module kModule = Make();
};

} // namespace detail

// Makes `rows` readable as the table `name` of the connection for as long as it is open; the
// vector is read where it stands whenever a statement reads the table.
template <typename Row> bool Register(sqlite3* handle, const char* name, const std::vector<Row>* rows)
{
    return sqlite3_create_module(handle, name, &detail::Module<Row>::kModule,
                                 const_cast<std::vector<Row>*>(rows)) == SQLITE_OK;
}

} // namespace rowsource
