/*
 * Crawls web sites level by level with libcurl's multi interface on a single network thread.
 * Fetched HTML goes to a CPageParser worker, and each page's text is assembled from the page and
 * its frames. Start queues the start addresses as level 1, then starts the parser and NetworkLoop.
 * Each loop pass advances the transfers, collects finished ones, takes parsed results and starts
 * new transfers within the connection, backlog, wait and page limits. When a level ends, the loop
 * queues the links of its finished pages as the next level. robots.txt is fetched once per origin
 * before any discovered page of that origin starts. Progress and statistics are copied into
 * snapshots under m_stateMutex for other threads, and Run polls them from the calling thread.
 */
#include "import/capture/CCrawler.h"

#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/capture/CCaptureRules.h"
#include "import/capture/CPageParser.h"
#include "import/capture/CRobotsTxt.h"

#include <QSet>

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// curl_global_init must run once per process and is not thread-safe. call_once guards it against
// crawlers constructed on several threads.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyFree
{
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

struct SlistFree
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// Only these three codes are followed. Any other status, 307 and 308 included, fails the 200 test
// in Receive and Complete.
bool IsRedirect(long status) { return status == 301 || status == 302 || status == 303; }

QString Origin(const QUrl& url)
{
    return url.scheme().toLower() + u"://"_s + url.host().toLower() + u':' +
           QString::number(url.port(url.scheme().compare(u"https"_s, Qt::CaseInsensitive) == 0 ? 443 : 80));
}

// The fully encoded form serves as the set key both for the crawl-wide queue and for each page's
// frame set.
QString Key(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

} // namespace

// Puts every option into its allowed range; for example, maxPages 0 becomes 1 and waitMs 20000
// becomes 10000. maxUrls may stay 0, in which case no links are queued and the crawl ends after
// level 1.
CrawlOptions CrawlOptions::Clamped() const
{
    CrawlOptions c = *this;
    c.maxPages = std::clamp(maxPages, 1, 100000);
    c.maxLevels = std::clamp(maxLevels, 1, 100);
    c.maxUrls = std::clamp(maxUrls, 0, 1000);
    c.timeoutMs = std::clamp(timeoutMs, 100, kMaxTimeoutMs);
    c.sizeLimit = std::clamp<qint64>(sizeLimit, 1024, kMaxSizeLimit);
    c.waitMs = std::clamp(waitMs, 0, 10000);
    return c;
}

class CCrawler::CImpl
{
public:
    enum class Kind { Page, Frame, Robots };

    // The Transfer is pointed to by the easy handle's PRIVATE, WRITEDATA and OPENSOCKETDATA
    // options. It must therefore keep its address while the handle is in m_transfers, which is why
    // it is held by unique_ptr.
    struct Transfer
    {
        CImpl* owner = nullptr;
        std::unique_ptr<CURL, EasyFree> easy;
        Kind kind = Kind::Page;
        // task is the page's index in m_pages and m_work, and document is the index in its
        // documents list. Both are -1 for robots.txt.
        int task = -1;
        int document = -1;
        QUrl url;
        int redirects = 0;
        // Set only for the first fetch of a start page. Its connection may reach any address class
        // and registers that class as allowed for later fetches.
        bool trusted = false;
        bool refusedAddress = false;
        QByteArray body;
        QByteArray contentType;
    };

    // A page's documents while it is fetched: the page, then frames, each with its place in the
    // frame tree so that the texts come out in document order.
    struct WorkDocument
    {
        QUrl url;
        // The frame index at each nesting level, empty for the page itself, so that a
        // lexicographic sort gives document order.
        std::vector<int> path;
        // leaf means the document supplied text. ok means it succeeded, either with text or as a
        // frameset whose frames were queued.
        bool leaf = false;
        bool ok = false;
        CrawledPage::Document result;
    };

    struct TaskWork
    {
        std::vector<WorkDocument> documents;
        // Keys of the documents already in this page's frame tree, so a frame that repeats or
        // loops is fetched only once.
        std::set<QString> visited;
        // The documents of this page still being fetched or parsed. The page is assembled when
        // this count reaches zero.
        int pending = 0;
    };

    struct RobotsEntry
    {
        // Stays false while robots.txt is being fetched, and pages of that origin wait as Pending
        // until then.
        bool ready = false;
        CRobotsTxt rules;
    };

    CImpl(const CrawlOptions& options, std::atomic<bool>& cancel)
        : m_options(options.Clamped())
        , m_cancel(cancel)
    {
        InitCurlOnce();
        m_multi = curl_multi_init();
        // Total and per-host connections share one cap, which is also the transfer limit used by
        // SlotFree.
        curl_multi_setopt(m_multi, CURLMOPT_MAX_TOTAL_CONNECTIONS, long{CrawlOptions::kMaxTransfers});
        curl_multi_setopt(m_multi, CURLMOPT_MAX_HOST_CONNECTIONS, long{CrawlOptions::kMaxTransfers});
        m_userAgent = QByteArray("Trelvane/") + TRELVANE_VERSION;
        m_headers.reset(curl_slist_append(
            nullptr, "Accept: application/xml,application/xhtml+xml,text/html;q=0.9,text/plain;q=0.8,"
                     "image/png,*/*;q=0.5"));
        curl_slist_append(m_headers.get(), "Cache-Control: max-age=0");
        for (const QString& entry : m_options.resolve) {
            // curl_slist_append returns the head of the grown list, and that head is taken back
            // into m_resolve.
            m_resolve.reset(curl_slist_append(m_resolve.release(), entry.toUtf8().constData()));
        }
    }

    ~CImpl()
    {
        // The network thread is joined before the transfers and the multi handle are freed,
        // because that thread still uses them.
        Stop();
        m_transfers.clear();
        curl_multi_cleanup(m_multi);
    }

    void Start()
    {
        // The start addresses are queued before the network thread exists, so m_pages and m_work
        // are filled without locking.
        QueueStartAddresses();
        m_parser.Start();
        m_network = std::thread([this] { NetworkLoop(); });
    }

    void Wake() { curl_multi_wakeup(m_multi); }

    // True once Finish has set m_finished, false when the timeout passes first.
    bool Wait(int timeoutMs)
    {
        std::unique_lock lock(m_stateMutex);
        return m_stateChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [this] { return m_finished; });
    }

    void Stop()
    {
        // Wake breaks curl_multi_poll so that a cancel is seen at once. Without a cancel, the join
        // waits for the crawl to end.
        Wake();
        if (m_network.joinable()) {
            m_network.join();
        }
        m_parser.Stop();
    }

    CCrawler::Snapshot Progress() const
    {
        std::lock_guard lock(m_stateMutex);
        return m_snapshot;
    }

    CrawlStats Stats() const
    {
        std::lock_guard lock(m_stateMutex);
        return m_stats;
    }

    const CrawlOptions& Options() const { return m_options; }

    // Written only by Start and then by the network thread until Finish. CCrawler::Pages reads it.
    std::vector<CrawledPage> m_pages;

private:
    void QueueStartAddresses()
    {
        for (const QString& typed : m_options.startAddresses) {
            const QUrl url = CCaptureRules::StartUrl(typed);
            if (url.isEmpty()) {
                continue;
            }
            m_rules.AddSite(url);
            Queue(url, 1);
        }
        // m_work runs parallel to m_pages, with one TaskWork per queued page at the same index.
        m_work.resize(m_pages.size());
    }

    // Refuses an address already queued at any level. A new one waits in m_pages at the given
    // level.
    bool Queue(const QUrl& url, int level)
    {
        if (!m_queued.insert(Key(url)).second) {
            return false;
        }
        CrawledPage page;
        page.url = url;
        page.level = level;
        m_pages.push_back(std::move(page));
        return true;
    }

    // --- network thread ---

    void NetworkLoop()
    {
        m_levelBegin = 0;
        m_cursor = 0;
        // Each pass lets curl move data, finishes completed transfers, takes parser results and
        // only then starts new work. A cancel seen after the results stops the loop before any new
        // transfer.
        while (!m_cancel.load()) {
            int running = 0;
            curl_multi_perform(m_multi, &running);
            ReadMessages();
            DrainParsed();
            if (m_cancel.load()) {
                break;
            }
            Schedule();
            // The next level is queued only when the current one has no running or waiting work
            // left. A false return ends the crawl.
            if (LevelFinished()) {
                if (!NextLevel()) {
                    break;
                }
                // The new level's first transfers start at once, not after a poll.
                continue;
            }
            PublishSnapshot();
            // Sleeps until a socket is ready, curl's timer is due, PollTimeout runs out, or Cancel
            // or the parser calls Wake.
            curl_multi_poll(m_multi, nullptr, 0, PollTimeout(), nullptr);
        }
        Finish();
    }

    // At most one second, less when curl's timer is due sooner. With a wait set and work left, the
    // poll also ends no later than m_nextStart. For example, curl reports -1, waitMs is 500 and
    // the next start is 200 ms away: min(1000, 200) gives 200.
    int PollTimeout() const
    {
        long curlTimeout = -1;
        curl_multi_timeout(m_multi, &curlTimeout);
        long timeout = curlTimeout < 0 ? 1000 : std::min(curlTimeout, 1000L);
        if (m_options.waitMs > 0 && HasWork()) {
            const auto until =
                std::chrono::duration_cast<std::chrono::milliseconds>(m_nextStart - Clock::now());
            timeout = std::min<long>(timeout, std::max<long>(0, static_cast<long>(until.count())));
        }
        return static_cast<int>(timeout);
    }

    // Frames in the queue count as work, as do pages at or after the cursor. The page at the
    // cursor may itself no longer be Waiting.
    bool HasWork() const { return !m_frameQueue.empty() || m_cursor < m_pages.size(); }

    void Finish()
    {
        // Transfers still open after a cancel are detached from the multi handle before clearing
        // the map frees their easy handles.
        for (auto& [easy, transfer] : m_transfers) {
            curl_multi_remove_handle(m_multi, easy);
        }
        m_transfers.clear();
        // Pages cut off mid-fetch are reported as Failed, while Waiting pages stay Waiting.
        for (CrawledPage& page : m_pages) {
            if (page.state == CrawledPage::State::Running) {
                page.state = CrawledPage::State::Failed;
            }
        }
        PublishSnapshot();
        {
            std::lock_guard lock(m_stateMutex);
            m_finished = true;
        }
        m_stateChanged.notify_all();
    }

    void PublishSnapshot()
    {
        std::lock_guard lock(m_stateMutex);
        m_snapshot.level = m_level;
        m_snapshot.done = m_done;
        m_snapshot.running = m_runningPages;
        // Everything queued minus done, running and failed pages. Pages of the next level count
        // only once NextLevel has queued them.
        m_snapshot.waiting = static_cast<int>(m_pages.size()) - m_done - m_runningPages - m_failed;
        m_snapshot.current = m_current;
        m_stats.connections = m_connections;
        m_stats.refusedConnections = m_refused;
        m_stats.maxInFlight = m_maxInFlight;
        m_stats.robotsRefused = m_robotsRefused;
        m_stats.fetches = m_fetches;
    }

    bool SlotFree()
    {
        // Pages wait for the parser in memory; a fast network must not outrun it without bound.
        if (static_cast<int>(m_transfers.size()) >= CrawlOptions::kMaxTransfers ||
            m_parsing >= kMaxParseBacklog) {
            return false;
        }
        // With a wait set, one transfer starts per waitMs, and frames and robots.txt count
        // alongside pages.
        return m_options.waitMs <= 0 || Clock::now() >= m_nextStart;
    }

    void Schedule()
    {
        while (SlotFree() && !m_cancel.load()) {
            // Frames go before new pages, so pages already started complete before the crawl
            // widens.
            if (!m_frameQueue.empty()) {
                const auto [task, document] = m_frameQueue.front();
                m_frameQueue.pop_front();
                StartTransfer(Kind::Frame, task, document, m_work[task].documents[document].url, false);
                continue;
            }
            if (!StartNextPage()) {
                return;
            }
        }
    }

    // Starts the next waiting page of this level; false when none can start now.
    bool StartNextPage()
    {
        // The budget counts done and running pages only. Failed pages, including those refused by
        // robots.txt, do not use it up.
        if (m_done + m_runningPages >= m_options.maxPages) {
            return false;
        }
        // The cursor skips the leading pages that are no longer Waiting. Pages further on that are
        // Pending are passed over here and found again on a later call.
        while (m_cursor < m_pages.size() && m_pages[m_cursor].state != CrawledPage::State::Waiting) {
            ++m_cursor;
        }
        for (size_t i = m_cursor; i < m_pages.size(); ++i) {
            CrawledPage& page = m_pages[i];
            if (page.state != CrawledPage::State::Waiting) {
                continue;
            }
            switch (RobotsVerdict(page)) {
            // This origin's robots.txt is still on its way, so a later page from another origin
            // may start instead.
            case Verdict::Pending:
                continue;
            case Verdict::Fetching:
                // The robots.txt fetch used this slot, and the page itself starts on a later call.
                return true;
            case Verdict::Refused:
                page.state = CrawledPage::State::Failed;
                ++m_failed;
                ++m_robotsRefused;
                continue;
            case Verdict::Allowed:
                break;
            }
            page.state = CrawledPage::State::Running;
            ++m_runningPages;
            m_current = page.url.toString();
            // The page becomes document 0 with an empty path and one pending document. Only the
            // transfer of a level-1 page is trusted.
            TaskWork& work = m_work[i];
            work.documents.push_back({page.url, {}, false, false, {}});
            work.visited.insert(Key(page.url));
            work.pending = 1;
            StartTransfer(Kind::Page, static_cast<int>(i), 0, page.url, page.level == 1);
            return true;
        }
        return false;
    }

    enum class Verdict { Allowed, Refused, Pending, Fetching };

    // Start pages are the user's own choice; only discovered links ask the site.
    Verdict RobotsVerdict(const CrawledPage& page)
    {
        if (!m_options.robots || page.level == 1) {
            return Verdict::Allowed;
        }
        const QString origin = Origin(page.url);
        const auto found = m_robots.find(origin);
        if (found == m_robots.end()) {
            // An empty entry that is not yet ready marks the fetch as begun, so further pages of
            // this origin only wait for it.
            m_robots[origin] = {};
            // robots.txt is requested from the page's own scheme, host and port.
            QUrl robotsUrl = page.url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
            robotsUrl.setPath(u"/robots.txt"_s);
            StartTransfer(Kind::Robots, -1, -1, robotsUrl, false);
            return Verdict::Fetching;
        }
        if (!found->second.ready) {
            return Verdict::Pending;
        }
        return found->second.rules.Allows(page.url) ? Verdict::Allowed : Verdict::Refused;
    }

    void StartTransfer(Kind kind, int task, int document, const QUrl& url, bool trusted, int redirects = 0)
    {
        auto transfer = std::make_unique<Transfer>();
        transfer->owner = this;
        transfer->kind = kind;
        transfer->task = task;
        transfer->document = document;
        transfer->url = url;
        transfer->trusted = trusted;
        transfer->redirects = redirects;
        transfer->easy.reset(curl_easy_init());
        Configure(*transfer);
        CURL* easy = transfer->easy.get();
        // The map owns the transfer and is keyed by the easy handle that curl names in its
        // completion messages.
        m_transfers.emplace(easy, std::move(transfer));
        curl_multi_add_handle(m_multi, easy);
        ++m_fetches;
        m_maxInFlight = std::max(m_maxInFlight, static_cast<int>(m_transfers.size()));
        if (m_options.waitMs > 0) {
            // Every start pushes the next start back, so waitMs is the gap between the starts of
            // any two fetches.
            m_nextStart = Clock::now() + std::chrono::milliseconds(m_options.waitMs);
        }
    }

    void Configure(Transfer& transfer)
    {
        CURL* easy = transfer.easy.get();
        const QByteArray url = transfer.url.toString(QUrl::FullyEncoded).toUtf8();
        curl_easy_setopt(easy, CURLOPT_URL, url.constData());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
        // Only http and https are allowed, both for the address and for any redirect target.
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // Redirects are followed by hand, each checked as a link is.
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        // curl runs on a worker thread here and must not use signals for its timeouts.
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.timeoutMs));
        // The same limit applies to connecting and to the whole transfer.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_options.timeoutMs));
        curl_easy_setopt(easy, CURLOPT_USERAGENT, m_userAgent.constData());
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get());
        // Every encoding curl knows; the size limit counts the decoded bytes.
        curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CImpl::OnData);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CImpl::OnOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, &transfer);
        curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
        if (m_resolve) {
            curl_easy_setopt(easy, CURLOPT_RESOLVE, m_resolve.get());
        }
    }

    // curl's write callback. Returning fewer bytes than were given aborts the transfer with
    // CURLE_WRITE_ERROR.
    static size_t OnData(char* data, size_t size, size_t count, void* target)
    {
        auto* transfer = static_cast<Transfer*>(target);
        return transfer->owner->Receive(*transfer, data, size * count);
    }

    size_t Receive(Transfer& transfer, const char* data, size_t bytes)
    {
        long status = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        // The body of a 301 to 303 response is read and thrown away, because FollowRedirect works
        // from the Location instead.
        if (IsRedirect(status)) {
            return bytes;
        }
        // Any other status aborts as soon as body data arrives, so error pages are not downloaded.
        if (status != 200) {
            return 0;
        }
        // Tested on the first chunk only: a page or frame whose Content-Type lacks text/html is
        // aborted.
        if (transfer.body.isEmpty() && transfer.kind != Kind::Robots && !IsHtml(transfer)) {
            return 0;
        }
        const qint64 limit = transfer.kind == Kind::Robots ? CRobotsTxt::kMaxBytes : m_options.sizeLimit;
        // A body over the limit aborts the transfer rather than keeping a truncated part. For
        // example, with sizeLimit 1024, 1000 bytes stored and a 100-byte chunk, the total of 1100
        // exceeds 1024 and 0 is returned.
        if (transfer.body.size() + static_cast<qint64>(bytes) > limit) {
            return 0;
        }
        transfer.body.append(data, static_cast<qsizetype>(bytes));
        return bytes;
    }

    static bool IsHtml(const Transfer& transfer)
    {
        const char* type = nullptr;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_TYPE, &type);
        // A substring test, so "text/html; charset=utf-8" passes.
        return type && QByteArray(type).toLower().contains("text/html");
    }

    static curl_socket_t OnOpenSocket(void* target, curlsocktype, curl_sockaddr* address)
    {
        auto* transfer = static_cast<Transfer*>(target);
        return transfer->owner->OpenSocket(*transfer, address);
    }

    // The user's own start address may be on any network; everything else only reaches the
    // internet and the kinds of network the start addresses were on.
    curl_socket_t OpenSocket(Transfer& transfer, curl_sockaddr* address)
    {
        // The check runs at connect time on the resolved address, so a host name that resolves
        // into a private network is refused just like a literal address.
        const auto kind = CCaptureRules::Classify(&address->addr);
        if (transfer.trusted) {
            // A trusted fetch records its class. Later fetches reach a non-public class only if a
            // start address reached the same class.
            m_startClasses.insert(kind);
        } else if (kind != CCaptureRules::AddressClass::Public && !m_startClasses.contains(kind)) {
            transfer.refusedAddress = true;
            ++m_refused;
            // CURL_SOCKET_BAD makes curl fail the connection attempt.
            return CURL_SOCKET_BAD;
        }
        const curl_socket_t socketFd = socket(address->family, address->socktype, address->protocol);
        if (socketFd != CURL_SOCKET_BAD) {
            ++m_connections;
            if (m_options.onSocketOpened) {
                m_options.onSocketOpened(&address->addr);
            }
        }
        return socketFd;
    }

    void ReadMessages()
    {
        int left = 0;
        // Each finished handle is detached and its Transfer taken out of the map before Complete
        // runs, because Complete may start new transfers and change the map.
        while (CURLMsg* message = curl_multi_info_read(m_multi, &left)) {
            if (message->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(m_multi, easy);
            auto found = m_transfers.find(easy);
            if (found == m_transfers.end()) {
                continue;
            }
            std::unique_ptr<Transfer> transfer = std::move(found->second);
            m_transfers.erase(found);
            Complete(*transfer, result);
        }
    }

    // A redirect is followed. Otherwise robots.txt goes to RobotsDone, a failed document to
    // DocumentDone, and a good page or frame to the parser with its body moved out. m_parsing
    // counts the bodies handed over but not yet drained.
    void Complete(Transfer& transfer, CURLcode result)
    {
        long status = 0;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_RESPONSE_CODE, &status);
        if (result == CURLE_OK && IsRedirect(status)) {
            FollowRedirect(transfer);
            return;
        }
        const bool ok =
            result == CURLE_OK && status == 200 && (transfer.kind == Kind::Robots || IsHtml(transfer));
        if (transfer.kind == Kind::Robots) {
            RobotsDone(transfer.url, ok ? RobotsOutcome::Rules : RobotsFailure(result, status),
                       transfer.body);
            return;
        }
        if (!ok) {
            DocumentDone(transfer.task, transfer.document, nullptr);
            return;
        }
        const char* type = nullptr;
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_CONTENT_TYPE, &type);
        ++m_parsing;
        m_parser.Push({transfer.task, transfer.document, transfer.url, std::move(transfer.body),
                       QByteArray(type ? type : "")});
    }

    void FollowRedirect(Transfer& transfer)
    {
        const char* location = nullptr;
        // With automatic following off, CURLINFO_REDIRECT_URL still gives the Location resolved
        // against the request address.
        curl_easy_getinfo(transfer.easy.get(), CURLINFO_REDIRECT_URL, &location);
        const QUrl next =
            location ? CHtmlLinkParser::CleanHttpUrl(QUrl(QString::fromUtf8(location))) : QUrl();
        // One redirect for pages, as a browser of the time followed; robots.txt may take five.
        const int allowed = transfer.kind == Kind::Robots ? 5 : 1;
        // A page's redirect must pass the site filter like any link, and robots.txt must stay on
        // its origin. The new fetch is never trusted, so a start page redirected into a private
        // network is refused at connect.
        const bool followed =
            !next.isEmpty() && transfer.redirects < allowed &&
            (transfer.kind == Kind::Robots ? Origin(next) == Origin(transfer.url) : m_rules.Allows(next));
        if (followed) {
            StartTransfer(transfer.kind, transfer.task, transfer.document, next, false,
                          transfer.redirects + 1);
            return;
        }
        // A robots.txt redirect that is not followed allows everything. A page's unfollowed
        // redirect ends as a failed document.
        if (transfer.kind == Kind::Robots) {
            RobotsDone(transfer.url, RobotsOutcome::AllowAll, {});
        } else {
            DocumentDone(transfer.task, transfer.document, nullptr);
        }
    }

    enum class RobotsOutcome { Rules, AllowAll, DisallowAll };

    // For example, a 404 that has a body is aborted in Receive with CURLE_WRITE_ERROR yet still
    // means no robots.txt exists, which is what the second test catches.
    static RobotsOutcome RobotsFailure(CURLcode result, long status)
    {
        // A missing robots.txt (4xx) allows everything; an unreachable one (5xx, network) nothing.
        if (result == CURLE_OK && status >= 400 && status < 500) {
            return RobotsOutcome::AllowAll;
        }
        if (result == CURLE_WRITE_ERROR && status >= 400 && status < 500) {
            return RobotsOutcome::AllowAll;
        }
        return RobotsOutcome::DisallowAll;
    }

    void RobotsDone(const QUrl& url, RobotsOutcome outcome, const QByteArray& body)
    {
        // AllowAll leaves the entry's rules as they were constructed.
        RobotsEntry& entry = m_robots[Origin(url)];
        entry.ready = true;
        if (outcome == RobotsOutcome::Rules) {
            entry.rules = CRobotsTxt::Parse(body, u"Trelvane"_s);
        } else if (outcome == RobotsOutcome::DisallowAll) {
            entry.rules = CRobotsTxt::DisallowAll();
        }
    }

    void DrainParsed()
    {
        // Results are taken from the parser thread in one batch, and each one drained frees a
        // place in the backlog.
        std::deque<CPageParser::Result> results = m_parser.TakeResults();
        for (CPageParser::Result& result : results) {
            --m_parsing;
            Parsed(result);
        }
    }

    void Parsed(CPageParser::Result& result)
    {
        TaskWork& work = m_work[result.task];
        WorkDocument& document = work.documents[result.document];
        const int depth = static_cast<int>(document.path.size());
        int added = 0;
        // Frames nested deeper than kMaxFrameDepth are not followed, and the document then keeps
        // its own text as a leaf.
        if (depth < CrawlOptions::kMaxFrameDepth) {
            for (size_t i = 0; i < result.frames.size(); ++i) {
                const QUrl& frame = result.frames[i];
                // A frame is skipped when the page already holds kMaxFrameDocuments documents,
                // when frames across the whole crawl have reached maxPages, when the site filter
                // refuses it, or when this page already holds it.
                if (static_cast<int>(work.documents.size()) >= CrawlOptions::kMaxFrameDocuments ||
                    m_frameDocuments >= m_options.maxPages || !m_rules.Allows(frame) ||
                    !work.visited.insert(Key(frame)).second) {
                    continue;
                }
                // Read from the vector again rather than through `document`, because push_back in
                // an earlier round may have moved the elements.
                std::vector<int> path = work.documents[result.document].path;
                path.push_back(static_cast<int>(i));
                work.documents.push_back({frame, std::move(path), false, false, {}});
                m_frameQueue.emplace_back(result.task, static_cast<int>(work.documents.size()) - 1);
                ++m_frameDocuments;
                ++work.pending;
                ++added;
            }
        }
        // A frameset whose frames were all refused keeps its own text.
        DocumentDone(result.task, result.document, added == 0 ? &result.page : nullptr, added > 0);
    }

    // A null text without frameset means the document failed. When the last pending document ends,
    // the successful leaves are sorted by path and appended to the page, and the TaskWork is
    // reset. The page is Done with at least one text, or Failed with none.
    void DocumentDone(int task, int document, CrawledPage::Document* text, bool frameset = false)
    {
        TaskWork& work = m_work[task];
        WorkDocument& done = work.documents[document];
        if (text) {
            done.result = std::move(*text);
            done.leaf = true;
            done.ok = true;
        } else if (frameset) {
            done.ok = true;
        }
        if (--work.pending > 0) {
            return;
        }
        std::vector<WorkDocument*> leaves;
        for (WorkDocument& candidate : work.documents) {
            if (candidate.leaf && candidate.ok) {
                leaves.push_back(&candidate);
            }
        }
        // For example, paths {1} and {0,0} sort as {0,0} before {1}, so a nested frame of the
        // first frame comes before the second frame.
        std::sort(leaves.begin(), leaves.end(),
                  [](const WorkDocument* a, const WorkDocument* b) { return a->path < b->path; });
        CrawledPage& page = m_pages[task];
        for (WorkDocument* leaf : leaves) {
            page.documents.push_back(std::move(leaf->result));
        }
        // Resetting frees the documents, while the index is kept so m_work still matches m_pages.
        work = {};
        --m_runningPages;
        if (page.documents.empty()) {
            page.state = CrawledPage::State::Failed;
            ++m_failed;
        } else {
            page.state = CrawledPage::State::Done;
            ++m_done;
        }
    }

    // The level is over once nothing runs, no frame waits and no page from the cursor on is
    // Waiting, or once maxPages pages are done. A page waiting for robots.txt keeps the level
    // open.
    bool LevelFinished() const
    {
        if (m_runningPages > 0 || !m_frameQueue.empty()) {
            return false;
        }
        if (m_done >= m_options.maxPages) {
            return true;
        }
        for (size_t i = m_cursor; i < m_pages.size(); ++i) {
            if (m_pages[i].state == CrawledPage::State::Waiting) {
                return false;
            }
        }
        return true;
    }

    // Queues the links of this level's pages, in queue order; false when the crawl is complete.
    bool NextLevel()
    {
        if (m_level >= m_options.maxLevels || m_done >= m_options.maxPages) {
            return false;
        }
        const size_t levelEnd = m_pages.size();
        // A level adds at most 2 × maxPages new addresses, and at most maxUrls from each document
        // text. For example, maxPages 10 and maxUrls 5 allow up to 20 links, no more than five
        // from any one text.
        const int total = 2 * m_options.maxPages;
        int queued = 0;
        for (size_t i = m_levelBegin; i < levelEnd && queued < total; ++i) {
            if (m_pages[i].state != CrawledPage::State::Done) {
                continue;
            }
            for (size_t d = 0; d < m_pages[i].documents.size() && queued < total; ++d) {
                int fromThisText = 0;
                for (const PageLink& link : m_pages[i].documents[d].links) {
                    if (fromThisText >= m_options.maxUrls || queued >= total) {
                        break;
                    }
                    // Queue refuses addresses seen at any level, so only new addresses count
                    // toward the limits.
                    if (m_rules.Allows(link.url) && Queue(link.url, m_level + 1)) {
                        ++fromThisText;
                        ++queued;
                    }
                }
            }
        }
        // A level with no new links ends the crawl.
        if (queued == 0) {
            return false;
        }
        m_work.resize(m_pages.size());
        m_levelBegin = levelEnd;
        // The level start and the cursor move to the first newly queued page.
        m_cursor = levelEnd;
        ++m_level;
        return true;
    }

    CrawlOptions m_options;
    std::atomic<bool>& m_cancel;
    CURLM* m_multi = nullptr;
    QByteArray m_userAgent;
    std::unique_ptr<curl_slist, SlistFree> m_headers;
    std::unique_ptr<curl_slist, SlistFree> m_resolve;
    CCaptureRules m_rules;

    // Network thread only.
    std::vector<TaskWork> m_work;
    std::unordered_set<QString> m_queued;
    std::map<CURL*, std::unique_ptr<Transfer>> m_transfers;
    std::deque<std::pair<int, int>> m_frameQueue;
    std::map<QString, RobotsEntry> m_robots;
    std::set<CCaptureRules::AddressClass> m_startClasses;
    Clock::time_point m_nextStart = Clock::now();
    size_t m_levelBegin = 0;
    size_t m_cursor = 0;
    int m_level = 1;
    int m_done = 0;
    int m_failed = 0;
    int m_runningPages = 0;
    int m_frameDocuments = 0;
    int m_connections = 0;
    int m_refused = 0;
    int m_maxInFlight = 0;
    int m_robotsRefused = 0;
    int m_fetches = 0;
    int m_parsing = 0;
    QString m_current;
    // The most bodies that may wait at the parser before SlotFree stops starting transfers.
    static constexpr int kMaxParseBacklog = 16;

    mutable std::mutex m_stateMutex;
    std::condition_variable m_stateChanged;
    bool m_finished = false;
    CCrawler::Snapshot m_snapshot;
    CrawlStats m_stats;

    std::thread m_network;
    // Declared last, so it is built after m_options, whose keepText it reads. Its callback wakes
    // the network loop when results are ready.
    CPageParser m_parser{m_options.keepText, [this] { Wake(); }};
};

CCrawler::CCrawler(const CrawlOptions& options)
    : m_impl(std::make_unique<CImpl>(options, m_cancel))
{
}

CCrawler::~CCrawler()
{
    // Cancels first, so that destroying CImpl, which joins the network thread, does not wait for
    // the crawl to finish.
    Cancel();
    m_impl.reset();
}

void CCrawler::Start() { m_impl->Start(); }

void CCrawler::Cancel()
{
    m_cancel.store(true);
    m_impl->Wake();
}

bool CCrawler::Wait(int timeoutMs) { return m_impl->Wait(timeoutMs); }

const std::vector<CrawledPage>& CCrawler::Pages() const { return m_impl->m_pages; }

CrawlStats CCrawler::Stats() const { return m_impl->Stats(); }

CCrawler::Snapshot CCrawler::Progress() const { return m_impl->Progress(); }

// Runs the crawl and blocks the caller until it ends, polling every 50 ms. Level 1 fills 0 to 5
// percent of an internal 40, and each later level fills a 35/(maxLevels − 1) share of 5 to 40.
// That scale is then mapped onto from..to.
bool CCrawler::Run(IProgress* progress, int from, int to)
{
    Start();
    const int levels = m_impl->Options().maxLevels;
    const int maxPages = m_impl->Options().maxPages;
    QString shown;
    // The crawl runs elsewhere; this thread only shows where it is and passes on a cancel.
    while (!Wait(50)) {
        if (!progress) {
            continue;
        }
        const Snapshot now = Progress();
        // For example, with maxLevels 3 at level 2, a = 5 and b = 22.5. With 4 done of 7 known
        // pages and maxPages 50, inLevel = 5 + 17.5 · 4 / 8 = 13.75.
        const double a = now.level <= 1 ? 0.0 : 35.0 * (now.level - 2) / std::max(1, levels - 1) + 5.0;
        const double b = now.level <= 1 ? 5.0 : 35.0 * (now.level - 1) / std::max(1, levels - 1) + 5.0;
        const double inLevel =
            a + (b - a) * now.done / (std::min(now.waiting + now.done + now.running, maxPages) + 1);
        progress->SetProgress(from + qRound((to - from) * inLevel / 40.0));
        // The status text changes only when the current address changes, not on every poll.
        if (now.current != shown) {
            shown = now.current;
            progress->SetProgressText(LoadString(IDS_STATUS_LOADING_PAGE).replace(u"%s"_s, shown));
        }
        if (progress->AbortRequested()) {
            Cancel();
        }
    }
    // A cancelled run leaves the progress where it stopped and returns false.
    if (progress && !m_cancel.load()) {
        progress->SetProgress(to);
    }
    return !m_cancel.load();
}
