// The import and export dialogs: recent lists (order, repeats, the "§" end, saved only by OK), the
// file chooser's type switching, and the export's checks (never the open knowledge base, a
// question before replacing a file) up to the SVG of the diagram.
#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/dialogs/CCustomizeDlg.h"
#include "app/dialogs/CExportCommand.h"
#include "app/dialogs/CExportFileDlg.h"
#include "app/dialogs/CImportFileDlg.h"
#include "app/dialogs/CSettingsGrid.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "document/FileMasks.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHelpEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The mask of a picture export started from the dialog; the recent-list, chooser and export tests
// all use it.
constexpr int kPictureMask = kExportFromDialog | kExportPicture;

// Reads Settings/<key>1, <key>2, … and stops at the first missing number, so a gap ends the list;
// an entry whose value is empty still counts.
QStringList Stored(const QString& key)
{
    QSettings settings;
    QStringList entries;
    for (int n = 1; settings.contains(u"Settings/%1%2"_s.arg(key).arg(n)); ++n) {
        entries.append(settings.value(u"Settings/%1%2"_s.arg(key).arg(n)).toString());
    }
    return entries;
}

// Writes the entries numbered from 1, as Stored reads them; higher numbers already stored stay, so
// callers clear the settings first where that matters.
void Store(const QString& key, const QStringList& entries)
{
    QSettings settings;
    for (qsizetype n = 0; n < entries.size(); ++n) {
        settings.setValue(u"Settings/%1%2"_s.arg(key).arg(n + 1), entries[n]);
    }
}

class DialogsTest : public ::testing::Test
{
protected:
    // Clears all settings so one test's recent lists and keys cannot reach another, and resets
    // AppFlags; the temporary folder must exist for Path.
    void SetUp() override
    {
        TestApp();
        QSettings().clear();
        AppFlags::Get() = AppFlags();
        ASSERT_TRUE(m_dir.isValid());
    }

    // A file name inside the fixture's temporary folder.
    QString Path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(DialogsTest, ARecentListLoadsUpToItsEndAndIsSavedOnlyByOk)
{
    const struct
    {
        const char* name;
        QStringList stored;
        QStringList loaded;
    } kCases[] = {
        {"ends at the first missing name", {u"/a.png"_s, u"/b.png"_s}, {u"/a.png"_s, u"/b.png"_s}},
        {"ends at a stored end marker", {u"/a.png"_s, u"§"_s, u"/c.png"_s}, {u"/a.png"_s}},
        {"a repeated name counts once", {u"/a.png"_s, u"/b.png"_s, u"/a.png"_s}, {u"/a.png"_s, u"/b.png"_s}},
        {"names that differ by case are two", {u"/a.png"_s, u"/A.png"_s}, {u"/a.png"_s, u"/A.png"_s}},
    };

    // Each case starts from cleared settings; the loaded list must match, and the dialog's file
    // must be its first entry.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QSettings().clear();
        Store(u"ExportImgFile"_s, c.stored);
        CExportFileDlg dialog(kPictureMask);
        EXPECT_EQ(dialog.RecentList().Entries(), c.loaded);
        EXPECT_EQ(dialog.File(), c.loaded.value(0)) << "the dialog starts with the most recent file";
    }

    // Choosing the third makes it the first; the others keep their order; Cancel writes nothing.
    QSettings().clear();
    Store(u"ExportImgFile"_s, {u"/a.png"_s, u"/b.png"_s, u"/c.png"_s});
    {
        CExportFileDlg dialog(kPictureMask);
        // Choosing /c.png moves it to the front: c, a, b.
        dialog.TakeChosenFile(u"/c.png"_s);
        EXPECT_EQ(dialog.FileEntry()->Recent(), (QStringList{u"/c.png"_s, u"/a.png"_s, u"/b.png"_s}));
        // Cancel: the stored order below stays a, b, c.
        dialog.reject();
    }
    EXPECT_EQ(Stored(u"ExportImgFile"_s), (QStringList{u"/a.png"_s, u"/b.png"_s, u"/c.png"_s}));
    {
        CExportFileDlg dialog(kPictureMask);
        dialog.TakeChosenFile(u"/c.png"_s);
        // The padded name is trimmed on OK, so it matches the chosen /c.png and is stored once,
        // giving c, a, b.
        dialog.SetFile(u"  /c.png \t"_s);
        dialog.accept();
        EXPECT_EQ(dialog.File(), u"/c.png"_s) << "trimmed";
    }
    EXPECT_EQ(Stored(u"ExportImgFile"_s), (QStringList{u"/c.png"_s, u"/a.png"_s, u"/b.png"_s}));

    // OK with an empty file stores an empty first entry; the next run starts empty and still
    // offers the older files.
    {
        CExportFileDlg dialog(kPictureMask);
        // OK with an empty name stores it as entry 1, and Stored still counts it because the key
        // exists; the older files move down behind it.
        dialog.SetFile(QString());
        dialog.accept();
    }
    CExportFileDlg next(kPictureMask);
    EXPECT_EQ(next.File(), QString());
    EXPECT_EQ(next.FileEntry()->Recent(), (QStringList{QString(), u"/c.png"_s, u"/a.png"_s, u"/b.png"_s}));
}

TEST_F(DialogsTest, AtMostFiftyRecentFilesAreWrittenAndEachKindHasItsList)
{
    QStringList many;
    // Sixty names, /x/0.rdf to /x/59.rdf.
    for (int n = 0; n < 60; ++n) {
        many.append(u"/x/%1.rdf"_s.arg(n));
    }
    Store(u"ImportRDFFile"_s, many);
    CImportFileDlg dialog(kImportFromDialog | kImportRdf);
    EXPECT_EQ(dialog.ListKey(), u"ImportRDFFile"_s);
    EXPECT_EQ(dialog.windowTitle(), LoadString(IDS_IMPORT_RDF_TITLE));
    // The new name goes first and the first 49 old names move down one place, so place 49 holds
    // /x/48.rdf; only 50 are written, so /x/49.rdf is overwritten and place 50 keeps /x/50.rdf.
    dialog.TakeChosenFile(u"/x/neu.rdf"_s);
    dialog.accept();
    const QStringList stored = Stored(u"ImportRDFFile"_s);
    // Names beyond 50 stay as they were: saving removes none.
    EXPECT_EQ(stored.value(0), u"/x/neu.rdf"_s);
    EXPECT_EQ(stored.value(49), u"/x/48.rdf"_s);
    EXPECT_EQ(stored.value(50), u"/x/50.rdf"_s);

    // Each import mask with the recent-list key its dialog must use, and how many grid entries
    // beyond one the first category must have; the wiki import has three more.
    const struct
    {
        int mask;
        const char* key;
        int extraEntries;
    } kKinds[] = {{18, "ImportRDFFile", 0},  {34, "ImportOWLFile", 0},  {66, "ImportXMLFile", 0},
                  {130, "ImportXMIFile", 0}, {258, "ImportXSDFile", 0}, {514, "ImportGEDFile", 0},
                  {6, "ImportWikiFile", 3}};

    for (const auto& k : kKinds) {
        SCOPED_TRACE(k.key);
        CImportFileDlg kind(k.mask);
        EXPECT_EQ(kind.ListKey(), QString::fromLatin1(k.key));
        // The first top-level row of the settings grid, whose children are counted.
        const QModelIndex category = kind.Grid()->Tree()->model()->index(0, 0);
        EXPECT_EQ(kind.Grid()->Tree()->model()->rowCount(category), 1 + k.extraEntries);
    }
    // A knowledge-base export keeps its own list, apart from the picture export's.
    CExportFileDlg web(kExportFromDialog | kExportKnowledgeBase);
    EXPECT_EQ(web.ListKey(), u"ExportWebFile"_s);
}

TEST_F(DialogsTest, TypeSwitchingChangesOnlyTheEndingOfTheFileName)
{
    // Only the ending after the last dot of the file's own name is replaced: a dot in a folder or
    // at the start of the name is no ending, an empty extension drops the ending, and a path
    // ending in a slash stays as it is.
    const struct
    {
        const char* name;
        QString path;
        QString extension;
        QString switched;
    } kCases[] = {
        {"a folder with a dot, a name without", u"/home/u/my.dir/plan"_s, u"bmp"_s,
         u"/home/u/my.dir/plan.bmp"_s},
        {"a folder with a dot, all files", u"/home/u/my.dir/plan"_s, QString(), u"/home/u/my.dir/plan"_s},
        {"png to bmp", u"plan.png"_s, u"bmp"_s, u"plan.bmp"_s},
        {"all files drops the ending", u"plan.png"_s, QString(), u"plan"_s},
        {"only the last ending", u"/d/plan.v2.png"_s, u"jpg"_s, u"/d/plan.v2.jpg"_s},
        {"a dot first is no ending", u"/d/.plan"_s, u"svg"_s, u"/d/.plan.svg"_s},
        {"nothing typed stays nothing", u"/d/"_s, u"png"_s, u"/d/"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SwitchFileType(c.path, c.extension), c.switched);
    }

    // The chooser itself: picking "Bitmap" turns the typed name's ending, not the folder's.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(u"my.dir"_s));
    CExportFileDlg dialog(kPictureMask);
    dialog.SetFile(Path(u"my.dir/plan.png"_s));
    QFileDialog chooser;
    dialog.PrepareChooser(chooser);
    const QStringList filters = chooser.nameFilters();
    const QString bitmap = filters.filter(u"*.bmp"_s).value(0);
    ASSERT_FALSE(bitmap.isEmpty());
    chooser.selectNameFilter(bitmap);
    // Emitted directly, as a user's choice of filter would emit it, so the dialog's handler turns
    // the typed ending to .bmp.
    emit chooser.filterSelected(bitmap);
    EXPECT_EQ(chooser.selectedFiles().value(0), Path(u"my.dir/plan.bmp"_s));
    // The test takes the last filter as all files, which drops the ending.
    const QString all = filters.last();
    emit chooser.filterSelected(all);
    EXPECT_EQ(chooser.selectedFiles().value(0), Path(u"my.dir/plan"_s));
    // SVG and PDF must each be offered exactly once.
    EXPECT_TRUE(filters.filter(u"*.svg"_s).size() == 1 && filters.filter(u"*.pdf"_s).size() == 1);
}

TEST_F(DialogsTest, TheExportNeverTargetsTheOpenKnowledgeBaseAndAsksBeforeReplacing)
{
    const QString kdb = Path(u"offen.kdb"_s);
    CTrvDoc doc;
    ASSERT_TRUE(doc.OnNewDocument());
    {
        CUndoBracket step(doc, IDS_UNDO_ITEM_NEW);
        // The ampersand in the name lets the SVG check below see it written as "&amp;".
        doc.Change(&CKnowledgeDB::InsertItem, -1, u"Wurzel & Stamm"_s, u""_s, u""_s, u""_s, u""_s);
        ASSERT_TRUE(step.Commit());
    }
    ASSERT_TRUE(doc.OnSaveDocument(kdb));
    // The size shows afterwards that no refused export wrote over the open file.
    const qint64 size = QFileInfo(kdb).size();
    QStringList told;
    QStringList asked;
    bool answer = false;
    // Messages and questions go to the callbacks instead of boxes; `answer` is what each question
    // returns.
    CExportCommand command(doc, nullptr, nullptr, nullptr);
    command.SetMessage([&](const QString& text) { told.append(text); });
    command.SetQuestion([&](const QString& text) {
        asked.append(text);
        return answer;
    });

    const QString link = Path(u"verweis.kdb"_s);
    ASSERT_TRUE(QFile::link(kdb, link));
    // The same file named three ways: plainly, with "/./" in its path, and through a symbolic
    // link; each must be refused with one message and no question, leave the file's size
    // unchanged, and leave the store open.
    for (const QString& target : {kdb, m_dir.path() + u"/./offen.kdb"_s, link}) {
        SCOPED_TRACE(target.toStdString());
        told.clear();
        EXPECT_FALSE(command.Export(target, kExportFromDialog | kExportKnowledgeBase));
        EXPECT_EQ(told.size(), 1);
        EXPECT_TRUE(asked.isEmpty()) << "refused, not asked";
        EXPECT_EQ(QFileInfo(kdb).size(), size);
        EXPECT_TRUE(doc.Store()->IsOpen());
    }

    const QString other = Path(u"anders.svg"_s);
    // An existing empty file, so the export must ask before replacing it.
    ASSERT_TRUE(QFile(other).open(QIODevice::WriteOnly));
    // With the answer no, the export fails and the file keeps its size of 0.
    EXPECT_FALSE(command.Export(other, kPictureMask));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(QFileInfo(other).size(), 0) << "no means the file stays";
    answer = true;
    // With the answer yes, the file is replaced by the diagram's SVG.
    EXPECT_TRUE(command.Export(other, kPictureMask));
    QFile svg(other);
    ASSERT_TRUE(svg.open(QIODevice::ReadOnly));
    EXPECT_TRUE(svg.readAll().contains("Wurzel &amp; Stamm"));

    told.clear();
    // A folder that does not exist makes the export fail with exactly one message.
    EXPECT_FALSE(command.Export(Path(u"kein/ordner/plan.svg"_s), kPictureMask));
    EXPECT_EQ(told.size(), 1) << "a failed export says so";
}

TEST_F(DialogsTest, CustomizingGivesAKeyToOneCommandOnly)
{
    QAction save(u"&Speichern"_s);
    save.setShortcut(QKeySequence(u"Ctrl+S"_s));
    QAction print(u"&Drucken..."_s);
    print.setShortcut(QKeySequence(u"Ctrl+P"_s));
    // Command numbers mapped to their actions, as the dialog takes them.
    const QHash<int, QAction*> commands{{57603, &save}, {57607, &print}};
    CCustomizeDlg dialog(commands, CommandBarOptions(), nullptr);
    // Giving Ctrl+S to the print command takes it from save in the dialog's key table; the actions
    // themselves keep their shortcuts until OK.
    dialog.Assign(57607, QKeySequence(u"Ctrl+S"_s));
    EXPECT_EQ(dialog.Keys().value(57607), QKeySequence(u"Ctrl+S"_s));
    EXPECT_TRUE(dialog.Keys().value(57603).isEmpty()) << "the key moved";
    EXPECT_EQ(save.shortcut(), QKeySequence(u"Ctrl+S"_s)) << "nothing changes before OK";
    EXPECT_EQ(dialog.CommandList()->topLevelItemCount(), 2);

    QSettings settings;
    // The keys go through the settings and come back onto a new action that had no shortcut.
    CCustomizeDlg::SaveKeys(settings, dialog.Keys());
    QAction again(u"&Drucken..."_s);
    CCustomizeDlg::LoadKeys(settings, {{57607, &again}});
    EXPECT_EQ(again.shortcut(), QKeySequence(u"Ctrl+S"_s));
}

TEST_F(DialogsTest, ToolTipsOfTheCommandBarsCanBeTurnedOff)
{
    QSettings settings;
    // SetUp cleared the settings, so this reads the default.
    EXPECT_TRUE(CommandBarOptions::Load(settings).toolTips) << "on for a new installation";
    CommandBarOptions options;
    options.toolTips = false;
    options.Save(settings);
    EXPECT_FALSE(CommandBarOptions::Load(settings).toolTips);
    CCustomizeDlg dialog({}, CommandBarOptions::Load(settings), nullptr);
    EXPECT_FALSE(dialog.Options().toolTips);

    QToolBar bar;
    QAction save(u"&Speichern"_s);
    save.setToolTip(u"Speichern"_s);
    bar.addAction(&save);
    auto* button = qobject_cast<QToolButton*>(bar.widgetForAction(&save));
    ASSERT_NE(button, nullptr);

    // Sees what reaches the button after the switch (filters installed later run first).
    struct Recorder : QObject
    {
        // Counts the tooltip events that reach the filter; returning false passes every event on.
        int toolTips = 0;

        bool eventFilter(QObject* /*watched*/, QEvent* event) override
        {
            toolTips += event->type() == QEvent::ToolTip ? 1 : 0;
            return false;
        }
    } recorder;

    button->installEventFilter(&recorder);
    // Sends a tooltip event to the button and reports whether it was stopped before reaching the
    // recorder.
    auto toolTipEaten = [button, &recorder] {
        const int before = recorder.toolTips;
        QHelpEvent event(QEvent::ToolTip, QPoint(1, 1), QPoint(1, 1));
        QCoreApplication::sendEvent(button, &event);
        return recorder.toolTips == before;
    };
    CToolTipSwitch::Apply(&bar, false);
    // Applying the same setting twice must leave a single switch on the bar.
    CToolTipSwitch::Apply(&bar, false);
    EXPECT_EQ(bar.findChildren<CToolTipSwitch*>().size(), 1);
    EXPECT_TRUE(toolTipEaten());
    // With tooltips turned on again, the event reaches the recorder.
    CToolTipSwitch::Apply(&bar, true);
    EXPECT_FALSE(toolTipEaten());
    // Hides any tooltip the last event may have shown.
    QToolTip::hideText();
}

// Pictures of each dialog for looking at them; written only when TRELVANE_SCREENSHOTS names a folder.
TEST_F(DialogsTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("TRELVANE_SCREENSHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP();
    }
    // Stored recent lists give the shown dialogs filled file boxes.
    Store(u"ImportWikiFile"_s,
          {u"/home/u/dumps/dewiki-latest-pages-articles.xml.bz2"_s, u"/home/u/alt.xml"_s});
    Store(u"ExportImgFile"_s, {u"/home/u/Bilder/wissenslandkarte.svg"_s});
    CImportFileDlg wiki(kImportFromDialog | kImportWikiDump);
    wiki.SetWikiSettings(u"https://de.wikipedia.org/wiki/"_s, true, false);
    CImportFileDlg rdf(kImportFromDialog | kImportRdf);
    CExportFileDlg picture(kPictureMask);
    CExportFileDlg web(kExportFromDialog | kExportKnowledgeBase);
    const std::pair<QDialog*, const char*> kDialogs[] = {
        {&wiki, "import-wiki"}, {&rdf, "import-rdf"}, {&picture, "export-picture"}, {&web, "export-web"}};
    for (const auto& [dialog, name] : kDialogs) {
        dialog->show();
        // The short wait lets each shown dialog lay itself out and paint before it is grabbed.
        QTest::qWait(50);
        dialog->grab().save(folder + u'/' + QString::fromLatin1(name) + u".png"_s);
        dialog->hide();
    }
    QAction save(u"&Speichern"_s);
    save.setShortcut(QKeySequence(u"Ctrl+S"_s));
    QAction print(u"&Drucken..."_s);
    CCustomizeDlg customize({{57603, &save}, {57607, &print}}, CommandBarOptions(), nullptr);
    customize.show();
    QTest::qWait(50);
    customize.grab().save(folder + u"/customize.png"_s);
    QFileDialog chooser;
    picture.PrepareChooser(chooser);
    // A fixed size, so the chooser's picture has the same size on each run.
    chooser.resize(800, 500);
    chooser.show();
    QTest::qWait(100);
    chooser.grab().save(folder + u"/export-chooser.png"_s);
}
