/*
 * Helpers for the CSV exchange tests. They give each test a fresh in-memory knowledge base under a
 * fixed login, run a text through the reader and into the store, and export a store through a
 * writer. They also blank stamp values so that two exports can be compared.
 */
#include "ExchangeFixture.h"

#include "store/JsonText.h"
#include "tests/common/KnowledgeBaseDump.h"

#include <QRegularExpression>

#include <json/writer.h>

using namespace Qt::StringLiterals;

int Count(CKnowledgeDB& db, const char* table) { return db.CountRows(table); }

QString Dump(CKnowledgeDB& db) { return DumpKnowledgeBase(db, {.relationUris = true}); }

QString WithoutStampValues(const QString& exchangeText)
{
    // Inside a JSON string inside a doubled-quote cell a stamp reads: \""crd\"" : 45000.5
    static const QRegularExpression stamp(uR"(((?:cru|crd|lmu|lmd)\\"" : )[-+0-9.eE]+)"_s);
    // The parameter is const and QString::replace edits in place, so the replacement runs on a
    // copy.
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
    // A text the reader cannot parse is reported as NoRows before the store is touched.
    if (!reader.Parse()) {
        return CsvImportStatus::NoRows;
    }
    int first = -1;
    const CsvImportStatus status = CCsvExchange(db).ImportCsv(reader, first);
    // The first item id is written back only when the caller passed somewhere to put it.
    if (firstItemId) {
        *firstItemId = first;
    }
    return status;
}

QString ExchangeTest::ExportText(CKnowledgeDB& db, QChar separator)
{
    CCsvExport writer;
    // The header with the separator and encoding goes in before the rows the exchange writes.
    writer.WriteHeader(separator, u"utf-8"_s);
    EXPECT_TRUE(CCsvExchange(db).ExportCsv(writer));
    return writer.Text();
}
