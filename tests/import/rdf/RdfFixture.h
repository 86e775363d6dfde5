#pragma once

#include "import/rdf/CRDFParser.h"
#include "import/rdf/CXMLParserImpl.h"
#include "store/CKnowledgeDB.h"
#include "tests/common/TestFiles.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

inline QString OwnData(const QString& name) { return QStringLiteral(TRELVANE_TEST_SOURCE_DIR "/") + name; }

inline QString SharedData(const char* relative)
{
    return QStringLiteral(TRELVANE_TESTDATA_DIR "/") + QString::fromUtf8(relative);
}

// Every file below `folder` (recursively) whose name ends with one of `suffixes`, sorted.
QStringList FilesIn(const QString& folder, const QStringList& suffixes);

// The whole knowledge base as sorted lines: templates, items, relations and search rows. Items are
// named by their URI, or by "~" and their name where the URI is a generated GUID; relations by the
// names of their two items. The stamps are left out of every Properties text.
QString Dump(CKnowledgeDB& db);

// The first column of the first row of `sql`; empty without a row.
QString QueryText(CKnowledgeDB& db, const char* sql);

// Which reader a file goes to: ".xml" to the classification reader, the rest to the resource reader.
enum class Reader { Resource, Classification };

struct ImportResult
{
    bool ok = false;
    int firstItemId = -1;
    int secondId = 0;
    QString error;
};

ImportResult ImportFile(CKnowledgeDB& db, const QString& path, Reader reader = Reader::Resource);
ImportResult ImportBytes(CKnowledgeDB& db, const QByteArray& bytes, Reader reader = Reader::Resource);

// A new knowledge base in memory and a temporary folder for input files.
class MarkupTest : public ::testing::Test
{
protected:
    MarkupTest();

    static std::unique_ptr<CKnowledgeDB> NewStore();

    QString PathOf(const char* name) const { return m_dir.filePath(QString::fromUtf8(name)); }

    // Writes `bytes` to a file of the temporary folder and imports it.
    ImportResult ImportText(const char* fileName, const QByteArray& bytes, Reader reader = Reader::Resource);

    int Count(const char* table) { return m_db->CountRows(table); }

    std::unique_ptr<CKnowledgeDB> m_db;
    QTemporaryDir m_dir;
};
