#pragma once

#include "store/CSQLiteDB.h"

// The level a markup import writes in: a transaction level (a real transaction when the caller
// holds none) and inside it a savepoint of its own, so that a failed import undoes exactly what it
// wrote, even inside the caller's transaction, and nothing of the caller's.
class CImportTransaction
{
public:
    explicit CImportTransaction(CSQLiteDB& db)
        : m_db(db)
        , m_scope(db)
        , m_held(m_scope.Begun() && db.Execute("SAVEPOINT markup_import;"))
    {
    }

    ~CImportTransaction()
    {
        if (m_held) {
            m_db.Execute("ROLLBACK TO SAVEPOINT markup_import;");
            m_db.Execute("RELEASE SAVEPOINT markup_import;");
        }
    }

    CImportTransaction(const CImportTransaction&) = delete;
    CImportTransaction& operator=(const CImportTransaction&) = delete;

    bool Held() const { return m_held; }

    bool Commit()
    {
        m_held = false;
        return m_db.Execute("RELEASE SAVEPOINT markup_import;") && m_scope.Commit();
    }

private:
    CSQLiteDB& m_db;
    CTransactionScope m_scope;
    bool m_held;
};
