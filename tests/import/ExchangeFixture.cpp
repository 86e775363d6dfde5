#include "ExchangeFixture.h"

#include "store/JsonText.h"

#include <QRegularExpression>

#include <json/writer.h>

using namespace Qt::StringLiterals;

namespace {

// Runs `sql` and appends one line per row: the prefix, then every column joined by " | ", with
// columns named in `propertiesColumns` compacted.
void AppendRows(CKnowledgeDB& db, const char* prefix, const char* sql, QList<int> propertiesColumns,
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
            columns << (propertiesColumns.contains(i) ? WithoutStamps(text) : text);
        }
        lines << QString::fromUtf8(prefix) + u' ' + columns.join(u" | "_s);
    }
}

} // namespace

int Count(CKnowledgeDB& db, const char* table) { return db.CountRows(table); }

QString Dump(CKnowledgeDB& db)
{
    QStringList lines;
    AppendRows(db, "itemtemplate",
               "SELECT URI, TemplateName, Name, Description, DirectLinkURL, Properties FROM ItemTemplates;",
               {5}, lines);
    AppendRows(db, "relationtemplate",
               "SELECT URI, TemplateName, VisibleUpToLevel, Name, BackRelName, Description, DirectLinkURL, "
               "Properties FROM RelationTemplates;",
               {7}, lines);
    AppendRows(db, "item",
               "SELECT i.URI, i.Name, i.Description, i.DirectLinkURL, t.URI, i.Properties FROM Items i LEFT "
               "OUTER JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID;",
               {5}, lines);
    AppendRows(db, "relation",
               "SELECT r.URI, f.URI, r.SequenceFrom, o.URI, r.SequenceTo, t.URI, r.VisibleUpToLevel, r.Name, "
               "r.BackRelName, r.Description, r.DirectLinkURL, r.Properties FROM Relations r LEFT OUTER JOIN "
               "Items f ON r.IDFrom=f.ItemID LEFT OUTER JOIN Items o ON r.IDTo=o.ItemID LEFT OUTER JOIN "
               "RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID;",
               {11}, lines);
    lines.sort();
    return lines.join(u'\n') + u'\n';
}

QString WithoutStampValues(const QString& exchangeText)
{
    // Inside a JSON string inside a doubled-quote cell a stamp reads: \""crd\"" : 45000.5
    static const QRegularExpression stamp(uR"(((?:cru|crd|lmu|lmd)\\"" : )[-+0-9.eE]+)"_s);
    QString text = exchangeText;
    return text.replace(stamp, u"\\1#"_s);
}

ExchangeTest::ExchangeTest()
    : m_db(NewStore())
{
}

std::unique_ptr<CKnowledgeDB> ExchangeTest::NewStore()
{
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"anna"_s);
    EXPECT_TRUE(db->Open(u":memory:"_s, true));
    return db;
}

CsvImportStatus ExchangeTest::ImportText(CKnowledgeDB& db, const QString& text, int* firstItemId)
{
    CCsvImport reader;
    reader.SetText(text);
    if (!reader.Parse()) {
        return CsvImportStatus::NoRows;
    }
    int first = -1;
    const CsvImportStatus status = CCsvExchange(db).ImportCsv(reader, first);
    if (firstItemId) {
        *firstItemId = first;
    }
    return status;
}

QString ExchangeTest::ExportText(CKnowledgeDB& db, QChar separator)
{
    CCsvExport writer;
    writer.WriteHeader(separator, u"utf-8"_s);
    EXPECT_TRUE(CCsvExchange(db).ExportCsv(writer));
    return writer.Text();
}
