/*
 * Shared helpers for the GEDCOM tests: text values read from the knowledge base by SQL, relations
 * listed as sorted lines, item inserts forced to fail, and imports run under a German locale. Each
 * query helper prepares a statement, steps it once and returns column 0 as text. It returns an
 * empty string when preparing, binding or stepping gives no row, so a missing item and an empty
 * value look alike. The import helpers expect the record out-value to stay -1 and pass the root
 * item id back only when a pointer is given.
 */
#include "GedcomFixture.h"

#include "store/JsonText.h"
#include "tests/common/KnowledgeBaseDump.h"

#include <QFile>
#include <QStringList>

#include <json/writer.h>

using namespace Qt::StringLiterals;

namespace {

// Binds `uri` to the one placeholder and reads only the first row; if any of the three steps
// fails, the result is an empty string.
QString TextOfQuery(CKnowledgeDB& db, const char* sql, const QString& uri)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql) || !CSQLiteDB::BindText(stmt.get(), 1, uri) ||
        db.Step(stmt.get()) != SQLITE_ROW) {
        return {};
    }
    return CSQLiteDB::ColumnString(stmt.get(), 0);
}

} // namespace

QString Dump(CKnowledgeDB& db) { return DumpKnowledgeBase(db, {.workspace = true}); }

QString ItemNameByUri(CKnowledgeDB& db, const QString& uri)
{
    return TextOfQuery(db, "SELECT Name FROM Items WHERE URI=?;", uri);
}

QString ItemDescriptionByUri(CKnowledgeDB& db, const QString& uri)
{
    return TextOfQuery(db, "SELECT Description FROM Items WHERE URI=?;", uri);
}

QString ItemTemplateUriByUri(CKnowledgeDB& db, const QString& uri)
{
    // The inner join gives no row for an item without a template, so that case reads as empty,
    // just like a missing item.
    return TextOfQuery(
        db,
        "SELECT t.URI FROM Items i JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID WHERE i.URI=?;",
        uri);
}

QString QueryTextOf(CKnowledgeDB& db, const char* sql)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql) || db.Step(stmt.get()) != SQLITE_ROW) {
        return {};
    }
    return CSQLiteDB::ColumnString(stmt.get(), 0);
}

QStringList RelationLines(CKnowledgeDB& db)
{
    QStringList lines;
    Statement stmt;
    // COALESCE writes '-' for relations without a template, which the LEFT OUTER JOIN keeps. If
    // preparing fails, it is only recorded, and the `stmt &&` check below leaves the list empty.
    EXPECT_TRUE(db.Prepare(stmt,
                           "SELECT f.URI || ' -> ' || o.URI || ' ' || r.SequenceFrom || '/' || "
                           "r.SequenceTo || ' ' || COALESCE(t.URI, '-') FROM Relations r JOIN Items f ON "
                           "r.IDFrom=f.ItemID JOIN Items o ON r.IDTo=o.ItemID LEFT OUTER JOIN "
                           "RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID;"));
    while (stmt && db.Step(stmt.get()) == SQLITE_ROW) {
        lines << CSQLiteDB::ColumnString(stmt.get(), 0);
    }
    // Sorting makes the result independent of insert order, so tests can compare it with fixed
    // lists.
    lines.sort();
    return lines;
}

void FailItemInsertsOf(CKnowledgeDB& db, const char* uri)
{
    // RAISE(ABORT) makes any INSERT of that URI fail on this connection. The trigger name is
    // fixed, so a second call on the same database fails the ASSERT.
    const QString sql = u"CREATE TEMP TRIGGER fail_insert BEFORE INSERT ON Items WHEN NEW.URI='%1' BEGIN "
                        u"SELECT RAISE(ABORT, 'disk full'); END;"_s.arg(QString::fromUtf8(uri));
    ASSERT_TRUE(db.Execute(sql));
}

GedcomTest::GedcomTest()
    : m_db(NewStore())
{
}

std::unique_ptr<CKnowledgeDB> GedcomTest::NewStore()
{
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"anna"_s);
    EXPECT_TRUE(db->Open(u":memory:"_s, true));
    return db;
}

bool GedcomTest::ImportBytes(CKnowledgeDB& db, const QByteArray& bytes, int* rootItemId, IProgress* progress)
{
    CGedcomImport import(db, progress);
    import.SetLocale(GermanLocale());
    int root = -1;
    int record = -1;
    const bool done = import.ImportGedcomData(bytes, root, record);
    EXPECT_EQ(record, -1);
    if (rootItemId) {
        *rootItemId = root;
    }
    return done;
}

bool GedcomTest::ImportFile(CKnowledgeDB& db, const QString& path, int* rootItemId)
{
    CGedcomImport import(db);
    import.SetLocale(GermanLocale());
    int root = -1;
    int record = -1;
    const bool done = import.ImportGedcom(path, root, record);
    EXPECT_EQ(record, -1);
    if (rootItemId) {
        *rootItemId = root;
    }
    return done;
}
