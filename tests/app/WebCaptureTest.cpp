// Web addresses pasted into the window: each page archived by itself as one undo step, the crawl
// reporting to the status bar and stopped by Escape, and a list that loads nothing leaving the
// knowledge base as it was.
#include "FixtureSite.h"
#include "RunnerWindowTest.h"
#include "app/AppFlags.h"
#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/CMainFrame.h"
#include "app/CommandIds.h"
#include "app/WebCaptureCommand.h"
#include "app/dialogs/CSiteMapDialog.h"
#include "app/views/CRepositoryView.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/ArchiveActions.h"
#include "document/CTrvDoc.h"
#include "store/CKnowledgeDB.h"

#include <QAction>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QSettings>
#include <QTcpServer>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class WebCaptureTest : public RunnerWindowTest
{
protected:
    void SetUp() override
    {
        RunnerWindowTest::SetUp();
        m_doc.Store()->ClearJournal();
    }

    void BeforeOpen() override
    {
        QSettings().setValue(u"Sitemap/WaitTime"_s, 0);
        QSettings().setValue(u"Sitemap/MaxTime"_s, 5);
        // These count the crawl's requests; the browser drawing the previews (tested by itself)
        // would load each page once more.
        QSettings().setValue(u"Sitemap/PreviewImage"_s, 0);
    }

    QStringList UndoSteps() const
    {
        QStringList steps;
        m_doc.Store()->FillStepList(steps, JournalDirection::Undo);
        return steps;
    }

    // Pastes the text as the clipboard would hand it over and captures what the paste found.
    WebCaptureRun Paste(const QString& text)
    {
        QMimeData data;
        data.setText(text);
        const PasteOutcome outcome = PasteFromClipboard(m_doc, &data, ArchiveSizes());
        EXPECT_EQ(outcome.kind, PasteOutcome::Kind::WebAddresses);
        return CaptureAddressesInWindow(m_doc, *m_frame, *m_runner, outcome.urls);
    }

    int Records() const { return m_doc.Store()->CountRows("Repository"); }

    CFixtureSite m_site{40, 3};
};

} // namespace

TEST_F(WebCaptureTest, PastedAddressesBecomeOneRecordEachAsOneUndoStepWithoutFollowingLinks)
{
    const QString text = m_site.Url(u"/tree/0.html"_s) + u"\r\n"_s + m_site.Url(u"/tree/5.html"_s) +
                         u"\r\n"_s + m_site.Url(u"/tree/7.html"_s) + u"\r\n"_s;
    // Both capture commands are offered while the knowledge base may be edited.
    EXPECT_TRUE(m_frame->Action(cmd::kArchiveWebPage)->isEnabled());
    EXPECT_TRUE(m_frame->Action(cmd::kSitemap)->isEnabled());
    const int before = Records();
    const WebCaptureRun run = Paste(text);

    ASSERT_TRUE(run.committed);
    EXPECT_FALSE(run.result.cancelled);
    EXPECT_EQ(run.result.records, 3);
    EXPECT_EQ(Records(), before + 3);
    // The pasted pages only: page 0 links to 1 to 3, which stay unloaded.
    EXPECT_EQ(m_site.Requests("/tree/1.html"), 0);
    EXPECT_EQ(m_site.Requests("/tree/5.html"), 1);
    EXPECT_EQ(UndoSteps(), QStringList{LoadString(IDS_UNDO_WEB_PAGE_INSERTED)});
    EXPECT_TRUE(m_doc.IsModified());
    // The views show the new records, the first one focused, and the window is open again.
    EXPECT_EQ(m_frame->RepositoryView()->FocusedRecord(), run.result.firstRecord);
    EXPECT_FALSE(m_frame->IsBusy());
    EXPECT_FALSE(AppFlags::Get().longOperationRunning);

    // One undo takes back every page, item and link of the paste.
    const int items = m_doc.Store()->CountRows("Items") - run.result.items;
    EXPECT_EQ(m_doc.UndoSteps(1), 1);
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(m_doc.Store()->CountRows("Items"), items);
}

TEST_F(WebCaptureTest, EscapeStopsTheCrawlSoonAndLeavesNothingHalfWritten)
{
    m_site.SetTreeDelayMs(3000);
    const int before = Records();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(100, m_frame.get(), [this] { QTest::keyClick(m_frame.get(), Qt::Key_Escape); });
    const WebCaptureRun run = Paste(m_site.Url(u"/tree/0.html"_s) + u"\n"_s + m_site.Url(u"/tree/1.html"_s));

    EXPECT_TRUE(run.result.cancelled);
    EXPECT_LT(clock.elapsed(), 2500) << "the crawl waited for the slow pages instead of stopping";
    EXPECT_EQ(Records(), before);
    EXPECT_FALSE(m_frame->IsBusy());
    EXPECT_FALSE(AppFlags::Get().longOperationRunning);
    m_site.SetTreeDelayMs(0);
}

TEST_F(WebCaptureTest, AddressesThatLoadNothingLeaveTheKnowledgeBaseAsItWas)
{
    // A port nobody listens on: taken, then given back.
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        port = probe.serverPort();
    }
    const int before = Records();
    const int items = m_doc.Store()->CountRows("Items");
    const WebCaptureRun run =
        Paste(u"http://127.0.0.1:%1/weg.html\r\n"_s.arg(port) + m_site.Url(u"/fehlt.html"_s));

    EXPECT_EQ(run.result.records, 0);
    EXPECT_FALSE(run.result.cancelled);
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(m_doc.Store()->CountRows("Items"), items);
    EXPECT_FALSE(m_frame->IsBusy());
}

TEST_F(WebCaptureTest, ASiteMapIsOneUndoStepAndItsRootBecomesTheDiagramsRoot)
{
    // Archiving without items does not thin out a site map: a map is its items.
    QSettings().setValue(u"Sitemap/CreateItems"_s, 0);
    CrawlOptions crawl;
    crawl.startAddresses = {m_site.Url(u"/tree/0.html"_s)};
    crawl.maxPages = 4;
    crawl.maxLevels = 2;
    crawl.maxUrls = 3;
    const int items = m_doc.Store()->CountRows("Items");
    const WebCaptureRun run = CreateSiteMapInWindow(m_doc, *m_frame, *m_runner, crawl);

    ASSERT_TRUE(run.committed);
    EXPECT_EQ(run.result.records, 4);
    EXPECT_EQ(run.result.items, 4);
    EXPECT_GE(run.result.firstItem, 0);
    EXPECT_EQ(m_frame->DiagramView()->RootItem(), run.result.firstItem);
    EXPECT_EQ(UndoSteps(), QStringList{LoadString(IDS_UNDO_SITEMAP_CREATED)});
    EXPECT_EQ(m_doc.UndoSteps(1), 1);
    EXPECT_EQ(m_doc.Store()->CountRows("Items"), items);
}

TEST(SiteMapDialogTest, AddressesAreSplitAtTabsAndCommasAndTheLimitsAreClampedAndStored)
{
    TestApp();
    QSettings().clear();
    QSettings().setValue(u"Sitemap/MaxPages"_s, 5000);
    {
        CSiteMapDialog dialog(CSiteMapDialog::Mode::SiteMap);
        // Out of range in the settings: clamped, not taken.
        EXPECT_EQ(dialog.MaxPages(), 1000);
        EXPECT_EQ(dialog.MaxLevels(), 3);
        EXPECT_EQ(dialog.MaxUrls(), 10);
        dialog.UrlEdit()->setText(u" http://a.example/\thttp://b.example/ , , "_s);
        EXPECT_EQ(dialog.Addresses(), (QStringList{u"http://a.example/"_s, u"http://b.example/"_s}));
        dialog.Store();
    }
    EXPECT_EQ(QSettings().value(u"Sitemap/MaxPages"_s).toInt(), 1000);
    {
        // Archive mode keeps one page and no links, whatever the site map limits say.
        CSiteMapDialog dialog(CSiteMapDialog::Mode::Archive);
        EXPECT_EQ(dialog.UrlEdit()->text(), u"http://a.example/\thttp://b.example/ , ,"_s);
        EXPECT_EQ(dialog.MaxPages(), 1);
        EXPECT_EQ(dialog.MaxLevels(), 1);
        EXPECT_EQ(dialog.MaxUrls(), 0);
    }
    QSettings().clear();
}
