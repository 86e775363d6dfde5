// The settings grids of the site map and archiving dialogs: what they read, keep in range, store,
// reset and end with, and the lists their choosers build.
#include "TestApp.h"
#include "app/AppSettings.h"
#include "app/CArchiveFilesDlg.h"
#include "app/WebCaptureCommand.h"
#include "app/dialogs/CSettingsGrid.h"
#include "app/dialogs/CSiteMapDialog.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Reads from the default settings, which TestApp points at a temporary folder of this process.
QVariant Stored(const QString& key) { return QSettings().value(key); }

// Finds a button by comparing its caption with the loaded string. It returns nullptr when no
// caption matches.
QPushButton* ButtonNamed(QDialog& dialog, int stringId)
{
    for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
        if (button->text() == LoadString(stringId)) {
            return button;
        }
    }
    return nullptr;
}

// Runs the dialog as the program does and presses the button once it is shown.
int PressAndRun(QDialog& dialog, int stringId)
{
    QPushButton* button = ButtonNamed(dialog, stringId);
    EXPECT_NE(button, nullptr);
    // The zero-delay timer fires only once exec() below runs its event loop, so the click reaches
    // a dialog that is shown. exec() then returns whatever code that button ends the dialog with.
    QTimer::singleShot(0, button, &QPushButton::click);
    return dialog.exec();
}

// Settings are cleared before and after each test, so every dialog starts from the built-in
// defaults unless a test stores a value itself.
class SettingsDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestApp();
        QSettings().clear();
    }

    void TearDown() override { QSettings().clear(); }
};

} // namespace

// In each case the dialog reads one stored value, and Store writes it back within its range. For
// example, MaxPages 5000 becomes 1000 and WaitTime -1 becomes 0. Each half of a size is clamped on
// its own, so a thumbnail of "1000,10" becomes "500,20".
TEST_F(SettingsDialogsTest, SiteMapValuesOutsideTheirRangesAreStoredClamped)
{
    struct Case
    {
        const char16_t* key;
        QVariant stored;
        QVariant expected;
    };

    const Case cases[] = {
        {u"MaxLevels", 0, 1},
        {u"MaxPages", 5000, 1000},
        {u"MaxURLs", -3, 1},
        {u"MaxTime", 0, 1},
        {u"MaxSize", 2000000, 1000000},
        {u"WaitTime", -1, 0},
        {u"WaitTime", 20000, 10000},
        {u"ThumbnailSize", u"1000,10"_s, u"500,20"_s},
        {u"BrowserSize", u"50,20000"_s, u"100,10000"_s},
        {u"ImageSize", u"10,10001"_s, u"20,10000"_s},
        {u"DirectLink", 7, 2},
        {u"PreviewImage", -1, 0},
        // Unreadable: the default, not a part of it.
        {u"ImageSize", u"640"_s, u"1280,1600"_s},
        {u"MaxPages", u"viele"_s, 30},
    };
    for (const Case& c : cases) {
        const QString key = u"Sitemap/"_s + QString::fromUtf16(c.key);
        SCOPED_TRACE(key.toStdString() + " " + c.stored.toString().toStdString());
        // Clearing before each case leaves the one key under test as the only stored value.
        QSettings().clear();
        QSettings().setValue(key, c.stored);
        CSiteMapDialog dialog(CSiteMapDialog::Mode::SiteMap);
        dialog.Store();
        // Comparing as text lets plain numbers and "width,height" pairs be checked the same way.
        EXPECT_EQ(Stored(key).toString(), c.expected.toString());
    }
}

TEST_F(SettingsDialogsTest, SiteMapSettingsRoundTripAndReachTheCapture)
{
    {
        CSiteMapDialog dialog(CSiteMapDialog::Mode::SiteMap);
        // A new installation: the defaults, robots.txt honoured.
        EXPECT_EQ(dialog.Number(u"MaxPages"_s)->value(), 30);
        EXPECT_EQ(dialog.Number(u"WaitTime"_s)->value(), 100);
        EXPECT_EQ(dialog.Size(u"BrowserSize"_s).Value(), QSize(1280, 1600));
        EXPECT_EQ(dialog.Choice(u"PreviewImage"_s)->currentData().toInt(), 2);
        EXPECT_TRUE(CSettingsGrid::YesNoValue(dialog.Choice(u"Robots"_s)));
        EXPECT_EQ(dialog.Choice(u"CreateItems"_s), nullptr);

        // Two addresses separated by a tab. The reopened dialog returns them as two entries.
        dialog.UrlEdit()->setText(u"http://a.example/\thttp://b.example/"_s);
        dialog.Number(u"MaxPages"_s)->setValue(12);
        dialog.Number(u"MaxLevels"_s)->setValue(2);
        dialog.Number(u"MaxURLs"_s)->setValue(4);
        dialog.Number(u"MaxTime"_s)->setValue(25);
        dialog.Number(u"MaxSize"_s)->setValue(300);
        dialog.Number(u"WaitTime"_s)->setValue(0);
        dialog.Choice(u"DirectLink"_s)->setCurrentIndex(2);
        dialog.Choice(u"PreviewImage"_s)->setCurrentIndex(1);
        // For the Robots choice, index 1 means no: it is stored as 0, and the reopened dialog
        // reads it as no.
        dialog.Choice(u"Robots"_s)->setCurrentIndex(1);
        dialog.Size(u"BrowserSize"_s).SetValue({800, 600});
        dialog.Size(u"ImageSize"_s).SetValue({400, 300});
        dialog.Size(u"ThumbnailSize"_s).SetValue({64, 48});
        dialog.Store();
    }
    EXPECT_EQ(Stored(u"Sitemap/ThumbnailSize"_s).toString(), u"64,48"_s);
    EXPECT_EQ(Stored(u"Sitemap/Robots"_s).toInt(), 0);

    CSiteMapDialog again(CSiteMapDialog::Mode::SiteMap);
    EXPECT_EQ(again.Addresses(), (QStringList{u"http://a.example/"_s, u"http://b.example/"_s}));
    EXPECT_EQ(again.MaxPages(), 12);
    EXPECT_EQ(again.MaxLevels(), 2);
    EXPECT_EQ(again.MaxUrls(), 4);
    EXPECT_EQ(again.Size(u"ImageSize"_s).Value(), QSize(400, 300));
    EXPECT_FALSE(CSettingsGrid::YesNoValue(again.Choice(u"Robots"_s)));

    const CrawlOptions limits = ReadCaptureLimits();
    // ReadCaptureLimits reads the same stored values and converts their units. A MaxTime of 25
    // becomes 25000 ms, and a MaxSize of 300 becomes 300 × 1024 = 307200.
    EXPECT_EQ(limits.timeoutMs, 25000);
    EXPECT_EQ(limits.sizeLimit, 300 * 1024);
    EXPECT_EQ(limits.waitMs, 0);
    EXPECT_FALSE(limits.robots);
    const CaptureSettings capture = ReadCaptureSettings();
    EXPECT_EQ(capture.directLink, 2);
    EXPECT_EQ(capture.previewImage, 1);
    EXPECT_EQ(capture.browserSize, QSize(800, 600));
    EXPECT_EQ(capture.thumbnailSize, QSize(64, 48));

    // With no stored Robots key, the capture falls back to honouring robots.txt.
    QSettings().remove(u"Sitemap/Robots"_s);
    EXPECT_TRUE(ReadCaptureLimits().robots);
}

TEST_F(SettingsDialogsTest, SiteMapResetRestoresTheLimitsAndKeepsAddressesAndLinks)
{
    // Both modes get the same stored values. Reset brings MaxTime from 99 back to 10, the
    // thumbnail from 300 by 300 back to 125 by 125, and Robots back on. The address and the
    // DirectLink choice of 0 stay as stored.
    for (const auto mode : {CSiteMapDialog::Mode::SiteMap, CSiteMapDialog::Mode::Archive}) {
        QSettings().clear();
        QSettings().setValue(u"Sitemap/URL"_s, u"http://a.example/"_s);
        QSettings().setValue(u"Sitemap/MaxTime"_s, 99);
        QSettings().setValue(u"Sitemap/MaxLevels"_s, 9);
        QSettings().setValue(u"Sitemap/DirectLink"_s, 0);
        QSettings().setValue(u"Sitemap/CreateItems"_s, 0);
        QSettings().setValue(u"Sitemap/Robots"_s, 0);
        QSettings().setValue(u"Sitemap/ThumbnailSize"_s, u"300,300"_s);
        CSiteMapDialog dialog(mode);
        dialog.Reset();
        EXPECT_EQ(dialog.Number(u"MaxTime"_s)->value(), 10);
        EXPECT_EQ(dialog.Size(u"ThumbnailSize"_s).Value(), QSize(125, 125));
        EXPECT_TRUE(CSettingsGrid::YesNoValue(dialog.Choice(u"Robots"_s)));
        EXPECT_EQ(dialog.UrlEdit()->text(), u"http://a.example/"_s);
        EXPECT_EQ(dialog.Choice(u"DirectLink"_s)->currentData().toInt(), 0);
        if (mode == CSiteMapDialog::Mode::SiteMap) {
            EXPECT_EQ(dialog.Number(u"MaxLevels"_s)->value(), 3);
        } else {
            // Archiving has no page limits and keeps its own choice of items.
            EXPECT_EQ(dialog.Number(u"MaxLevels"_s), nullptr);
            EXPECT_FALSE(CSettingsGrid::YesNoValue(dialog.Choice(u"CreateItems"_s)));
        }
        // Resetting is not storing.
        EXPECT_EQ(Stored(u"Sitemap/MaxTime"_s).toInt(), 99);
    }
}

TEST_F(SettingsDialogsTest, ArchiveModeStoresNoPageLimits)
{
    QSettings().setValue(u"Sitemap/MaxLevels"_s, 7);
    CSiteMapDialog dialog(CSiteMapDialog::Mode::Archive);
    // In Archive mode the dialog always reports one page and no URL limit, whatever MaxLevels
    // holds in the settings.
    EXPECT_EQ(dialog.MaxPages(), 1);
    EXPECT_EQ(dialog.MaxUrls(), 0);
    dialog.Choice(u"CreateItems"_s)->setCurrentIndex(1);
    dialog.Store();
    // As with Robots, choice index 1 is stored as 0.
    EXPECT_EQ(Stored(u"Sitemap/CreateItems"_s).toInt(), 0);
    // Store in Archive mode leaves the stored MaxLevels at 7 and writes no MaxPages at all.
    EXPECT_EQ(Stored(u"Sitemap/MaxLevels"_s).toInt(), 7);
    EXPECT_FALSE(QSettings().contains(u"Sitemap/MaxPages"_s));
}

TEST_F(SettingsDialogsTest, ButtonsEndTheDialogsWithTheirResults)
{
    {
        CSiteMapDialog dialog(CSiteMapDialog::Mode::SiteMap);
        // Without an address there is nothing to capture, but the settings can be taken.
        EXPECT_FALSE(ButtonNamed(dialog, IDS_BUTTON_DIALOG_OK)->isEnabled());
        EXPECT_EQ(PressAndRun(dialog, IDS_BUTTON_APPLY_SETTINGS), CSiteMapDialog::kApplySettings);
    }
    {
        CSiteMapDialog dialog(CSiteMapDialog::Mode::SiteMap);
        dialog.UrlEdit()->setText(u"http://a.example/"_s);
        // Once an address is entered, OK ends the dialog as accepted.
        EXPECT_EQ(PressAndRun(dialog, IDS_BUTTON_DIALOG_OK), QDialog::Accepted);
    }
    {
        CArchiveFilesDlg dialog;
        EXPECT_EQ(PressAndRun(dialog, IDS_BUTTON_APPLY_SETTINGS), CArchiveFilesDlg::kApplySettings);
    }
    {
        CArchiveFilesDlg dialog;
        dialog.Size(u"ThumbnailSize"_s).SetValue({40, 40});
        // Zurücksetzen keeps the dialog open.
        QTimer::singleShot(0, ButtonNamed(dialog, IDS_BUTTON_RESET), &QPushButton::click);
        QTimer::singleShot(20, ButtonNamed(dialog, IDS_BUTTON_CANCEL), &QPushButton::click);
        EXPECT_EQ(dialog.exec(), QDialog::Rejected);
        EXPECT_EQ(dialog.Size(u"ThumbnailSize"_s).Value(), QSize(125, 125));
    }
    // None of the four runs has left a thumbnail size stored under ImportRecord.
    EXPECT_FALSE(QSettings().contains(u"ImportRecord/ThumbnailSize"_s));
}

TEST_F(SettingsDialogsTest, ArchiveSizesAreStoredInTheirRanges)
{
    struct Case
    {
        const char16_t* key;
        QString stored;
        QString expected;
    };

    // Each half of a size is clamped on its own. A document width of 50 becomes 100, and an image
    // size of 19 by 10001 becomes 20 by 10000. A maximum image size given as one number is
    // unreadable, so the whole 1600 by 1600 default is stored.
    const Case cases[] = {
        {u"ThumbnailSize", u"1000,10"_s, u"500,20"_s}, {u"DocumentSize", u"50,1600"_s, u"100,1600"_s},
        {u"ImageSize", u"19,10001"_s, u"20,10000"_s},  {u"MaxImageSize", u"800,600"_s, u"800,600"_s},
        {u"MaxImageSize", u"800"_s, u"1600,1600"_s},
    };
    for (const Case& c : cases) {
        const QString key = u"ImportRecord/"_s + QString::fromUtf16(c.key);
        SCOPED_TRACE(key.toStdString() + " " + c.stored.toStdString());
        QSettings().clear();
        QSettings().setValue(key, c.stored);
        CArchiveFilesDlg dialog;
        dialog.Store();
        EXPECT_EQ(Stored(key).toString(), c.expected);
    }
}

TEST_F(SettingsDialogsTest, ArchiveSettingsRoundTripAndResetKeepsTheFolders)
{
    {
        CArchiveFilesDlg dialog;
        // A new installation.
        EXPECT_EQ(dialog.Folders(), QString());
        // The defaults: no folders, three masks, subfolders included, Office files not allowed,
        // and a maximum image size of 1600 by 1600.
        EXPECT_EQ(dialog.Masks(), u"*.doc*|*.png|*.jpg"_s);
        EXPECT_TRUE(dialog.WithSubfolders());
        EXPECT_FALSE(dialog.AllowOffice());
        EXPECT_EQ(dialog.Size(u"MaxImageSize"_s).Value(), QSize(1600, 1600));

        dialog.FolderEdit()->setText(u"/home/u/Dokumente | /home/u/Bilder"_s);
        dialog.MaskEdit()->setText(u"*.pdf"_s);
        // For the subfolder choice, index 1 is stored as 0, meaning no subfolders. For the Office
        // choice, index 0 is stored as 1, meaning allowed.
        dialog.SubfolderBox()->setCurrentIndex(1);
        dialog.AllowOfficeBox()->setCurrentIndex(0);
        dialog.Size(u"DocumentSize"_s).SetValue({1000, 1400});
        dialog.Size(u"ImageSize"_s).SetValue({640, 480});
        dialog.Size(u"MaxImageSize"_s).SetValue({2000, 2000});
        dialog.Size(u"ThumbnailSize"_s).SetValue({100, 80});
        dialog.Store();
    }
    EXPECT_EQ(Stored(u"ImportRecord/WithSubdirectories"_s).toInt(), 0);
    EXPECT_EQ(Stored(u"ImportRecord/AllowOffice"_s).toInt(), 1);
    EXPECT_EQ(Stored(u"ImportRecord/DocumentSize"_s).toString(), u"1000,1400"_s);

    CArchiveFilesDlg dialog;
    EXPECT_EQ(dialog.Folders(), u"/home/u/Dokumente | /home/u/Bilder"_s);
    EXPECT_EQ(dialog.Masks(), u"*.pdf"_s);
    EXPECT_FALSE(dialog.WithSubfolders());
    EXPECT_TRUE(dialog.AllowOffice());
    const ArchiveSizes sizes = dialog.Sizes();
    EXPECT_EQ(sizes.documentSize, QSize(1000, 1400));
    EXPECT_EQ(sizes.imageSize, QSize(640, 480));
    EXPECT_EQ(sizes.maxImageSize, QSize(2000, 2000));
    EXPECT_EQ(sizes.thumbnailSize, QSize(100, 80));

    // Reset brings the masks, the two choices and all four sizes back to their defaults, but keeps
    // the folders that were typed.
    dialog.Reset();
    EXPECT_EQ(dialog.Folders(), u"/home/u/Dokumente | /home/u/Bilder"_s);
    EXPECT_EQ(dialog.Masks(), u"*.doc*|*.png|*.jpg"_s);
    EXPECT_TRUE(dialog.WithSubfolders());
    EXPECT_FALSE(dialog.AllowOffice());
    const ArchiveSizes reset = dialog.Sizes();
    const ArchiveSizes defaults;
    EXPECT_EQ(reset.documentSize, defaults.documentSize);
    EXPECT_EQ(reset.imageSize, defaults.imageSize);
    EXPECT_EQ(reset.maxImageSize, defaults.maxImageSize);
    EXPECT_EQ(reset.thumbnailSize, defaults.thumbnailSize);
}

TEST(ArchiveChooserListTest, ChosenEntriesAreAppendedOrReplaceTheSelection)
{
    struct Case
    {
        QString text;
        QStringList chosen;
        bool replace;
        QString expected;
    };

    // Entries are joined with " | ". Text that is empty or holds only spaces is dropped, so the
    // chosen entries stand alone. With replace set, the existing text is dropped whatever it
    // holds.
    const Case cases[] = {
        {u"*.jpg"_s, {u"a.doc"_s, u"b.pdf"_s}, false, u"*.jpg | a.doc | b.pdf"_s},
        {u"/c/x"_s, {u"/e"_s}, false, u"/c/x | /e"_s},
        {QString(), {u"/e"_s}, false, u"/e"_s},
        {u"  "_s, {u"/e"_s}, false, u"/e"_s},
        {u"/c/x | /d"_s, {u"/e"_s}, true, u"/e"_s},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CArchiveFilesDlg::AddToList(c.text, c.chosen, c.replace), c.expected)
            << c.text.toStdString();
    }
}

// Pictures of the dialogs for looking at them; written only when TRELVANE_SCREENSHOTS names a folder.
TEST_F(SettingsDialogsTest, Screenshots)
{
    // Without the variable, the test is skipped rather than run.
    const QString folder = qEnvironmentVariable("TRELVANE_SCREENSHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP();
    }
    // The address and folders are stored so that the pictures show filled-in fields.
    QSettings().setValue(u"Sitemap/URL"_s, u"https://www.example.org/"_s);
    QSettings().setValue(u"ImportRecord/Directory"_s, u"/home/u/Dokumente | /home/u/Bilder"_s);
    CSiteMapDialog siteMap(CSiteMapDialog::Mode::SiteMap);
    CSiteMapDialog webPage(CSiteMapDialog::Mode::Archive);
    CArchiveFilesDlg archive;
    // Expanding every branch makes all rows of the archive grid visible in the picture.
    archive.Grid()->Tree()->expandAll();
    const std::pair<QDialog*, const char*> kDialogs[] = {
        {&siteMap, "sitemap"}, {&webPage, "sitemap-webpage"}, {&archive, "archive-files"}};
    for (const auto& [dialog, name] : kDialogs) {
        dialog->show();
        // The short wait lets each dialog lay itself out and paint before it is grabbed.
        QTest::qWait(50);
        dialog->grab().save(folder + u'/' + QString::fromLatin1(name) + u".png"_s);
        dialog->hide();
    }
}
