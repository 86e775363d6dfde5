#pragma once

#include "store/SqliteHandles.h"

#include <QByteArray>
#include <QString>

class CKnowledgeDB;

// Prefix lookups in the search text index. The typed text is bound, never put into the
// statement: a LIKE pattern with '%', '_' and '\' escaped, plus a range on TextLC that lets the
// index find the rows without the statement being compiled again for every pattern (TextLC is
// lower case, and so is every text this query is started with). Prepared once, started any
// number of times; rows come in TextLC order.
class CSearchTextQuery
{
public:
    CSearchTextQuery(CKnowledgeDB& db, bool withText);

    // False when the statement could not be prepared.
    bool IsReady() const { return m_stmt != nullptr; }

    // Starts over with the rows whose TextLC begins with `lowerText`; a negative limit means all.
    bool Start(const QString& lowerText, int limit);
    // The next row; false at the end.
    bool Next(int& itemId, int& startPos);

    // The TextLC of the current row (only with `withText`).
    QString Text() const;

private:
    CKnowledgeDB& m_db;
    Statement m_stmt;
    QByteArray m_lower;
    QByteArray m_upper;
};

// The item a typed name stands for: the lower-cased text, shortened by one character at a time
// until some index entry begins with it; among the first 200 entries in TextLC order, one at
// the start of a name wins over one further inside. -1 when no prefix matches.
int FindItemBySearchText(CKnowledgeDB& db, const QString& text);
