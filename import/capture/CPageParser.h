#pragma once

#include "import/capture/CCrawler.h"

#include <QByteArray>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// The crawl's worker: decodes and parses downloaded pages off the network thread, in the order
// they arrive, and calls wake after each so the network thread collects the result.
class CPageParser
{
public:
    struct Job
    {
        int task = -1;
        int document = -1;
        QUrl url;
        QByteArray body;
        QByteArray contentType;
    };

    struct Result
    {
        int task = -1;
        int document = -1;
        CrawledPage::Document page;
        std::vector<QUrl> frames;
    };

    CPageParser(bool keepText, std::function<void()> wake);
    ~CPageParser();

    CPageParser(const CPageParser&) = delete;
    CPageParser& operator=(const CPageParser&) = delete;

    void Start();
    // Ends the worker after the page it is parsing; jobs not begun are dropped.
    void Stop();
    void Push(Job job);
    std::deque<Result> TakeResults();

    // Decodes a page and reads its links, frames and (with keepText) title and text.
    static Result ParseOne(const Job& job, bool keepText);

private:
    void Loop();

    bool m_keepText;
    std::function<void()> m_wake;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    std::deque<Result> m_results;
    bool m_stop = false;
    std::thread m_thread;
};
