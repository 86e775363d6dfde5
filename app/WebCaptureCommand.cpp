/*
 * Reads the capture limits and write settings from the "Sitemap" settings group and runs web
 * captures inside the main window. Both commands build a CrawlOptions and a CaptureSettings from
 * those readers, make an optional preview renderer, and hand a job to RunCaptureInWindow, which
 * wraps it in the long operation and one undo step and then refreshes the views. The preview
 * renderer is created before the run and destroyed after it, because the job lambda borrows it.
 * After a committed run each command moves to what the capture produced: the first record, or the
 * site map's root in the diagram.
 */
#include "app/WebCaptureCommand.h"

#include "app/AppFlags.h"
#include "app/AppSettings.h"
#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/CMainFrame.h"
#include "app/views/CRepositoryView.h"
#include "common/StringIds.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "import/capture/preview/CWebPagePreview.h"
#include "store/CKnowledgeDB.h"
#include "text/CDocMan.h"

#include <QSettings>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Reads "Sitemap/<name>" as an int. A stored number is clamped to [low, high], so a stored MaxTime
// of 0 becomes 1. A missing or non-numeric value yields the fallback, which is not clamped.
int SitemapInt(QSettings& settings, const QString& name, int fallback, int low, int high)
{
    bool ok = false;
    const int value = settings.value(u"Sitemap/"_s + name).toInt(&ok);
    return ok ? std::clamp(value, low, high) : fallback;
}

} // namespace

std::unique_ptr<CWebPagePreview> MakePagePreview(const CrawlOptions& crawl, const CaptureSettings& settings)
{
    if (settings.previewImage == 0) {
        return nullptr;
    }
    CWebPagePreview::Options options;
    options.startAddresses = crawl.startAddresses;
    options.deadlineMs = crawl.timeoutMs;
    options.waitMs = crawl.waitMs;
    options.abort = [] { return AppFlags::Get().abortRequested; };
    return std::make_unique<CWebPagePreview>(std::move(options));
}

CrawlOptions ReadCaptureLimits()
{
    QSettings settings;
    CrawlOptions limits;
    // Seconds in the settings, milliseconds in the options: a missing value gives 10 × 1000 =
    // 10000 ms.
    limits.timeoutMs = SitemapInt(settings, u"MaxTime"_s, 10, 1, CrawlOptions::kMaxTimeoutMs / 1000) * 1000;
    // Kilobytes in the settings, bytes in the options. The cast to qint64 comes before the
    // multiplication by 1024, so the product cannot overflow int. The default of 1000 gives
    // 1024000 bytes.
    limits.sizeLimit =
        qint64(SitemapInt(settings, u"MaxSize"_s, 1000, 1, int(CrawlOptions::kMaxSizeLimit / 1024))) * 1024;
    limits.waitMs = SitemapInt(settings, u"WaitTime"_s, 100, 0, 10000);
    limits.robots = SitemapInt(settings, u"Robots"_s, 1, 0, 1) != 0;
    return limits;
}

CaptureSettings ReadCaptureSettings()
{
    QSettings settings;
    const CaptureSettings defaults;
    CaptureSettings capture;
    // The default here is the literal 1, so items are created unless the setting turns them off.
    // The other fields fall back to CaptureSettings' own defaults.
    capture.createItems = SitemapInt(settings, u"CreateItems"_s, 1, 0, 1) != 0;
    capture.directLink = SitemapInt(settings, u"DirectLink"_s, defaults.directLink, 0, 2);
    capture.previewImage = SitemapInt(settings, u"PreviewImage"_s, defaults.previewImage, 0, 2);
    capture.browserSize =
        appsettings::ReadSize(settings, u"Sitemap"_s, u"BrowserSize"_s, defaults.browserSize);
    capture.imageSize = appsettings::ReadSize(settings, u"Sitemap"_s, u"ImageSize"_s, defaults.imageSize);
    capture.thumbnailSize =
        appsettings::ReadSize(settings, u"Sitemap"_s, u"ThumbnailSize"_s, defaults.thumbnailSize);
    return capture;
}

WebCaptureRun RunCaptureInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner, int descriptionId,
                                 const CaptureJob& job)
{
    WebCaptureRun run;
    // A job already running refuses this one. The caller then gets committed false and an empty
    // result, and the commands are not updated.
    if (runner.IsRunning()) {
        return run;
    }
    run.committed = runner.Run([&] {
        // The bracket makes every write of the job one undo step. A knowledge base that cannot be
        // written stops the job before anything is captured.
        CUndoBracket step(doc, descriptionId);
        if (!step.CanWrite()) {
            return false;
        }
        // The index weighs the words of these pages against each other only, as each capture does.
        CDocMan index;
        run.result = job(*doc.Store(), index, frame.Progress());
        // A negative firstItem means the capture made no item, so there is nothing to merge.
        if (run.result.firstItem >= 0) {
            doc.Store()->MergeOppositeRelations(run.result.firstItem);
        }
        if (run.result.records > 0) {
            doc.SetModifiedFlag();
        }
        // committed receives what the runner reports for this lambda, which ends in the bracket's
        // Commit.
        return step.Commit();
    });
    // A run that wrote no records leaves the views as they were. The command states are updated in
    // every case after the job ran.
    if (run.committed && run.result.records > 0) {
        frame.RefreshAllViews(-1, false);
    }
    frame.UpdateCommands();
    return run;
}

WebCaptureRun CaptureAddressesInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner,
                                       const QStringList& addresses)
{
    // With no addresses nothing runs, and the default WebCaptureRun reports committed false.
    if (addresses.isEmpty()) {
        return {};
    }
    CrawlOptions limits = ReadCaptureLimits();
    // The preview renderer takes its start addresses from limits. The capture receives the address
    // list separately.
    limits.startAddresses = addresses;
    const CaptureSettings settings = ReadCaptureSettings();
    const std::unique_ptr<CWebPagePreview> preview = MakePagePreview(limits, settings);
    const WebCaptureRun run =
        RunCaptureInWindow(doc, frame, runner, IDS_UNDO_WEB_PAGE_INSERTED,
                           [&](CKnowledgeDB& db, CDocMan& index, IProgress* progress) {
                               return CWebCapture::CaptureAddressList(db, index, addresses, limits, settings,
                                                                      progress, preview.get());
                           });
    if (run.committed && run.result.firstRecord >= 0) {
        frame.RepositoryView()->FocusRecord(run.result.firstRecord);
    }
    return run;
}

WebCaptureRun CreateSiteMapInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner,
                                    const CrawlOptions& crawl)
{
    // Only the start addresses and the three page limits come from crawl. The time, size, wait and
    // robots limits are always taken from the settings.
    CrawlOptions options = ReadCaptureLimits();
    options.startAddresses = crawl.startAddresses;
    options.maxPages = crawl.maxPages;
    options.maxLevels = crawl.maxLevels;
    options.maxUrls = crawl.maxUrls;
    CaptureSettings settings = ReadCaptureSettings();
    settings.createItems = true;
    // The preview and the crawl both use this clamped copy, so they work within the same limits.
    const CrawlOptions clamped = options.Clamped();
    const std::unique_ptr<CWebPagePreview> preview = MakePagePreview(clamped, settings);
    const WebCaptureRun run = RunCaptureInWindow(
        doc, frame, runner, IDS_UNDO_SITEMAP_CREATED,
        [&](CKnowledgeDB& db, CDocMan& index, IProgress* progress) {
            return CWebCapture::CaptureWebSite(db, index, clamped, settings, progress, preview.get());
        });
    if (run.committed && run.result.firstItem >= 0) {
        frame.DiagramView()->LoadDiagram(run.result.firstItem, run.result.firstItem, -1, true, -1, true,
                                         false);
    }
    return run;
}
