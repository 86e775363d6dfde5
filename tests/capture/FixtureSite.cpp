#include "FixtureSite.h"

#include <chrono>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

// Compresses text in one call into gzip form; window bits 31 are zlib's 15 plus 16 for the gzip
// wrapper. The buffer is deflateBound plus 64 bytes so that a single Z_FINISH can write all
// output, and the string is then cut to total_out.
std::string Gzip(const std::string& text)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, text.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Scoped count of handlers running at once. Construction raises m_active and stores the new count
// in max if it is larger, and destruction lowers m_active again. The class holds references, so
// both counters must outlive it.
class CActive
{
public:
    CActive(std::atomic<int>& active, std::atomic<int>& max)
        : m_active(active)
    {
        const int now = ++m_active;
        int seen = max.load();
        // compare_exchange_weak reloads seen when it fails, so the loop ends once max holds now or
        // a larger value.
        while (now > seen && !max.compare_exchange_weak(seen, now)) {
        }
    }

    ~CActive() { --m_active; }

private:
    std::atomic<int>& m_active;
};

} // namespace

CFixtureSite::CFixtureSite(int treeSize, int fanout)
    : m_treeSize(treeSize)
    , m_fanout(fanout)
{
    m_server.set_tcp_nodelay(true);
    // A high keep-alive count lets the crawler reuse connections, and the connection-count test
    // depends on that.
    m_server.set_keep_alive_max_count(100000);
    // Handlers must be routed before the port is bound and listening starts.
    Route();
    // The system picks a free port, and the server binds on loopback only.
    m_port = m_server.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server.listen_after_bind(); });
    // Spins until the server is listening, so the first request after construction finds it up.
    while (!m_server.is_running()) {
        std::this_thread::yield();
    }
}

CFixtureSite::~CFixtureSite()
{
    // This is set before stop so that Pause and the endless stream return and handlers don't hold
    // up the stop.
    m_stopping = true;
    m_server.stop();
    m_thread.join();
}

QString CFixtureSite::Url(const QString& path) const
{
    return u"http://127.0.0.1:%1%2"_s.arg(m_port).arg(path);
}

void CFixtureSite::SetRobots(int status, const std::string& text)
{
    // Handlers run on the server's threads, so the robots state and the request counts are read
    // and written under m_mutex.
    std::lock_guard lock(m_mutex);
    m_robotsStatus = status;
    m_robots = text;
}

int CFixtureSite::Requests(const std::string& path) const
{
    std::lock_guard lock(m_mutex);
    const auto found = m_requests.find(path);
    // Returns 0 for a path that was never requested.
    return found == m_requests.end() ? 0 : found->second;
}

void CFixtureSite::Count(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    ++m_requests[path];
}

void CFixtureSite::Pause(int ms) const
{
    // Sleeps in 5 ms slices and ends early once m_stopping is set.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string CFixtureSite::TreePage(int n, int size, int fanout)
{
    std::string page = "<html><head><title>Seite " + std::to_string(n) + "</title></head><body><h1>Seite " +
                       std::to_string(n) + "</h1>\n<p>Diese Seite " + std::to_string(n) +
                       " beschreibt das Thema Nummer " + std::to_string(n) +
                       " ausführlich. Weitere Seiten folgen unten.</p>\n";
    // The children of page n are n·fanout+1 to n·fanout+fanout, kept below size. For example, n =
    // 2 with fanout 3 gives 7, 8 and 9, while n = 13 with size 40 gives none because 40 is not
    // below 40.
    for (int k = n * fanout + 1; k <= n * fanout + fanout && k < size; ++k) {
        page += "<a href=\"/tree/" + std::to_string(k) + ".html\">Seite " + std::to_string(k) + "</a>\n";
    }
    // Links back up and to the page itself are no new pages.
    page += "<a href=\"/tree/0.html#top\">Start</a> <a href=\"" + std::to_string(n) + ".html\">hier</a>\n";
    return page + "</body></html>\n";
}

void CFixtureSite::Route()
{
    // The logger counts each request it sees by path, and Requests reads these counts.
    m_server.set_logger([this](const httplib::Request& req, const httplib::Response&) { Count(req.path); });
    m_server.Get(R"(/tree/(\d+)\.html)", [this](const httplib::Request& req, httplib::Response& res) {
        // Only tree pages enter the concurrency count. The delay comes before the range check, so
        // missing pages are slow to answer as well.
        CActive active(m_active, m_maxConcurrent);
        Pause(m_treeDelayMs);
        const int n = std::stoi(req.matches[1]);
        // Any number from treeSize upward gets 404; for example, 999 on a 40-page tree.
        if (n >= m_treeSize) {
            res.status = 404;
            return;
        }
        res.set_content(TreePage(n, m_treeSize, m_fanout), "text/html; charset=utf-8");
    });
    m_server.Get("/robots.txt", [this](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        // A status of 0 means no robots.txt and is answered as 404.
        res.status = m_robotsStatus == 0 ? 404 : m_robotsStatus;
        res.set_content(m_robots, "text/plain");
    });
    // A frameset that includes itself and a page that frames the frameset: without a visited
    // set this never ends.
    m_server.Get("/frames/loop.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><frameset cols='50%,50%'><frame src='loop.html'><frame src='left.html'>"
                        "<frame src='right.html'></frameset></html>",
                        "text/html");
    });
    m_server.Get("/frames/left.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>Linker Rahmen.</p><a href='/tree/1.html'>Eins</a>"
                        "<frameset><frame src='loop.html'></frameset></body></html>",
                        "text/html");
    });
    m_server.Get("/frames/right.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><p>Rechter Rahmen.</p><a href='/tree/2.html'>Zwei</a></body></html>",
                        "text/html");
    });
    // Each redirect answers 302 with a Location header. The six characters "{port}" are replaced
    // by the fixture's port when the request is handled.
    const auto redirect = [this](const char* path, std::string target) {
        m_server.Get(path, [this, target](const httplib::Request&, httplib::Response& res) {
            std::string location = target;
            const auto port = location.find("{port}");
            if (port != std::string::npos) {
                location.replace(port, 6, std::to_string(m_port));
            }
            res.status = 302;
            res.set_header("Location", location);
        });
    };
    redirect("/redirect/one", "/tree/0.html");
    redirect("/redirect/two", "/redirect/one");
    redirect("/redirect/file", "file:///etc/passwd");
    redirect("/redirect/other", "http://other.test:{port}/tree/0.html");
    redirect("/redirect/private", "http://fixture.test:9/tree/0.html");
    redirect("/redirect/lookalike", "http://127.0.0.1.evil.test:{port}/tree/0.html");
    m_server.Get("/endless.html", [this](const httplib::Request&, httplib::Response& res) {
        // Chunks of 16384 x's inside a paragraph go out until m_stopping is set or a write fails,
        // so the body never ends.
        res.set_chunked_content_provider("text/html", [this](size_t, httplib::DataSink& sink) {
            static const std::string kChunk = "<p>" + std::string(16384, 'x') + "</p>\n";
            return !m_stopping && sink.write(kChunk.data(), kChunk.size());
        });
    });
    m_server.Get("/slowheaders.html", [this](const httplib::Request&, httplib::Response& res) {
        // The headers come only after 3000 ms, well past the 300 ms deadline of the failure test.
        Pause(3000);
        res.set_content("<html><body>spät</body></html>", "text/html");
    });
    m_server.Get("/image.png", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string("\x89PNG\r\n\x1a\n", 8), "image/png");
    });
    m_server.Get("/plain.txt", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<a href='/tree/1.html'>kein HTML</a>", "text/plain");
    });
    m_server.Get("/gzip.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Content-Encoding", "gzip");
        res.set_content(Gzip("<html><head><title>Gepackt</title></head><body><p>Gepackte Seite.</p>"
                             "<a href='/tree/1.html'>Eins</a></body></html>"),
                        "text/html");
    });
    m_server.Get("/bomb.html", [](const httplib::Request&, httplib::Response& res) {
        // 64 MiB of spaces is compressed once and kept. The compressed form is small, but the
        // decoded body exceeds the crawler's size limit.
        static const std::string kBomb =
            Gzip("<html><body>" + std::string(64 * 1024 * 1024, ' ') + "</body></html>");
        res.set_header("Content-Encoding", "gzip");
        res.set_content(kBomb, "text/html");
    });
    // Charset cases: the path names the case; the body is "Grüße" in the encoding under test.
    m_server.Get(R"(/charset/(\w+)\.html)", [](const httplib::Request& req, httplib::Response& res) {
        const std::string which = req.matches[1];
        const std::string latin1 = "Gr\xfc\xdf"
                                   "e";
        const std::string utf8 = "Gr\xc3\xbc\xc3\x9f"
                                 "e";
        if (which == "bom") {
            // The mark beats a header that says otherwise.
            res.set_content("\xef\xbb\xbf<html><body><p>" + utf8 + "</p></body></html>",
                            "text/html; charset=iso-8859-1");
        } else if (which == "header") {
            // The header says ISO-8859-1 while the meta tag says UTF-8 over single-byte letters,
            // so only reading the header gives the expected text.
            res.set_content("<html><head><meta charset='utf-8'></head><body><p>" + latin1 +
                                "</p></body></html>",
                            "text/html; charset=ISO-8859-1");
        } else if (which == "meta") {
            // The charset is given only in the meta tag and not in the header.
            res.set_content("<html><head><meta http-equiv='Content-Type' content='text/html; charset=koi8-r'>"
                            "</head><body><p>\xe7\xd2\xc1\xc4</p></body></html>",
                            "text/html");
        } else if (which == "detect") {
            // UTF-8 bytes with no declaration, left to detection.
            res.set_content("<html><body><p>" + utf8 + "</p></body></html>", "text/html");
        } else {
            // Single-byte letters with no declaration, the case for the Windows-1252 fallback.
            res.set_content("<html><body><p>" + latin1 + "</p></body></html>", "text/html");
        }
    });
}
