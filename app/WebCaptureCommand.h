#pragma once

#include "import/capture/CWebCapture.h"

#include <QStringList>

#include <functional>
#include <memory>

class CLongOperation;
class CWebPagePreview;
class CMainFrame;
class CDocMan;
class CKnowledgeDB;
class CTrvDoc;
class IProgress;

struct WebCaptureRun
{
    CaptureResult result;
    // False when nothing could be written (no knowledge base, another program holds it) or the
    // step was refused; the knowledge base is then as it was.
    bool committed = false;
};

// The time, size and wait limits of a capture and whether robots.txt is honoured ("Robots", on
// unless turned off), from the "Sitemap" settings; the page limits are the caller's.
CrawlOptions ReadCaptureLimits();
// What a capture writes (items, links, previews and their sizes) from the "Sitemap" settings.
CaptureSettings ReadCaptureSettings();

// The renderer of page previews for a capture from crawl's start addresses, with its time and wait
// limits and Escape as its request to stop; none when the settings ask for no previews.
std::unique_ptr<CWebPagePreview> MakePagePreview(const CrawlOptions& crawl, const CaptureSettings& settings);

using CaptureJob = std::function<CaptureResult(CKnowledgeDB& db, CDocMan& index, IProgress* progress)>;

// Runs one capture as a long job and one undo step named descriptionId, with the progress in the
// status bar and Escape stopping the crawl (the pages written until then stay, as that step).
// Links to and from the first item are merged; the views are refreshed. The messages are the
// caller's.
WebCaptureRun RunCaptureInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner, int descriptionId,
                                 const CaptureJob& job);

// Archives pasted, dropped or typed addresses as pages, each by itself, as one long job and one
// undo step, with the progress in the status bar and Escape stopping the crawl (the pages written
// until then stay, as that step). The views are refreshed and the first record focused; the
// messages are the caller's.
WebCaptureRun CaptureAddressesInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner,
                                       const QStringList& addresses);

// "Sitemap erstellen": crawls from crawl's start addresses with its page limits (the time, size and
// wait limits and what is written come from the settings; items are always made, a site map being
// its items) as one undo step, then shows the root of the new map in the diagram.
WebCaptureRun CreateSiteMapInWindow(CTrvDoc& doc, CMainFrame& frame, CLongOperation& runner,
                                    const CrawlOptions& crawl);
