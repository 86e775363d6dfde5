// A GEDCOM import journals its new rows as runs of keys. Undone and redone, by the store and by a
// program that only replays the logged statements, every journalled table and the schema must read
// exactly as before and after it, and it must leave the same knowledge base as when every row is
// journalled by the triggers.
#include "GedcomFixture.h"
#include "tests/common/JournalledTables.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    QString dump;
    int logRows = 0;
};

class GedcomBulkJournalTest : public GedcomTest
{
protected:
    static Outcome Run(const QString& path, const QByteArray& earlier, const QByteArray& input, bool bulk);
};

Outcome GedcomBulkJournalTest::Run(const QString& path, const QByteArray& earlier, const QByteArray& input,
                                   bool bulk)
{
    CKnowledgeDB db;
    db.SetLoginName(u"anna"_s);
    EXPECT_TRUE(db.Open(path, true));
    // Each commit need not reach the disk here.
    EXPECT_TRUE(db.Execute("PRAGMA synchronous=OFF;"));
    db.SetBulkInsertsAllowed(bulk);
    if (!earlier.isEmpty()) {
        const qint64 first = db.GetNextStepID();
        EXPECT_TRUE(ImportBytes(db, earlier));
        EXPECT_TRUE(db.CloseUndoStep(u"Import"_s, first, {}));
    }
    Outcome outcome;
    outcome.logRows = journalled::CheckImportUndoAndRedo(db, path, [&] { return ImportBytes(db, input); });
    outcome.dump = Dump(db);
    return outcome;
}

TEST_F(GedcomBulkJournalTest, UndoAndRedoOfABulkImportMatchTheRowByRowJournal)
{
    const QByteArray edgeCases = ReadBytes(OwnDataDir() + u"/edge_cases/input.ged"_s);
    const QByteArray crOnly = ReadBytes(OwnDataDir() + u"/utf16_cr_only/input.ged"_s);

    const struct
    {
        const char* name;
        QByteArray earlier;
        QByteArray input;
    } cases[] = {
        {"into an empty knowledge base", {}, edgeCases},
        {"other people into a knowledge base of these", edgeCases, crOnly},
        {"into a knowledge base of other people", crOnly, edgeCases},
    };

    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome rowByRow;
        Outcome bulk;
        {
            SCOPED_TRACE("row by row");
            rowByRow = Run(dir.filePath(u"rows.kdb"_s), c.earlier, c.input, false);
        }
        {
            SCOPED_TRACE("bulk");
            bulk = Run(dir.filePath(u"bulk.kdb"_s), c.earlier, c.input, true);
        }
        EXPECT_EQ(bulk.dump, rowByRow.dump);
        EXPECT_LT(bulk.logRows, rowByRow.logRows);
        QFile::remove(dir.filePath(u"rows.kdb"_s));
        QFile::remove(dir.filePath(u"bulk.kdb"_s));
    }
}

} // namespace
