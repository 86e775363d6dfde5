#include "import/capture/preview/CWebPagePreview.h"

#include "import/archive/ArchiveRecords.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QThread>
#include <QTimer>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>

#include <algorithm>
#include <deque>

using namespace Qt::StringLiterals;

namespace {

// How often the wait looks at the pages and at a request to stop: well inside the 200 ms in which
// Escape must end a capture.
constexpr int kTickMs = 20;
// After the page reports it has loaded, its first frame still has to be drawn.
constexpr qint64 kSettleMs = 100;
// A page that stays one colour is looked at again every kRegrabMs, at least this long after loading
// and until its deadline: its frame may not have reached the view yet (on a busy machine that takes
// seconds). A page that really is one colour costs this once and gets no picture, which shows as
// much. Each look draws the whole window, so they are not made more often.
constexpr qint64 kBlankWaitMs = 3000;
constexpr qint64 kRegrabMs = 200;

bool IsLocalHost(const QString& host)
{
    const QString lower = host.toLower();
    if (lower == u"localhost"_s || lower.endsWith(u".localhost"_s)) {
        return true;
    }
    return CCaptureRules::ClassifyHost(host) != CCaptureRules::AddressClass::Public;
}

QSize Clamped(QSize size, int low, int high)
{
    return {std::clamp(size.width(), low, high), std::clamp(size.height(), low, high)};
}

QByteArray Png(const QImage& picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

// One colour everywhere (looked at on a grid, which is enough for a frame not yet drawn).
bool IsOneColour(const QImage& picture)
{
    if (picture.isNull()) {
        return true;
    }
    const QRgb first = picture.pixel(0, 0);
    const int stepX = std::max(1, picture.width() / 64);
    const int stepY = std::max(1, picture.height() / 64);
    for (int y = 0; y < picture.height(); y += stepY) {
        for (int x = 0; x < picture.width(); x += stepX) {
            if (picture.pixel(x, y) != first) {
                return false;
            }
        }
    }
    return true;
}

class CPreviewInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    CPreviewInterceptor(CWebPagePreview& owner, QUrl pageUrl)
        : m_owner(owner)
        , m_pageUrl(std::move(pageUrl))
    {
    }

    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (!m_owner.Allows(m_pageUrl, info.requestUrl())) {
            info.block(true);
            m_owner.NoteRefusedRequest(info.requestUrl());
        }
    }

private:
    CWebPagePreview& m_owner;
    const QUrl m_pageUrl;
};

class CPreviewPage : public QWebEnginePage
{
public:
    CPreviewPage(QWebEngineProfile* profile, CWebPagePreview& owner, QUrl pageUrl, QObject* parent)
        : QWebEnginePage(profile, parent)
        , m_owner(owner)
        , m_pageUrl(std::move(pageUrl))
    {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, QWebEnginePage::Feature feature) {
                    setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override
    {
        if (m_owner.Allows(m_pageUrl, url)) {
            return true;
        }
        m_owner.NoteRefusedRequest(url);
        return false;
    }

    QWebEnginePage* createWindow(WebWindowType) override
    {
        m_owner.NoteRefusedWindow();
        return nullptr;
    }

    // What the page's scripts say is not ours to log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int, const QString&) override
    {
    }

private:
    CWebPagePreview& m_owner;
    const QUrl m_pageUrl;
};

} // namespace

// One page being drawn. The interceptor outlives the view and its page.
class CWebPagePreview::CJob
{
public:
    size_t index = 0;
    std::unique_ptr<CPreviewInterceptor> interceptor;
    std::unique_ptr<QWebEngineView> view;
    QElapsedTimer sinceStart;
    QElapsedTimer sinceLoad;
    QElapsedTimer sinceGrab;
    bool loaded = false;
    bool failed = false;
};

// One call of RenderPages: starts the pages, at most kMaxAtOnce at a time and spaced by the wait,
// and looks at them every tick; everything happens in timer callbacks of the local loop, never
// inside a signal of a page that is then deleted.
class CWebPagePreview::CRun
{
public:
    CRun(CWebPagePreview& owner, const std::vector<QUrl>& urls, QSize browserSize, QSize imageSize,
         QSize thumbnailSize, bool large)
        : m_owner(owner)
        , m_urls(urls)
        , m_browserSize(Clamped(browserSize, 100, 10000))
        , m_imageSize(Clamped(imageSize, 20, 10000))
        , m_thumbnailSize(Clamped(thumbnailSize, 20, 500))
        , m_large(large)
        , m_pictures(urls.size())
    {
        for (size_t i = 0; i < urls.size(); ++i) {
            if (urls[i].isValid()) {
                m_waiting.push_back(i);
            }
        }
    }

    std::vector<Picture> Exec()
    {
        if (m_waiting.empty()) {
            return std::move(m_pictures);
        }
        QTimer ticker;
        QObject::connect(&ticker, &QTimer::timeout, &ticker, [this] { Tick(); });
        ticker.start(kTickMs);
        Tick();
        if (!Done()) {
            m_loop.exec();
        }
        ticker.stop();
        m_jobs.clear();
        return std::move(m_pictures);
    }

private:
    bool Done() const { return m_aborted || (m_waiting.empty() && m_jobs.empty()); }

    void Tick()
    {
        if (Done()) {
            return;
        }
        if (m_owner.m_options.abort && m_owner.m_options.abort()) {
            m_aborted = true;
            m_jobs.clear();
            m_loop.quit();
            return;
        }
        for (auto job = m_jobs.begin(); job != m_jobs.end();) {
            job = Look(**job) ? m_jobs.erase(job) : job + 1;
        }
        StartDue();
        if (Done()) {
            m_loop.quit();
        }
    }

    void StartDue()
    {
        while (!m_waiting.empty() && m_jobs.size() < size_t(kMaxAtOnce)) {
            if (m_sinceLastStart.isValid() && m_sinceLastStart.elapsed() < m_owner.m_options.waitMs) {
                return;
            }
            Start(m_waiting.front());
            m_waiting.pop_front();
            m_sinceLastStart.start();
        }
    }

    void Start(size_t index)
    {
        auto job = std::make_unique<CJob>();
        job->index = index;
        job->interceptor = std::make_unique<CPreviewInterceptor>(m_owner, m_urls[index]);
        job->view = std::make_unique<QWebEngineView>();
        QWebEngineView& view = *job->view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.setAttribute(Qt::WA_ShowWithoutActivating);
        view.setContextMenuPolicy(Qt::NoContextMenu);
        auto* page = new CPreviewPage(m_owner.m_profile, m_owner, m_urls[index], &view);
        page->setUrlRequestInterceptor(job->interceptor.get());
        view.setPage(page);
        view.resize(m_browserSize);
        CJob* raw = job.get();
        QObject::connect(page, &QWebEnginePage::loadFinished, page, [raw](bool ok) {
            if (raw->loaded) {
                return;
            }
            raw->loaded = true;
            raw->failed = !ok;
            raw->sinceLoad.start();
        });
        QObject::connect(page, &QWebEnginePage::renderProcessTerminated, page, [raw] {
            raw->loaded = true;
            raw->failed = true;
        });
        view.show();
        job->sinceStart.start();
        page->load(m_urls[index]);
        m_jobs.push_back(std::move(job));
        m_owner.m_mostAtOnce = std::max(m_owner.m_mostAtOnce, static_cast<int>(m_jobs.size()));
    }

    // True when the job is finished.
    bool Look(CJob& job)
    {
        if (!job.loaded && job.sinceStart.elapsed() >= m_owner.m_options.deadlineMs) {
            // The deadline: loading stops and what has arrived is drawn.
            job.view->page()->triggerAction(QWebEnginePage::Stop);
            job.loaded = true;
            job.sinceLoad.start();
        }
        if (!job.loaded) {
            return false;
        }
        if (job.failed) {
            return true;
        }
        if (job.sinceLoad.elapsed() < kSettleMs ||
            (job.sinceGrab.isValid() && job.sinceGrab.elapsed() < kRegrabMs)) {
            return false;
        }
        QImage picture(m_browserSize, QImage::Format_RGB32);
        picture.fill(Qt::white);
        {
            const QPixmap drawn = job.view->grab();
            QPainter painter(&picture);
            painter.drawPixmap(QPoint(0, 0), drawn);
        }
        job.sinceGrab.start();
        if (IsOneColour(picture)) {
            // An empty window would only hide that nothing was drawn, as for a page stopped at its
            // deadline before anything came.
            return job.sinceLoad.elapsed() >= kBlankWaitMs &&
                   job.sinceStart.elapsed() >= m_owner.m_options.deadlineMs;
        }
        Picture& result = m_pictures[job.index];
        result.thumbnailPng = Png(ScaledToFit(picture, m_thumbnailSize));
        if (m_large) {
            result.largePng = Png(ScaledToFit(picture, m_imageSize));
        }
        return true;
    }

    CWebPagePreview& m_owner;
    const std::vector<QUrl>& m_urls;
    const QSize m_browserSize;
    const QSize m_imageSize;
    const QSize m_thumbnailSize;
    const bool m_large;
    std::vector<Picture> m_pictures;
    std::deque<size_t> m_waiting;
    std::vector<std::unique_ptr<CJob>> m_jobs;
    QElapsedTimer m_sinceLastStart;
    QEventLoop m_loop;
    bool m_aborted = false;
};

CWebPagePreview::CWebPagePreview(Options options, QObject* parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_profile(new QWebEngineProfile(this))
{
    m_options.deadlineMs = std::clamp(m_options.deadlineMs, 100, 10 * 60 * 1000);
    m_options.waitMs = std::clamp(m_options.waitMs, 0, 10000);
    for (const QString& address : std::as_const(m_options.startAddresses)) {
        const QUrl start = CCaptureRules::StartUrl(address);
        if (start.isValid()) {
            m_rules.AddSite(start);
            m_startIsLocal = m_startIsLocal || IsLocalHost(start.host());
        }
    }
    // Nothing of a page outlives the run: no disk cache, no cookies kept, no spelling service.
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    m_profile->setSpellCheckEnabled(false);
    QWebEngineSettings* settings = m_profile->settings();
    // Pages are drawn as they look, which for most needs their scripts; what a script could reach
    // beyond the page is shut.
    settings->setAttribute(QWebEngineSettings::JavascriptEnabled, true);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    settings->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    settings->setAttribute(QWebEngineSettings::AllowRunningInsecureContent, false);
    settings->setAttribute(QWebEngineSettings::AllowGeolocationOnInsecureOrigins, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    settings->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::ShowScrollBars, false);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this,
            [this](QWebEngineDownloadRequest* download) {
                download->cancel();
                const std::lock_guard lock(m_mutex);
                ++m_refusedDownloads;
            });
}

CWebPagePreview::~CWebPagePreview() = default;

bool CWebPagePreview::Allows(const QUrl& pageUrl, const QUrl& url) const
{
    const QString scheme = url.scheme().toLower();
    // Addresses that name no place on the network: the page's own data and blank frames.
    if (scheme == u"data"_s || scheme == u"blob"_s || url.toString() == u"about:blank"_s ||
        url.toString() == u"about:srcdoc"_s) {
        return true;
    }
    if (scheme != u"http"_s && scheme != u"https"_s) {
        return false;
    }
    CCaptureRules rules = m_rules;
    rules.AddSite(pageUrl);
    if (!rules.Allows(url)) {
        return false;
    }
    return !IsLocalHost(url.host()) || m_startIsLocal || IsLocalHost(pageUrl.host());
}

bool CWebPagePreview::Render(const QUrl& url, QSize browserSize, QSize imageSize, QSize thumbnailSize,
                             bool large, QByteArray* largePng, QByteArray* thumbnailPng)
{
    std::vector<Picture> pictures = RenderPages({url}, browserSize, imageSize, thumbnailSize, large);
    if (largePng) {
        *largePng = std::move(pictures[0].largePng);
    }
    if (thumbnailPng) {
        *thumbnailPng = pictures[0].thumbnailPng;
    }
    return !pictures[0].thumbnailPng.isEmpty();
}

std::vector<IPagePreview::Picture> CWebPagePreview::RenderPages(const std::vector<QUrl>& urls,
                                                                QSize browserSize, QSize imageSize,
                                                                QSize thumbnailSize, bool large)
{
    // A view can only be drawn by the thread it belongs to; a nested call (from an event handled
    // while waiting) gets no pictures rather than a second loop inside the first.
    if (QThread::currentThread() != thread() || m_running) {
        return std::vector<Picture>(urls.size());
    }
    m_running = true;
    CRun run(*this, urls, browserSize, imageSize, thumbnailSize, large);
    std::vector<Picture> pictures = run.Exec();
    m_running = false;
    return pictures;
}

void CWebPagePreview::NoteRefusedRequest(const QUrl& url)
{
    const std::lock_guard lock(m_mutex);
    m_refusedRequests << url.toString();
}

void CWebPagePreview::NoteRefusedWindow()
{
    const std::lock_guard lock(m_mutex);
    ++m_refusedWindows;
}

QStringList CWebPagePreview::RefusedRequests() const
{
    const std::lock_guard lock(m_mutex);
    return m_refusedRequests;
}

int CWebPagePreview::RefusedDownloads() const
{
    const std::lock_guard lock(m_mutex);
    return m_refusedDownloads;
}

int CWebPagePreview::RefusedWindows() const
{
    const std::lock_guard lock(m_mutex);
    return m_refusedWindows;
}
