/*
 * Tests the store's undo journal one feature at a time: steps bracketed by GetNextStepID and
 * CloseUndoStep, and replay through UndoRedoStep in either direction. They also cover each user's
 * undo and redo stacks with their positions, the cap on undo steps, step descriptions, and what
 * replay does when a position or a logged statement no longer fits. RunStep is the bracket for one
 * user action; Undo and Redo wrap the replay call and can hand back the state text that the step
 * returns. Most tests use an in-memory database, while the file tests share one file between two
 * logins or reopen it.
 */
#include "StoreFixture.h"
#include "tests/common/KnowledgeBaseDump.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

// One user action as the document brackets it: remember the next StepID, act, close the step.
template <typename Action>
void RunStep(CKnowledgeDB& db, const QString& description, Action&& action, const QString& state = {})
{
    // Everything logged from this step ID onward belongs to the step. The ID must be positive
    // before the action runs.
    const qint64 first = db.GetNextStepID();
    ASSERT_GT(first, 0);
    action();
    // The state passed here is stored with the step; undoing the step hands it back.
    ASSERT_TRUE(db.CloseUndoStep(description, first, state));
}

bool Undo(CKnowledgeDB& db, const QString& state = {}, QString* out = nullptr)
{
    QString restored;
    // The state passed in is stored for the opposite direction. In the insert test, the step was
    // closed with "before" and undone with "after": the undo returns "before", and the following
    // redo returns "after".
    const bool done = db.UndoRedoStep(state, restored, JournalDirection::Undo);
    if (out) {
        *out = restored;
    }
    return done;
}

bool Redo(CKnowledgeDB& db, const QString& state = {}, QString* out = nullptr)
{
    QString restored;
    const bool done = db.UndoRedoStep(state, restored, JournalDirection::Redo);
    if (out) {
        *out = restored;
    }
    return done;
}

QString Diagram(CKnowledgeDB& db, const QString& name)
{
    QString value = u"<none>"_s;
    db.GetDiagramProperty(name, value);
    return value;
}

QStringList Descriptions(CKnowledgeDB& db, JournalDirection direction)
{
    QStringList list;
    // The list comes top first, so the newest step is at the front.
    db.FillStepList(list, direction);
    return list;
}

class JournalTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_db.SetLoginName(u"anna"_s);
        ASSERT_TRUE(m_db.Open(u":memory:"_s, true));
    }

    void SetDiagram(const QString& name, const QString& value)
    {
        // Each step's description is "name=value", for example "s=15", so the description lists
        // show which step is which.
        RunStep(m_db, name + u'=' + value, [&] { m_db.SetDiagramProperty(name, value); });
    }

    CKnowledgeDB m_db;
};

// Every column of every row of a table, in rowid order, as one text.
QString Dump(CSQLiteDB& db, const char* table) { return DumpTable(db, table); }

} // namespace

TEST_F(JournalTest, ActionThatLogsNothingPushesNoStepButStillEmptiesRedo)
{
    // After this step is undone, its redo step holds one logged statement.
    SetDiagram(u"dp"_s, u"1"_s);
    ASSERT_TRUE(Undo(m_db));
    ASSERT_TRUE(m_db.HasSteps(JournalDirection::Redo));
    EXPECT_EQ(m_db.CountRows("UndoLog"), 1) << "the redo step's statement";

    // An empty action logs nothing, so no undo step is pushed. The new action still empties the
    // redo stack, its log rows and both position rows.
    RunStep(m_db, u"nichts"_s, [] {});
    EXPECT_FALSE(m_db.HasSteps(JournalDirection::Undo));
    EXPECT_FALSE(m_db.HasSteps(JournalDirection::Redo));
    EXPECT_EQ(m_db.CountRows("UndoLog"), 0);
    EXPECT_EQ(m_db.CountRows("RedoPos"), 0);
    EXPECT_EQ(m_db.CountRows("UndoPos"), 0);
}

TEST_F(JournalTest, InsertedItemUndoesWithItsSearchRowsAndStampsAndRedoesUnderItsKey)
{
    int id = -1;
    RunStep(
        m_db, u"Neues Element"_s,
        [&] { id = m_db.InsertItem(-1, u"Alpha Beta"_s, u"d"_s, QString(), QString(), QString()); },
        u"before"_s);
    ASSERT_GE(id, 0);
    const QString items = Dump(m_db, "Items");
    const QString search = Dump(m_db, "SearchText");
    ASSERT_GT(m_db.CountRows("SearchText"), 0);
    ASSERT_TRUE(items.contains(u"lmd"_s));
    // The update counter is recorded after the insert so that the undo can be shown not to raise
    // it.
    const int duc = m_db.KnownUpdateCounter();

    QString out;
    ASSERT_TRUE(Undo(m_db, u"after"_s, &out));
    EXPECT_EQ(out, u"before"_s);
    EXPECT_EQ(m_db.CountRows("Items"), 0);
    EXPECT_EQ(m_db.CountRows("SearchText"), 0);
    EXPECT_EQ(QueryInt(m_db, "SELECT CAST(Value AS INTEGER) FROM Properties WHERE Name='duc';"), duc)
        << "replaying does not raise the update counter";

    ASSERT_TRUE(Redo(m_db, u"undone"_s, &out));
    EXPECT_EQ(out, u"after"_s);
    EXPECT_EQ(Dump(m_db, "Items"), items);
    EXPECT_EQ(Dump(m_db, "SearchText"), search);
    // Redo puts the row back under the same key, so lookup by its URI gives the original ID.
    EXPECT_EQ(m_db.FindItemByURI(QueryText(m_db, "SELECT URI FROM Items;")), id);
    EXPECT_EQ(Descriptions(m_db, JournalDirection::Undo), QStringList{u"Neues Element"_s});
    EXPECT_FALSE(m_db.HasSteps(JournalDirection::Redo));
}

TEST_F(JournalTest, UndoStackKeepsTheLatestThousandSteps)
{
    m_db.BeginTransaction();
    const qint64 firstOfStepOne = m_db.GetNextStepID();
    // One step over the cap (1001 steps), each setting n to its own number with one logged
    // statement.
    for (int i = 1; i <= CKnowledgeDB::kMaxUndoSteps + 1; ++i) {
        SetDiagram(u"n"_s, QString::number(i));
    }
    m_db.CommitTransaction();
    EXPECT_EQ(m_db.CountRows("UndoStack"), CKnowledgeDB::kMaxUndoSteps);
    // The oldest step is dropped, so the remaining numbers run from 2 to 1001 and step 1's single
    // log row is gone.
    EXPECT_EQ(QueryInt(m_db, "SELECT MIN(UndoStep) FROM UndoStack;"), 2);
    EXPECT_EQ(QueryInt(m_db, "SELECT MAX(UndoStep) FROM UndoStack;"), 1001);
    EXPECT_EQ(QueryInt(m_db, "SELECT Pos FROM UndoPos;"), 1001);
    EXPECT_EQ(QueryInt(m_db, "SELECT MIN(StepID) FROM UndoLog;"), firstOfStepOne + 1);
    EXPECT_EQ(m_db.CountRows("UndoLog"), CKnowledgeDB::kMaxUndoSteps);

    // The bottom step survives undo to the end; the dropped one's place is then cleaned up.
    m_db.BeginTransaction();
    for (int i = 0; i < CKnowledgeDB::kMaxUndoSteps; ++i) {
        ASSERT_TRUE(Undo(m_db));
    }
    m_db.CommitTransaction();
    // Step 1, which set n to 1, was dropped, so undoing all remaining steps stops at n=1 rather
    // than removing n.
    EXPECT_EQ(Diagram(m_db, u"n"_s), u"1"_s);
    EXPECT_FALSE(m_db.HasSteps(JournalDirection::Undo));
    EXPECT_EQ(m_db.CountRows("RedoStack"), CKnowledgeDB::kMaxUndoSteps) << "redo has no limit";
}

TEST_F(JournalTest, UndoAndRedoWithoutStepsReturnFalseAndChangeNothing)
{
    SetDiagram(u"a"_s, u"1"_s);
    const QString log = Dump(m_db, "UndoLog");
    QString out = u"untouched"_s;
    // With nothing to redo, the call returns false, leaves the output alone and writes no log row.
    EXPECT_FALSE(m_db.UndoRedoStep(u"x"_s, out, JournalDirection::Redo));
    EXPECT_EQ(out, u"untouched"_s);
    EXPECT_EQ(Dump(m_db, "UndoLog"), log);
    ASSERT_TRUE(Undo(m_db));
    EXPECT_FALSE(Undo(m_db));
    EXPECT_EQ(Diagram(m_db, u"a"_s), u"<none>"_s);
    EXPECT_EQ(m_db.CountRows("RedoStack"), 1);
}

TEST_F(JournalTest, DescriptionsComeTopFirstAndTheJsonListStopsAtTen)
{
    for (int i = 1; i <= 15; ++i) {
        SetDiagram(u"s"_s, QString::number(i));
    }
    const Json::Value json = m_db.GetStepDescriptions(JournalDirection::Undo);
    ASSERT_TRUE(json.isArray());
    // The JSON list keeps only the ten newest steps, s=15 down to s=6, while FillStepList returns
    // all fifteen.
    ASSERT_EQ(json.size(), 10u);
    EXPECT_EQ(json[0].asString(), "s=15");
    EXPECT_EQ(json[9].asString(), "s=6");
    const QStringList all = Descriptions(m_db, JournalDirection::Undo);
    ASSERT_EQ(all.size(), 15);
    EXPECT_EQ(all.front(), u"s=15"_s);
    EXPECT_EQ(all.back(), u"s=1"_s);
    EXPECT_TRUE(m_db.GetStepDescriptions(JournalDirection::Redo).isArray());
    EXPECT_EQ(m_db.GetStepDescriptions(JournalDirection::Redo).size(), 0u);

    ASSERT_TRUE(Undo(m_db));
    ASSERT_TRUE(Undo(m_db));
    // The redo stack is also listed top first: s=14 was undone last, so it is on top.
    EXPECT_EQ(Descriptions(m_db, JournalDirection::Redo), (QStringList{u"s=14"_s, u"s=15"_s}));
}

TEST_F(JournalTest, PositionWithoutItsStepIsLoweredWithoutReplaying)
{
    SetDiagram(u"a"_s, u"1"_s);
    SetDiagram(u"a"_s, u"2"_s);
    SetDiagram(u"a"_s, u"3"_s);
    // Removes step 3 while UndoPos still points at 3.
    ASSERT_TRUE(m_db.Execute("DELETE FROM UndoStack WHERE UndoStep=3;"));
    // Undo finds no step at position 3, so it lowers the position to 2 and returns false without
    // replaying; the value stays 3.
    EXPECT_FALSE(Undo(m_db));
    EXPECT_EQ(Diagram(m_db, u"a"_s), u"3"_s);
    EXPECT_EQ(QueryInt(m_db, "SELECT Pos FROM UndoPos;"), 2);
    ASSERT_TRUE(Undo(m_db));
    EXPECT_EQ(Diagram(m_db, u"a"_s), u"1"_s);

    // With the last remaining step gone as well, the next failing undo removes the position row
    // altogether.
    ASSERT_TRUE(m_db.Execute("DELETE FROM UndoStack WHERE UndoStep=1;"));
    EXPECT_FALSE(Undo(m_db));
    EXPECT_EQ(m_db.CountRows("UndoPos"), 0);
    EXPECT_EQ(Diagram(m_db, u"a"_s), u"1"_s);
}

TEST_F(JournalTest, ReplayedStatementThatFailsIsSkippedAndTheRestStillRuns)
{
    // The item is inserted outside any step, so only the later delete is in the journal.
    const int item = m_db.InsertItem(-1, u"weg"_s, {}, {}, {}, {});
    SetDiagram(u"a"_s, u"alt"_s);
    RunStep(m_db, u"Löschen"_s, [&] {
        m_db.SetDiagramProperty(u"a"_s, u"neu"_s);
        m_db.DeleteItem(item);
    });
    // Someone else takes the key meanwhile, so the undo cannot put the item back.
    Statement insert;
    // Reinserting under the deleted key makes the undo's re-insert of the item fail.
    ASSERT_TRUE(m_db.Prepare(insert, "INSERT INTO Items(ItemID, Name) VALUES(?, 'fremd');"));
    CSQLiteDB::BindInt(insert.get(), 1, item);
    ASSERT_EQ(m_db.Step(insert.get()), SQLITE_DONE);

    // The failing statement is skipped, but the diagram property in the same step is still
    // restored, and the step moves to redo.
    ASSERT_TRUE(Undo(m_db));
    EXPECT_EQ(Diagram(m_db, u"a"_s), u"alt"_s);
    EXPECT_EQ(QueryText(m_db, "SELECT Name FROM Items;"), u"fremd"_s);
    EXPECT_TRUE(m_db.HasSteps(JournalDirection::Redo));
}

TEST_F(JournalTest, ClearJournalEmptiesEveryJournalTable)
{
    SetDiagram(u"a"_s, u"1"_s);
    SetDiagram(u"a"_s, u"2"_s);
    ASSERT_TRUE(Undo(m_db));
    // Only the journal tables are emptied; the data stays as the last replay left it, with a=1.
    ASSERT_TRUE(m_db.ClearJournal());
    for (const char* table : {"UndoLog", "UndoStack", "RedoStack", "UndoPos", "RedoPos"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(m_db.CountRows(table), 0);
    }
    EXPECT_EQ(Diagram(m_db, u"a"_s), u"1"_s);
}

using JournalFileTest = FileStoreTest;

TEST_F(JournalFileTest, TwoUsersOnOneFileKeepTheirOwnStacks)
{
    auto anna = CreateFile("shared.kdb", u"anna"_s);
    CKnowledgeDB bernd;
    bernd.SetLoginName(u"bernd"_s);
    // A short busy timeout keeps this connection from waiting long on the other one's locks.
    bernd.SetBusyTimeout(50);
    ASSERT_TRUE(bernd.Open(PathOf("shared.kdb"), false));
    ASSERT_NE(anna->CurrentUser(), bernd.CurrentUser());

    RunStep(*anna, u"A1"_s, [&] { anna->SetDiagramProperty(u"a"_s, u"1"_s); });
    RunStep(bernd, u"B1"_s, [&] { bernd.SetDiagramProperty(u"b"_s, u"1"_s); });
    RunStep(bernd, u"B2"_s, [&] { bernd.SetDiagramProperty(u"b"_s, u"2"_s); });
    EXPECT_EQ(QueryInt(*anna, "SELECT COUNT(*) FROM UndoStack WHERE UndoStep=1;"), 2)
        << "each user numbers from 1";

    // The first user's undo removes only their own change; the second user's value and stacks are
    // untouched.
    ASSERT_TRUE(Undo(*anna));
    EXPECT_EQ(Diagram(bernd, u"a"_s), u"<none>"_s);
    EXPECT_EQ(Diagram(bernd, u"b"_s), u"2"_s);
    EXPECT_FALSE(anna->HasSteps(JournalDirection::Undo));
    EXPECT_EQ(Descriptions(bernd, JournalDirection::Undo), (QStringList{u"B2"_s, u"B1"_s}));
    EXPECT_FALSE(bernd.HasSteps(JournalDirection::Redo));

    // Bernd's new action empties only his own redo stack.
    ASSERT_TRUE(Undo(bernd));
    RunStep(bernd, u"B3"_s, [&] { bernd.SetDiagramProperty(u"c"_s, u"1"_s); });
    EXPECT_FALSE(bernd.HasSteps(JournalDirection::Redo));
    ASSERT_TRUE(anna->HasSteps(JournalDirection::Redo));
    ASSERT_TRUE(Redo(*anna));
    EXPECT_EQ(Diagram(bernd, u"a"_s), u"1"_s);
    EXPECT_EQ(Descriptions(*anna, JournalDirection::Undo), QStringList{u"A1"_s});
    EXPECT_EQ(Descriptions(bernd, JournalDirection::Undo), (QStringList{u"B3"_s, u"B1"_s}));
    EXPECT_FALSE(Redo(bernd));
}

TEST_F(JournalFileTest, JournalSurvivesReopening)
{
    {
        // The inner scope closes the first connection before the file is reopened.
        auto db = CreateFile("kept.kdb", u"anna"_s);
        RunStep(*db, u"A1"_s, [&] { db->SetDiagramProperty(u"a"_s, u"1"_s); });
    }
    CKnowledgeDB db;
    db.SetLoginName(u"anna"_s);
    ASSERT_TRUE(db.Open(PathOf("kept.kdb"), false));
    // The step was kept in the file, so a new connection under the same login can undo it.
    ASSERT_TRUE(Undo(db));
    EXPECT_EQ(Diagram(db, u"a"_s), u"<none>"_s);
}
