#pragma once

#include "import/capture/CHtmlLinkParser.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class IProgress;
struct sockaddr;

// The limits of one crawl. Values are clamped to sane ranges by Clamped().
struct CrawlOptions
{
    QStringList startAddresses;
    int maxPages = 30;
    int maxLevels = 3;
    int maxUrls = 10;
    int timeoutMs = 10000;
    qint64 sizeLimit = 1000 * 1024;
    int waitMs = 100;
    bool robots = true;
    // Keep each page's text and title for records; the bare crawl needs only links.
    bool keepText = true;

    // For tests: "host:port:address" entries handed to the resolver, and a callback on the
    // network thread for every socket opened.
    QStringList resolve;
    std::function<void(const sockaddr*)> onSocketOpened;

    static constexpr int kMaxTransfers = 5;
    static constexpr int kMaxTimeoutMs = 300 * 1000;
    static constexpr qint64 kMaxSizeLimit = 16 * 1024 * 1024;
    // Frames of one page: this many documents at most, this deep at most.
    static constexpr int kMaxFrameDocuments = 16;
    static constexpr int kMaxFrameDepth = 3;

    CrawlOptions Clamped() const;
};

// One page of the crawl (a start address or a link found on a page of the level before).
struct CrawledPage
{
    enum class State { Waiting, Running, Done, Failed };

    // One document of the page: the page itself, or each of its frames in order.
    struct Document
    {
        QUrl url;
        QString title;
        QString text;
        std::vector<PageLink> links;
    };

    QUrl url;
    int level = 1;
    State state = State::Waiting;
    std::vector<Document> documents;
};

struct CrawlStats
{
    int connections = 0;
    int refusedConnections = 0;
    int maxInFlight = 0;
    int robotsRefused = 0;
    int fetches = 0;
};

// Crawls a site level by level on one network thread with one libcurl multi handle and at most
// five transfers in flight; pages are decoded and parsed on one worker thread. The caller's thread
// only starts, watches and cancels. Level k+1 holds the links of the level k pages in queue order,
// so the result does not depend on which download finished first.
class CCrawler
{
public:
    explicit CCrawler(const CrawlOptions& options);
    ~CCrawler();

    CCrawler(const CCrawler&) = delete;
    CCrawler& operator=(const CCrawler&) = delete;

    void Start();
    // Any thread; the crawl stops and Wait() returns within milliseconds, keeping the pages done.
    void Cancel();
    // True when the crawl ended within timeoutMs.
    bool Wait(int timeoutMs);

    // Starts, reports progress (percent from..to over the levels) and asks for abort until the crawl
    // ends. False when it was cancelled.
    bool Run(IProgress* progress, int from = 0, int to = 40);

    bool Cancelled() const { return m_cancel.load(); }

    // Valid after the crawl ended, in queue order.
    const std::vector<CrawledPage>& Pages() const;
    CrawlStats Stats() const;

    struct Snapshot
    {
        int level = 1;
        int done = 0;
        int running = 0;
        int waiting = 0;
        QString current;
    };

    Snapshot Progress() const;

private:
    class CImpl;
    std::unique_ptr<CImpl> m_impl;
    std::atomic<bool> m_cancel{false};
};
