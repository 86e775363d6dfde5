#pragma once

#include "import/capture/CCaptureRules.h"
#include "import/capture/CWebCapture.h"

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>

class QWebEngineProfile;

// Draws captured pages in hidden browser views: an off-the-record profile with a memory cache, only
// http and https requests to the sites of the capture (the start addresses and the page's own host;
// no private or link-local address unless the page itself lies on one), no downloads, no new
// windows, every permission denied, and a deadline per page after which loading stops and what is
// there is drawn. At most three pages load at a time. It waits in a local event loop of the thread
// that owns it, which must be the GUI thread: the window keeps responding, and `abort` is asked
// every few milliseconds so that a request to stop ends the wait at once.
class CWebPagePreview : public QObject, public IPagePreview
{
public:
    static constexpr int kMaxAtOnce = 3;

    struct Options
    {
        QStringList startAddresses;
        int deadlineMs = 10000;
        // The least time between two page loads starting.
        int waitMs = 0;
        std::function<bool()> abort;
    };

    explicit CWebPagePreview(Options options, QObject* parent = nullptr);
    ~CWebPagePreview() override;
    CWebPagePreview(const CWebPagePreview&) = delete;
    CWebPagePreview& operator=(const CWebPagePreview&) = delete;

    bool Render(const QUrl& url, QSize browserSize, QSize imageSize, QSize thumbnailSize, bool large,
                QByteArray* largePng, QByteArray* thumbnailPng) override;
    std::vector<Picture> RenderPages(const std::vector<QUrl>& urls, QSize browserSize, QSize imageSize,
                                     QSize thumbnailSize, bool large) override;

    // Whether a page of `pageUrl` may request `url`.
    bool Allows(const QUrl& pageUrl, const QUrl& url) const;

    // What was refused since the start: the requests (by address), downloads and new windows.
    QStringList RefusedRequests() const;
    int RefusedDownloads() const;
    int RefusedWindows() const;

    // The most pages that were loading at one time.
    int MostAtOnce() const { return m_mostAtOnce; }

    // Called by the pages' interceptors, on whichever thread the browser asks from.
    void NoteRefusedRequest(const QUrl& url);
    void NoteRefusedWindow();

private:
    class CJob;
    class CRun;

    Options m_options;
    CCaptureRules m_rules;
    QWebEngineProfile* m_profile;
    mutable std::mutex m_mutex;
    QStringList m_refusedRequests;
    int m_refusedDownloads = 0;
    int m_refusedWindows = 0;
    int m_mostAtOnce = 0;
    bool m_startIsLocal = false;
    bool m_running = false;
};
