/*
 * Gives each wiki import test a private temporary folder with a cache subfolder, fresh in-memory
 * knowledge bases, and a one-call import that puts its working folders in that cache and hands
 * back the error text and resume point. Dump turns items, relations and the workspace into sorted
 * text lines, so two imports compare equal whatever their row keys. SetUp must run before Import,
 * because it sets the cache path that Import passes on.
 */
#include "WikiFixture.h"

#include <QDir>
#include <QFile>

using namespace Qt::StringLiterals;

void WikiImportTest::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    m_cache = m_dir.filePath(u"cache"_s);
    // mkpath also creates missing parents; its result is not checked, so a failure here only shows
    // later as a failed import.
    QDir().mkpath(m_cache);
}

std::unique_ptr<CKnowledgeDB> WikiImportTest::NewStore()
{
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"anna"_s);
    // EXPECT rather than ASSERT, because a helper that returns a value cannot use ASSERT; a failed
    // open still hands back the store.
    EXPECT_TRUE(db->Open(u":memory:"_s, true));
    return db;
}

bool WikiImportTest::Import(CKnowledgeDB& db, const QString& path, int& root, IProgress* progress,
                            const QString& baseUrl, QString* error, qint64* resumedAfter)
{
    WikiImportOptions options;
    options.baseUrl = baseUrl;
    options.cacheRoot = m_cache;
    // The import object lives only for this call, so its error text and resume page are copied out
    // before it is destroyed.
    CWikiImport import(db, progress, options);
    const bool ok = import.ImportDump(path, root);
    if (error) {
        *error = import.ErrorMessage();
    }
    if (resumedAfter) {
        *resumedAfter = import.ResumedAfterPage();
    }
    return ok;
}

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // Writing happens only if the open worked, and a short write counts as failure; Truncate lets
    // a test reuse one path for several cases.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray GeneratedDump(int pages)
{
    QByteArray xml = "<mediawiki>\n";
    for (int i = 0; i < pages; ++i) {
        // Page i links to i+1 and (7i+3), both modulo pages: with 400 pages, page 5 names Seite 6
        // and Seite 38, and page 399 wraps to Seite 0 and Seite 396. With 0 pages the loop never
        // runs, so there is no modulo by zero.
        xml += "<page><title>Seite " + QByteArray::number(i) + "</title><revision><text>Die Seite " +
               QByteArray::number(i) + " nennt [[Seite " + QByteArray::number((i + 1) % pages) +
               "]] und auch [[Seite " + QByteArray::number((i * 7 + 3) % pages) +
               "]] in einem Satz.\nSie ist ein Beispiel.</text></revision></page>\n";
    }
    return xml + "</mediawiki>\n";
}

namespace {

void AppendRows(CKnowledgeDB& db, const char* sql, QStringList& lines)
{
    Statement stmt;
    EXPECT_TRUE(db.Prepare(stmt, sql)) << sql;
    // The `stmt &&` test turns a failed Prepare into no rows rather than a step on an empty
    // statement.
    while (stmt && db.Step(stmt.get()) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
            columns << CSQLiteDB::ColumnString(stmt.get(), i);
        }
        lines << columns.join(u" | "_s);
    }
}

} // namespace

QStringList WikiImportTest::Dump(CKnowledgeDB& db)
{
    QStringList lines;
    // The leading literal tags each line with its kind, which ItemNames filters on.
    AppendRows(db,
               "SELECT 'item', Name, Description, DirectLinkURL, ItemTemplateID FROM Items ORDER BY Name;",
               lines);
    AppendRows(db,
               "SELECT 'relation', a.Name, b.Name, r.Description, r.VisibleUpToLevel FROM Relations r "
               "JOIN Items a ON a.ItemID=r.IDFrom JOIN Items b ON b.ItemID=r.IDTo ORDER BY a.Name, b.Name;",
               lines);
    AppendRows(db, "SELECT 'workspace', WorkspaceProperties FROM Users ORDER BY UserID;", lines);
    return lines;
}

QString WikiImportTest::RelationDescription(CKnowledgeDB& db, const QString& from, const QString& to)
{
    Statement stmt;
    const char* sql =
        "SELECT r.Description FROM Relations r JOIN Items a ON a.ItemID=r.IDFrom "
        "JOIN Items b ON b.ItemID=r.IDTo WHERE (a.Name=?1 AND b.Name=?2) OR (a.Name=?2 AND b.Name=?1);";
    // The ?1/?2 pairs are matched both ways round, so the relation is found whichever end it
    // points from; any failure, or no row, gives "(none)", and only the first row is read.
    if (!db.Prepare(stmt, sql) || !CSQLiteDB::BindText(stmt.get(), 1, from) ||
        !CSQLiteDB::BindText(stmt.get(), 2, to) || db.Step(stmt.get()) != SQLITE_ROW) {
        return u"(none)"_s;
    }
    return CSQLiteDB::ColumnString(stmt.get(), 0);
}
