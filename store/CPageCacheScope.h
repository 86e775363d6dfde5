#pragma once

#include <optional>

class CSQLiteDB;

// The store's page cache is sized for the statement journals of the triggers. A bulk import of a
// file also holds its reader's data, and would take the cache on top of it; it writes mostly new
// pages in order, which a small cache spills as cheaply as a large one commits them. For the
// scope's life the cache of a file-backed database is made smaller (the pages of an in-memory one
// are the database itself, so nothing changes there); the connection's own setting comes back
// when the scope ends, whatever the import's result.
class CPageCacheScope
{
public:
    // 16 MiB: measured against 64 MiB on imports of exchange files and GEDCOM (see
    // bench/README.md); the markup imports take more (CMarkupImport).
    static constexpr int kImportKib = 16384;

    CPageCacheScope(CSQLiteDB& db, int kib);
    ~CPageCacheScope();

    CPageCacheScope(const CPageCacheScope&) = delete;
    CPageCacheScope& operator=(const CPageCacheScope&) = delete;

private:
    CSQLiteDB& m_db;
    std::optional<int> m_previous;
};
