// Bulk inserts: where they may run, the journal rows a run leaves, and what a run does in one go
// that row by row takes several writes (counter raises, texts of its own rows, GUIDs).
#include "StoreFixture.h"
#include "tests/common/JournalledTables.h"
#include "tests/common/KnowledgeBaseDump.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

class BulkInsertsTest : public ::testing::Test
{
protected:
    BulkInsertsTest()
    {
        m_db.SetLoginName(u"anna"_s);
        EXPECT_TRUE(m_db.Open(u":memory:"_s, true));
    }

    // The journal's statements, oldest first (their texts may hold line breaks).
    QStringList Log()
    {
        QStringList statements;
        Statement stmt;
        EXPECT_TRUE(m_db.Prepare(stmt, "SELECT UndoStatement FROM UndoLog ORDER BY StepID;"));
        while (stmt && m_db.Step(stmt.get()) == SQLITE_ROW) {
            statements << CSQLiteDB::ColumnString(stmt.get(), 0);
        }
        return statements;
    }

    CKnowledgeDB m_db;
};

TEST_F(BulkInsertsTest, RunOnlyInsideATransactionAndWhereTheJournalsTriggersAreTheOnlyOnes)
{
    EXPECT_FALSE(m_db.BeginBulkInserts());

    ASSERT_TRUE(m_db.BeginTransaction());
    ASSERT_TRUE(m_db.Execute("CREATE TEMP TRIGGER other AFTER INSERT ON main.Items BEGIN SELECT 1; END;"));
    EXPECT_FALSE(m_db.BeginBulkInserts());
    ASSERT_TRUE(m_db.Execute("DROP TRIGGER other;"));

    m_db.SetBulkInsertsAllowed(false);
    EXPECT_FALSE(m_db.BeginBulkInserts());
    m_db.SetBulkInsertsAllowed(true);

    ASSERT_TRUE(m_db.BeginBulkInserts());
    EXPECT_FALSE(m_db.BeginBulkInserts());
    EXPECT_TRUE(m_db.EndBulkInserts());
    EXPECT_TRUE(m_db.CommitTransaction());
}

// New rows leave one statement per table and run (changes to them within the job need none); a
// paused change to an older row is logged by the triggers between the runs, in the order it happened.
TEST_F(BulkInsertsTest, EachRunLeavesOneStatementPerTableAndPausesLogRowByRow)
{
    const int older = m_db.InsertItem(-1, u"Alt"_s, {}, {}, u"U-ALT"_s, {});
    ASSERT_GT(older, 0);
    ASSERT_TRUE(m_db.ClearJournal());

    ASSERT_TRUE(m_db.BeginTransaction());
    ASSERT_TRUE(m_db.BeginBulkInserts());
    const int first = m_db.InsertItem(-1, u"Eins"_s, {}, {}, u"U-1"_s, {});
    const int second = m_db.InsertItem(-1, u"Zwei"_s, {}, {}, u"U-2"_s, {});
    EXPECT_TRUE(m_db.SetItemName(first, u"Eins neu"_s));
    EXPECT_TRUE(Log().isEmpty());
    {
        const CBulkInsertPause pause(m_db);
        EXPECT_FALSE(pause.Failed());
        EXPECT_TRUE(m_db.SetItemDescription(older, u"beschrieben"_s));
    }
    const int third = m_db.InsertItem(-1, u"Drei"_s, {}, {}, u"U-3"_s, {});
    EXPECT_TRUE(m_db.EndBulkInserts());
    EXPECT_TRUE(m_db.CommitTransaction());

    const QStringList log = Log();
    ASSERT_GE(log.size(), 5);
    EXPECT_EQ(log[0], u"DELETE FROM Items WHERE rowid BETWEEN %1 AND %2"_s.arg(first).arg(second));
    EXPECT_TRUE(log[1].startsWith(u"DELETE FROM SearchText WHERE rowid BETWEEN "_s)) << log[1].toStdString();
    for (qsizetype i = 2; i < log.size() - 2; ++i) {
        EXPECT_TRUE(log[i].startsWith(u"UPDATE Items SET ItemID=%1,"_s.arg(older))) << log[i].toStdString();
    }
    EXPECT_EQ(log[log.size() - 2], u"DELETE FROM Items WHERE rowid=%1"_s.arg(third));
    EXPECT_TRUE(log.back().startsWith(u"DELETE FROM SearchText WHERE rowid="_s)) << log.back().toStdString();
    EXPECT_FALSE(m_db.BulkInsertsRunning());

    // The triggers are on again after the job.
    ASSERT_TRUE(m_db.SetItemName(third, u"Drei neu"_s));
    EXPECT_GT(Log().size(), log.size());
}

// Both ways of one job: `bulk` off journals every row through the triggers.
class BulkWaysTest : public FileStoreTest
{
protected:
    static int Counter(CSQLiteDB& db)
    {
        return QueryText(db, "SELECT Value FROM Properties WHERE Name='duc';").toInt();
    }

    // Items and SearchText by key, every column; only the stamps' times are left out, which
    // follow the clock.
    static QString Tables(CKnowledgeDB& db)
    {
        static const QRegularExpression times(u"\"(crd|lmd)\" : [-+.0-9eE]+"_s);
        QString tables = DumpTable(db, "Items", true) + DumpTable(db, "SearchText", true);
        return tables.replace(times, u"\"\\1\" : t"_s);
    }
};

// An item of the running run takes its new texts in one write; the row, its search rows with
// their keys and the update counter end as after SetItemName and SetItemDescription.
TEST_F(BulkWaysTest, NewTextsOfARowOfTheRunLeaveWhatTheSettersLeave)
{
    const struct
    {
        const char* name;
        std::optional<QString> newName;
        std::optional<QString> newDescription;
        bool templated;
    } kCases[] = {
        {"name only", u"Erster Name neu"_s, {}, false},
        {"description only", {}, u"nun beschrieben"_s, false},
        {"both", u"Der neue Name"_s, u"und eine Beschreibung"_s, false},
        {"empty name shows the template's", u""_s, u"mit Vorlage"_s, true},
        {"name in HTML", u"<html>Anna<br>+<br>Bert &amp; Co</html>"_s, {}, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QString tables[2];
        int counters[2] = {};
        for (const bool bulk : {false, true}) {
            const auto db = CreateFile(bulk ? "bulk.kdb" : "rows.kdb");
            db->SetBulkInsertsAllowed(bulk);
            ASSERT_TRUE(db->BeginTransaction());
            EXPECT_EQ(db->BeginBulkInserts(), bulk);
            const int itemTemplate = c.templated ? db->InsertItemTemplate(u"Vorlage"_s, u"Name der Vorlage"_s,
                                                                          {}, {}, u"T-1"_s, {})
                                                 : -1;
            const int item = db->InsertItem(itemTemplate, u"Alter Name hier"_s, {}, {}, u"U-1"_s, {});
            // Search rows after the item's, so that its new rows cannot take their old keys.
            ASSERT_GT(db->InsertItem(-1, u"Danach eingefuegt"_s, {}, {}, u"U-2"_s, {}), item);
            EXPECT_TRUE(db->SetItemTexts(item, c.newName ? &*c.newName : nullptr,
                                         c.newDescription ? &*c.newDescription : nullptr));
            EXPECT_TRUE(db->EndBulkInserts());
            ASSERT_TRUE(db->CommitTransaction());
            tables[bulk ? 1 : 0] = Tables(*db);
            counters[bulk ? 1 : 0] = Counter(*db);
        }
        EXPECT_EQ(tables[1], tables[0]);
        EXPECT_EQ(counters[1], counters[0]);
        QFile::remove(PathOf("rows.kdb"));
        QFile::remove(PathOf("bulk.kdb"));
    }
}

// A run writes its counter raises once, when it is logged: until then the file's counter stays,
// this connection's poll sees no change elsewhere, and another connection sees none before the
// commit. A savepoint rolled back inside the run takes its raises back with its rows.
TEST_F(BulkWaysTest, TheUpdateCounterIsWrittenOncePerRunWithTheRowByRowCount)
{
    int counters[2] = {};
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "row by row");
        const auto db = CreateFile(bulk ? "bulk.kdb" : "rows.kdb");
        const auto other = std::make_unique<CKnowledgeDB>();
        other->SetLoginName(u"bert"_s);
        ASSERT_TRUE(other->Open(PathOf(bulk ? "bulk.kdb" : "rows.kdb"), false));
        EXPECT_FALSE(other->HasExternalChanges());
        db->SetBulkInsertsAllowed(bulk);
        const int before = Counter(*db);
        ASSERT_TRUE(db->BeginTransaction());
        EXPECT_EQ(db->BeginBulkInserts(), bulk);
        ASSERT_GT(db->InsertItem(-1, u"Eins"_s, {}, {}, {}, {}), 0);
        ASSERT_TRUE(db->OpenSavepoint("inner"));
        ASSERT_GT(db->InsertItem(-1, u"Verworfen"_s, {}, {}, {}, {}), 0);
        ASSERT_TRUE(db->RollbackToSavepoint("inner"));
        ASSERT_TRUE(db->ReleaseSavepoint("inner"));
        const int item = db->InsertItem(-1, u"Zwei"_s, {}, {}, {}, {});
        ASSERT_GT(item, 0);
        EXPECT_TRUE(db->SetItemName(item, u"Zwei neu"_s));
        if (bulk) {
            EXPECT_EQ(Counter(*db), before);
        }
        EXPECT_FALSE(db->HasExternalChanges());
        EXPECT_FALSE(other->HasExternalChanges());
        EXPECT_TRUE(db->EndBulkInserts());
        EXPECT_GT(Counter(*db), before);
        ASSERT_TRUE(db->CommitTransaction());
        EXPECT_FALSE(db->HasExternalChanges());
        EXPECT_TRUE(other->HasExternalChanges());
        counters[bulk ? 1 : 0] = Counter(*db);
    }
    EXPECT_EQ(counters[1], counters[0]);
}

// Rows without a URI get GUIDs of the random form; inside a bulk job they count up from a random
// one (so that they sit side by side in the URI index), and each job starts elsewhere.
TEST_F(BulkInsertsTest, RowsWithoutAUriGetGuidsThatFollowEachOtherWithinABulkJob)
{
    static const QRegularExpression kRandomGuid(
        u"^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-([0-9A-F]{12})$"_s);
    const auto uriOf = [this](const char* table, const char* key, int id) {
        Statement stmt;
        EXPECT_TRUE(m_db.Prepare(stmt, QStringLiteral("SELECT URI FROM %1 WHERE %2=%3;")
                                           .arg(QString::fromLatin1(table), QString::fromLatin1(key))
                                           .arg(id)));
        return stmt && m_db.Step(stmt.get()) == SQLITE_ROW ? CSQLiteDB::ColumnString(stmt.get(), 0)
                                                           : QString();
    };
    QSet<QString> prefixes;
    for (int job = 0; job < 2; ++job) {
        ASSERT_TRUE(m_db.BeginTransaction());
        ASSERT_TRUE(m_db.BeginBulkInserts());
        const int from = m_db.InsertItem(-1, u"A"_s, {}, {}, {}, {});
        const int to = m_db.InsertItem(-1, u"B"_s, {}, {}, {}, {});
        const int relation = m_db.InsertRelation(from, 0, to, 0, -1, kEveryLevel, {}, {}, {}, {}, {}, {});
        EXPECT_TRUE(m_db.EndBulkInserts());
        ASSERT_TRUE(m_db.CommitTransaction());
        const QString guids[] = {uriOf("Items", "ItemID", from), uriOf("Items", "ItemID", to),
                                 uriOf("Relations", "RelationID", relation)};
        for (qsizetype i = 0; i < 3; ++i) {
            const QRegularExpressionMatch match = kRandomGuid.match(guids[i]);
            ASSERT_TRUE(match.hasMatch()) << guids[i].toStdString();
            EXPECT_EQ(guids[i].left(24), guids[0].left(24));
            EXPECT_EQ(match.captured(1).toULongLong(nullptr, 16),
                      (guids[0].right(12).toULongLong(nullptr, 16) + quint64(i)) & 0xFFFFFFFFFFFFULL);
        }
        prefixes.insert(guids[0].left(24));
    }
    EXPECT_EQ(prefixes.size(), 2);
    const int single = m_db.InsertItem(-1, u"C"_s, {}, {}, {}, {});
    EXPECT_TRUE(kRandomGuid.match(uriOf("Items", "ItemID", single)).hasMatch());
}

constexpr const char* kJournalSql = "SELECT UndoStatement FROM UndoLog ORDER BY StepID;";

// The rows the statements read, every column, as one text.
QString Rows(CKnowledgeDB& db, std::initializer_list<const char*> statements)
{
    QString rows;
    for (const char* sql : statements) {
        Statement stmt;
        EXPECT_TRUE(db.Prepare(stmt, sql));
        while (stmt && db.Step(stmt.get()) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
                rows += u'|' + CSQLiteDB::ColumnString(stmt.get(), c);
            }
        }
    }
    return rows;
}

} // namespace

// Relations inserted together by one statement leave what InsertRelation leaves one after the
// other: keys, columns, Properties apart from the stamp times, the journal and the counter, row by
// row and in a bulk run; and the statement still works on a connection opened again.
TEST(InsertRelationsTest, RelationsInsertedTogetherLeaveWhatOneByOneLeaves)
{
    const auto run = [](CKnowledgeDB& db, bool bulk, bool together) {
        const int a = db.InsertItem(-1, u"A"_s, {}, {}, {}, {});
        const int b = db.InsertItem(-1, u"B"_s, {}, {}, {}, {});
        const std::vector<CKnowledgeDB::NewRelation> rows = {
            {a, 0, b, 999999999, -1, kEveryLevel, u"knows"_s, {}, {}, {}, {}, {}},
            {a, 1, a, 3, -1, 2, u"is"_s, u"is of"_s, u"Ä description"_s, u"http://x.org/"_s, u"urn:given"_s,
             uR"({"puri":"http://x.org/is","n":1})"_s},
            {b, 0, a, 999999999, -1, kEveryLevel, u"knows"_s, {}, {}, {}, {}, {}},
        };
        EXPECT_TRUE(db.BeginTransaction());
        if (bulk) {
            EXPECT_TRUE(db.BeginBulkInserts());
        }
        int last = -1;
        if (together) {
            last = db.InsertRelations(rows);
        } else {
            for (const CKnowledgeDB::NewRelation& r : rows) {
                last = db.InsertRelation(r.idFrom, r.sequenceFrom, r.idTo, r.sequenceTo, r.relationTemplateId,
                                         r.visibleUpToLevel, r.name, r.backRelName, r.description,
                                         r.directLinkUrl, r.uri, r.properties);
            }
        }
        if (bulk) {
            EXPECT_TRUE(db.EndBulkInserts());
        }
        EXPECT_TRUE(db.CommitTransaction());
        return QString::number(last) + u'|' + QString::number(db.KnownUpdateCounter()) +
               Rows(db, {"SELECT RelationID, IDFrom, SequenceFrom, IDTo, SequenceTo, RelationTemplateID, "
                         "VisibleUpToLevel, Name, BackRelName, Description, DirectLinkURL, CASE WHEN URI "
                         "LIKE 'urn:%' THEN URI ELSE length(URI) END, json_remove(Properties, '$.crd', "
                         "'$.lmd') FROM Relations ORDER BY RelationID;",
                         kJournalSql});
    };
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "row by row");
        QString pictures[2];
        for (const bool together : {false, true}) {
            CKnowledgeDB db;
            db.SetLoginName(u"anna"_s);
            ASSERT_TRUE(db.Open(u":memory:"_s, true));
            pictures[together ? 1 : 0] = run(db, bulk, together);
            if (together) {
                // A connection opened again gets the statement's table again.
                db.Close();
                ASSERT_TRUE(db.Open(u":memory:"_s, true));
                EXPECT_EQ(run(db, bulk, true), pictures[1]);
            }
        }
        EXPECT_EQ(pictures[1], pictures[0]);
        EXPECT_TRUE(pictures[0].contains(u"urn:given"_s));
    }
}

// Reserved items written together by two statements leave the rows, search rows and journal
// statements that InsertItem leaves one after the other with the same texts, row by row and in a
// bulk run; the
// counter is raised as if each renamed or described item had been renamed or described after its
// insert; the stamps are the reservation's and, for a changed item, the write's.
TEST(InsertReservedItemsTest, ItemsWrittenTogetherLeaveWhatInsertsLeave)
{
    const double created = 46000.25;
    const auto items = [created](int first) {
        return std::vector<CKnowledgeDB::ReservedItem>{
            {first, created, u"Pizza"_s, {}, u"urn:pizza"_s, false, false},
            // More words than one search statement takes, and an HTML name indexed by its text.
            {first + 1,
             created,
             u"Eine Pizza mit Käse und Tomaten aus dem Ofen"_s,
             u"heiß"_s,
             {},
             true,
             true},
            {first + 2, created, u"<html><b>Fett</b> gedruckt</html>"_s, {}, {}, true, false},
            {first + 3, created, {}, u"nur beschrieben"_s, u"urn:x"_s, false, true},
        };
    };
    const auto run = [&items](CKnowledgeDB& db, bool bulk, bool together) {
        const int first = db.NextItemKey();
        EXPECT_TRUE(db.BeginTransaction());
        if (bulk) {
            EXPECT_TRUE(db.BeginBulkInserts());
        }
        const std::vector<CKnowledgeDB::ReservedItem> rows = items(first);
        if (together) {
            EXPECT_TRUE(db.InsertReservedItems(rows));
        } else {
            for (const CKnowledgeDB::ReservedItem& item : rows) {
                EXPECT_EQ(db.InsertItem(-1, item.name, item.description, {}, item.uri, {}), item.itemId);
            }
        }
        if (bulk) {
            EXPECT_TRUE(db.EndBulkInserts());
        }
        EXPECT_TRUE(db.CommitTransaction());
        return Rows(db, {"SELECT ItemID, ItemTemplateID, Name, Description, DirectLinkURL, CASE WHEN URI "
                         "LIKE 'urn:%' THEN URI ELSE length(URI) END, json_remove(Properties, '$.crd', "
                         "'$.lmd') FROM Items ORDER BY ItemID;",
                         "SELECT rowid, * FROM SearchText ORDER BY rowid;",
                         // Row by row, the items' statements come before their search rows'.
                         "SELECT UndoStatement FROM UndoLog ORDER BY UndoStatement;"});
    };
    for (const bool bulk : {false, true}) {
        SCOPED_TRACE(bulk ? "bulk" : "row by row");
        QString pictures[2];
        int counters[2] = {};
        for (const bool together : {false, true}) {
            CKnowledgeDB db;
            db.SetLoginName(u"anna"_s);
            ASSERT_TRUE(db.Open(u":memory:"_s, true));
            // An item before them, so that the keys go on from it.
            db.InsertItem(-1, u"Vorher"_s, {}, {}, {}, {});
            const int before = db.KnownUpdateCounter();
            pictures[together ? 1 : 0] = run(db, bulk, together);
            counters[together ? 1 : 0] = db.KnownUpdateCounter() - before;
            if (together) {
                const QString stamps = Rows(db, {"SELECT json_extract(Properties, '$.crd') = 46000.25, "
                                                 "json_extract(Properties, '$.lmd') > 46000.25 FROM Items "
                                                 "WHERE ItemID > 1 ORDER BY ItemID;"});
                EXPECT_EQ(stamps, u"|1|0|1|1|1|1|1|1"_s);
                // A key that is taken fails, and the counter stays.
                const int counter = db.KnownUpdateCounter();
                ASSERT_TRUE(db.BeginTransaction());
                EXPECT_FALSE(db.InsertReservedItems(items(2)));
                db.RollbackTransaction();
                EXPECT_EQ(db.KnownUpdateCounter(), counter);
            }
        }
        EXPECT_EQ(pictures[1], pictures[0]);
        EXPECT_TRUE(pictures[0].contains(u"|gedruckt |"_s)) << pictures[0].toStdString();
        // Two renames of three raises each and two descriptions of two.
        EXPECT_EQ(counters[1] - counters[0], 2 * 3 + 2 * 2);
    }
}
