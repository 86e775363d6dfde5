#pragma once

#include "import/csv/CCsvExchange.h"
#include "store/CKnowledgeDB.h"
#include "store/IAccessNotifier.h"
#include "tests/common/TestFiles.h"
#include "text/CCsvExport.h"
#include "text/CCsvImport.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline QString OwnData(const QString& name) { return QStringLiteral(TRELVANE_TEST_SOURCE_DIR "/") + name; }

inline QString SharedCsv(const char* name)
{
    return QStringLiteral(TRELVANE_TESTDATA_DIR "/csv/") + QString::fromUtf8(name);
}

// Counts rows of a table through the store's own connection.
int Count(CKnowledgeDB& db, const char* table);

// The whole map as sorted lines, one per template, item and relation, keyed by URI and naming
// other rows by their URIs, with the creation and change stamps left out of every Properties
// text. Two knowledge bases with equal dumps hold the same data whatever their keys.
QString Dump(CKnowledgeDB& db);

// An exchange text with the stamp values blanked, for comparing two exports byte for byte.
QString WithoutStampValues(const QString& exchangeText);

// Counts "not accessible" reports instead of showing them.
class CCountingNotifier : public IAccessNotifier
{
public:
    void OnDatabaseNotAccessible(int) override { ++calls; }

    int calls = 0;
};

// A new knowledge base in memory, with helpers to import and export texts.
class ExchangeTest : public ::testing::Test
{
protected:
    ExchangeTest();

    static std::unique_ptr<CKnowledgeDB> NewStore();

    // Parses `text` as a reader would a file and imports it into `db`.
    static CsvImportStatus ImportText(CKnowledgeDB& db, const QString& text, int* firstItemId = nullptr);

    CsvImportStatus ImportText(const QString& text, int* firstItemId = nullptr)
    {
        return ImportText(*m_db, text, firstItemId);
    }

    static QString ExportText(CKnowledgeDB& db, QChar separator = u';');

    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    std::unique_ptr<CKnowledgeDB> m_db;
    QTemporaryDir m_dir;
};
