// The kept column layout of the list panes: order, widths and sort come back for the next start,
// also when the layout is put back before a knowledge base is open; key columns never show, and a
// broken layout leaves the built-in columns.
#include "app/views/ColumnLayout.h"

#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/AppSettings.h"
#include "app/views/CItemListView.h"
#include "document/CTrvDoc.h"

#include <QHeaderView>
#include <QSettings>
#include <QStandardItemModel>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Settings group of the item list's layout; the broken-layout cases write their blob to kName +
// "/State" and the version to "Settings/" + kName + "StateVersion".
const QString kName = u"ItemListView"_s;
// The columns RestoreColumnLayout must keep hidden whatever a saved layout says; both tests check
// ItemIdColumn afterwards.
const QList<int> kKeys{CItemListData::ItemIdColumn, CItemListData::AttachmentIdColumn};

// Inserts in the order Birke, Ahorn, Erle, so neither the insert order nor the ascending order
// equals the descending order Erle, Birke, Ahorn expected after the restore.
void Fill(CTrvDoc& doc)
{
    for (const QString& name : {u"Birke"_s, u"Ahorn"_s, u"Erle"_s}) {
        doc.Change(&CKnowledgeDB::InsertItem, -1, name, u"Baum"_s, u""_s, u""_s, u""_s);
    }
}

// Reads the name column from the top row down, so the result shows the order the rows are sorted
// in.
QStringList Names(const CItemListView& view)
{
    QStringList names;
    const QAbstractItemModel* model = view.List()->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        names.append(model->index(row, CItemListData::NameColumn).data().toString());
    }
    return names;
}

} // namespace

TEST(ItemListViewColumnLayoutTest, OrderWidthsAndSortComeBackAtTheNextStart)
{
    TestApp();
    // Starts from default AppFlags, so flags left by another test cannot change the pane.
    AppFlags::Get() = AppFlags();
    {
        CTrvDoc doc;
        ASSERT_TRUE(doc.OnNewDocument());
        Fill(doc);
        CItemListView view(doc);
        view.ReloadItemList(-1, -1, -1, false);
        QHeaderView* header = view.List()->header();
        header->resizeSection(CItemListData::NameColumn, 237);
        // Moves Description to Name's visual place, which puts it before Name; the restore must
        // keep that, as the EXPECT_LT below checks.
        header->moveSection(header->visualIndex(CItemListData::DescriptionColumn),
                            header->visualIndex(CItemListData::NameColumn));
        // The model sort orders this view's rows; the sort indicator is set as well because the
        // checks after the restore read it from the header.
        view.List()->model()->sort(CItemListData::NameColumn, Qt::DescendingOrder);
        header->setSortIndicator(CItemListData::NameColumn, Qt::DescendingOrder);
        SaveColumnLayout(*view.List(), kName);
    }
    // As at start-up: the pane exists before the knowledge base is opened.
    CTrvDoc doc;
    CItemListView view(doc);
    // Restored before OnNewDocument and ReloadItemList, so the layout must survive the model being
    // filled later.
    RestoreColumnLayout(*view.List(), kName, kKeys);
    ASSERT_TRUE(doc.OnNewDocument());
    Fill(doc);
    view.ReloadItemList(-1, -1, -1, false);
    const QHeaderView* header = view.List()->header();
    EXPECT_EQ(header->sectionSize(CItemListData::NameColumn), 237);
    EXPECT_LT(header->visualIndex(CItemListData::DescriptionColumn),
              header->visualIndex(CItemListData::NameColumn));
    EXPECT_EQ(header->sortIndicatorSection(), CItemListData::NameColumn);
    // Descending by name: Erle, Birke, Ahorn.
    EXPECT_EQ(Names(view), (QStringList{u"Erle"_s, u"Birke"_s, u"Ahorn"_s}));
    EXPECT_TRUE(header->isSectionHidden(CItemListData::ItemIdColumn));
}

TEST(ItemListViewColumnLayoutTest, KeyColumnsStayHiddenAndBrokenLayoutsAreIgnored)
{
    TestApp();
    AppFlags::Get() = AppFlags();
    CTrvDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    Fill(doc);
    // Header states captured from a real item list view, for the broken-layout cases below.
    QByteArray shownKeys;
    QByteArray allHidden;
    {
        CItemListView view(doc);
        // Shows a key column with a width of 80, a layout the restore must not follow for that
        // column.
        view.List()->setColumnHidden(CItemListData::ItemIdColumn, false);
        view.List()->setColumnWidth(CItemListData::ItemIdColumn, 80);
        shownKeys = view.List()->header()->saveState();
        // Hides columns 0 to 3 one by one before the second state is saved.
        for (int column = 0; column < 4; ++column) {
            view.List()->setColumnHidden(column, true);
        }
        allHidden = view.List()->header()->saveState();
    }
    // A header of seven columns gives a well-formed state whose sections do not match the item
    // list.
    QStandardItemModel sevenColumns(0, 7);
    QTreeView other;
    other.setModel(&sevenColumns);
    const QByteArray otherList = other.header()->saveState();

    const struct
    {
        const char* name;
        QByteArray state;
    } kCases[] = {
        {"a layout that shows a key column", shownKeys},
        {"bytes that are no layout", QByteArray("\x00\xff\x12 kaputt", 11)},
        {"a layout of another list's columns", otherList},
        {"a layout that hides every column", allHidden},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case writes its blob as the saved State together with a StateVersion of 1, then
        // restores into a fresh view.
        QSettings settings;
        settings.setValue(kName + u"/State"_s, c.state);
        appsettings::WriteInt(settings, u"Settings"_s, kName + u"StateVersion"_s, 1);
        CItemListView view(doc);
        RestoreColumnLayout(*view.List(), kName, kKeys);
        view.ReloadItemList(-1, -1, -1, false);
        // In every case the key column stays hidden, the name column stays shown, and all three
        // items are listed.
        EXPECT_TRUE(view.List()->isColumnHidden(CItemListData::ItemIdColumn));
        EXPECT_FALSE(view.List()->isColumnHidden(CItemListData::NameColumn));
        EXPECT_EQ(view.List()->model()->rowCount(), 3);
    }
}
