// An exchange import journals its new rows as runs of keys and the rows it changes that were there
// before row by row. Undone and redone, by the store and by a program that only replays the logged
// statements, every journalled table and the schema must read exactly as before and after it, and
// it must leave the same knowledge base as when every row is journalled by the triggers.
#include "ExchangeFixture.h"
#include "tests/common/JournalledTables.h"

using namespace Qt::StringLiterals;

namespace {

struct Outcome
{
    QString dump;
    int logRows = 0;
};

struct BulkCase
{
    const char* name;
    QString earlier;
    QString import;
};

class CsvBulkJournalTest : public ExchangeTest
{
protected:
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
            EXPECT_EQ(ImportText(db, c.earlier), CsvImportStatus::Imported);
            EXPECT_TRUE(db.CloseUndoStep(u"Import"_s, first, {}));
        }
        Outcome outcome;
        outcome.logRows = journalled::CheckImportUndoAndRedo(
            db, path, [&] { return ImportText(db, c.import) == CsvImportStatus::Imported; });
        outcome.dump = Dump(db);
        return outcome;
    }
};

TEST_F(CsvBulkJournalTest, UndoAndRedoOfABulkImportMatchTheRowByRowJournal)
{
    const QString exchange =
        QString::fromUtf8(ReadBytes(OwnData(u"csv/exchange_with_templates/input.csv"_s)));
    // Every kind of row of the earlier import changed, between new ones.
    QString changed = exchange;
    changed.replace(u"Anna;"_s, u"Anna Maria;"_s)
        .replace(u"Ärztin"_s, u"Ärztin und Forscherin"_s)
        .replace(u"ein Mensch"_s, u"ein Mensch mit Namen"_s)
        .replace(u"wird gekannt von"_s, u"ist bekannt mit"_s)
        .replace(u"seit 2001"_s, u"seit 2002"_s);
    changed +=
        u"Dora;kennt;;Allein;\"{ \"\"URI\"\" : \"\"U-DORA\"\" }\";;\"{ \"\"URI\"\" : \"\"U-ALLEIN\"\" }\"\n"_s;
    const BulkCase cases[] = {
        {"exchange file into an empty knowledge base", {}, exchange},
        {"exchange file merged into its earlier import", exchange, changed},
        {"the same file again", exchange, exchange + u"Neu;;;;\"{ \"\"URI\"\" : \"\"U-NEU\"\" }\";;\n"_s},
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
        EXPECT_LE(bulk.logRows, rowByRow.logRows);
        QFile::remove(PathOf("rows.kdb"));
        QFile::remove(PathOf("bulk.kdb"));
    }
}

} // namespace
