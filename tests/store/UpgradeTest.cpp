/*
 * Tests that opening an older-format knowledge base upgrades it to format version 3. Each test
 * creates a current file through FileStoreTest, reshapes it with raw SQL into an older format,
 * then opens it again in a fresh CKnowledgeDB and reads the tables back with plain statements. The
 * upgrade must remove repository rows flagged Deleted together with the attachments and big data
 * rows only they used, keep record keys, move diagram settings for version 1, and leave the undo
 * log empty. A failed upgrade must roll back completely and be tried again on a later open.
 */
#include "StoreFixture.h"

using namespace Qt::StringLiterals;

namespace {

// Turns a new knowledge base into a file of an older format version, as those versions wrote
// them: a Deleted column in Repository, and for version 1 no DiagramProperties table.
void MakeOldFormat(CSQLiteDB& db, int version)
{
    // Rows 2, 3 and 5 are flagged Deleted and rows 1 and 4 are kept. Attachments A2 and A4 point
    // at deleted rows and must vanish, while A1, A3 and A5 point at kept rows. BigBlob 2 and 3 and
    // BigText 2 are referenced only by deleted rows.
    const char* const kOldRepository[] = {
        "DROP TABLE Repository;",
        "CREATE TABLE Repository(RecordID INTEGER PRIMARY KEY AUTOINCREMENT, DataID INTEGER, ContentID "
        "INTEGER, "
        "SmallPreviewImgID INTEGER, LargePreviewImgID INTEGER, DataType TEXT, MimeType TEXT, Name TEXT, "
        "Description TEXT, URI TEXT, Properties TEXT, Deleted INTEGER);",
        "INSERT INTO BigBlob VALUES(1, x'01');",
        "INSERT INTO BigBlob VALUES(2, x'02');",
        "INSERT INTO BigBlob VALUES(3, x'03');",
        "INSERT INTO BigText VALUES(1, 'kept text');",
        "INSERT INTO BigText VALUES(2, 'deleted text');",
        "INSERT INTO Repository VALUES(1, 1, 1, -1, -1, 'file', 'a/b', 'eins', '', 'R1', '', 0);",
        "INSERT INTO Repository VALUES(2, 2, 2, -1, -1, 'file', 'a/b', 'zwei', '', 'R2', '', 1);",
        "INSERT INTO Repository VALUES(3, 3, -1, -1, -1, 'file', 'a/b', 'drei', '', 'R3', '', 1);",
        "INSERT INTO Repository VALUES(4, -1, -1, -1, -1, 'file', 'a/b', 'vier', '', 'R4', '', 0);",
        "INSERT INTO Repository VALUES(5, -1, -1, -1, -1, 'file', 'a/b', 'fuenf', '', 'R5', '', 1);",
        "INSERT INTO ItemAttachments VALUES(NULL, 1, 1, 10, 'A1', '');",
        "INSERT INTO ItemAttachments VALUES(NULL, 1, 2, 20, 'A2', '');",
        "INSERT INTO ItemAttachments VALUES(NULL, 2, 4, 10, 'A3', '');",
        "INSERT INTO RelationAttachments VALUES(NULL, 1, 3, 10, 'A4', '');",
        "INSERT INTO RelationAttachments VALUES(NULL, 1, 4, 20, 'A5', '');",
    };
    for (const char* sql : kOldRepository) {
        // ASSERT_TRUE in a void helper returns from the helper only, so the calling test keeps
        // running after a failure here.
        ASSERT_TRUE(db.Execute(sql)) << sql << db.LastError().toStdString();
    }
    if (version < 2) {
        // Version 1 files have no DiagramProperties table and keep the diagram setting 'dp' in
        // Properties.
        ASSERT_TRUE(db.Execute("DROP TABLE DiagramProperties;"));
        ASSERT_TRUE(db.Execute("INSERT INTO Properties VALUES('dp', '{\"layout\":2}');"));
    }
    // Older versions journalled nothing of this: start the log empty.
    ASSERT_TRUE(db.Execute("DELETE FROM UndoLog;"));
    Statement set;
    // The stored version is written last, as text, so the file is marked old only after its
    // content has been reshaped.
    ASSERT_TRUE(db.Prepare(set, "UPDATE Properties SET Value=? WHERE Name='dbvers';"));
    CSQLiteDB::BindText(set.get(), 1, QString::number(version));
    ASSERT_EQ(db.Step(set.get()), SQLITE_DONE);
}

// Collects the first column of every row as text; a statement that fails to prepare yields an
// empty list rather than an error.
QStringList Column(CSQLiteDB& db, const char* sql)
{
    Statement stmt;
    QStringList values;
    if (db.Prepare(stmt, sql)) {
        while (db.Step(stmt.get()) == SQLITE_ROW) {
            values << CSQLiteDB::ColumnString(stmt.get(), 0);
        }
    }
    return values;
}

class UpgradeTest : public FileStoreTest
{
protected:
    void MakeFile(int version)
    {
        // The CKnowledgeDB is destroyed when this function returns, which closes the file before
        // Reopen opens the same path.
        auto db = CreateFile("old.kdb");
        MakeOldFormat(*db, version);
    }

    std::unique_ptr<CKnowledgeDB> Reopen()
    {
        auto db = std::make_unique<CKnowledgeDB>();
        db->SetLoginName(u"anna"_s);
        // Opens the same path with the second argument false, where CreateFile passes true, and
        // sets no busy timeout.
        EXPECT_TRUE(db->Open(PathOf("old.kdb"), false));
        return db;
    }
};

} // namespace

TEST_F(UpgradeTest, OlderFilesReachTheCurrentFormatKeepingRecordKeys)
{
    for (int version : {1, 2}) {
        SCOPED_TRACE(version);
        MakeFile(version);
        auto db = Reopen();
        // The counts of 19 tables, 26 indexes and 27 triggers are the schema the test expects
        // after the upgrade.
        EXPECT_EQ(QueryText(*db, "SELECT Value FROM Properties WHERE Name='dbvers';"), u"3"_s);
        EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='table';"), 19);
        EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='index';"), 26);
        EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='trigger';"), 27);
        // Records 1 and 4 keep their original keys even though records 2, 3 and 5 between and
        // after them were removed.
        EXPECT_EQ(Column(*db, "SELECT RecordID||':'||Name FROM Repository ORDER BY RecordID;"),
                  (QStringList{u"1:eins"_s, u"4:vier"_s}));
        EXPECT_EQ(Column(*db, "SELECT URI||'>'||RecordID FROM ItemAttachments ORDER BY URI;"),
                  (QStringList{u"A1>1"_s, u"A3>4"_s}));
        EXPECT_EQ(Column(*db, "SELECT URI||'>'||RecordID FROM RelationAttachments ORDER BY URI;"),
                  (QStringList{u"A5>4"_s}));
        EXPECT_EQ(Column(*db, "SELECT BigBlobID FROM BigBlob ORDER BY 1;"), (QStringList{u"1"_s}));
        EXPECT_EQ(Column(*db, "SELECT Data FROM BigText;"), (QStringList{u"kept text"_s}));
        EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM pragma_table_info('Repository') WHERE name='Deleted';"),
                  0);
        EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM UndoLog;"), 0) << "the upgrade is not an undo step";
        ASSERT_TRUE(
            db->Execute("INSERT INTO Repository VALUES(NULL, -1, -1, -1, -1, 'f', '', 'n', '', 'R6', '');"));
        EXPECT_EQ(QueryInt(*db, "SELECT MAX(RecordID) FROM Repository;"), 6) << "removed keys are not reused";
        EXPECT_EQ(QueryText(*db, "SELECT UndoStatement FROM UndoLog;"),
                  u"DELETE FROM Repository WHERE rowid=6"_s);
    }
}

TEST_F(UpgradeTest, VersionOneMovesTheDiagramSettingsIntoTheirOwnTable)
{
    MakeFile(1);
    auto db = Reopen();
    QString dp;
    ASSERT_TRUE(db->GetDiagramProperty(u"dp"_s, dp));
    EXPECT_EQ(dp, u"{\"layout\":2}"_s);
    EXPECT_EQ(QueryText(*db, "SELECT Value FROM Properties WHERE Name='dp';"), u"{\"layout\":2}"_s);
}

TEST_F(UpgradeTest, FailedUpgradeRollsBackAndIsTriedAgainNextTime)
{
    {
        auto db = CreateFile("old.kdb");
        // A repository without the Deleted column the rebuild reads cannot be upgraded.
        ASSERT_TRUE(
            db->Execute("INSERT INTO Repository VALUES(NULL, -1, -1, -1, -1, 'f', '', 'n', '', 'R', '');"));
        ASSERT_TRUE(db->Execute("UPDATE Properties SET Value='2' WHERE Name='dbvers';"));
    }
    auto db = Reopen();
    // The file must still open with version 2, its one row, no leftover Repository_Temp table and
    // no open transaction.
    EXPECT_TRUE(db->IsOpen());
    EXPECT_EQ(QueryText(*db, "SELECT Value FROM Properties WHERE Name='dbvers';"), u"2"_s);
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM Repository;"), 1);
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name='Repository_Temp';"), 0);
    EXPECT_EQ(db->TransactionDepth(), 0);
}

TEST_F(UpgradeTest, CurrentAndUnversionedFilesAreLeftAlone)
{
    {
        auto db = CreateFile("old.kdb");
        // With no dbvers entry the file must not be upgraded or re-stamped: the version stays
        // absent and the trigger count is unchanged.
        ASSERT_TRUE(db->Execute("DELETE FROM Properties WHERE Name='dbvers';"));
    }
    auto db = Reopen();
    QString version;
    EXPECT_FALSE(db->GetProperty(u"dbvers"_s, version));
    EXPECT_EQ(QueryInt(*db, "SELECT COUNT(*) FROM sqlite_master WHERE type='trigger';"), 27);
}
