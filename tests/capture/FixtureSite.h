#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>

// A web site on 127.0.0.1 for the crawl tests: a tree of pages, frame loops, redirects, pages that
// never end or answer late, other types, charsets, robots.txt variants and gzip. Nothing leaves the
// machine.
class CFixtureSite
{
public:
    // The tree: page n links to pages n*fanout+1 … n*fanout+fanout below `size`, named "Seite k".
    explicit CFixtureSite(int treeSize = 40, int fanout = 3);
    ~CFixtureSite();

    int Port() const { return m_port; }

    QString Url(const QString& path) const;

    // Served as /robots.txt with this status; status 0 serves nothing (404).
    void SetRobots(int status, const std::string& text);

    // Each tree page waits this long before answering, so that transfers overlap.
    void SetTreeDelayMs(int ms) { m_treeDelayMs = ms; }

    int MaxConcurrent() const { return m_maxConcurrent.load(); }

    int Requests(const std::string& path) const;

    static std::string TreePage(int n, int size, int fanout);

private:
    void Route();
    void Count(const std::string& path);
    void Pause(int ms) const;

    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    int m_treeSize;
    int m_fanout;
    std::atomic<int> m_treeDelayMs{0};
    std::atomic<bool> m_stopping{false};
    std::atomic<int> m_active{0};
    std::atomic<int> m_maxConcurrent{0};
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_requests;
    int m_robotsStatus = 0;
    std::string m_robots;
};
