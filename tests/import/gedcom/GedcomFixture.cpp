#include "GedcomFixture.h"

#include "store/JsonText.h"

#include <QFile>
#include <QStringList>

#include <json/writer.h>

using namespace Qt::StringLiterals;

namespace {

// Runs `sql` and appends one line per row: the prefix, then the columns joined by " | ", with
// the column `propertiesColumn` compacted and without stamps.
void AppendRows(CKnowledgeDB& db, const char* prefix, const char* sql, int propertiesColumn,
                QStringList& lines)
{
    Statement stmt;
    EXPECT_TRUE(db.Prepare(stmt, sql)) << sql;
    while (stmt && db.Step(stmt.get()) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(stmt.get()); ++i) {
            const QString text = sqlite3_column_type(stmt.get(), i) == SQLITE_NULL
                                     ? u"-"_s
                                     : CSQLiteDB::ColumnString(stmt.get(), i);
            const Json::Value json = i == propertiesColumn ? ParseJsonText(text) : Json::Value();
            columns << (json.isObject() ? WithoutStamps(json) : text);
        }
        lines << QString::fromUtf8(prefix) + u' ' + columns.join(u" | "_s);
    }
}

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

QString Dump(CKnowledgeDB& db)
{
    QStringList lines;
    AppendRows(db, "itemtemplate",
               "SELECT URI, TemplateName, Name, Description, DirectLinkURL, Properties FROM ItemTemplates;",
               5, lines);
    AppendRows(db, "relationtemplate",
               "SELECT URI, TemplateName, VisibleUpToLevel, Name, BackRelName, Description, DirectLinkURL, "
               "Properties FROM RelationTemplates;",
               7, lines);
    AppendRows(db, "item",
               "SELECT i.URI, i.Name, i.Description, i.DirectLinkURL, t.URI, i.Properties FROM Items i LEFT "
               "OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID;",
               5, lines);
    AppendRows(db, "relation",
               "SELECT f.URI, r.SequenceFrom, o.URI, r.SequenceTo, t.URI, r.VisibleUpToLevel, r.Name, "
               "r.BackRelName, r.Description, r.DirectLinkURL, r.Properties FROM Relations r LEFT OUTER JOIN "
               "Items f ON r.IDFrom=f.ItemID LEFT OUTER JOIN Items o ON r.IDTo=o.ItemID LEFT OUTER JOIN "
               "RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID;",
               10, lines);
    lines.sort();
    Statement workspace;
    if (db.Prepare(workspace, "SELECT WorkspaceProperties FROM Users WHERE UserID=?;")) {
        CSQLiteDB::BindInt(workspace.get(), 1, db.CurrentUser());
        if (db.Step(workspace.get()) == SQLITE_ROW) {
            lines << u"workspace "_s +
                         WithoutStamps(ParseJsonObject(CSQLiteDB::ColumnString(workspace.get(), 0)));
        }
    }
    return lines.join(u'\n') + u'\n';
}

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
    EXPECT_TRUE(db.Prepare(stmt,
                           "SELECT f.URI || ' -> ' || o.URI || ' ' || r.SequenceFrom || '/' || "
                           "r.SequenceTo || ' ' || COALESCE(t.URI, '-') FROM Relations r JOIN Items f ON "
                           "r.IDFrom=f.ItemID JOIN Items o ON r.IDTo=o.ItemID LEFT OUTER JOIN "
                           "RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID;"));
    while (stmt && db.Step(stmt.get()) == SQLITE_ROW) {
        lines << CSQLiteDB::ColumnString(stmt.get(), 0);
    }
    lines.sort();
    return lines;
}

void FailItemInsertsOf(CKnowledgeDB& db, const char* uri)
{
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
