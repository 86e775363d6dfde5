// Bulk inserts: where they may run, and the journal rows a run leaves.
#include "tests/common/JournalledTables.h"

#include <QStringList>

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

} // namespace
