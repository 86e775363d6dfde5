#pragma once

#include <optional>

class CKnowledgeDB;

// The store's page cache is sized for inserting rows with their statement journals. An import or
// export of a whole file passes through far more pages than it comes back to, and would take the
// cache on top of its own memory. For the scope's duration the cache of a file-backed knowledge
// base is made no larger than `kib` (the pages of an in-memory one are the database itself, so
// nothing changes there); the connection's own setting comes back afterwards, whatever happened.
class CPageCacheLimit
{
public:
    CPageCacheLimit(CKnowledgeDB& db, int kib);
    ~CPageCacheLimit();

    CPageCacheLimit(const CPageCacheLimit&) = delete;
    CPageCacheLimit& operator=(const CPageCacheLimit&) = delete;

private:
    CKnowledgeDB& m_db;
    std::optional<int> m_previous;
};
