// Pictures of captured pages drawn by the off-screen browser: their sizes and content, the requests,
// windows and downloads a page is refused, the deadline, at most three pages at once, and Escape
// while pictures are being drawn.
#include "RunnerWindowTest.h"
#include "app/WebCaptureCommand.h"
#include "import/capture/preview/CWebPagePreview.h"
#include "store/CKnowledgeDB.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Pages for the browser on 127.0.0.1. "localhost" reaches the same server under another host
// name, so a request the rules let through to "another host" would show in the counts.
class CPreviewSite
{
public:
    CPreviewSite()
    {
        m_server.set_tcp_nodelay(true);
        m_server.Get("/page.html", [this](const httplib::Request&, httplib::Response& res) {
            Count("/page.html");
            res.set_content(
                "<html><head><title>Farben</title></head><body style='margin:0;background:#2080ff'>"
                "<h1 style='color:#fff;margin:0'>Vorschau einer Seite</h1>"
                "<div style='width:300px;height:300px;background:#ff0000'></div>"
                "<p>Diese Seite hat genug Text, damit sie als Seite zählt.</p></body></html>",
                "text/html; charset=utf-8");
        });
        m_server.Get("/hostile.html", [this](const httplib::Request&, httplib::Response& res) {
            Count("/hostile.html");
            const std::string other = "http://localhost:" + std::to_string(m_port);
            res.set_content("<html><body style='background:#20a040'><h1>Fremde Inhalte</h1><p>Diese Seite "
                            "versucht vieles.</p>"
                            "<img src='" +
                                other +
                                "/secret.png'>"
                                "<img src='file:///etc/hostname'>"
                                "<iframe src='file:///etc/hostname'></iframe>"
                                "<iframe src='" +
                                other +
                                "/secret.html'></iframe>"
                                "<a id='dl' href='/download.bin' download>Laden</a>"
                                "<a id='pop' href='/popup.html' target='_blank'>Fenster</a>"
                                "<script>"
                                "fetch('" +
                                other +
                                "/secret.json').catch(function(){});"
                                "window.open('/popup.html');"
                                "document.getElementById('dl').click();"
                                "document.getElementById('pop').click();"
                                "</script></body></html>",
                            "text/html; charset=utf-8");
        });
        for (const char* path : {"/secret.png", "/secret.html", "/secret.json", "/popup.html"}) {
            m_server.Get(path, [this, path](const httplib::Request&, httplib::Response& res) {
                Count(path);
                res.set_content("<html><body>geheim</body></html>", "text/html");
            });
        }
        m_server.Get("/download.bin", [this](const httplib::Request&, httplib::Response& res) {
            Count("/download.bin");
            res.set_header("Content-Disposition", "attachment; filename=\"datei.bin\"");
            res.set_content(std::string(4096, 'x'), "application/octet-stream");
        });
        // A page whose picture never arrives: loading never finishes.
        m_server.Get(R"(/hanging/(\d+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
            Count("/hanging.html");
            res.set_content("<html><head><title>Hängt " + std::string(req.matches[1]) +
                                "</title></head><body style='background:#ffd000'><h1>Seite, die nie fertig "
                                "wird</h1><p>Sie wartet auf ein Bild, das nie kommt.</p>"
                                "<img src='/hang.png?" +
                                std::string(req.matches[1]) + "'></body></html>",
                            "text/html; charset=utf-8");
        });
        m_server.Get("/hang.png", [this](const httplib::Request&, httplib::Response& res) {
            {
                const std::lock_guard lock(m_mutex);
                m_hangStarts.push_back(std::chrono::steady_clock::now());
            }
            for (int k = 0; k < 1500 && !m_stopping; ++k) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            res.status = 404;
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }

    ~CPreviewSite()
    {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }

    CPreviewSite(const CPreviewSite&) = delete;
    CPreviewSite& operator=(const CPreviewSite&) = delete;

    QString Url(const QString& path) const { return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path); }

    int Requests(const std::string& path) const
    {
        const std::lock_guard lock(m_mutex);
        const auto found = m_requests.find(path);
        return found == m_requests.end() ? 0 : found->second;
    }

    // How many requests for the picture that never comes started in [from, from + span).
    int HangsStarted(std::chrono::steady_clock::time_point from, std::chrono::milliseconds span) const
    {
        const std::lock_guard lock(m_mutex);
        return static_cast<int>(std::count_if(m_hangStarts.begin(), m_hangStarts.end(), [&](auto start) {
            return start >= from && start < from + span;
        }));
    }

private:
    void Count(const std::string& path)
    {
        const std::lock_guard lock(m_mutex);
        ++m_requests[path];
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    std::vector<std::chrono::steady_clock::time_point> m_hangStarts;
};

CPreviewSite& Site()
{
    static CPreviewSite site;
    return site;
}

CWebPagePreview::Options PreviewOptions(int deadlineMs = 5000)
{
    CWebPagePreview::Options options;
    options.startAddresses = {Site().Url(u"/"_s)};
    options.deadlineMs = deadlineMs;
    return options;
}

bool IsOneColour(const QImage& picture)
{
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != picture.pixel(0, 0)) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

TEST(PagePreviewTest, APageIsDrawnAndScaledToFitThePreviewAndTheThumbnail)
{
    TestApp();
    CWebPagePreview preview(PreviewOptions());
    QByteArray large;
    QByteArray thumbnail;
    ASSERT_TRUE(preview.Render(QUrl(Site().Url(u"/page.html"_s)), QSize(800, 1000), QSize(400, 400),
                               QSize(100, 100), true, &large, &thumbnail));

    const QImage picture = QImage::fromData(large, "PNG");
    const QImage small = QImage::fromData(thumbnail, "PNG");
    // The window of 800 × 1000 scaled into each box with its shape kept.
    EXPECT_EQ(picture.size(), QSize(320, 400));
    EXPECT_EQ(small.size(), QSize(80, 100));
    // The page itself, not an empty window: its blue ground and the red square at the top left
    // (300 pixels of 800, below the heading).
    EXPECT_FALSE(IsOneColour(small));
    const QColor ground = picture.pixelColor(300, 380);
    EXPECT_LT(
        std::abs(ground.red() - 0x20) + std::abs(ground.green() - 0x80) + std::abs(ground.blue() - 0xff), 24);
    const QColor square = picture.pixelColor(60, 60);
    EXPECT_GT(square.red(), 230);
    EXPECT_LT(square.green() + square.blue(), 40);

    // Thumbnail only: no large picture is made.
    QByteArray none;
    ASSERT_TRUE(preview.Render(QUrl(Site().Url(u"/page.html"_s)), QSize(800, 1000), QSize(400, 400),
                               QSize(100, 100), false, &none, &thumbnail));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(QImage::fromData(thumbnail, "PNG").size(), QSize(80, 100));
}

TEST(PagePreviewTest, OtherHostsFilesWindowsAndDownloadsAreRefused)
{
    TestApp();
    CWebPagePreview preview(PreviewOptions());
    QByteArray thumbnail;
    ASSERT_TRUE(preview.Render(QUrl(Site().Url(u"/hostile.html"_s)), QSize(800, 600), QSize(800, 600),
                               QSize(125, 125), false, nullptr, &thumbnail));
    // Let what the page's script started run out before counting.
    QTest::qWait(300);

    // Nothing reached the server under the other host name, and no window was opened.
    for (const char* path : {"/secret.png", "/secret.html", "/secret.json", "/popup.html"}) {
        EXPECT_EQ(Site().Requests(path), 0) << path;
    }
    const QStringList refused = preview.RefusedRequests();
    const QString other = u"http://localhost:"_s;
    EXPECT_TRUE(refused.contains(Site().Url(u"/secret.png"_s).replace(u"http://127.0.0.1:"_s, other)))
        << refused.join(u' ').toStdString();
    // The browser itself keeps an http page from file addresses; loading one as the page is
    // refused here.
    EXPECT_FALSE(preview.Render(QUrl(u"file:///etc/hostname"_s), QSize(800, 600), QSize(800, 600),
                                QSize(125, 125), false, nullptr, &thumbnail));
    EXPECT_TRUE(preview.RefusedRequests().contains(u"file:///etc/hostname"_s));
    // The link that asks for a download either never started one or had it cancelled.
    EXPECT_LE(Site().Requests("/download.bin"), preview.RefusedDownloads());
    EXPECT_FALSE(QFileInfo::exists(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) +
                                   u"/datei.bin"_s));
    EXPECT_EQ(Site().Requests("/hostile.html"), 1);
}

TEST(PagePreviewTest, TheRulesAreThoseOfTheCrawl)
{
    TestApp();
    CWebPagePreview::Options options;
    options.startAddresses = {u"www.beispiel.de"_s};
    const CWebPagePreview preview(options);
    const QUrl page(u"https://beispiel.de/start.html"_s);

    struct Case
    {
        const char* url;
        bool allowed;
    } const cases[] = {
        {"https://beispiel.de/bild.png", true},
        {"http://www.beispiel.de/stil.css", true},
        {"data:image/png;base64,AAAA", true},
        {"about:blank", true},
        {"https://beispiel.de.evil.net/bild.png", false},
        {"https://cdn.anderswo.net/skript.js", false},
        {"file:///etc/passwd", false},
        {"ftp://beispiel.de/datei", false},
        {"ws://beispiel.de/kanal", false},
        {"http://127.0.0.1/admin", false},
        {"http://localhost/admin", false},
        {"http://192.168.1.1/", false},
        {"http://[fe80::1]/", false},
    };

    for (const Case& c : cases) {
        EXPECT_EQ(preview.Allows(page, QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
    }
    // A page on the local machine may load from it: the person asked for that site.
    const QUrl local(Site().Url(u"/page.html"_s));
    EXPECT_TRUE(preview.Allows(local, QUrl(Site().Url(u"/bild.png"_s))));
    EXPECT_FALSE(preview.Allows(local, QUrl(u"http://192.168.1.1/"_s)));
}

TEST(PagePreviewTest, APageThatNeverFinishesIsDrawnAtItsDeadlineThreeAtATime)
{
    TestApp();
    // Long enough for a page to arrive on a busy machine.
    constexpr int kDeadlineMs = 4000;
    CWebPagePreview preview(PreviewOptions(kDeadlineMs));
    std::vector<QUrl> urls;
    for (int k = 0; k < 5; ++k) {
        urls.emplace_back(Site().Url(u"/hanging/%1.html"_s.arg(k)));
    }
    QElapsedTimer clock;
    clock.start();
    const auto start = std::chrono::steady_clock::now();
    const std::vector<IPagePreview::Picture> pictures =
        preview.RenderPages(urls, QSize(640, 480), QSize(640, 480), QSize(100, 100), true);
    const qint64 elapsed = clock.elapsed();

    // Two rounds of the deadline, as only three pages load at a time: three pages asked for their
    // picture before the first deadline, the other two after it.
    EXPECT_GE(elapsed, 2 * kDeadlineMs);
    EXPECT_LT(elapsed, 3 * kDeadlineMs);
    EXPECT_EQ(preview.MostAtOnce(), CWebPagePreview::kMaxAtOnce);
    EXPECT_LE(Site().HangsStarted(start, std::chrono::milliseconds(kDeadlineMs)),
              CWebPagePreview::kMaxAtOnce);
    EXPECT_EQ(Site().HangsStarted(start, std::chrono::milliseconds(elapsed)), 5);
    ASSERT_EQ(pictures.size(), urls.size());
    for (const IPagePreview::Picture& picture : pictures) {
        // What had arrived by the deadline: the yellow page with its heading.
        const QImage drawn = QImage::fromData(picture.largePng, "PNG");
        ASSERT_EQ(drawn.size(), QSize(640, 480));
        EXPECT_FALSE(IsOneColour(drawn));
        const QColor ground = drawn.pixelColor(600, 440);
        EXPECT_GT(ground.red(), 230);
        EXPECT_LT(ground.blue(), 40);
    }
}

TEST(PagePreviewTest, AStopRequestEndsTheWaitAtOnce)
{
    TestApp();
    bool stop = false;
    CWebPagePreview::Options options = PreviewOptions(20000);
    options.abort = [&stop] { return stop; };
    CWebPagePreview preview(options);
    QElapsedTimer sinceStop;
    QTimer::singleShot(500, [&] {
        stop = true;
        sinceStop.start();
    });
    const std::vector<IPagePreview::Picture> pictures =
        preview.RenderPages({QUrl(Site().Url(u"/hanging/7.html"_s)), QUrl(Site().Url(u"/hanging/8.html"_s))},
                            QSize(640, 480), QSize(640, 480), QSize(100, 100), true);
    ASSERT_TRUE(sinceStop.isValid());
    // The deadline is 20 s; the bound leaves room for a loaded machine and the sanitizers.
    EXPECT_LT(sinceStop.elapsed(), 2000);
    ASSERT_EQ(pictures.size(), 2U);
    EXPECT_TRUE(pictures[0].thumbnailPng.isEmpty());
    EXPECT_TRUE(pictures[1].thumbnailPng.isEmpty());
}

namespace {

class PagePreviewWindowTest : public RunnerWindowTest
{
protected:
    void BeforeOpen() override
    {
        QSettings().setValue(u"Sitemap/WaitTime"_s, 0);
        QSettings().setValue(u"Sitemap/MaxTime"_s, 10);
        QSettings().setValue(u"Sitemap/BrowserSize"_s, u"800,600"_s);
    }
};

} // namespace

TEST_F(PagePreviewWindowTest, ArchivedPagesGetTheirPreviewsAsThePreviewSettingSays)
{
    struct Case
    {
        int previewImage;
        bool thumbnail;
        bool large;
    } const cases[] = {{2, true, true}, {1, true, false}, {0, false, false}};

    for (const Case& c : cases) {
        QSettings().setValue(u"Sitemap/PreviewImage"_s, c.previewImage);
        const WebCaptureRun run =
            CaptureAddressesInWindow(m_doc, *m_frame, *m_runner, {Site().Url(u"/page.html"_s)});
        ASSERT_TRUE(run.committed);
        ASSERT_EQ(run.result.records, 1);
        const QImage thumbnail =
            QImage::fromData(m_doc.Store()->GetRecordSmallPreview(run.result.firstRecord));
        QByteArray largePng;
        ASSERT_TRUE(m_doc.Store()->GetRepositoryRecord(run.result.firstRecord, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       &largePng));
        EXPECT_EQ(!thumbnail.isNull(), c.thumbnail) << c.previewImage;
        EXPECT_EQ(!largePng.isEmpty(), c.large) << c.previewImage;
        if (c.thumbnail) {
            EXPECT_EQ(thumbnail.size(), QSize(125, 94));
            EXPECT_FALSE(IsOneColour(thumbnail));
        }
        if (c.large) {
            EXPECT_EQ(QImage::fromData(largePng).size(), QSize(800, 600));
        }
    }
}

TEST_F(PagePreviewWindowTest, EscapeWhilePicturesAreDrawnStopsAtOnce)
{
    QStringList addresses;
    for (int k = 20; k < 24; ++k) {
        addresses << Site().Url(u"/hanging/%1.html"_s.arg(k));
    }
    QElapsedTimer sinceEscape;
    // The crawl of four small pages is done well before; the pictures wait for their deadline.
    QTimer::singleShot(1500, m_frame.get(), [&] {
        sinceEscape.start();
        QTest::keyClick(m_frame.get(), Qt::Key_Escape);
    });
    const WebCaptureRun run = CaptureAddressesInWindow(m_doc, *m_frame, *m_runner, addresses);
    ASSERT_TRUE(sinceEscape.isValid());
    // Waiting for the pictures would take their 10 s deadline; the bound leaves room for a
    // loaded machine and the sanitizers without letting that wait pass.
    EXPECT_LT(sinceEscape.elapsed(), 2000);
    EXPECT_TRUE(run.result.cancelled);
    EXPECT_FALSE(m_frame->IsBusy());
    EXPECT_FALSE(AppFlags::Get().longOperationRunning);
}

TEST_F(PagePreviewWindowTest, ASiteMapGetsAPreviewForEachPage)
{
    QSettings().setValue(u"Sitemap/PreviewImage"_s, 1);
    CrawlOptions crawl;
    crawl.startAddresses = {Site().Url(u"/page.html"_s)};
    crawl.maxPages = 1;
    crawl.maxLevels = 1;
    const WebCaptureRun run = CreateSiteMapInWindow(m_doc, *m_frame, *m_runner, crawl);
    ASSERT_TRUE(run.committed);
    EXPECT_EQ(run.result.records, 1);
    EXPECT_EQ(run.result.previews, 1);
    EXPECT_FALSE(m_doc.Store()->GetRecordSmallPreview(run.result.firstRecord).isEmpty());
}
