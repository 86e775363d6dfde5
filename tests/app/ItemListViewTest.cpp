// The item list pane over a real knowledge base, offscreen: deleting the root, reordering and
// moving attachments by drop, the filter taking its text literally, HTML cells edited as stored,
// and rows of another knowledge base refused.
#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/views/CItemListView.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "document/ItemListActions.h"
#include "document/ListRecords.h"

#include <QLineEdit>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Fixture for the item list pane. The six item names include a dot, an "x" and parentheses so that
// filter and sort cases can tell literal matching from patterns and case-insensitive order from
// plain order.
class ItemListViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        // AppFlags is reset to its default value before each test, so flags set by a test that ran
        // earlier in the same process do not carry over.
        AppFlags::Get() = AppFlags();
        ASSERT_TRUE(m_doc.OnNewDocument());
        for (const QString& name : {u"Anfang"_s, u"Mitte"_s, u"Ende"_s, u"a.b"_s, u"axb"_s, u"(Klammer)"_s}) {
            m_items.push_back(m_doc.Change(&CKnowledgeDB::InsertItem, -1, name, u""_s, u""_s, u""_s, u""_s));
        }
        for (int n = 0; n < 4; ++n) {
            m_records.push_back(m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("x"), u"txt"_s,
                                             u"text/plain"_s, u"Dokument %1"_s.arg(n), u""_s, u"x"_s,
                                             QByteArray(), QByteArray(), u""_s, u""_s));
        }
        // Three attachments on "Anfang", one on "Mitte".
        for (int n = 0; n < 3; ++n) {
            // The fourth argument takes the values 10, 20 and 30. Later tests rely on Anfang's
            // attachments being listed as m_attachments[0], [1] and [2] in that order.
            m_attachments.push_back(m_doc.Change(&CKnowledgeDB::InsertItemAttachment, m_items[0],
                                                 m_records[n], (n + 1) * 10, u""_s, u""_s));
        }
        m_attachments.push_back(
            m_doc.Change(&CKnowledgeDB::InsertItemAttachment, m_items[1], m_records[3], 10, u""_s, u""_s));
        // Clearing the journal keeps the setup inserts out of UndoSteps, so the step lists
        // compared below contain only what each test does.
        m_doc.Store()->ClearJournal();
        m_view = std::make_unique<CItemListView>(m_doc);
        m_view->resize(500, 400);
        m_view->show();
        m_view->ReloadItemList(m_items[0], -1, -1, true);
    }

    QStringList UndoSteps() const
    {
        QStringList steps;
        m_doc.Store()->FillStepList(steps, JournalDirection::Undo);
        return steps;
    }

    // Collects the attachment ids of one item in the order the store lists them. Order comparisons
    // on this vector are how reordering by drop is checked.
    std::vector<int> AttachmentsOf(int item) const
    {
        std::vector<int> ids;
        for (const auto& entry : m_doc.Store()->ListItemAttachments(item)) {
            ids.push_back(entry.attachmentId);
        }
        return ids;
    }

    // Stamps the rows with this document's database id. The refusal test shows that payloads
    // without this id, or with a different one, are not accepted by DropRecords.
    QByteArray Payload(QList<ListRecord> rows) { return EncodeListRecords(rows, m_doc.GetDatabaseId(false)); }

    CTrvDoc m_doc;
    std::vector<int> m_items;
    std::vector<int> m_records;
    std::vector<int> m_attachments;
    std::unique_ptr<CItemListView> m_view;
};

} // namespace

// Deleting Mitte while it is the root removes the item, so GetItemName fails. Anfang becomes the
// root, is emitted once through rootChosen, takes the focus, and the whole change is one
// item-deleted step.
TEST_F(ItemListViewTest, DeletingTheRootRowMakesTheRowAboveTheRootInOneStep)
{
    m_view->ReloadItemList(m_items[1], -1, -1, true);
    ASSERT_EQ(m_view->RootItem(), m_items[1]);
    QList<int> roots;
    // The lambda records the first argument of each rootChosen emission, so the test can check
    // both which root was chosen and that it was emitted only once.
    QObject::connect(m_view.get(), &CItemListView::rootChosen, [&](int root, int) { roots.append(root); });
    m_view->DeleteSelectedRows();
    QString name;
    EXPECT_FALSE(m_doc.Store()->GetItemName(m_items[1], name));
    EXPECT_EQ(m_view->RootItem(), m_items[0]);
    EXPECT_EQ(roots, QList<int>{m_items[0]});
    EXPECT_EQ(m_view->FocusedRow()->item, m_items[0]);
    EXPECT_EQ(UndoSteps(), QStringList{LoadString(IDS_UNDO_ITEM_DELETED)});
}

TEST_F(ItemListViewTest, OneAttachmentAndOneItemDeletedAreOneStepNamedAfterTheLastRow)
{
    // Rows are (item, attachment) pairs, with -1 marking an item row. Deleting attachment 1 of
    // Anfang and then the item Ende gives one step named after the last row. Anfang keeps
    // attachments 0 and 2 in their order.
    EXPECT_TRUE(DeleteItemListRows(m_doc, {{m_items[0], m_attachments[1]}, {m_items[2], -1}}));
    EXPECT_EQ(UndoSteps(), QStringList{LoadString(IDS_UNDO_ITEM_DELETED)});
    EXPECT_EQ(AttachmentsOf(m_items[0]), (std::vector<int>{m_attachments[0], m_attachments[2]}));
    // An attachment under its own deleted item goes with it; nothing fails.
    EXPECT_TRUE(DeleteItemListRows(m_doc, {{m_items[1], -1}, {m_items[1], m_attachments[3]}}));
}

// The last argument of DropRecords picks the half of the target row, as the comments below show:
// false drops before the row, true drops after it.
TEST_F(ItemListViewTest, DroppedAttachmentsReorderWithinTheirItemAndMoveFromAnother)
{
    m_view->SelectItemRow(m_items[0], -1, false);
    m_view->List()->expandAll();
    // The third attachment onto the upper half of the first: it goes first.
    const QModelIndex first = m_view->Model()->IndexOf({m_items[0], m_attachments[0]});
    ASSERT_TRUE(first.isValid());
    ASSERT_TRUE(
        m_view->DropRecords(Payload({{m_items[0], ListRecordKind::Item, m_attachments[2]}}), first, false));
    EXPECT_EQ(AttachmentsOf(m_items[0]),
              (std::vector<int>{m_attachments[2], m_attachments[0], m_attachments[1]}));
    // The attachment of "Mitte" onto the lower half of the last one: it moves to the end.
    const QModelIndex last = m_view->Model()->IndexOf({m_items[0], m_attachments[1]});
    ASSERT_TRUE(
        m_view->DropRecords(Payload({{m_items[1], ListRecordKind::Item, m_attachments[3]}}), last, true));
    EXPECT_EQ(AttachmentsOf(m_items[0]),
              (std::vector<int>{m_attachments[2], m_attachments[0], m_attachments[1], m_attachments[3]}));
    EXPECT_TRUE(AttachmentsOf(m_items[1]).empty());
    // Each of the two drops is its own attachment-moved step. The move out of Mitte and into
    // Anfang count as one step together.
    EXPECT_EQ(UndoSteps(),
              (QStringList{LoadString(IDS_UNDO_ATTACHMENT_MOVED), LoadString(IDS_UNDO_ATTACHMENT_MOVED)}));
    // An item row alone is not taken by a drop.
    EXPECT_FALSE(m_view->DropRecords(Payload({{m_items[2], ListRecordKind::Item}}), last, true));
    // The refused drop of a plain item row adds no journal step, so the count stays at two.
    EXPECT_EQ(UndoSteps().size(), 2);
}

TEST_F(ItemListViewTest, RowsOfAnotherKnowledgeBaseOrOfMissingKeysAreRefused)
{
    const auto before = AttachmentsOf(m_items[0]);
    const QModelIndex row = m_view->Model()->IndexOf({m_items[0], -1});
    const QByteArray foreign = EncodeListRecords({{m_records[3], ListRecordKind::Record}},
                                                 u"00000000-0000-0000-0000-000000000000"_s);
    const QByteArray unnamed = EncodeListRecords({{m_records[3], ListRecordKind::Record}});
    const QByteArray missing = Payload({{m_records[3] + 100, ListRecordKind::Record}});
    const QByteArray missingAttachment =
        Payload({{m_items[1], ListRecordKind::Item, m_attachments[3] + 100}});
    // The payloads are: an id other than this document's, no id at all, a record key with no row,
    // and an attachment key with no row. Each must be refused, and the payload text is printed on
    // failure. The two checks after the loop show that nothing was attached and no step was
    // journaled.
    for (const QByteArray& payload : {foreign, unnamed, missing, missingAttachment}) {
        EXPECT_FALSE(m_view->DropRecords(payload, row, true)) << payload.constData();
    }
    EXPECT_EQ(AttachmentsOf(m_items[0]), before);
    EXPECT_TRUE(UndoSteps().isEmpty());
    // The same record from this knowledge base is attached.
    EXPECT_TRUE(m_view->DropRecords(Payload({{m_records[3], ListRecordKind::Record}}), row, true));
    // The same record, stamped with this document's id, is attached and grows Anfang's list by
    // one.
    EXPECT_EQ(AttachmentsOf(m_items[0]).size(), before.size() + 1);
}

// "a.b" matches only a.b, not axb, so the dot is taken literally. "[" and ".*" match nothing,
// "A.B" shows case is ignored, "dokument 3" finds one row through an attachment name, and an empty
// filter shows all six items.
TEST_F(ItemListViewTest, TheFilterTakesItsTextLiterallyAndWithoutCase)
{
    const struct
    {
        QString filter;
        int rows;
    } kCases[] = {{u"a.b"_s, 1}, {u"A.B"_s, 1},        {u"(k"_s, 1}, {u"["_s, 0},
                  {u".*"_s, 0},  {u"dokument 3"_s, 1}, {u""_s, 6}};

    for (const auto& c : kCases) {
        m_view->FilterBox()->setText(c.filter);
        EXPECT_EQ(m_view->Model()->rowCount(), c.rows) << c.filter.toStdString();
    }
}

// Column 2 holds the name, as the sort test reads it. The display role shows the HTML with tags
// removed and the entity decoded, while the edit role returns the stored HTML unchanged.
TEST_F(ItemListViewTest, HtmlCellsShowTextAndEditTheStoredHtml)
{
    const QString html = u"<html>Erste<br/>Zeile &amp; <b>mehr</b></html>"_s;
    ASSERT_TRUE(SetItemListCell(m_doc, {m_items[2], -1}, 2, html));
    m_view->ReloadItemList(m_items[2], -1, -1, false);
    const QModelIndex cell = m_view->Model()->IndexOf({m_items[2], -1});
    EXPECT_EQ(cell.data(Qt::DisplayRole).toString().simplified(), u"Erste Zeile & mehr"_s);
    EXPECT_EQ(cell.data(Qt::EditRole).toString(), html);
}

// Ende is renamed to a lowercase "ende". Case-insensitive order puts it between axb and Mitte, and
// "(Klammer)" comes first. Reversing the sort puts Mitte first while the focused row stays Mitte,
// the root loaded below.
TEST_F(ItemListViewTest, SortingIsCaseInsensitiveAndReversingKeepsTheSelection)
{
    ASSERT_TRUE(SetItemListCell(m_doc, {m_items[2], -1}, 2, u"ende"_s));
    m_view->ReloadItemList(m_items[1], -1, -1, false);
    m_view->Model()->sort(2, Qt::AscendingOrder);
    QStringList names;
    for (int row = 0; row < m_view->Model()->rowCount(); ++row) {
        names.append(m_view->Model()->index(row, 2).data().toString());
    }
    EXPECT_EQ(names, (QStringList{u"(Klammer)"_s, u"a.b"_s, u"Anfang"_s, u"axb"_s, u"ende"_s, u"Mitte"_s}));
    m_view->Model()->sort(2, Qt::DescendingOrder);
    EXPECT_EQ(m_view->Model()->index(0, 2).data().toString(), u"Mitte"_s);
    EXPECT_EQ(m_view->FocusedRow()->item, m_items[1]);
}
