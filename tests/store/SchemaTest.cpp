/*
 * Checks the schema that Open creates for a new file, and the triggers that write inverse
 * statements into UndoLog for each change. CountMaster counts sqlite_master entries of one type.
 * LastLogged reads the UndoStatement with the highest StepID. Together they let a test run a
 * change, take the newest inverse and execute it to see the old state return. Each test opens its
 * own in-memory store, with the login name set first.
 */
#include "StoreFixture.h"

using namespace Qt::StringLiterals;

namespace {

int CountMaster(CSQLiteDB& db, const char* type)
{
    Statement stmt;
    int count = -1;
    if (db.Prepare(stmt, "SELECT COUNT(*) FROM sqlite_master WHERE type=?;")) {
        // SQLITE_STATIC requires the text to outlive the step; every caller passes a string
        // literal. A failed prepare leaves the -1 default.
        sqlite3_bind_text(stmt.get(), 1, type, -1, SQLITE_STATIC);
        db.StepInt(stmt.get(), count);
    }
    return count;
}

QString LastLogged(CSQLiteDB& db)
{
    return QueryText(db, "SELECT UndoStatement FROM UndoLog ORDER BY StepID DESC LIMIT 1;");
}

class SchemaTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_db.SetLoginName(u"anna"_s);
        ASSERT_TRUE(m_db.Open(u":memory:"_s, true));
    }

    CKnowledgeDB m_db;
};

} // namespace

TEST_F(SchemaTest, NewFileHoldsExactlyTheTablesIndexesAndTriggersOfTheFormat)
{
    // The counts pin the format. sqlite_sequence exists only when some table uses AUTOINCREMENT,
    // and the 71 creation statements equal 18 tables plus 26 indexes plus 27 triggers.
    EXPECT_EQ(CountMaster(m_db, "table"), 19) << "18 tables and sqlite_sequence";
    EXPECT_EQ(QueryInt(m_db, "SELECT COUNT(*) FROM sqlite_master WHERE name='sqlite_sequence';"), 1);
    EXPECT_EQ(CountMaster(m_db, "index"), 26);
    EXPECT_EQ(CountMaster(m_db, "trigger"), 27);
    // A new file holds only the dbvers and duc properties, and the known update counter starts at
    // 0.
    EXPECT_EQ(QueryText(m_db, "SELECT Value FROM Properties WHERE Name='dbvers';"), u"3"_s);
    EXPECT_EQ(QueryText(m_db, "SELECT Value FROM Properties WHERE Name='duc';"), u"0"_s);
    EXPECT_EQ(QueryInt(m_db, "SELECT COUNT(*) FROM Properties;"), 2);
    EXPECT_EQ(m_db.KnownUpdateCounter(), 0);
    EXPECT_EQ(CKnowledgeDB::CreationStatements().size(), 71u);
}

TEST_F(SchemaTest, ItemInsertLogsTheDeleteOfTheNewRow)
{
    ASSERT_TRUE(m_db.Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
    // The inverse of an insert is a delete by rowid; the first row in the empty table gets rowid
    // 1.
    EXPECT_EQ(LastLogged(m_db), u"DELETE FROM Items WHERE rowid=1"_s);
}

TEST_F(SchemaTest, UpdateLogsOldTextsAsQuotedLiteralsThatReplayExactly)
{
    ASSERT_TRUE(m_db.Execute("INSERT INTO Items VALUES(NULL, -1, 'Peter''s Buch', 'x', '', 'u', '{}');"));
    ASSERT_TRUE(m_db.Execute("UPDATE Items SET Name='neu' WHERE ItemID=1;"));
    const QString logged = LastLogged(m_db);
    // The old Name holds an apostrophe, which the log must double inside its quoted literal so
    // that executing the logged UPDATE restores the text exactly.
    EXPECT_TRUE(logged.contains(u"Name='Peter''s Buch'"_s)) << logged.toStdString();
    ASSERT_TRUE(m_db.Execute(logged));
    EXPECT_EQ(QueryText(m_db, "SELECT Name FROM Items WHERE ItemID=1;"), u"Peter's Buch"_s);
}

TEST_F(SchemaTest, RelationDeleteLogsAnInsertOfAllColumnsUnderTheOldKey)
{
    ASSERT_TRUE(m_db.Execute("INSERT INTO Relations VALUES(NULL, 1, 10, 2, 20, -1, 3, 'kennt', 'gekannt', "
                             "'d', 'l', 'R1', '{}');"));
    ASSERT_TRUE(m_db.Execute("INSERT INTO Relations VALUES(NULL, 4, 30, 5, 40, 7, 1, 'n', 'b', 'desc', "
                             "'link', 'R2', '{\"a\":1}');"));
    // The second row has different values in every column, so a swapped or dropped column would
    // show. The concatenation, with RelationID quoted, must come back identical after the logged
    // INSERT replays under the old rowid.
    const QString before =
        QueryText(m_db, "SELECT quote(RelationID)||IDFrom||SequenceFrom||IDTo||SequenceTo||"
                        "RelationTemplateID||VisibleUpToLevel||Name||BackRelName||Description||"
                        "DirectLinkURL||URI||Properties FROM Relations WHERE RelationID=2;");
    ASSERT_TRUE(m_db.Execute("DELETE FROM Relations WHERE RelationID=2;"));
    const QString logged = LastLogged(m_db);
    EXPECT_TRUE(logged.startsWith(u"INSERT INTO Relations(rowid,RelationID,IDFrom,"_s))
        << logged.toStdString();
    ASSERT_TRUE(m_db.Execute(logged));
    EXPECT_EQ(QueryText(m_db, "SELECT quote(RelationID)||IDFrom||SequenceFrom||IDTo||SequenceTo||"
                              "RelationTemplateID||VisibleUpToLevel||Name||BackRelName||Description||"
                              "DirectLinkURL||URI||Properties FROM Relations WHERE RelationID=2;"),
              before);
}

TEST_F(SchemaTest, UnjournalledTablesLogNothing)
{
    // Changes to Properties, Users, BigText and BigBlob leave the UndoLog row count unchanged.
    const int before = QueryInt(m_db, "SELECT COUNT(*) FROM UndoLog;");
    ASSERT_TRUE(m_db.SetProperty(u"onlinedbname"_s, u"x"_s, true));
    ASSERT_TRUE(m_db.Execute("UPDATE Users SET WorkspaceProperties='{}';"));
    ASSERT_TRUE(m_db.Execute("INSERT INTO BigText VALUES(NULL, 'text');"));
    ASSERT_TRUE(m_db.Execute("INSERT INTO BigBlob VALUES(NULL, x'00');"));
    EXPECT_EQ(QueryInt(m_db, "SELECT COUNT(*) FROM UndoLog;"), before);
}

TEST_F(SchemaTest, DiagramPropertiesAreJournalledByNameAndValueOnly)
{
    ASSERT_TRUE(m_db.SetDiagramProperty(u"dp"_s, u"{\"a\":1}"_s));
    // Each kind of change logs its own inverse. An insert logs a delete by rowid, and an update
    // logs the old Name and Value under that rowid. A delete logs an INSERT naming only Name and
    // Value, so the replayed row takes a fresh rowid.
    EXPECT_EQ(LastLogged(m_db), u"DELETE FROM DiagramProperties WHERE rowid=1"_s);
    ASSERT_TRUE(m_db.SetDiagramProperty(u"dp"_s, u"{\"a\":2}"_s));
    EXPECT_EQ(LastLogged(m_db), u"UPDATE DiagramProperties SET Name='dp',Value='{\"a\":1}' WHERE rowid=1"_s);
    ASSERT_TRUE(m_db.Execute("DELETE FROM DiagramProperties;"));
    EXPECT_EQ(LastLogged(m_db), u"INSERT INTO DiagramProperties(Name,Value) VALUES('dp','{\"a\":2}')"_s);
}

TEST_F(SchemaTest, EveryJournalledTableReplaysItsInverseStatements)
{
    // For each table the test inserts a row, snapshots all rows, changes the row, replays only the
    // newest inverse and compares. It then deletes all rows, replays the newest inverse again and
    // compares. Each change must therefore be undone by a single logged statement.
    const char* const kChanges[][3] = {
        {"ItemTemplates", "INSERT INTO ItemTemplates VALUES(NULL, 'T', 'n', 'd', 'l', 'U', 'p');",
         "UPDATE ItemTemplates SET Name=NULL, Properties='q';"},
        {"RelationTemplates",
         "INSERT INTO RelationTemplates VALUES(NULL, 2, 'T', 'n', 'b', 'd', 'l', 'U', 'p');",
         "UPDATE RelationTemplates SET BackRelName='x', VisibleUpToLevel=5;"},
        {"SearchText", "INSERT INTO SearchText VALUES(7, 0, 'der herr der ringe');",
         "UPDATE SearchText SET StartPos=4, TextLC='herr der ringe';"},
        {"Repository",
         "INSERT INTO Repository VALUES(NULL, 1, 2, 3, 4, 'file', 'text/plain', 'n', 'd', 'U', '');",
         "UPDATE Repository SET MimeType='a''b', DataID=-1;"},
        {"ItemAttachments", "INSERT INTO ItemAttachments VALUES(NULL, 1, 2, 10, 'U', '');",
         "UPDATE ItemAttachments SET Sequence=20;"},
        {"RelationAttachments", "INSERT INTO RelationAttachments VALUES(NULL, 1, 2, 10, 'U', '');",
         "UPDATE RelationAttachments SET RecordID=3;"},
    };
    for (const auto& change : kChanges) {
        SCOPED_TRACE(change[0]);
        ASSERT_TRUE(m_db.Execute(change[1]));
        const QByteArray all = QByteArray("SELECT * FROM ") + change[0] + ";";
        auto snapshot = [&] {
            Statement stmt;
            QStringList rows;
            if (m_db.Prepare(stmt, all.constData())) {
                while (m_db.Step(stmt.get()) == SQLITE_ROW) {
                    QStringList cells;
                    for (int c = 0; c < sqlite3_column_count(stmt.get()); ++c) {
                        // NULL cells print as <null>, so an undone Name=NULL is told apart from a
                        // restored empty text.
                        cells << (sqlite3_column_type(stmt.get(), c) == SQLITE_NULL
                                      ? u"<null>"_s
                                      : CSQLiteDB::ColumnString(stmt.get(), c));
                    }
                    rows << cells.join(u'|');
                }
            }
            return rows;
        };
        const QStringList inserted = snapshot();
        ASSERT_TRUE(m_db.Execute(change[2]));
        ASSERT_TRUE(m_db.Execute(LastLogged(m_db)));
        EXPECT_EQ(snapshot(), inserted) << "update undone";
        const QByteArray remove = QByteArray("DELETE FROM ") + change[0] + ";";
        ASSERT_TRUE(m_db.Execute(remove.constData()));
        ASSERT_TRUE(m_db.Execute(LastLogged(m_db)));
        EXPECT_EQ(snapshot(), inserted) << "delete undone";
    }
}
