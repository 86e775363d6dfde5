// A markup import journals its new rows as runs of keys instead of a statement per row. Undone,
// redone and undone again, by the store and by a program that only replays the logged statements,
// every journalled table and the schema must read exactly as before and after the import, and the
// import must leave the same knowledge base as when every row is journalled by the triggers.
#include "RdfFixture.h"
#include "tests/common/JournalledTables.h"

using namespace Qt::StringLiterals;

namespace {

const QByteArray kHeader =
    "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
    "xmlns:rdfs=\"http://www.w3.org/2000/01/rdf-schema#\" xmlns:ex=\"http://example.org/terms#\">\n";

QByteArray Rdf(const QByteArray& body) { return kHeader + body + "</rdf:RDF>\n"; }

// "b" is made as a target and named later; "z" is the newest item, so its search rows hold the
// highest keys when the next import renames it.
const QByteArray kEarlier = Rdf(
    "<rdf:Description rdf:about=\"http://example.org/a\"><rdfs:label>Alpha</rdfs:label>"
    "<ex:knows rdf:resource=\"http://example.org/b\"/></rdf:Description>\n"
    "<rdf:Description rdf:about=\"http://example.org/z\"><rdfs:label>Zeta</rdfs:label></rdf:Description>\n");

// Renames and describes items of the earlier import between new items, some of them referenced
// before their own element.
const QByteArray kMerge = Rdf(
    "<rdf:Description rdf:about=\"http://example.org/c\"><rdfs:label>Gamma</rdfs:label>"
    "<ex:knows rdf:resource=\"http://example.org/d\"/><ex:knows rdf:resource=\"http://example.org/a\"/>"
    "</rdf:Description>\n"
    "<rdf:Description rdf:about=\"http://example.org/z\"><rdfs:label>Zeta renamed twice over</rdfs:label>"
    "<rdfs:comment>Now described</rdfs:comment><ex:knows rdf:resource=\"http://example.org/c\"/>"
    "</rdf:Description>\n"
    "<rdf:Description rdf:about=\"http://example.org/b\"><rdfs:label>Beta</rdfs:label></rdf:Description>\n"
    "<rdf:Description rdf:about=\"http://example.org/d\"><rdfs:label>Delta Gamma</rdfs:label>"
    "<rdfs:comment>Named after it was referenced</rdfs:comment></rdf:Description>\n"
    "<rdf:Description rdf:about=\"http://example.org/e\"><rdfs:label>Epsilon</rdfs:label>"
    "<ex:knows rdf:resource=\"http://example.org/z\"/><ex:partOf rdf:resource=\"http://example.org/f\"/>"
    "</rdf:Description>\n");

struct Outcome
{
    QString dump;
    int logRows = 0;
};

struct BulkCase
{
    const char* name;
    QByteArray earlier;
    QByteArray import;
    Reader reader;
};

class BulkJournalTest : public MarkupTest
{
protected:
    // Imports `c` into a new knowledge base file, checks the undo and redo of the import and
    // returns what it left.
    Outcome Run(const BulkCase& c, bool bulk, const char* file)
    {
        const QString path = PathOf(file);
        CKnowledgeDB db;
        db.SetLoginName(u"anna"_s);
        EXPECT_TRUE(db.Open(path, true));
        // Each commit need not reach the disk here.
        EXPECT_TRUE(db.Execute("PRAGMA synchronous=OFF;"));
        db.SetBulkInsertsAllowed(bulk);
        if (!c.earlier.isEmpty()) {
            const qint64 first = db.GetNextStepID();
            EXPECT_TRUE(ImportBytes(db, c.earlier, c.reader).ok);
            EXPECT_TRUE(db.CloseUndoStep(u"Import"_s, first, {}));
        }
        Outcome outcome;
        outcome.logRows = journalled::CheckImportUndoAndRedo(db, path, [&] {
            const ImportResult result = ImportBytes(db, c.import, c.reader);
            EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
            return result.ok;
        });
        outcome.dump = Dump(db);
        return outcome;
    }
};

TEST_F(BulkJournalTest, UndoAndRedoOfABulkImportMatchTheRowByRowJournal)
{
    const BulkCase cases[] = {
        {"resources into an empty knowledge base",
         {},
         ReadBytes(OwnData(u"golden/owl-restrictions/input.owl"_s)),
         Reader::Resource},
        {"resources merged into an earlier import", kEarlier, kMerge, Reader::Resource},
        {"a classification twice", ReadBytes(OwnData(u"golden/ipc-plain/input.xml"_s)),
         ReadBytes(OwnData(u"golden/ipc-plain/input.xml"_s)), Reader::Classification},
    };
    for (const BulkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome rowByRow;
        Outcome bulk;
        {
            SCOPED_TRACE("row by row");
            rowByRow = Run(c, false, "rows.kdb");
        }
        {
            SCOPED_TRACE("bulk");
            bulk = Run(c, true, "bulk.kdb");
        }
        EXPECT_EQ(bulk.dump, rowByRow.dump);
        EXPECT_LT(bulk.logRows, rowByRow.logRows);
        QFile::remove(PathOf("rows.kdb"));
        QFile::remove(PathOf("bulk.kdb"));
    }
}

// The parse fails at the end of the file, after every resource was written: the rows go, nothing
// is logged, and the journal's triggers are on again for what follows.
TEST_F(BulkJournalTest, AFailedBulkImportLeavesTablesAndJournalAsTheyWere)
{
    CKnowledgeDB db;
    db.SetLoginName(u"anna"_s);
    ASSERT_TRUE(db.Open(PathOf("failed.kdb"), true));
    const qint64 earlier = db.GetNextStepID();
    ASSERT_TRUE(ImportBytes(db, kEarlier).ok);
    ASSERT_TRUE(db.CloseUndoStep(u"Import"_s, earlier, {}));
    const QString before = journalled::Snapshot(db.Handle());
    const int logRows = journalled::LogRows(db.Handle());

    const QByteArray unclosed = kMerge.left(kMerge.lastIndexOf("</rdf:RDF>"));
    const ImportResult result = ImportBytes(db, unclosed);
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_EQ(journalled::Snapshot(db.Handle()), before);
    EXPECT_EQ(journalled::LogRows(db.Handle()), logRows);

    const qint64 next = db.GetNextStepID();
    ASSERT_TRUE(db.SetItemName(1, u"Alpha edited"_s));
    EXPECT_GT(db.GetNextStepID(), next);
}

} // namespace
