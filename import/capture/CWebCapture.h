#pragma once

#include "import/capture/CCrawler.h"

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QUrl>

#include <vector>

class CDocMan;
class CKnowledgeDB;
class IProgress;

// Draws a page for its record; the application renders with an off-screen browser, the command
// line and tests have none. Returns false when no picture came.
class IPagePreview
{
public:
    struct Picture
    {
        QByteArray largePng;
        QByteArray thumbnailPng;
    };

    virtual ~IPagePreview() = default;
    virtual bool Render(const QUrl& url, QSize browserSize, QSize imageSize, QSize thumbnailSize, bool large,
                        QByteArray* largePng, QByteArray* thumbnailPng) = 0;

    // Several pages, one picture per address in order (empty where none came). A renderer that
    // can draw pages side by side overrides this; here they are drawn one after another.
    virtual std::vector<Picture> RenderPages(const std::vector<QUrl>& urls, QSize browserSize,
                                             QSize imageSize, QSize thumbnailSize, bool large)
    {
        std::vector<Picture> pictures(urls.size());
        for (size_t i = 0; i < urls.size(); ++i) {
            Render(urls[i], browserSize, imageSize, thumbnailSize, large, &pictures[i].largePng,
                   &pictures[i].thumbnailPng);
        }
        return pictures;
    }
};

struct CaptureSettings
{
    bool createItems = true;
    // 0 no link, 1 the address with "§if" (opens in the diagram), 2 the address.
    int directLink = 1;
    // 0 none, 1 thumbnail, 2 thumbnail and large preview.
    int previewImage = 2;
    QSize browserSize{1280, 1600};
    QSize imageSize{1280, 1600};
    QSize thumbnailSize{125, 125};
};

struct CaptureResult
{
    int firstItem = -1;
    int firstRecord = -1;
    int records = 0;
    // Records written with a preview picture.
    int previews = 0;
    int items = 0;
    int relations = 0;
    bool cancelled = false;
};

// Captures web pages into the store: the crawl, the relevant words of the pages, a record per
// page, and with createItems an item per page linked into a site map (a tree: each page hangs below
// the first page that links to it, the relation named by that link's text). Runs on the calling
// thread apart from the crawl; the caller holds the transaction and the undo step. On cancel the
// later phases are skipped and what was written stays.
class CWebCapture
{
public:
    static CaptureResult CaptureWebSite(CKnowledgeDB& db, CDocMan& index, const CrawlOptions& crawl,
                                        const CaptureSettings& settings, IProgress* progress,
                                        IPagePreview* preview = nullptr);

    // Pasted, dropped or typed addresses archived as pages, each by itself: as many pages as
    // addresses, one level, no links followed. limits gives the time, size and wait settings.
    static CaptureResult CaptureAddressList(CKnowledgeDB& db, CDocMan& index, const QStringList& addresses,
                                            const CrawlOptions& limits, const CaptureSettings& settings,
                                            IProgress* progress, IPagePreview* preview = nullptr);

    // The one place that writes a captured page as a repository record, with the properties "url"
    // and "lm" (now, as an OLE date). The new RecordID or -1.
    static int WriteCapturedRecord(CKnowledgeDB& db, const QString& name, const QString& description,
                                   const QString& text, const QUrl& url, const QByteArray& largePng,
                                   const QByteArray& thumbnailPng);

    // Sentences as the index counts them: runs of more than three words ended by ".", "!", "?",
    // ":" or ";" after a word of more than three letters.
    static int CountSentences(QStringView text);
};
