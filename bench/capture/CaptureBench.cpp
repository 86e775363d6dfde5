// The crawl of a local site of 10,000 pages (about 4.5 KB each, ten links) beside `wget -r` and
// `curl --parallel` on the same in-process server: the bare crawl, the full capture with records,
// items and the site map, and the memory a page that never ends adds.
#include "../ProcessMemory.h"
#include "import/capture/CCrawler.h"
#include "import/capture/CWebCapture.h"
#include "store/CKnowledgeDB.h"
#include "text/CDocMan.h"

#include <QCoreApplication>
#if defined(BENCH_PREVIEWS)
#include "import/capture/preview/CWebPagePreview.h"

#include <QApplication>
#endif
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <fstream>
#include <httplib.h>
#include <memory>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr int kPages = 10000;
constexpr int kFanout = 10;

std::string Page(int n)
{
    static const std::string kFiller =
        "<p>Dieser Absatz beschreibt ein Thema der Wissensbasis mit einigen Sätzen. Er nennt Begriffe, Orte "
        "und "
        "Namen, damit die Seite wie eine echte Seite aussieht. Jeder Absatz endet mit einem Punkt.</p>\n";
    std::string page = "<!DOCTYPE html><html><head><title>Seite " + std::to_string(n) +
                       "</title><meta charset='utf-8'></head><body><h1>Thema " + std::to_string(n) +
                       "</h1>\n";
    for (int k = n * kFanout + 1; k <= n * kFanout + kFanout; ++k) {
        page += "<a href=\"/p/" + std::to_string(k % kPages) + ".html\">Thema " + std::to_string(k % kPages) +
                "</a> ";
    }
    while (page.size() < 4400) {
        page += kFiller;
    }
    return page + "</body></html>\n";
}

class CSite
{
public:
    CSite()
    {
        m_server.set_tcp_nodelay(true);
        m_server.set_keep_alive_max_count(1000000);
        m_server.Get(R"(/p/(\d+)\.html)", [](const httplib::Request& req, httplib::Response& res) {
            // A provider of known length goes out uncompressed, as wget gets it: the server's brotli
            // would cost more than everything measured.
            auto page = std::make_shared<std::string>(Page(std::stoi(req.matches[1])));
            res.set_content_provider(page->size(), "text/html; charset=utf-8",
                                     [page](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return sink.write(page->data() + offset, length);
                                     });
        });
        m_server.Get("/endless.html", [this](const httplib::Request&, httplib::Response& res) {
            // A terabyte announced and never finished; of fixed length, so the server does not
            // spend its own memory compressing it.
            res.set_content_provider(
                size_t{1} << 40, "text/html", [this](size_t, size_t, httplib::DataSink& sink) {
                    static const std::string kChunk = "<p>" + std::string(65536, 'x') + "</p>\n";
                    return !m_stopping && sink.write(kChunk.data(), kChunk.size());
                });
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running()) {
            std::this_thread::yield();
        }
    }

    ~CSite()
    {
        m_stopping = true;
        m_server.stop();
        m_thread.join();
    }

    QString Url(const QString& path) const { return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};
    int m_port = 0;
};

CSite& Site()
{
    static CSite site;
    return site;
}

CrawlOptions SiteCrawl(int pages)
{
    CrawlOptions options;
    options.startAddresses = {Site().Url(u"/p/0.html"_s)};
    options.maxPages = pages;
    options.maxLevels = 10;
    options.maxUrls = kFanout;
    options.waitMs = 0;
    return options;
}

void BM_CrawlCore(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    for (auto _ : state) {
        CrawlOptions options = SiteCrawl(pages);
        options.keepText = false;
        CCrawler crawler(options);
        crawler.Run(nullptr);
        benchmark::DoNotOptimize(crawler.Pages().size());
    }
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB_added"] = static_cast<double>(benchmem::PeakKiB() - before) / 1024.0;
}

void BM_CaptureWithRecords(benchmark::State& state)
{
    const int pages = static_cast<int>(state.range(0));
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(u":memory:"_s, true);
        db.BeginTransaction();
        CDocMan index;
        const CaptureResult result =
            CWebCapture::CaptureWebSite(db, index, SiteCrawl(pages), CaptureSettings{}, nullptr);
        db.CommitTransaction();
        if (result.records != pages) {
            state.SkipWithError("not every page was captured");
        }
    }
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MB_added"] = static_cast<double>(benchmem::PeakKiB() - before) / 1024.0;
}

#if defined(BENCH_PREVIEWS)
// A capture of `pages` pages with thumbnail and large preview (1280 × 1600 drawn, the settings'
// defaults); with oneAtATime the pages are drawn one after another, as a renderer without
// overlap would.
void CaptureWithPreviews(benchmark::State& state, bool oneAtATime)
{
    // Draws through the base class's one-by-one loop.
    class CSerial : public IPagePreview
    {
    public:
        explicit CSerial(CWebPagePreview& inner)
            : m_inner(inner)
        {
        }

        bool Render(const QUrl& url, QSize browserSize, QSize imageSize, QSize thumbnailSize, bool large,
                    QByteArray* largePng, QByteArray* thumbnailPng) override
        {
            return m_inner.Render(url, browserSize, imageSize, thumbnailSize, large, largePng, thumbnailPng);
        }

    private:
        CWebPagePreview& m_inner;
    };

    const int pages = static_cast<int>(state.range(0));
    int drawn = 0;
    for (auto _ : state) {
        CKnowledgeDB db;
        db.SetLoginName(u"bench"_s);
        db.Open(u":memory:"_s, true);
        db.BeginTransaction();
        CDocMan index;
        CWebPagePreview::Options options;
        options.startAddresses = SiteCrawl(pages).startAddresses;
        CWebPagePreview preview(options);
        CSerial serial(preview);
        const CaptureResult result =
            CWebCapture::CaptureWebSite(db, index, SiteCrawl(pages), CaptureSettings{}, nullptr,
                                        oneAtATime ? static_cast<IPagePreview*>(&serial) : &preview);
        db.CommitTransaction();
        drawn = db.CountRows("BigBlob");
        if (result.records != pages) {
            state.SkipWithError("not every page was captured");
        }
    }
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(pages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // Two pictures a page when every preview came.
    state.counters["pictures"] = drawn;
}

void BM_CaptureWithPreviews(benchmark::State& state) { CaptureWithPreviews(state, false); }

void BM_FloorPreviewsOneAtATime(benchmark::State& state) { CaptureWithPreviews(state, true); }

BENCHMARK(BM_CaptureWithPreviews)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FloorPreviewsOneAtATime)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
#endif

void CrawlOne(const QString& path)
{
    CrawlOptions options;
    options.startAddresses = {Site().Url(path)};
    options.maxLevels = 1;
    CCrawler crawler(options);
    crawler.Run(nullptr);
}

// What a page that never ends adds over a small page: the libraries, threads and server are
// warmed up by a small page first.
void BM_EndlessPage(benchmark::State& state)
{
    CrawlOne(u"/p/1.html"_s);
    benchmem::ResetPeak();
    const long before = benchmem::ResidentKiB();
    for (auto _ : state) {
        CrawlOne(u"/endless.html"_s);
    }
    state.counters["peak_MB_added"] = static_cast<double>(benchmem::PeakKiB() - before) / 1024.0;
}

void RunTool(benchmark::State& state, const QString& program, const QStringList& arguments)
{
    for (auto _ : state) {
        QTemporaryDir dir;
        QProcess tool;
        tool.setWorkingDirectory(dir.path());
        tool.start(program, arguments);
        if (!tool.waitForStarted() || !tool.waitForFinished(600000)) {
            state.SkipWithError("the tool did not run");
        }
    }
    state.counters["pages/s"] = benchmark::Counter(
        static_cast<double>(kPages) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Floor: wget's recursive download of the whole site (it stores every page on disk).
void BM_FloorWgetRecursive(benchmark::State& state)
{
    RunTool(state, u"wget"_s, {u"-r"_s, u"-l"_s, u"inf"_s, u"-q"_s, u"-nH"_s, Site().Url(u"/p/0.html"_s)});
}

// Floor: curl fetching the 10,000 known addresses five at a time, no parsing.
void BM_FloorCurlParallel(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(u"urls.txt"_s);
    {
        std::ofstream out(config.toStdString());
        for (int n = 0; n < kPages; ++n) {
            out << "url = \"" << Site().Url(u"/p/%1.html"_s.arg(n)).toStdString()
                << "\"\noutput = \"/dev/null\"\n";
        }
    }
    RunTool(state, u"curl"_s, {u"-s"_s, u"--parallel"_s, u"--parallel-max"_s, u"5"_s, u"-K"_s, config});
}

BENCHMARK(BM_CrawlCore)->Arg(kPages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CaptureWithRecords)->Arg(60)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_CaptureWithRecords)->Arg(kPages)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_EndlessPage)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FloorWgetRecursive)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_FloorCurlParallel)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
#if defined(BENCH_PREVIEWS)
    // The browser of the previews runs without a display, a GPU or (for root) its sandbox.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
#else
    QCoreApplication app(argc, argv);
#endif
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
