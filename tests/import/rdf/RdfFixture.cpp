#include "RdfFixture.h"

#include "store/JsonText.h"

#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>

#include <json/writer.h>

using namespace Qt::StringLiterals;

namespace {

bool IsGuid(const QString& uri)
{
    static const QRegularExpression guid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    return guid.match(uri).hasMatch();
}

QString Column(sqlite3_stmt* stmt, int column)
{
    return sqlite3_column_type(stmt, column) == SQLITE_NULL ? u"-"_s : CSQLiteDB::ColumnString(stmt, column);
}

// Appends one line per row: the prefix, then the columns joined by " | "; `keyed` columns hold an
// ItemID and are replaced by the item's name in the dump, the last column is a Properties text.
void AppendRows(CKnowledgeDB& db, const char* prefix, const char* sql, const QList<int>& keyed,
                const QHash<int, QString>& keys, bool lastIsProperties, QStringList& lines)
{
    Statement stmt;
    EXPECT_TRUE(db.Prepare(stmt, sql)) << sql;
    while (stmt && db.Step(stmt.get()) == SQLITE_ROW) {
        const int count = sqlite3_column_count(stmt.get());
        QStringList columns;
        for (int i = 0; i < count; ++i) {
            QString text = Column(stmt.get(), i);
            if (keyed.contains(i)) {
                text = keys.value(sqlite3_column_int(stmt.get(), i), u"?"_s + text);
            } else if (lastIsProperties && i == count - 1) {
                text = WithoutStamps(text);
            }
            columns << text;
        }
        lines << QString::fromUtf8(prefix) + u' ' + columns.join(u" | "_s);
    }
}

} // namespace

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

QString Dump(CKnowledgeDB& db)
{
    QHash<int, QString> keys;
    Statement items;
    EXPECT_TRUE(db.Prepare(items, "SELECT ItemID, URI, Name FROM Items;"));
    while (items && db.Step(items.get()) == SQLITE_ROW) {
        const QString uri = Column(items.get(), 1);
        keys.insert(sqlite3_column_int(items.get(), 0), IsGuid(uri) ? u"~"_s + Column(items.get(), 2) : uri);
    }
    QStringList lines;
    AppendRows(db, "itemtemplate",
               "SELECT URI, TemplateName, Name, Description, DirectLinkURL, Properties FROM ItemTemplates;",
               {}, keys, true, lines);
    AppendRows(db, "relationtemplate",
               "SELECT URI, TemplateName, VisibleUpToLevel, Name, BackRelName, Description, DirectLinkURL, "
               "Properties FROM RelationTemplates;",
               {}, keys, true, lines);
    AppendRows(db, "item",
               "SELECT ItemID, Name, Description, DirectLinkURL, ItemTemplateID, Properties FROM Items;", {0},
               keys, true, lines);
    AppendRows(db, "relation",
               "SELECT IDFrom, IDTo, SequenceFrom, SequenceTo, RelationTemplateID, VisibleUpToLevel, Name, "
               "BackRelName, Description, DirectLinkURL, Properties FROM Relations;",
               {0, 1}, keys, true, lines);
    AppendRows(db, "search", "SELECT ItemID, StartPos, TextLC FROM SearchText;", {0}, keys, false, lines);
    lines.sort();
    return lines.join(u'\n') + u'\n';
}

namespace {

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
    EXPECT_TRUE(db->Open(u":memory:"_s, true));
    return db;
}

ImportResult MarkupTest::ImportText(const char* fileName, const QByteArray& bytes, Reader reader)
{
    const QString path = PathOf(fileName);
    EXPECT_TRUE(WriteBytes(path, bytes));
    return ImportFile(*m_db, path, reader);
}
