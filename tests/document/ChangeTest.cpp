// Changes as undo steps: the bracket, the view state kept with each step, undo and redo, and the
// forwarders.
#include "DocumentFixture.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/FileMasks.h"

using namespace Qt::StringLiterals;

namespace {

// Sets the root and property item to the same key, so the number works as a tag: two states built
// here compare equal only when built from the same number, which shows at which moment a stored or
// restored state was captured.
ViewState StateWithRoot(int root)
{
    ViewState state;
    state.rootItem = root;
    state.propertyItem = root;
    return state;
}

} // namespace

// Store() dereferences the document's store without a check, so it is usable only while a document
// is open, which SetUp asserts before each test.
class ChangeTest : public DocumentTest
{
protected:
    void SetUp() override { ASSERT_TRUE(m_doc->OnNewDocument()); }

    CKnowledgeDB& Store() { return *m_doc->Store(); }
};

TEST_F(ChangeTest, ABracketMakesOneStepWithItsDescriptionAndTheViewsAtItsStart)
{
    // Tag 7 is what the views show when the bracket opens; switching to 8 inside it checks that
    // the single step keeps the state captured at its start, not at commit.
    m_views.current = StateWithRoot(7);
    {
        CUndoBracket step(*m_doc, IDS_UNDO_ITEM_NEW);
        ASSERT_TRUE(step.CanWrite());
        m_views.current = StateWithRoot(8);
        ASSERT_GE(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"a"_s, u""_s, u""_s, u""_s, u""_s), 0);
        ASSERT_GE(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"b"_s, u""_s, u""_s, u""_s, u""_s), 0);
        EXPECT_TRUE(step.Commit());
    }
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(Store().CountRows("UndoStack"), 1);
    EXPECT_EQ(QueryText(Store(), "SELECT Description FROM UndoStack;"), LoadString(IDS_UNDO_ITEM_NEW));
    EXPECT_EQ(ViewState::FromJsonText(QueryText(Store(), "SELECT Properties FROM UndoStack;")),
              StateWithRoot(7));
    // The depth is back to 1 once the bracket is gone, the same level a document with no steps
    // shows in the empty-undo test.
    EXPECT_EQ(Store().TransactionDepth(), 1);
}

// The item added before has its own committed step, so after this bracket is left uncommitted the
// counts are 1 item and 1 step, and the property set inside it is gone too.
TEST_F(ChangeTest, ABracketLeftEarlyDiscardsExactlyItsOwnChanges)
{
    ASSERT_GE(AddItem(*m_doc, u"vorher"_s), 0);
    {
        CUndoBracket step(*m_doc, IDS_UNDO_ITEM_NEW);
        ASSERT_GE(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"verworfen"_s, u""_s, u""_s, u""_s, u""_s),
                  0);
        ASSERT_TRUE(m_doc->Change(&CKnowledgeDB::SetProperty, u"x"_s, u"1"_s, true));
    }
    EXPECT_EQ(Store().CountRows("Items"), 1);
    EXPECT_EQ(Store().CountRows("UndoStack"), 1);
    QString value;
    EXPECT_FALSE(Store().GetProperty(u"x"_s, value));
    EXPECT_EQ(Store().TransactionDepth(), 1);
    EXPECT_TRUE(HoldsTransaction(*m_doc)) << "the unsaved changes before it are still pending";
}

// Worked through: a and b go in under the outer bracket (b through AddItem, whose bracket nests
// and makes no step of its own), and c in an inner bracket left without commit. Result: 2 items,
// one step with the outer description, and a single undo removes both.
TEST_F(ChangeTest, NestedBracketsMakeOneStep)
{
    {
        CUndoBracket outer(*m_doc, IDS_UNDO_ITEM_COPIED);
        ASSERT_GE(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"a"_s, u""_s, u""_s, u""_s, u""_s), 0);
        ASSERT_GE(AddItem(*m_doc, u"b"_s), 0);
        {
            CUndoBracket discarded(*m_doc, IDS_UNDO_ITEM_NEW);
            ASSERT_GE(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"c"_s, u""_s, u""_s, u""_s, u""_s), 0);
        }
        EXPECT_TRUE(outer.Commit());
    }
    EXPECT_EQ(Store().CountRows("Items"), 2);
    EXPECT_EQ(Store().CountRows("UndoStack"), 1);
    EXPECT_EQ(QueryText(Store(), "SELECT Description FROM UndoStack;"), LoadString(IDS_UNDO_ITEM_COPIED));
    EXPECT_EQ(m_doc->UndoSteps(1), 1);
    EXPECT_EQ(Store().CountRows("Items"), 0);
}

// The CSV has three lines and the import's root is the item whose URI is A, the first field of the
// first line. Keys are snapshotted as text so redo can be shown to reuse the same keys, not only
// the same names.
TEST_F(ChangeTest, UndoOfAnImportRemovesItAllAndRedoBringsItBackUnderTheSameKeys)
{
    {
        QFile file(PathOf("import.csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A;kennt;B\nB;mag;C\nD\n");
    }
    ASSERT_GE(AddItem(*m_doc, u"vorher"_s), 0);
    int root = -1;
    ASSERT_TRUE(m_doc->ImportFile(PathOf("import.csv"), kImportCsv, root));
    EXPECT_EQ(root, Store().FindItemByURI(u"A"_s));
    EXPECT_EQ(m_views.refreshes, 1);
    const QString imported =
        QueryText(Store(), "SELECT group_concat(ItemID || ':' || Name, ',') FROM Items;");
    const QString relations = QueryText(
        Store(), "SELECT group_concat(RelationID || ':' || IDFrom || '>' || IDTo, ',') FROM Relations;");
    EXPECT_EQ(QueryText(Store(), "SELECT Description FROM UndoStack ORDER BY UndoStep DESC;"),
              LoadString(IDS_UNDO_DATA_IMPORTED));

    // Clearing the flag first shows that undo itself marks the document modified; afterwards every
    // SearchText row belongs to item 1, the one added before, so the import's search entries went
    // with it.
    m_doc->SetModifiedFlag(false);
    EXPECT_EQ(m_doc->UndoSteps(1), 1);
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(Store().CountRows("Items"), 1);
    EXPECT_EQ(Store().CountRows("Relations"), 0);
    EXPECT_EQ(Store().CountRows("SearchText"),
              QueryInt(Store(), "SELECT COUNT(*) FROM SearchText WHERE ItemID=1;"));

    EXPECT_EQ(m_doc->RedoSteps(1), 1);
    EXPECT_EQ(QueryText(Store(), "SELECT group_concat(ItemID || ':' || Name, ',') FROM Items;"), imported);
    EXPECT_EQ(
        QueryText(Store(),
                  "SELECT group_concat(RelationID || ':' || IDFrom || '>' || IDTo, ',') FROM Relations;"),
        relations);
}

// Tags 1 to 3 are current as each step begins and 99 while undoing; undoing all three at once
// restores the views only once, with the state the oldest step stored.
TEST_F(ChangeTest, UndoOfSeveralStepsRestoresTheViewsOfTheOldest)
{
    for (int i = 1; i <= 3; ++i) {
        m_views.current = StateWithRoot(i);
        ASSERT_GE(AddItem(*m_doc, u"Element %1"_s.arg(i)), 0);
    }
    m_views.current = StateWithRoot(99);
    EXPECT_EQ(m_doc->UndoSteps(3), 3);
    EXPECT_EQ(Store().CountRows("Items"), 0);
    ASSERT_EQ(m_views.restored.size(), 1u);
    EXPECT_EQ(m_views.restored.back(), StateWithRoot(1));

    // Redo gives back the views each step was undone from.
    EXPECT_EQ(m_doc->RedoSteps(2), 2);
    // Tag 3 was current as the third step began, right after the second ended, which is where
    // redoing two steps leaves the items: 2 of 3.
    EXPECT_EQ(m_views.restored.back(), StateWithRoot(3));
    EXPECT_EQ(Store().CountRows("Items"), 2);
}

// With both stacks empty nothing is marked modified, no state is restored and the depth stays at
// 1.
TEST_F(ChangeTest, UndoWithoutStepsChangesNothing)
{
    EXPECT_EQ(m_doc->UndoSteps(5), 0);
    EXPECT_EQ(m_doc->RedoSteps(1), 0);
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_TRUE(m_views.restored.empty());
    EXPECT_EQ(Store().TransactionDepth(), 1);
}

// Change forwards to a store method and marks the document modified; Read forwards without marking
// it.
TEST_F(ChangeTest, ForwardersMarkChangesAndAnswerNothingWithoutAStore)
{
    const int id = m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"a"_s, u""_s, u""_s, u""_s, u""_s);
    ASSERT_GE(id, 0);
    EXPECT_TRUE(m_doc->IsModified());
    m_doc->SetModifiedFlag(false);
    QString name;
    EXPECT_TRUE(m_doc->Read(&CKnowledgeDB::GetItemName, id, name));
    EXPECT_EQ(name, u"a"_s);
    EXPECT_EQ(m_doc->GetUserName(m_doc->Read(&CKnowledgeDB::CurrentUser)), u"anna"_s);
    EXPECT_FALSE(m_doc->IsModified());

    // Once closed there is no store, so each forwarder answers with a failure value: -1 for keys,
    // false for changes, an empty string for text.
    m_doc->OnCloseDocument();
    EXPECT_EQ(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"a"_s, u""_s, u""_s, u""_s, u""_s), -1);
    EXPECT_FALSE(m_doc->Change(&CKnowledgeDB::SetItemName, id, u"b"_s));
    EXPECT_EQ(m_doc->Read(&CKnowledgeDB::GetUserName, 1), QString());
    EXPECT_EQ(m_doc->Read(&CKnowledgeDB::CurrentUser), -1);
    EXPECT_FALSE(m_doc->IsModified());
    // A bracket opened without a store can neither write nor commit, and undo finds no steps.
    CUndoBracket step(*m_doc, IDS_UNDO_ITEM_NEW);
    EXPECT_FALSE(step.CanWrite());
    EXPECT_FALSE(step.Commit());
    EXPECT_EQ(m_doc->UndoSteps(1), 0);
}

// The focused relation view's fields and every unset field, written as -1, appear in the text,
// while ilfi and repfr are left out for this state; reading the text back gives an equal state.
TEST(ViewStateTest, KeysAreWrittenForFocusedViewsAndReadBackWithDefaults)
{
    ViewState state;
    state.rootItem = 4;
    state.relationViewFocused = true;
    state.relationViewItem = 5;
    state.relationViewRelation = 6;
    const QString text = state.ToJsonText();
    for (const char* key : {"\"ri\" : 4", "\"rfi\" : 5", "\"rfr\" : 6", "\"rfa\" : -1", "\"pfi\" : -1",
                            "\"pfr\" : -1", "\"pfrec\" : -1"}) {
        EXPECT_TRUE(text.contains(QString::fromUtf8(key))) << key;
    }
    EXPECT_FALSE(text.contains(u"ilfi"_s));
    EXPECT_FALSE(text.contains(u"repfr"_s));
    EXPECT_EQ(ViewState::FromJsonText(text), state);

    // Each unreadable text falls back to a default ViewState: wrong-kind values (the string "4",
    // 1e12 beyond 32 bits, null) and 5000 opening brackets past the nesting limit included.
    const struct
    {
        const char* name;
        QString text;
    } kUnreadable[] = {
        {"empty", u""_s},
        {"not JSON", u"{ri: 4"_s},
        {"an array", u"[1]"_s},
        {"values that are no 32-bit integers", u"{\"ri\":\"4\",\"pfi\":1e12,\"ilfi\":null}"_s},
        {"nesting beyond the reader's limit", QString(5000, u'[')},
    };

    for (const auto& c : kUnreadable) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ViewState::FromJsonText(c.text), ViewState());
    }
}

// A bracket left uncommitted, then one committed: neither may make the document report its own
// writes as a change by another program.
TEST_F(ChangeTest, AChangeTakenBackLeavesNoChangeFromElsewhereBehind)
{
    {
        CUndoBracket step(*m_doc, IDS_UNDO_ITEM_NEW);
        ASSERT_TRUE(step.CanWrite());
        ASSERT_GE(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"verworfen"_s, u""_s, u""_s, u""_s, u""_s),
                  0);
    }
    EXPECT_FALSE(Store().HasExternalChanges()) << "the counter the discarded change raised went back with it";
    {
        CUndoBracket step(*m_doc, IDS_UNDO_ITEM_NEW);
        ASSERT_GE(m_doc->Change(&CKnowledgeDB::InsertItem, -1, u"behalten"_s, u""_s, u""_s, u""_s, u""_s), 0);
        ASSERT_TRUE(step.Commit());
    }
    EXPECT_FALSE(Store().HasExternalChanges()) << "own changes are not news";
}
