// A dump import journals its new items, relations and search rows as runs of keys. Undone and
// redone, by the store and by a program that only replays the logged statements, every journalled
// table must read exactly as before and after it, also when the import goes on from the working
// stores of a stopped one, and it must leave the same rows under the same keys as when every row
// is journalled by the triggers.
#include "WikiFixture.h"
#include "tests/common/JournalledTables.h"
#include "tests/common/KnowledgeBaseDump.h"

using namespace Qt::StringLiterals;

namespace {

// Where an import before the measured one is stopped: not at all, while it reads the dump (the
// next one goes on from its checkpoint), or when its relations are being written.
enum class Stop {
    None,
    WhileReading,
    WhileWritingRelations,
};

struct Outcome
{
    QString dump;
    int logRows = 0;
    qint64 resumedAfter = 0;
};

class WikiBulkJournalTest : public WikiImportTest
{
protected:
    bool ImportWith(CKnowledgeDB& db, const QString& dump, const QString& cache, IProgress* progress,
                    qint64* resumedAfter = nullptr);
    Outcome Run(const QString& path, const QString& earlier, const QString& dump, Stop stop, bool bulk);
};

bool WikiBulkJournalTest::ImportWith(CKnowledgeDB& db, const QString& dump, const QString& cache,
                                     IProgress* progress, qint64* resumedAfter)
{
    WikiImportOptions options;
    options.baseUrl = u"https://de.wikipedia.org/wiki"_s;
    options.cacheRoot = cache;
    options.checkpointPages = 30;
    CWikiImport import(db, progress, options);
    int root = -1;
    const bool ok = import.ImportDump(dump, root);
    if (resumedAfter) {
        *resumedAfter = import.ResumedAfterPage();
    }
    return ok;
}

// The rows of every journalled table the import writes, by their keys, with the columns that do
// not depend on the clock or a random GUID.
QString KeyedDump(CKnowledgeDB& db)
{
    sqlite3* handle = db.Handle();
    return DumpKnowledgeBase(db, {.byItemKey = true, .workspace = true}) + u"\n== Items\n"_s +
           journalled::Rows(handle, u"SELECT ItemID, Name FROM Items ORDER BY ItemID;"_s) +
           u"\n== Relations\n"_s +
           journalled::Rows(handle,
                            u"SELECT RelationID, IDFrom, IDTo FROM Relations ORDER BY RelationID;"_s) +
           u"\n== SearchText\n"_s +
           journalled::Rows(handle,
                            u"SELECT rowid, ItemID, StartPos, TextLC FROM SearchText ORDER BY rowid;"_s);
}

Outcome WikiBulkJournalTest::Run(const QString& path, const QString& earlier, const QString& dump, Stop stop,
                                 bool bulk)
{
    const QString cache = PathOf(bulk ? "bulk-cache" : "rows-cache");
    CKnowledgeDB db;
    journalled::OpenForOneWay(db, path, bulk);
    if (!earlier.isEmpty()) {
        const qint64 first = db.GetNextStepID();
        EXPECT_TRUE(ImportWith(db, earlier, cache, nullptr));
        EXPECT_TRUE(db.CloseUndoStep(u"Import"_s, first, {}));
    }
    if (stop != Stop::None) {
        const QString before = journalled::Snapshot(db.Handle());
        const int logBefore = journalled::LogRows(db.Handle());
        CStoppingProgress stopping;
        if (stop == Stop::WhileReading) {
            stopping.pollLimit = 200;
        } else {
            stopping.abortAt = 90;
        }
        EXPECT_FALSE(ImportWith(db, dump, cache, &stopping));
        EXPECT_EQ(journalled::Snapshot(db.Handle()), before) << "a stopped import leaves the file as it was";
        EXPECT_EQ(journalled::LogRows(db.Handle()), logBefore);
    }
    Outcome outcome;
    outcome.logRows = journalled::CheckImportUndoAndRedo(
        db, path, [&] { return ImportWith(db, dump, cache, nullptr, &outcome.resumedAfter); });
    outcome.dump = KeyedDump(db);
    return outcome;
}

TEST_F(WikiBulkJournalTest, UndoAndRedoOfABulkImportMatchTheRowByRowJournal)
{
    const QString generated = PathOf("generated.xml");
    ASSERT_TRUE(Write(generated, GeneratedDump(400)));
    const QString dewiki = OwnDump("dewiki.xml");
    const QString tinywiki = SharedDump("tinywiki-latest-pages-articles.xml");

    const struct
    {
        const char* name;
        QString earlier;
        QString dump;
        Stop stop;
    } cases[] = {
        {"into an empty knowledge base", {}, dewiki, Stop::None},
        {"into a knowledge base of another dump", dewiki, tinywiki, Stop::None},
        {"going on from the checkpoint of a stopped import", {}, generated, Stop::WhileReading},
        {"after a stop while the relations were written", tinywiki, generated, Stop::WhileWritingRelations},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome rowByRow;
        Outcome bulk;
        {
            SCOPED_TRACE("row by row");
            rowByRow = Run(PathOf("rows.kdb"), c.earlier, c.dump, c.stop, false);
        }
        {
            SCOPED_TRACE("bulk");
            bulk = Run(PathOf("bulk.kdb"), c.earlier, c.dump, c.stop, true);
        }
        EXPECT_EQ(bulk.dump, rowByRow.dump);
        EXPECT_LT(bulk.logRows, rowByRow.logRows);
        EXPECT_EQ(bulk.resumedAfter, rowByRow.resumedAfter);
        EXPECT_EQ(bulk.resumedAfter > 0, c.stop == Stop::WhileReading);
        QFile::remove(PathOf("rows.kdb"));
        QFile::remove(PathOf("bulk.kdb"));
    }
}

} // namespace
