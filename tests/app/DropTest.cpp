// Drops onto an item of the diagram: links of other diagrams and rows of the list panes, each as
// one undo step.
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/DiagramSettings.h"
#include "document/CTrvDoc.h"
#include "document/DiagramDrops.h"
#include "document/ListRecords.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fixture for the drop tests: a fresh document with fourteen items and one repository record.
// m_items[n] holds the id of the item named "Element n", in insertion order.
class DropTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_doc.OnNewDocument());
        for (int n = 0; n < 14; ++n) {
            m_items.push_back(m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Element %1"_s.arg(n), u""_s,
                                           u""_s, u""_s, u""_s));
        }
        // A negative return is treated as failure by the assertion below. Every later test that
        // drops a record relies on m_record being a real id.
        m_record =
            m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("x"), u"txt"_s, u"text/plain"_s,
                         u"Notiz"_s, u""_s, u"x"_s, QByteArray(), QByteArray(), u""_s, u""_s);
        ASSERT_GE(m_record, 0);
        // Clearing the journal drops the steps made by the inserts above. UndoSteps then lists
        // only the steps made in the test body, so an empty list or a one-step list can be
        // compared exactly.
        m_doc.Store()->ClearJournal();
    }

    // Returns the names of the journal's undo steps as the store fills them. The tests compare
    // these names against string-table entries to check both how many steps there are and what
    // they are called.
    QStringList UndoSteps() const
    {
        QStringList steps;
        m_doc.Store()->FillStepList(steps, JournalDirection::Undo);
        return steps;
    }

    // Counts the rows of the Relations table. This is how the tests measure how many links a drop
    // created, or how many an undo removed.
    int Relations() const { return m_doc.Store()->CountRows("Relations"); }

    CTrvDoc m_doc;
    std::vector<int> m_items;
    int m_record = -1;
};

} // namespace

// The linked item is the value of the "id" query parameter, and later parameters are ignored. An
// empty, negative, missing or int-overflowing value gives -1. For example, "?id=0" yields 0, so 0
// counts as a real id and is kept apart from the -1 failure value.
TEST(DropLinkTest, TheLinkedItemIsTheNumberAfterId)
{
    const struct
    {
        const char* link;
        int id;
    } kCases[] = {
        {"https://example.org/diagram.htm?id=12", 12},
        {"https://example.org/diagram.htm?id=12&x=1", 12},
        {"?id=0", 0},
        {"https://example.org/diagram.htm?id=", -1},
        {"https://example.org/diagram.htm?id=-3", -1},
        {"https://example.org/diagram.htm?x=12", -1},
        {"?id=99999999999999999", -1},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(LinkedItemId(QString::fromLatin1(c.link)), c.id);
    }
}

TEST_F(DropTest, ALinkRelatesTheLinkedItemToTheTargetUnlessItIsTheTarget)
{
    const int linked = m_items[12];
    const QString link = u"https://example.org/diagram.htm?id=%1"_s.arg(linked);

    // A link to item 12 dropped onto item 12 itself changes nothing. No relation is made and no
    // undo step is recorded.
    EXPECT_FALSE(DropLink(m_doc, link, linked).changed);
    EXPECT_EQ(Relations(), 0);
    EXPECT_TRUE(UndoSteps().isEmpty());

    const DropOutcome outcome = DropLink(m_doc, link, m_items[7]);
    ASSERT_TRUE(outcome.changed);
    EXPECT_EQ(outcome.linkedItem, linked);
    int from = -1;
    int to = -1;
    // The middle out-parameter is passed as nullptr because only the two ends are checked. The
    // relation runs from the linked item to the drop target.
    ASSERT_TRUE(m_doc.Store()->GetRelation(outcome.relation, &from, nullptr, &to));
    EXPECT_EQ(from, linked);
    EXPECT_EQ(to, m_items[7]);
    EXPECT_EQ(UndoSteps(), QStringList{LoadString(IDS_UNDO_RELATION_NEW)});
}

// The two Item rows and the RelationItem row each become a relation to the target, and the Record
// row becomes an attachment. All four land in a single undo step, whose name comes from the last
// row: the record, so the attachment name is used.
TEST_F(DropTest, RowsAndARecordDroppedTogetherMakeOneStepNamedAfterTheLast)
{
    const int target = m_items[0];
    const QList<ListRecord> rows{{m_items[1], ListRecordKind::Item},
                                 {m_items[2], ListRecordKind::RelationItem},
                                 {m_items[3], ListRecordKind::Item},
                                 {m_record, ListRecordKind::Record}};
    const DropOutcome outcome = DropListRecords(m_doc, rows, target);
    ASSERT_TRUE(outcome.changed);
    EXPECT_TRUE(outcome.lastWasAttachment);
    EXPECT_EQ(outcome.record, m_record);
    EXPECT_EQ(Relations(), 3);
    EXPECT_EQ(m_doc.Store()->CountRows("ItemAttachments"), 1);
    EXPECT_EQ(UndoSteps(), QStringList{LoadString(IDS_UNDO_ATTACHMENT_NEW)});

    // Undo takes back all four as one step.
    EXPECT_EQ(m_doc.UndoSteps(1), 1);
    // A single undo brings both counts back to zero. That shows all four changes shared one
    // journal step.
    EXPECT_EQ(Relations(), 0);
    EXPECT_EQ(m_doc.Store()->CountRows("ItemAttachments"), 0);
}

// A row naming the target is skipped. On its own it leaves changed false. After another row, only
// that row's relation is made, and since the skipped row was not an attachment, lastWasAttachment
// stays false and the step is named for the relation.
TEST_F(DropTest, TheTargetDroppedOnItselfIsSkipped)
{
    const int target = m_items[0];
    EXPECT_FALSE(DropListRecords(m_doc, {{target, ListRecordKind::Item}}, target).changed);
    const DropOutcome outcome =
        DropListRecords(m_doc, {{m_items[5], ListRecordKind::Item}, {target, ListRecordKind::Item}}, target);
    ASSERT_TRUE(outcome.changed);
    EXPECT_FALSE(outcome.lastWasAttachment);
    EXPECT_EQ(Relations(), 1);
    EXPECT_EQ(UndoSteps(), QStringList{LoadString(IDS_UNDO_RELATION_NEW)});
}

TEST(ListRecordsTest, RowsTravelAsKeyPlusKindTenthsAndOtherVersionsAreRefused)
{
    const QList<ListRecord> rows{
        {12, ListRecordKind::Item}, {7, ListRecordKind::Record}, {0, ListRecordKind::RelationItem}};
    // Encoding and then decoding returns the same rows, including key 0. Each case in kRefused
    // below, from wrong or missing version to bad kind, negative key, string key or non-JSON
    // input, must decode to an empty optional.
    EXPECT_EQ(DecodeListRecords(EncodeListRecords(rows)), rows);

    const struct
    {
        const char* name;
        const char* payload;
    } kRefused[] = {
        {"version 2", R"({"ReportRecords":{"Version":2,"Record":[[12.1]]}})"},
        {"no version", R"({"ReportRecords":{"Record":[[12.1]]}})"},
        {"unknown kind", R"({"ReportRecords":{"Version":1,"Record":[[12.5]]}})"},
        {"negative key", R"({"ReportRecords":{"Version":1,"Record":[[-3.1]]}})"},
        {"text", R"({"ReportRecords":{"Version":1,"Record":[["12.1"]]}})"},
        {"not JSON", "ReportRecords"},
    };

    for (const auto& c : kRefused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(DecodeListRecords(QByteArray(c.payload)).has_value());
    }
}

// In the cases listed, reload gives ReloadPage whatever root and force are. Without reload, force,
// a different root or root -1 gives CallPage. Only the current root without force gives Nothing.
TEST(LoadDiagramTest, TheStepDependsOnRootForceAndReload)
{
    const struct
    {
        const char* name;
        int root;
        int current;
        bool force;
        bool reload;
        LoadStep step;
    } kCases[] = {
        {"the current root without force does nothing", 5, 5, false, false, LoadStep::Nothing},
        {"the current root with force draws again", 5, 5, true, false, LoadStep::CallPage},
        {"another root draws it", 6, 5, false, false, LoadStep::CallPage},
        {"root -1 draws the current root", -1, 5, false, false, LoadStep::CallPage},
        {"reload always reloads the page", 5, 5, false, true, LoadStep::ReloadPage},
        {"reload with root -1", -1, 5, true, true, LoadStep::ReloadPage},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ChooseLoadStep(c.root, c.current, c.force, c.reload), c.step);
    }
}
