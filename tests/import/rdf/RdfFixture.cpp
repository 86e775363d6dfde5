/*
 * Shared helpers for the markup import tests: listing files, dumping a knowledge base, reading one
 * SQL value, and running an import. Run picks CRDFParser or CXMLParserImpl from the Reader value,
 * calls the chosen import on bytes or on a file, and gathers the ok flag, both ids and the
 * parser's message into an ImportResult. Each MarkupTest starts with an in-memory store, logged in
 * under a fixed name, and a temporary folder. ImportText writes the bytes into that folder first,
 * so the import reads them from a real path.
 */
#include "RdfFixture.h"

#include "store/JsonText.h"
#include "tests/common/KnowledgeBaseDump.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <json/writer.h>

using namespace Qt::StringLiterals;

// The break adds a file only once, even when several suffixes match it. Sorting keeps the order
// stable between runs.
QStringList FilesIn(const QString& folder, const QStringList& suffixes)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        for (const QString& suffix : suffixes) {
            if (path.endsWith(suffix, Qt::CaseInsensitive)) {
                files << path;
                break;
            }
        }
    }
    files.sort();
    return files;
}

QString Dump(CKnowledgeDB& db) { return DumpKnowledgeBase(db, {.byItemKey = true}); }

// Only column 0 of the first row is read. A failed prepare and a query with no rows both give an
// empty string.
QString QueryText(CKnowledgeDB& db, const char* sql)
{
    Statement stmt;
    if (!db.Prepare(stmt, sql) || db.Step(stmt.get()) != SQLITE_ROW) {
        return {};
    }
    return CSQLiteDB::ColumnString(stmt.get(), 0);
}

namespace {

// The parser is built without a progress object. Its ErrorMessage is copied whether the import
// succeeded or not.
template <class Import> ImportResult Run(CKnowledgeDB& db, Reader reader, Import import)
{
    ImportResult result;
    if (reader == Reader::Resource) {
        CRDFParser parser(db);
        result.ok = import(parser, result);
        result.error = parser.ErrorMessage();
    } else {
        CXMLParserImpl parser(db);
        result.ok = import(parser, result);
        result.error = parser.ErrorMessage();
    }
    return result;
}

} // namespace

ImportResult ImportFile(CKnowledgeDB& db, const QString& path, Reader reader)
{
    // The lambda is generic, so it is instantiated for both parser types; `if constexpr` makes
    // each instance call only the import method of its own type.
    return Run(db, reader, [&path](auto& parser, ImportResult& result) {
        if constexpr (std::is_same_v<std::decay_t<decltype(parser)>, CRDFParser>) {
            return parser.ImportRdf(path, result.firstItemId, result.secondId);
        } else {
            return parser.ImportIpc(path, result.firstItemId, result.secondId);
        }
    });
}

ImportResult ImportBytes(CKnowledgeDB& db, const QByteArray& bytes, Reader reader)
{
    return Run(db, reader, [&bytes](auto& parser, ImportResult& result) {
        if constexpr (std::is_same_v<std::decay_t<decltype(parser)>, CRDFParser>) {
            return parser.ImportRdfData(bytes, result.firstItemId, result.secondId);
        } else {
            return parser.ImportIpcData(bytes, result.firstItemId, result.secondId);
        }
    });
}

MarkupTest::MarkupTest()
    : m_db(NewStore())
{
}

std::unique_ptr<CKnowledgeDB> MarkupTest::NewStore()
{
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"anna"_s);
    // An SQLite ":memory:" database, so each store starts empty and is gone when the object is
    // destroyed.
    EXPECT_TRUE(db->Open(u":memory:"_s, true));
    return db;
}

// A failed write is only recorded as a test failure. The import into m_db is still attempted.
ImportResult MarkupTest::ImportText(const char* fileName, const QByteArray& bytes, Reader reader)
{
    const QString path = PathOf(fileName);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return ImportFile(*m_db, path, reader);
}
