/*
 * Steps the attachments of one item in Sequence order and returns the RecordID of the first whose
 * MimeType equals "text/html", ignoring case. It returns -1 when the statement is missing or no
 * attachment matches, and the bound statement is reused for every lookup.
 */
#include "diagram/CTextNoteLookup.h"

#include "store/CKnowledgeDB.h"

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kTextNoteSql =
    "SELECT r.RecordID, r.MimeType FROM ItemAttachments a INNER JOIN Repository r ON (a.RecordID=r.RecordID) "
    "WHERE a.ItemID=? ORDER BY a.Sequence ASC;";

} // namespace

CTextNoteLookup::CTextNoteLookup(CKnowledgeDB& db)
    : m_db(db)
{
    m_db.Prepare(m_stmt, kTextNoteSql);
}

int CTextNoteLookup::Find(int itemId)
{
    CStatementLease lease(m_stmt.get());
    sqlite3_stmt* stmt = lease.get();
    if (!stmt) {
        return -1;
    }
    CSQLiteDB::BindInt(stmt, 1, itemId);
    while (m_db.Step(stmt) == SQLITE_ROW) {
        if (CSQLiteDB::ColumnString(stmt, 1).compare(u"text/html"_s, Qt::CaseInsensitive) == 0) {
            return sqlite3_column_int(stmt, 0);
        }
    }
    return -1;
}
