#pragma once

#include "store/CSQLiteDB.h"

// The level a markup import writes in: a transaction level (a real transaction when the caller
// holds none) and inside it a savepoint of its own, so that a failed import undoes exactly what it
// wrote, even inside the caller's transaction, and nothing of the caller's.
class CImportTransaction
{
public:
    explicit CImportTransaction(CSQLiteDB& db)
        : m_scope(db)
        , m_savepoint(db, "markup_import")
    {
    }

    bool Held() const { return m_scope.Begun() && m_savepoint.Held(); }

    bool Commit() { return m_savepoint.Release() && m_scope.Commit(); }

private:
    CTransactionScope m_scope;
    CSavepointScope m_savepoint;
};
