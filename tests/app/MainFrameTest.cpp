// The main window over a real knowledge base, offscreen: the page reports its drawing, a click on
// a node reaches the view as a selection, the copied picture is not blank, presentation mode
// closes and restores the panes, and undo follows the focus.
#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/CBrowserView.h"
#include "app/CMainFrame.h"
#include "app/CommandIds.h"
#include "app/views/CItemListView.h"
#include "app/views/CRelationView.h"
#include "app/views/CRepositoryView.h"
#include "common/StringIds.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "document/ItemListActions.h"
#include "document/ListRecords.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDockWidget>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Each test gets a fresh knowledge base with a root item and three related items, plus a frame
// shown at 1200×800 and wired to the document and the dispatcher. TearDown detaches both before
// the frame goes.
class MainFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        // Saved settings and the global flags are reset, so no layout or presentation state from
        // an earlier test carries over into this one.
        QSettings().clear();
        AppFlags::Get() = AppFlags();
        ASSERT_TRUE(m_doc.OnNewDocument());
        CUndoBracket step(m_doc, IDS_UNDO_ITEM_NEW);
        // The root is inserted first and the other three follow in the list's order. Later tests
        // rely on this: m_root + 1 is "Lernen" and m_root + 2 is "Teilen".
        m_root = m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Wissen"_s, u""_s, u""_s, u""_s, u""_s);
        for (const QString& name : {u"Lernen"_s, u"Teilen"_s, u"Ordnen"_s}) {
            const int item = m_doc.Change(&CKnowledgeDB::InsertItem, -1, name, u""_s, u""_s, u""_s, u""_s);
            // Each item is linked from the root, so the item list under the root later shows four
            // rows: the root and its three items.
            m_doc.Change(&CKnowledgeDB::InsertRelation, m_root, -1, item, -1, -1, 999999999, u"umfasst"_s,
                         u"gehört zu"_s, u""_s, u""_s, u""_s, u""_s);
        }
        // Commit is asserted, so a failed bracket stops SetUp before any frame is built over a
        // half-made document.
        ASSERT_TRUE(step.Commit());
        m_frame = std::make_unique<CMainFrame>(m_doc, m_dispatcher);
        // The hosts are set only after the frame exists, because both take pointers into it.
        m_dispatcher.SetHost(m_frame->DiagramView());
        m_doc.SetViewHost(m_frame.get());
        m_frame->resize(1200, 800);
        m_frame->show();
        m_frame->SetUpViewsAfterOpen();
    }

    void TearDown() override
    {
        // The hosts are cleared before the frame is destroyed, so neither the document nor the
        // dispatcher is left pointing at the deleted frame or its view.
        m_doc.SetViewHost(nullptr);
        m_dispatcher.SetHost(nullptr);
        m_frame.reset();
    }

    CBrowserView& View() { return *m_frame->DiagramView(); }

    // Polls for up to 20 s until the view reports the diagram ready with a nonzero width. It
    // returns false on timeout, and every caller asserts on that.
    bool WaitForDrawing()
    {
        return QTest::qWaitFor([this] { return View().IsDiagramReady() && View().DiagramSize().width() > 0; },
                               20000);
    }

    CTrvDoc m_doc;
    // This is declared after m_doc, so the document is already constructed when the dispatcher
    // takes it. m_frame is declared last.
    CDiagramDispatcher m_dispatcher{m_doc, nullptr};
    std::unique_ptr<CMainFrame> m_frame;
    int m_root = -1;
};

} // namespace

TEST_F(MainFrameTest, ThePageDrawsTheRootAClickSelectsAndTheCopiedPictureIsNotBlank)
{
    ASSERT_TRUE(WaitForDrawing());
    EXPECT_EQ(View().RootItem(), m_root);
    EXPECT_GT(View().DiagramSize().height(), 0);

    // Find a node other than the root on the page and click it as a person would.
    QSignalSpy selections(&View(), &CBrowserView::selectionChanged);
    // The script scans the scroller in 6-pixel steps from (5,5) and clicks the first point whose
    // item id is non-negative and not the root (%1 becomes m_root). It sends mousedown on the
    // scroller and mouseup on the window, then returns that id, or -1 if none is found.
    const QVariant clicked = RunInPage(View(), uR"js((function () {
        var sc = document.querySelector(".kmap-scroller");
        for (var y = 5; y < sc.clientHeight; y += 6) {
            for (var x = 5; x < sc.clientWidth; x += 6) {
                var id = window.getItemIDFromPoint(x, y);
                if (id >= 0 && id !== %1) {
                    sc.dispatchEvent(new MouseEvent("mousedown", { clientX: x, clientY: y, button: 0, bubbles: true }));
                    window.dispatchEvent(new MouseEvent("mouseup", { clientX: x, clientY: y, button: 0 }));
                    return id;
                }
            }
        }
        return -1;
    })())js"_s.arg(m_root));
    const int item = clicked.toInt();
    ASSERT_GE(item, 0) << "no node of the diagram was found on the page";
    // The selection reaches the view asynchronously, so the test waits up to 10 s. The last
    // emission's first argument must then be the clicked item.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !selections.isEmpty(); }, 10000));
    EXPECT_EQ(selections.last().at(0).toInt(), item);
    EXPECT_EQ(View().SelectedItem(), item);

    ASSERT_TRUE(m_frame->Action(cmd::kCopyDiagram)->isEnabled());
    const QImage picture = View().RenderDiagramBitmap();
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), 0);
    // Counts non-white pixels on every second row and column, a quarter of the picture. For
    // example, a 400×300 bitmap gives 200×150 = 30000 samples, and more than 100 of them must be
    // inked.
    int inked = 0;
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); y += 2) {
        for (int x = 0; x < rgb.width(); x += 2) {
            if (rgb.pixel(x, y) != qRgb(255, 255, 255)) {
                ++inked;
            }
        }
    }
    EXPECT_GT(inked, 100) << "the copied picture is blank";
}

TEST_F(MainFrameTest, ANewKnowledgeBaseLeavesNothingOfThePreviousDiagram)
{
    ASSERT_TRUE(WaitForDrawing());
    m_doc.SetModifiedFlag(false);
    ASSERT_TRUE(m_doc.OnNewDocument());
    m_frame->SetUpViewsAfterOpen();
    // Only page readiness is awaited here. WaitForDrawing would demand a nonzero diagram width,
    // and no root is expected to be drawn.
    ASSERT_TRUE(QTest::qWaitFor([this] { return View().IsPageReady(); }, 20000));
    EXPECT_EQ(View().RootItem(), -1);
    EXPECT_FALSE(m_frame->Action(cmd::kCopyDiagram)->isEnabled());
    // Same scan as the click test but in 10-pixel steps. It returns true as soon as any point maps
    // to an item id.
    const QVariant anyNode = RunInPage(View(), uR"js((function () {
        var sc = document.querySelector(".kmap-scroller");
        for (var y = 5; y < sc.clientHeight; y += 10) {
            for (var x = 5; x < sc.clientWidth; x += 10) {
                if (window.getItemIDFromPoint(x, y) >= 0) {
                    return true;
                }
            }
        }
        return false;
    })())js"_s);
    EXPECT_FALSE(anyNode.toBool()) << "a node of the previous knowledge base is still drawn";
}

// At the program's start the diagram comes first: the item list is read once the page has drawn,
// with the diagram's root marked in it.
TEST_F(MainFrameTest, AtTheStartTheItemListIsReadOnceTheDiagramIsDrawn)
{
    ASSERT_TRUE(WaitForDrawing());
    // The hosts are detached before the assignment below. make_unique builds the new frame first,
    // and only then is the old one destroyed, so nothing may point at it in between.
    m_doc.SetViewHost(nullptr);
    m_dispatcher.SetHost(nullptr);
    m_frame = std::make_unique<CMainFrame>(m_doc, m_dispatcher);
    m_dispatcher.SetHost(m_frame->DiagramView());
    m_doc.SetViewHost(m_frame.get());
    m_frame->resize(1200, 800);
    m_frame->show();
    m_frame->SetUpViewsAtStart();
    const QAbstractItemModel* rows = m_frame->ItemListView()->List()->model();
    // The count is checked right after SetUpViewsAtStart, before any event is processed. An empty
    // list proves the reading is deferred until the page draws.
    EXPECT_EQ(rows->rowCount(), 0) << "the list was read before the page could draw";

    ASSERT_TRUE(WaitForDrawing());
    // Four rows means the root and its three items.
    ASSERT_TRUE(QTest::qWaitFor([rows] { return rows->rowCount() == 4; }, 5000));
    EXPECT_EQ(m_frame->ItemListView()->RootItem(), View().RootItem());
    EXPECT_EQ(m_frame->ItemListView()->RootItem(), m_root);
    EXPECT_TRUE(m_frame->Action(cmd::kNewConnectedItem)->isEnabled());
}

TEST_F(MainFrameTest, PresentationModeClosesThePanesAndRestoresThemAsTheyWere)
{
    QDockWidget* relations = m_frame->Pane(pane::kRelations);
    // Raising the relations pane makes it the chosen tab. The visibleRegion check after restoring
    // is non-empty only if that tab is shown again.
    relations->raise();
    ASSERT_TRUE(relations->isVisible());
    m_frame->Action(cmd::kPresentationOn)->trigger();
    EXPECT_TRUE(AppFlags::Get().PresentationMode());
    for (int id : {pane::kItems, pane::kRelations, pane::kArchive, pane::kProperties}) {
        EXPECT_FALSE(m_frame->Pane(id)->isVisible()) << id;
    }
    EXPECT_FALSE(m_frame->Action(cmd::kPresentationOn)->isEnabled());
    EXPECT_TRUE(m_frame->Action(cmd::kPresentationOff)->isEnabled());

    // Escape anywhere ends the presentation.
    QTest::keyClick(m_frame.get(), Qt::Key_Escape);
    // Escape ends presentation mode through the event loop, so the edit-mode flag is polled for up
    // to 2 s.
    ASSERT_TRUE(QTest::qWaitFor([] { return AppFlags::Get().editMode; }, 2000));
    for (int id : {pane::kItems, pane::kRelations, pane::kArchive, pane::kProperties}) {
        EXPECT_TRUE(m_frame->Pane(id)->isVisibleTo(m_frame.get())) << id;
    }
    EXPECT_FALSE(m_frame->Pane(pane::kRelations)->visibleRegion().isEmpty())
        << "the tab chosen before is chosen again";
}

TEST_F(MainFrameTest, UndoFollowsTheFocusAndTheStepListNamesTheSteps)
{
    // Undo is enabled from the start because SetUp's committed step is on the document's undo
    // list.
    EXPECT_TRUE(m_frame->Action(cmd::kUndo)->isEnabled());
    const int stepsBefore = static_cast<int>(m_frame->StepList(false).size());
    ASSERT_GT(stepsBefore, 0);

    // A line edit inside the frame takes the focus. Undo must then act on its typed text and leave
    // the document's step list unchanged.
    QLineEdit filter(m_frame.get());
    filter.show();
    QApplication::setActiveWindow(m_frame.get());
    filter.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &filter; }, 2000));
    QTest::keyClicks(&filter, u"abc"_s);
    m_frame->Action(cmd::kUndo)->trigger();
    EXPECT_EQ(filter.text(), QString()) << "the edit control undoes its typing";
    EXPECT_EQ(m_frame->StepList(false).size(), stepsBefore) << "the knowledge base keeps its steps";

    // With the focus back on the frame and the edit hidden, undo reaches the document. The undo
    // list shrinks by one and the redo list holds exactly that step.
    m_frame->setFocus();
    filter.clearFocus();
    filter.hide();
    m_frame->Action(cmd::kUndo)->trigger();
    EXPECT_EQ(m_frame->StepList(false).size(), stepsBefore - 1);
    EXPECT_EQ(m_frame->StepList(true).size(), 1);

    // The captions use the singular only for a count of one; 0 and 3 take the plural.
    EXPECT_EQ(CMainFrame::StepListCaption(false, 0), u"0 Aktionen rückgängig machen"_s);
    EXPECT_EQ(CMainFrame::StepListCaption(false, 1), u"1 Aktion rückgängig machen"_s);
    EXPECT_EQ(CMainFrame::StepListCaption(true, 3), u"3 Aktionen wiederherstellen"_s);
}

TEST_F(MainFrameTest, ClosingSavesTheLayoutWithItsVersions)
{
    // The document is marked unmodified before closing, so the close runs through to saving the
    // layout.
    m_doc.SetModifiedFlag(false);
    m_frame->close();
    QSettings settings;
    EXPECT_EQ(settings.value(u"Settings/CommandBarsVersion"_s).toInt(), 10006);
    EXPECT_EQ(settings.value(u"Settings/DockingPanesVersion"_s).toInt(), 10004);
    EXPECT_FALSE(settings.value(u"Window/Placement"_s).toString().isEmpty());
    EXPECT_TRUE(AppFlags::Get().abortRequested);
}

TEST_F(MainFrameTest, UndoAfterARenameInTheListPutsTheListsFocusedRowsBack)
{
    CItemListView& list = *m_frame->ItemListView();
    ASSERT_EQ(list.RootItem(), m_root);
    // This is "Teilen", because of the insert order in SetUp. The undo check below expects that
    // name back.
    const int renamed = m_root + 2;
    ASSERT_EQ(list.SelectItemRow(renamed, -1, false), renamed);
    ASSERT_TRUE(SetItemListCell(m_doc, {renamed, -1}, 2, u"Teilen und Ordnen"_s));
    // The user goes on elsewhere; the undo brings the row of the change back into focus.
    list.SelectItemRow(m_root + 1, -1, false);
    m_frame->Action(cmd::kUndo)->trigger();
    QString name;
    m_doc.Store()->GetItemName(renamed, name);
    EXPECT_EQ(name, u"Teilen"_s);
    ASSERT_TRUE(list.FocusedRow().has_value());
    EXPECT_EQ(list.FocusedRow()->item, renamed);
    EXPECT_EQ(list.RootItem(), m_root);
    const QModelIndex row = list.Model()->IndexOf({renamed, -1});
    EXPECT_EQ(row.data().toString(), u"Teilen"_s) << "the list shows the name undone";
}

TEST_F(MainFrameTest, F6WalksThePanesShiftF6WalksBackAndTheFocusedPaneTakesCopy)
{
    m_frame->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_frame.get()));
    View().setFocus();
    QApplication::processEvents();
    // Maps the focus widget to the pane view that contains it, or to the diagram view. Any other
    // focus widget is returned as it is, so a stray focus shows up as a mismatch.
    const auto focusedPane = [this]() -> QWidget* {
        QWidget* focus = QApplication::focusWidget();
        if (!focus) {
            return nullptr;
        }
        for (QWidget* view :
             {static_cast<QWidget*>(m_frame->ItemListView()), static_cast<QWidget*>(m_frame->RelationView()),
              static_cast<QWidget*>(m_frame->RepositoryView())}) {
            if (view->isAncestorOf(focus)) {
                return view;
            }
        }
        return focus == &View() || View().isAncestorOf(focus) ? &View() : focus;
    };
    ASSERT_EQ(focusedPane(), &View());
    QList<QWidget*> forward;
    // Presses F6 up to six times, stopping once the focus is back on the diagram. That bounds the
    // loop if the cycle never closes.
    for (int n = 0; n < 6 && (forward.isEmpty() || forward.last() != &View()); ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
        forward.append(focusedPane());
    }
    ASSERT_EQ(forward.last(), &View()) << "F6 comes round to the diagram";
    ASSERT_GE(forward.size(), 2);
    EXPECT_EQ(forward.first(), m_frame->ItemListView()) << "the item list follows the diagram";
    QList<QWidget*> backward;
    for (qsizetype n = 0; n < forward.size(); ++n) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6, Qt::ShiftModifier);
        backward.append(focusedPane());
    }
    // The backward order is the forward cycle reversed without its final diagram entry, with the
    // diagram appended. For example, forward [list, relations, archive, diagram] expects backward
    // [archive, relations, list, diagram].
    QList<QWidget*> expected(forward.rbegin() + 1, forward.rend());
    expected.append(&View());
    EXPECT_EQ(backward, expected);

    // With the focus in the item list, Copy copies its rows, not the diagram.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F6);
    ASSERT_EQ(focusedPane(), m_frame->ItemListView());
    m_frame->ItemListView()->SelectItemRow(m_root, -1, false);
    QApplication::clipboard()->clear();
    m_frame->Action(cmd::kCopy)->trigger();
    const QMimeData* copied = QApplication::clipboard()->mimeData();
    ASSERT_NE(copied, nullptr);
    // The copied rows are read back from the list-records MIME type. A single selected root row
    // must decode to exactly one item record.
    const auto records = DecodeListRecords(copied->data(QString::fromLatin1(kListRecordsMime)));
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 1);
    EXPECT_EQ(records->first().id, m_root);
    EXPECT_EQ(records->first().kind, ListRecordKind::Item);
}

TEST_F(MainFrameTest, RefreshRequestsMergeIntoOneAndWaitForAnOpenCellEditor)
{
    CItemListView& list = *m_frame->ItemListView();
    QSignalSpy reloads(list.Model(), &QAbstractItemModel::modelReset);
    // Five posts in a row with a 300 ms wait must produce exactly one model reset.
    for (int n = 0; n < 5; ++n) {
        m_frame->PostRefreshAllViews();
    }
    QTest::qWait(300);
    EXPECT_EQ(reloads.count(), 1) << "five requests in a row reload once";

    reloads.clear();
    // An editor is opened on the root's name cell. Refresh posts made while it is open must not
    // reset the model within 400 ms.
    const QModelIndex name = list.Model()->IndexOf({m_root, -1}).siblingAtColumn(CItemListData::NameColumn);
    list.List()->setCurrentIndex(name);
    list.List()->edit(name);
    ASSERT_TRUE(list.IsEditing());
    m_frame->PostRefreshAllViews();
    m_frame->PostRefreshAllViews();
    QTest::qWait(400);
    EXPECT_EQ(reloads.count(), 0) << "no reload under an open editor";
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    editor->setText(u"Wissen und Können"_s);
    // Return commits the edit, and the held-back reload then arrives within 3 s. The extra 300 ms
    // lets any further queued reload finish before the checks below.
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reloads.count() > 0; }, 3000));
    QTest::qWait(300);
    QString stored;
    m_doc.Store()->GetItemName(m_root, stored);
    EXPECT_EQ(stored, u"Wissen und Können"_s) << "the edit was stored before the reload";
    EXPECT_EQ(
        list.Model()->IndexOf({m_root, -1}).siblingAtColumn(CItemListData::NameColumn).data().toString(),
        u"Wissen und Können"_s);
}
