// The relation pane: each relation listed once, relation rows pasted into other items, their own
// and their target, and reversing once per relation whatever rows are selected.
#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/views/CRelationView.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/ListRecords.h"
#include "document/RelationViewActions.h"

#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class RelationViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        AppFlags::Get() = AppFlags();
        ASSERT_TRUE(m_doc.OnNewDocument());
        for (const QString& name : {u"X"_s, u"Y"_s, u"Z"_s}) {
            m_items.push_back(m_doc.Change(&CKnowledgeDB::InsertItem, -1, name, u""_s, u""_s, u""_s, u""_s));
        }
        m_xy = Relate(m_items[0], m_items[1], u"kennt"_s, u"bekannt mit"_s);
        Relate(m_items[0], m_items[0], u"selbst"_s, u""_s);
        const int record =
            m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("x"), u"txt"_s, u"text/plain"_s,
                         u"Notiz"_s, u""_s, u"x"_s, QByteArray(), QByteArray(), u""_s, u""_s);
        m_attachment = m_doc.Change(&CKnowledgeDB::InsertRelationAttachment, m_xy, record, 10, u""_s, u""_s);
        m_doc.Store()->ClearJournal();
        m_view = std::make_unique<CRelationView>(m_doc);
        m_view->resize(500, 300);
        m_view->show();
    }

    int Relate(int from, int to, const QString& name, const QString& back)
    {
        return m_doc.Change(&CKnowledgeDB::InsertRelation, from, -1, to, -1, -1, 999999999, name, back, u""_s,
                            u""_s, u""_s, u""_s);
    }

    int Steps()
    {
        QStringList steps;
        m_doc.Store()->FillStepList(steps, JournalDirection::Undo);
        return static_cast<int>(steps.size());
    }

    int RelationRows() const
    {
        const auto* model = static_cast<QStandardItemModel*>(m_view->List()->model());
        return model->rowCount(model->index(0, 0));
    }

    CTrvDoc m_doc;
    std::vector<int> m_items;
    int m_xy = -1;
    int m_attachment = -1;
    std::unique_ptr<CRelationView> m_view;
};

} // namespace

TEST_F(RelationViewTest, EveryRelationOnceAndNoneToTheItemItself)
{
    m_view->ReloadRelations(m_items[0], -1, -1, -1, -1, true);
    EXPECT_EQ(RelationRows(), 1);
    m_view->ReloadRelations(m_items[1], -1, -1, -1, -1, true);
    EXPECT_EQ(RelationRows(), 1);
    const QModelIndex row = m_view->IndexOf({m_items[0], m_xy, -1});
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.data().toString(), u"X"_s);
    EXPECT_TRUE(m_view->IndexOf({m_items[0], m_xy, m_attachment}).isValid())
        << "the relation's attachment below it";
}

TEST_F(RelationViewTest, ARelationRowPastedIntoAnotherItemIsCopiedAndIntoItsOwnEndsNothing)
{
    // The row of Y in the view of X.
    const QList<ListRecord> rows{{m_items[1], ListRecordKind::RelationItem, -1, m_xy}};
    // Into Y itself (the row's item) and into X (the other end: it would relate X to itself).
    for (int into : {m_items[1], m_items[0]}) {
        EXPECT_FALSE(PasteIntoRelationView(m_doc, rows, into, into, -1, 0).changed);
    }
    EXPECT_EQ(Steps(), 0);
    // Into Z: a copy between X and Z.
    const RelationPlaceOutcome outcome = PasteIntoRelationView(m_doc, rows, m_items[2], m_items[2], -1, 0);
    ASSERT_TRUE(outcome.changed);
    int from = -1;
    int to = -1;
    ASSERT_TRUE(m_doc.Store()->GetRelation(outcome.lastRelation, &from, nullptr, &to));
    EXPECT_EQ(from, m_items[0]);
    EXPECT_EQ(to, m_items[2]);
    EXPECT_EQ(Steps(), 1);
    // Through the clipboard the same, and rows of another knowledge base are refused.
    m_view->ReloadRelations(m_items[2], -1, -1, -1, -1, true);
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kListRecordsMime), EncodeListRecords(rows, u"fremd"_s));
    QApplication::clipboard()->setMimeData(mime);
    m_view->Paste();
    EXPECT_EQ(Steps(), 1);
}

TEST_F(RelationViewTest, ReversingWithAnAttachmentRowSelectedReversesOnce)
{
    EXPECT_FALSE(ReverseRelations(m_doc, {{m_items[0], -1, -1}}));
    EXPECT_EQ(Steps(), 0);
    ASSERT_TRUE(ReverseRelations(m_doc, {{m_items[1], m_xy, -1}, {m_items[1], m_xy, m_attachment}}));
    int from = -1;
    int to = -1;
    QString name;
    QString back;
    m_doc.Store()->GetRelation(m_xy, &from, nullptr, &to, nullptr, nullptr, nullptr, &name, &back);
    EXPECT_EQ(from, m_items[1]);
    EXPECT_EQ(to, m_items[0]);
    EXPECT_EQ(name, u"bekannt mit"_s);
    EXPECT_EQ(back, u"kennt"_s);
    EXPECT_EQ(Steps(), 1);
}

TEST_F(RelationViewTest, DroppedRecordsAttachToTheRelationAndDroppedItemsRelate)
{
    m_view->ReloadRelations(m_items[0], -1, -1, -1, -1, true);
    const int record =
        m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("y"), u"txt"_s, u"text/plain"_s,
                     u"Zweite Notiz"_s, u""_s, u"y"_s, QByteArray(), QByteArray(), u""_s, u""_s);
    const QByteArray records =
        EncodeListRecords({{record, ListRecordKind::Record}}, m_doc.GetDatabaseId(false));
    // On the lower half of the relation row: its first attachment.
    ASSERT_TRUE(m_view->DropRecords(records, m_view->IndexOf({m_items[1], m_xy, -1}), true));
    const auto attachments = m_doc.Store()->ListRelationAttachments(m_xy);
    ASSERT_EQ(attachments.size(), 2u);
    EXPECT_EQ(m_doc.Store()->GetRelationAttachmentRecord(attachments[0].attachmentId), record);
    // An item row from the item list: a new relation from the view's item.
    const QByteArray item =
        EncodeListRecords({{m_items[2], ListRecordKind::Item}}, m_doc.GetDatabaseId(false));
    ASSERT_TRUE(m_view->DropRecords(item, m_view->IndexOf({m_items[0], -1, -1}), true));
    EXPECT_EQ(RelationRows(), 2);
    // The view's own item dropped on it relates nothing.
    const QByteArray self =
        EncodeListRecords({{m_items[0], ListRecordKind::Item}}, m_doc.GetDatabaseId(false));
    EXPECT_FALSE(m_view->DropRecords(self, m_view->IndexOf({m_items[0], -1, -1}), true));
    EXPECT_EQ(Steps(), 2);
}

TEST_F(RelationViewTest, DraggedRowsReorderMoveAndReplaceAnEndEachInOneStep)
{
    const int xz = Relate(m_items[0], m_items[2], u"nutzt"_s, u""_s);
    const int record =
        m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("b"), u"txt"_s, u"text/plain"_s,
                     u"Beleg"_s, u""_s, u"b"_s, QByteArray(), QByteArray(), u""_s, u""_s);
    const int ofItem =
        m_doc.Change(&CKnowledgeDB::InsertItemAttachment, m_items[1], record, 10, u""_s, u""_s);
    ASSERT_TRUE(m_doc.Store()->SetRelationOrder(m_items[0], {m_xy, xz}));
    m_doc.Store()->ClearJournal();
    m_view->ReloadRelations(m_items[0], -1, -1, -1, -1, true);
    const auto payload = [this](QList<ListRecord> rows) {
        return EncodeListRecords(rows, m_doc.GetDatabaseId(false));
    };
    const auto order = [this] {
        std::vector<int> ids;
        for (const RelationViewRow& row : LoadRelationViewRows(m_doc, m_items[0])) {
            ids.push_back(row.relationId);
        }
        return ids;
    };
    const auto attachmentsOf = [this](int relation) {
        std::vector<int> ids;
        for (const auto& entry : m_doc.Store()->ListRelationAttachments(relation)) {
            ids.push_back(entry.attachmentId);
        }
        return ids;
    };

    // A relation row onto the item row: first in the relation order.
    ASSERT_TRUE(m_view->DropRecords(payload({{m_items[2], ListRecordKind::RelationItem, -1, xz}}),
                                    m_view->IndexOf({m_items[0], -1, -1}), true));
    EXPECT_EQ(order(), (std::vector<int>{xz, m_xy}));

    // An attachment of one relation onto the lower half of another relation row: it moves there.
    ASSERT_TRUE(m_view->DropRecords(payload({{m_items[1], ListRecordKind::RelationItem, m_attachment, m_xy}}),
                                    m_view->IndexOf({-1, xz, -1}), true));
    EXPECT_TRUE(attachmentsOf(m_xy).empty());
    EXPECT_EQ(attachmentsOf(xz), std::vector<int>{m_attachment});

    // An attachment of an item onto the lower half of that attachment row: it moves behind it,
    // and the item no longer has it.
    ASSERT_TRUE(m_view->DropRecords(payload({{m_items[1], ListRecordKind::Item, ofItem}}),
                                    m_view->IndexOf({-1, xz, m_attachment}), true));
    const std::vector<int> moved = attachmentsOf(xz);
    ASSERT_EQ(moved.size(), 2u);
    EXPECT_EQ(moved[0], m_attachment);
    EXPECT_EQ(m_doc.Store()->GetRelationAttachmentRecord(moved[1]), record);
    EXPECT_TRUE(m_doc.Store()->ListItemAttachments(m_items[1]).empty());

    // The relation to Y onto the open relation row of Z: its end at X moves to Z.
    ASSERT_TRUE(m_view->List()->isExpanded(m_view->IndexOf({-1, xz, -1}).siblingAtColumn(0)));
    ASSERT_TRUE(m_view->DropRecords(payload({{m_items[1], ListRecordKind::RelationItem, -1, m_xy}}),
                                    m_view->IndexOf({-1, xz, -1}), true));
    int from = -1;
    int to = -1;
    ASSERT_TRUE(m_doc.Store()->GetRelation(m_xy, &from, nullptr, &to));
    EXPECT_EQ(from, m_items[2]);
    EXPECT_EQ(to, m_items[1]);
    EXPECT_EQ(order(), std::vector<int>{xz});

    // The relation to Z onto its own row would relate Z to itself; a relation that is not in the
    // view is not taken.
    EXPECT_FALSE(m_view->DropRecords(payload({{m_items[2], ListRecordKind::RelationItem, -1, xz}}),
                                     m_view->IndexOf({-1, xz, -1}), true));
    EXPECT_FALSE(m_view->DropRecords(payload({{m_items[1], ListRecordKind::RelationItem, -1, m_xy}}),
                                     m_view->IndexOf({m_items[0], -1, -1}), true));

    QStringList steps;
    m_doc.Store()->FillStepList(steps, JournalDirection::Undo);
    EXPECT_EQ(steps,
              (QStringList{LoadString(IDS_UNDO_RELATION_MOVED), LoadString(IDS_UNDO_ATTACHMENT_MOVED),
                           LoadString(IDS_UNDO_ATTACHMENT_MOVED), LoadString(IDS_UNDO_RELATION_MOVED)}));
}

TEST_F(RelationViewTest, ADropTheStoreRefusesIsRolledBackAndSaysSo)
{
    const int xz = Relate(m_items[0], m_items[2], u"nutzt"_s, u""_s);
    m_doc.Store()->ClearJournal();
    m_view->ReloadRelations(m_items[0], -1, -1, -1, -1, true);
    // The move of an attachment is refused by the file; the step must not stay half done.
    ASSERT_TRUE(m_doc.Store()->Execute("CREATE TEMP TRIGGER refuse BEFORE UPDATE ON main.RelationAttachments "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const QByteArray payload = EncodeListRecords(
        {{m_items[1], ListRecordKind::RelationItem, m_attachment, m_xy}}, m_doc.GetDatabaseId(false));
    EXPECT_FALSE(m_view->DropRecords(payload, m_view->IndexOf({-1, xz, -1}), true));

    EXPECT_EQ(Steps(), 0);
    std::vector<int> left;
    for (const auto& entry : m_doc.Store()->ListRelationAttachments(m_xy)) {
        left.push_back(entry.attachmentId);
    }
    EXPECT_EQ(left, std::vector<int>{m_attachment});
    const auto* box = m_view->findChild<QMessageBox*>(u"PaneMessage"_s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), LoadString(IDS_CHANGE_NOT_STORED));
}
