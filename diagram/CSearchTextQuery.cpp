/*
 * Runs prefix lookups over the SearchText index: Start resets the one prepared statement and binds
 * a byte range, a LIKE pattern and a row limit, and Next steps it row by row. FindItemBySearchText
 * builds on this, shortening the lowered text one character at a time until a lookup returns rows.
 */
#include "diagram/CSearchTextQuery.h"

#include "store/CKnowledgeDB.h"

#include <optional>

namespace {

constexpr int kLookupRows = 200;

constexpr const char* kWithoutTextSql =
    R"sql(SELECT ItemID, StartPos FROM SearchText WHERE TextLC>=?1 AND TextLC<?2 AND TextLC LIKE ?3 ESCAPE '\' ORDER BY TextLC ASC LIMIT ?4;)sql";
constexpr const char* kWithTextSql =
    R"sql(SELECT ItemID, StartPos, TextLC FROM SearchText WHERE TextLC>=?1 AND TextLC<?2 AND TextLC LIKE ?3 ESCAPE '\' ORDER BY TextLC ASC LIMIT ?4;)sql";

// Drops the last character, both halves of a surrogate pair together.
void ChopCharacter(QString& text)
{
    const qsizetype size = text.size();
    // A lone low surrogate, like any other last unit, is dropped by itself.
    if (size >= 2 && text.at(size - 1).isLowSurrogate() && text.at(size - 2).isHighSurrogate()) {
        text.chop(2);
    } else {
        text.chop(1);
    }
}

} // namespace

CSearchTextQuery::CSearchTextQuery(CKnowledgeDB& db, bool withText)
    : m_db(db)
{
    m_db.Prepare(m_stmt, withText ? kWithTextSql : kWithoutTextSql);
}

bool CSearchTextQuery::Start(const QString& lowerText, int limit)
{
    if (!m_stmt) {
        return false;
    }
    sqlite3_stmt* stmt = m_stmt.get();
    // Resetting first lets Start run again on a statement left in the middle of its rows.
    sqlite3_reset(stmt);
    m_lower = lowerText.toUtf8();
    // Every text that begins with the prefix sorts below the prefix followed by the byte 0xFF,
    // which no UTF-8 text contains.
    m_upper = m_lower + '\xFF';
    // SQLITE_STATIC makes SQLite use these bytes without copying them, so m_lower and m_upper are
    // members that stay unchanged until the next Start.
    sqlite3_bind_text(stmt, 1, m_lower.constData(), static_cast<int>(m_lower.size()), SQLITE_STATIC);
    sqlite3_bind_text(stmt, 2, m_upper.constData(), static_cast<int>(m_upper.size()), SQLITE_STATIC);
    CSQLiteDB::BindText(stmt, 3, CKnowledgeDB::LikePrefixPattern(lowerText));
    CSQLiteDB::BindInt(stmt, 4, limit);
    return true;
}

bool CSearchTextQuery::Next(int& itemId, int& startPos)
{
    if (!m_stmt || m_db.Step(m_stmt.get()) != SQLITE_ROW) {
        return false;
    }
    itemId = sqlite3_column_int(m_stmt.get(), 0);
    startPos = sqlite3_column_int(m_stmt.get(), 1);
    return true;
}

QString CSearchTextQuery::Text() const { return CSQLiteDB::ColumnString(m_stmt.get(), 2); }

int FindItemBySearchText(CKnowledgeDB& db, const QString& text)
{
    QString prefix = text.toLower();
    CSearchTextQuery query(db, false);
    while (!prefix.isEmpty()) {
        if (!query.Start(prefix, kLookupRows)) {
            return -1;
        }
        std::optional<int> first;
        int itemId = -1;
        int startPos = 0;
        while (query.Next(itemId, startPos)) {
            // Example: "Parisx" finds nothing and is cut to "paris", whose rows have StartPos 3
            // and then 0; the second row's item is returned. Had no row started at 0, the first
            // row's item would be. An empty text returns -1 at once.
            if (startPos == 0) {
                return itemId;
            }
            if (!first) {
                first = itemId;
            }
        }
        if (first) {
            return *first;
        }
        ChopCharacter(prefix);
    }
    return -1;
}
