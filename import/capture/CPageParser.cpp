/*
 * Runs page decoding and link parsing on one worker thread. Push queues a job under the mutex and
 * wakes the worker; Loop takes jobs one at a time in arrival order, parses each outside the lock,
 * appends the result and calls the wake callback, and TakeResults hands over everything finished
 * so far. Start must run before any job is processed; Stop, also run by the destructor, ends the
 * worker.
 */
#include "import/capture/CPageParser.h"

#include "import/capture/PageText.h"
#include "text/CHtmlToText.h"

CPageParser::CPageParser(bool keepText, std::function<void()> wake)
    : m_keepText(keepText)
    , m_wake(std::move(wake))
{
}

CPageParser::~CPageParser() { Stop(); }

void CPageParser::Start()
{
    // The thread captures this, so the object must outlive it; the destructor's Stop joins it.
    m_thread = std::thread([this] { Loop(); });
}

void CPageParser::Stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_ready.notify_all();
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void CPageParser::Push(Job job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_ready.notify_one();
}

std::deque<CPageParser::Result> CPageParser::TakeResults()
{
    std::deque<Result> results;
    std::lock_guard lock(m_mutex);
    // Swapping under the lock empties the result queue in one step, so each result is taken
    // exactly once.
    results.swap(m_results);
    return results;
}

void CPageParser::Loop()
{
    while (true) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_ready.wait(lock, [this] { return m_stop || !m_jobs.empty(); });
            // Stop wins over waiting jobs: the worker returns even when jobs remain queued.
            if (m_stop) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Parsing runs without the lock, so Push and TakeResults do not wait on a slow page.
        Result result = ParseOne(job, m_keepText);
        {
            std::lock_guard lock(m_mutex);
            m_results.push_back(std::move(result));
        }
        // The callback runs on the worker thread, after the result is visible to TakeResults.
        m_wake();
    }
}

CPageParser::Result CPageParser::ParseOne(const Job& job, bool keepText)
{
    Result result;
    result.task = job.task;
    result.document = job.document;
    const QString html = DecodePage(job.body, job.contentType);
    ParsedPage parsed = CHtmlLinkParser::Parse(html, job.url);
    result.page.url = job.url;
    result.page.links = std::move(parsed.links);
    result.frames = std::move(parsed.frames);
    if (keepText) {
        result.page.text = CHtmlToText::Convert(html, false, &result.page.title);
    }
    return result;
}
