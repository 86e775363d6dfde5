// Indexes a bulk job leaves out while it fills empty tables: built again at its end exactly as
// they were, in their own rows of sqlite_master, left alone where they are needed or cannot be
// dropped, and brought back by a rollback.
#include "StoreFixture.h"
#include "store/CDeferredIndexes.h"

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kNames[] = {"Items_URI_IDX", "Relations_IDTo_IDX", "SearchText_TextLC_IDX",
                                  "No_Such_IDX"};

class DeferredIndexesTest : public ::testing::Test
{
protected:
    DeferredIndexesTest()
    {
        m_db.SetLoginName(u"anna"_s);
        EXPECT_TRUE(m_db.Open(m_dir.filePath(u"k.kdb"_s), true));
    }

    QString Schema()
    {
        return QueryText(m_db,
                         "SELECT group_concat(rowid || ':' || type || ':' || name || ':' || tbl_name || "
                         "':' || sql, '|') FROM (SELECT rowid, * FROM sqlite_master ORDER BY rowid);");
    }

    int IndexCount() { return QueryInt(m_db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index';"); }

    QTemporaryDir m_dir;
    CKnowledgeDB m_db;
};

TEST_F(DeferredIndexesTest, EmptyTablesGetTheirIndexesBackAsTheyWere)
{
    const QString before = Schema();
    const int count = IndexCount();
    ASSERT_TRUE(m_db.BeginTransaction());
    CDeferredIndexes indexes(m_db);
    ASSERT_TRUE(indexes.Defer(kNames));
    EXPECT_EQ(IndexCount(), count - 3);
    const int a = m_db.InsertItem(-1, u"Alpha Beta"_s, {}, {}, u"urn:a"_s, {});
    const int b = m_db.InsertItem(-1, u"Gamma"_s, {}, {}, u"urn:b"_s, {});
    ASSERT_NE(m_db.InsertRelation(a, 0, b, 0, -1, kEveryLevel, u"r"_s, {}, {}, {}, {}, {}), -1);
    ASSERT_TRUE(indexes.Restore());
    ASSERT_TRUE(m_db.CommitTransaction());
    EXPECT_EQ(Schema(), before);
    EXPECT_EQ(QueryText(m_db, "PRAGMA integrity_check;"), u"ok"_s);
    // The built indexes hold the rows written while they were away.
    EXPECT_EQ(m_db.FindItemByURI(u"urn:b"_s), b);
    EXPECT_EQ(QueryInt(m_db, "SELECT COUNT(*) FROM SearchText INDEXED BY SearchText_TextLC_IDX WHERE "
                             "TextLC >= 'beta';"),
              2);
}

// Where the indexes are needed or cannot be dropped, the job goes on with all of them.
TEST_F(DeferredIndexesTest, ATableWithRowsOrAStatementBetweenItsRowsKeepsEveryIndex)
{
    m_db.InsertItem(-1, u"Da"_s, {}, {}, {}, {});
    for (const bool busy : {false, true}) {
        SCOPED_TRACE(busy ? "a statement between its rows" : "a table with rows");
        ASSERT_TRUE(m_db.BeginTransaction());
        Statement reading;
        if (busy) {
            // The tables empty again, but a read has not finished.
            ASSERT_TRUE(m_db.Execute("DELETE FROM Items;"));
            ASSERT_TRUE(m_db.Execute("DELETE FROM SearchText;"));
            ASSERT_TRUE(m_db.Prepare(reading, "SELECT * FROM sqlite_master;"));
            ASSERT_EQ(m_db.Step(reading.get()), SQLITE_ROW);
        }
        const QString before = Schema();
        CDeferredIndexes indexes(m_db);
        ASSERT_TRUE(indexes.Defer(kNames));
        EXPECT_EQ(Schema(), before);
        EXPECT_TRUE(indexes.Restore());
        reading.reset();
        EXPECT_TRUE(m_db.RollbackTransaction());
    }
}

TEST_F(DeferredIndexesTest, RollbackBringsTheIndexesBack)
{
    const QString before = Schema();
    ASSERT_TRUE(m_db.BeginTransaction());
    CDeferredIndexes indexes(m_db);
    ASSERT_TRUE(indexes.Defer(kNames));
    m_db.InsertItem(-1, u"Weg"_s, {}, {}, {}, {});
    ASSERT_TRUE(m_db.RollbackTransaction());
    EXPECT_EQ(Schema(), before);
    EXPECT_EQ(m_db.CountRows("Items"), 0);
}

} // namespace
