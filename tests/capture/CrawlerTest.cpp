/*
 * Drives CCrawler directly against the local fixture site and checks its crawl rules. These cover
 * page, level and per-page link limits, page order with link texts, at most five transfers at once
 * over reused connections, and frames. They also cover redirect checks, rejection of failing or
 * non-HTML responses, charset choice, robots.txt, cancellation and request spacing. CrawlerTest
 * builds options for a start path and hooks a SocketWatch into them, and TearDown then checks that
 * every socket the crawler opened led to the fixture. Results are read from crawler.Pages() after
 * Run, or after Start, Cancel and Wait.
 */
#include "FixtureSite.h"
#include "import/capture/CCrawler.h"

#include <QSet>

#include <arpa/inet.h>
#include <chrono>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace Qt::StringLiterals;

namespace {

using State = CrawledPage::State;

// Every socket the crawler opens must go to the fixture; anything else fails the test.
struct SocketWatch
{
    // The callback reads the port when it fires, so Options must set it before the crawl starts.
    int port = 0;
    // The counters are atomic so that counts from callbacks on any thread add up correctly.
    std::atomic<int> toFixture{0};
    std::atomic<int> elsewhere{0};

    void Hook(CrawlOptions& options)
    {
        options.onSocketOpened = [this](const sockaddr* address) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(address);
            const bool fixture = address->sa_family == AF_INET &&
                                 ntohl(in->sin_addr.s_addr) == INADDR_LOOPBACK && ntohs(in->sin_port) == port;
            ++(fixture ? toFixture : elsewhere);
        };
    }
};

class CrawlerTest : public ::testing::Test
{
protected:
    // waitMs 0 removes the pauses between requests and timeoutMs 5000 bounds each transfer. The
    // watch's port is filled in before the hook is installed.
    CrawlOptions Options(const QString& path)
    {
        CrawlOptions options;
        options.startAddresses = {site.Url(path)};
        options.waitMs = 0;
        options.timeoutMs = 5000;
        watch.port = site.Port();
        watch.Hook(options);
        return options;
    }

    // This runs after every test, so any case that reached another address, such as a redirect
    // target, fails.
    void TearDown() override { EXPECT_EQ(watch.elsewhere.load(), 0); }

    // The paths keep the crawler's page order, because the tests compare them against ordered
    // expected lists.
    static QStringList DonePaths(const CCrawler& crawler)
    {
        QStringList paths;
        for (const CrawledPage& page : crawler.Pages()) {
            if (page.state == State::Done) {
                paths << page.url.path();
            }
        }
        return paths;
    }

    // Returns a pointer into the crawler's page list, which is valid only while that crawler
    // lives, or nullptr when no page has the path.
    static const CrawledPage* Find(const CCrawler& crawler, const QString& path)
    {
        for (const CrawledPage& page : crawler.Pages()) {
            if (page.url.path() == path) {
                return &page;
            }
        }
        return nullptr;
    }

    CFixtureSite site{40, 3};
    SocketWatch watch;
};

TEST_F(CrawlerTest, LimitsOfPagesLevelsAndLinksPerPage)
{
    // All cases run on a 40-page tree with fanout 3. With two links per page the crawl takes
    // children 1 and 2 of page 0, then 4 and 5 of page 1 and 7 and 8 of page 2.
    const struct
    {
        const char* name;
        int pages, levels, urls;
        QStringList expected;
    } kCases[] = {
        {"one level takes only the start page", 30, 1, 10, {u"/tree/0.html"_s}},
        {"two levels take the start page's links",
         30,
         2,
         10,
         {u"/tree/0.html"_s, u"/tree/1.html"_s, u"/tree/2.html"_s, u"/tree/3.html"_s}},
        {"two links per page",
         30,
         3,
         2,
         {u"/tree/0.html"_s, u"/tree/1.html"_s, u"/tree/2.html"_s, u"/tree/4.html"_s, u"/tree/5.html"_s,
          u"/tree/7.html"_s, u"/tree/8.html"_s}},
        {"the page limit counts pages done",
         5,
         3,
         10,
         {u"/tree/0.html"_s, u"/tree/1.html"_s, u"/tree/2.html"_s, u"/tree/3.html"_s, u"/tree/4.html"_s}},
        {"no links followed with zero links per page", 30, 3, 0, {u"/tree/0.html"_s}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CrawlOptions options = Options(u"/tree/0.html"_s);
        options.maxPages = c.pages;
        options.maxLevels = c.levels;
        options.maxUrls = c.urls;
        CCrawler crawler(options);
        EXPECT_TRUE(crawler.Run(nullptr));
        QStringList done = DonePaths(crawler);
        if (c.pages < 30) {
            // Which pages of the last level finish first is up to the network; the count is not.
            EXPECT_EQ(done.size(), c.pages);
            EXPECT_EQ(done.first(), c.expected.first());
        } else {
            EXPECT_EQ(done, c.expected);
        }
    }
}

TEST_F(CrawlerTest, LevelsQueueLinksInPageOrderAndKeepLinkTexts)
{
    CrawlOptions options = Options(u"/tree/0.html"_s);
    options.maxLevels = 3;
    options.maxUrls = 3;
    // Three levels with three links each give pages 0, 1–3 and 4–12, thirteen in all. Pages() must
    // hold them in page-number order with levels 1, 2 and 3.
    options.maxPages = 100;
    site.SetTreeDelayMs(5);
    CCrawler crawler(options);
    ASSERT_TRUE(crawler.Run(nullptr));
    const auto& pages = crawler.Pages();
    ASSERT_EQ(pages.size(), 13U);
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(pages[i].url.path(), u"/tree/%1.html"_s.arg(i));
        EXPECT_EQ(pages[i].level, i == 0 ? 1 : i <= 3 ? 2 : 3);
        EXPECT_EQ(pages[i].state, State::Done);
    }
    // Page 0 links to children 1 to 3 and also has a "#top" link and a relative "0.html" link.
    // Both of these resolve to page 0 and appear once, as the fourth link.
    const auto& links = pages[0].documents.at(0).links;
    ASSERT_EQ(links.size(), 4U) << "three children and the page itself; the fragment link is the same page";
    EXPECT_EQ(links[0].text, u"Seite 1"_s);
    EXPECT_EQ(links[3].url.path(), u"/tree/0.html"_s);
    EXPECT_TRUE(pages[5].documents.at(0).text.contains(u"beschreibt das Thema Nummer 5"_s));
    EXPECT_EQ(pages[5].documents.at(0).title, u"Seite 5"_s);
}

TEST_F(CrawlerTest, AtMostFiveTransfersAtOnce)
{
    CrawlOptions options = Options(u"/tree/0.html"_s);
    // Four levels of fanout 3 cover exactly the 40 pages (1 + 3 + 9 + 27). The 30 ms delay per
    // page makes transfers overlap, so the server's and the crawler's peak counts are tested
    // against the limit of five.
    options.maxPages = 40;
    options.maxLevels = 4;
    options.maxUrls = 10;
    site.SetTreeDelayMs(30);
    CCrawler crawler(options);
    ASSERT_TRUE(crawler.Run(nullptr));
    EXPECT_EQ(DonePaths(crawler).size(), 40);
    EXPECT_LE(site.MaxConcurrent(), 5);
    EXPECT_GE(site.MaxConcurrent(), 2) << "transfers overlap";
    EXPECT_LE(crawler.Stats().maxInFlight, 5);
    // Fewer than ten connections for 40 pages requires connections to be reused, which the fixture
    // allows through its high keep-alive count.
    EXPECT_LT(crawler.Stats().connections, 10) << "kept-alive connections are reused";
}

TEST_F(CrawlerTest, FrameLoopEndsAndKeepsFrameTextsInOrder)
{
    // loop.html frames itself, left.html and right.html, and left.html frames loop.html again. The
    // crawl must still end and fetch each page once.
    CrawlOptions options = Options(u"/frames/loop.html"_s);
    options.maxLevels = 2;
    options.maxUrls = 10;
    CCrawler crawler(options);
    ASSERT_TRUE(crawler.Run(nullptr));
    const CrawledPage* frameset = Find(crawler, u"/frames/loop.html"_s);
    ASSERT_TRUE(frameset);
    ASSERT_EQ(frameset->state, State::Done);
    // There must be two documents, left then right, because the frame that points back to the
    // frameset adds none.
    ASSERT_EQ(frameset->documents.size(), 2U);
    EXPECT_TRUE(frameset->documents[0].text.contains(u"Linker Rahmen"_s));
    EXPECT_TRUE(frameset->documents[1].text.contains(u"Rechter Rahmen"_s));
    EXPECT_EQ(site.Requests("/frames/loop.html"), 1);
    EXPECT_EQ(site.Requests("/frames/left.html"), 1);
    // The frames' links are the page's links.
    EXPECT_EQ(DonePaths(crawler),
              (QStringList{u"/frames/loop.html"_s, u"/tree/1.html"_s, u"/tree/2.html"_s}));
}

TEST_F(CrawlerTest, FramesCountAgainstThePageLimit)
{
    CrawlOptions options = Options(u"/frames/loop.html"_s);
    // With maxPages 1 the limit covers the frameset and one frame, which means two fetches and one
    // document.
    options.maxPages = 1;
    CCrawler crawler(options);
    ASSERT_TRUE(crawler.Run(nullptr));
    EXPECT_EQ(crawler.Stats().fetches, 2) << "the frameset and one frame";
    ASSERT_EQ(crawler.Pages().at(0).documents.size(), 1U);
}

TEST_F(CrawlerTest, RedirectsAreCheckedLikeLinks)
{
    const struct
    {
        const char* name;
        QString path;
        bool captured;
        int refused;
    } kCases[] = {
        {"one redirect on the site", u"/redirect/one"_s, true, 0},
        {"a chain of two fails", u"/redirect/two"_s, false, 0},
        {"to a file fails", u"/redirect/file"_s, false, 0},
        {"to another host fails", u"/redirect/other"_s, false, 0},
        {"to a lookalike host fails", u"/redirect/lookalike"_s, false, 0},
        {"to a private address is refused", u"/redirect/private"_s, false, 1},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CrawlOptions options = Options(c.path);
        // Each case replaces the address built by Options with one that uses the name fixture.test
        // instead of 127.0.0.1.
        options.startAddresses = {u"http://fixture.test:%1%2"_s.arg(site.Port()).arg(c.path)};
        // Each resolve entry maps a host and port to an address. fixture.test at the fixture's
        // port, other.test and the lookalike name all map to loopback, while fixture.test on port
        // 9 maps to the private address 10.255.255.1.
        options.resolve = {u"fixture.test:%1:127.0.0.1"_s.arg(site.Port()), u"fixture.test:9:10.255.255.1"_s,
                           u"other.test:%1:127.0.0.1"_s.arg(site.Port()),
                           u"127.0.0.1.evil.test:%1:127.0.0.1"_s.arg(site.Port())};
        options.maxLevels = 1;
        options.timeoutMs = 2000;
        CCrawler crawler(options);
        ASSERT_TRUE(crawler.Run(nullptr));
        ASSERT_EQ(crawler.Pages().size(), 1U);
        // Only the single redirect on the same host yields a finished page; a second hop, a file
        // address, another host and the lookalike host all fail.
        EXPECT_EQ(crawler.Pages()[0].state == State::Done, c.captured);
        // Only the private target counts as refused. Because TearDown demands that no socket went
        // elsewhere, the refusal has to come before any socket the hook would see.
        EXPECT_EQ(crawler.Stats().refusedConnections, c.refused);
    }
    // Across all six cases tree page 0 is served once, from the one allowed redirect.
    EXPECT_EQ(site.Requests("/tree/0.html"), 1) << "only the good redirect arrived";
}

TEST_F(CrawlerTest, PagesThatFailAreNotCaptured)
{
    const struct
    {
        const char* name;
        QString path;
    } kCases[] = {
        {"a page that never ends hits the size limit", u"/endless.html"_s},
        {"slow headers hit the deadline", u"/slowheaders.html"_s},
        {"an image", u"/image.png"_s},
        {"plain text", u"/plain.txt"_s},
        {"a compressed bomb counts decoded bytes", u"/bomb.html"_s},
        {"a missing page", u"/tree/999.html"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CrawlOptions options = Options(c.path);
        // Each case uses a 256 KiB size limit and a 300 ms deadline. The endless page passes the
        // size limit and the slow headers arrive only after 3000 ms. The image and the plain text
        // are not HTML, the compressed page decodes to 64 MiB, and page 999 lies beyond the
        // 40-page tree and gets 404.
        options.sizeLimit = 256 * 1024;
        options.timeoutMs = 300;
        CCrawler crawler(options);
        ASSERT_TRUE(crawler.Run(nullptr));
        ASSERT_EQ(crawler.Pages().size(), 1U);
        EXPECT_EQ(crawler.Pages()[0].state, State::Failed);
    }
}

TEST_F(CrawlerTest, GzipPagesAreDecoded)
{
    CCrawler crawler(Options(u"/gzip.html"_s));
    ASSERT_TRUE(crawler.Run(nullptr));
    ASSERT_EQ(crawler.Pages().at(0).state, State::Done);
    EXPECT_EQ(crawler.Pages()[0].documents[0].title, u"Gepackt"_s);
    // The second page comes from the link inside the decoded body, so links are read after
    // decoding.
    EXPECT_EQ(crawler.Pages().at(1).url.path(), u"/tree/1.html"_s);
}

TEST_F(CrawlerTest, CharsetsInTheirOrder)
{
    // The order tested is: byte-order mark over the Content-Type header, header over the meta tag,
    // meta over detected UTF-8, and Windows-1252 when nothing else applies. Each fixture body is
    // built so that only the rule that should win gives the expected text.
    const struct
    {
        const char* name;
        QString path;
        QString text;
    } kCases[] = {
        {"byte-order mark before header", u"/charset/bom.html"_s, u"Grüße"_s},
        {"header before meta", u"/charset/header.html"_s, u"Grüße"_s},
        {"meta", u"/charset/meta.html"_s, u"Град"_s},
        {"UTF-8 detected", u"/charset/detect.html"_s, u"Grüße"_s},
        {"Windows-1252 last", u"/charset/ansi.html"_s, u"Grüße"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CrawlOptions options = Options(c.path);
        options.maxLevels = 1;
        CCrawler crawler(options);
        ASSERT_TRUE(crawler.Run(nullptr));
        ASSERT_EQ(crawler.Pages().at(0).state, State::Done);
        EXPECT_EQ(crawler.Pages()[0].documents[0].text.trimmed(), c.text);
    }
}

TEST_F(CrawlerTest, RobotsTxtGovernsDiscoveredLinks)
{
    // A status of 0 makes the fixture answer robots.txt with 404. In the own-group case the
    // crawler's own user-agent group replaces the * group, so only paths starting with /tree/1 are
    // disallowed. A 503 disallows every discovered link, but the start page is still fetched.
    const struct
    {
        const char* name;
        int status;
        std::string robots;
        bool honour;
        QStringList expected;
    } kCases[] = {
        {"disallowed page skipped",
         200,
         "User-agent: *\nDisallow: /tree/2.html\n",
         true,
         {u"/tree/0.html"_s, u"/tree/1.html"_s, u"/tree/3.html"_s}},
        {"our own group wins over *",
         200,
         "User-agent: *\nDisallow: /\n\nUser-agent: Trelvane\nDisallow: /tree/1\n",
         true,
         {u"/tree/0.html"_s, u"/tree/2.html"_s, u"/tree/3.html"_s}},
        {"the start page is the user's choice",
         200,
         "User-agent: *\nDisallow: /\n",
         true,
         {u"/tree/0.html"_s}},
        {"no robots.txt allows all",
         0,
         "",
         true,
         {u"/tree/0.html"_s, u"/tree/1.html"_s, u"/tree/2.html"_s, u"/tree/3.html"_s}},
        {"a server error disallows all", 503, "", true, {u"/tree/0.html"_s}},
        {"turned off",
         200,
         "User-agent: *\nDisallow: /\n",
         false,
         {u"/tree/0.html"_s, u"/tree/1.html"_s, u"/tree/2.html"_s, u"/tree/3.html"_s}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The robots settings stay in the fixture from one case to the next, so each case sets its
        // own.
        site.SetRobots(c.status, c.robots);
        CrawlOptions options = Options(u"/tree/0.html"_s);
        options.maxLevels = 2;
        options.robots = c.honour;
        CCrawler crawler(options);
        ASSERT_TRUE(crawler.Run(nullptr));
        EXPECT_EQ(DonePaths(crawler), c.expected);
    }
}

TEST_F(CrawlerTest, CancelEndsWithinTwoHundredMillisecondsKeepingPagesDone)
{
    CrawlOptions options = Options(u"/tree/0.html"_s);
    options.maxLevels = 5;
    options.maxPages = 40;
    // Each tree page takes 400 ms, so later pages are still loading when the cancel comes.
    site.SetTreeDelayMs(400);
    CCrawler crawler(options);
    crawler.Start();
    // Wait(10) returns false while the crawl runs. The loop waits until one page is done and fails
    // if the crawl ended before that.
    while (crawler.Progress().done == 0) {
        ASSERT_FALSE(crawler.Wait(10));
    }
    const auto before = std::chrono::steady_clock::now();
    crawler.Cancel();
    // Wait(1000) must report that the crawl ended. The whole stop must take under 200 ms, which is
    // half of one page's delay.
    ASSERT_TRUE(crawler.Wait(1000));
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
    EXPECT_TRUE(crawler.Cancelled());
    EXPECT_EQ(crawler.Pages().at(0).state, State::Done);
    for (const CrawledPage& page : crawler.Pages()) {
        // Pages that were in flight when the cancel came must end in some state other than
        // Running.
        EXPECT_NE(page.state, State::Running);
    }
}

TEST_F(CrawlerTest, WaitTimeSpacesRequests)
{
    CrawlOptions options = Options(u"/tree/0.html"_s);
    options.maxLevels = 2;
    options.waitMs = 60;
    const auto before = std::chrono::steady_clock::now();
    CCrawler crawler(options);
    ASSERT_TRUE(crawler.Run(nullptr));
    EXPECT_EQ(DonePaths(crawler).size(), 4);
    // Four pages with a 60 ms wait must take at least 4 × 60 = 240 ms in total.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(4 * 60));
}

} // namespace
