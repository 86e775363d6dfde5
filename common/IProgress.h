#pragma once

#include <QString>

// Long operations (imports, archiving, capture, publishing) report through this and stop when
// AbortRequested() turns true. The main frame drives its status bar with it; the command line
// and tests pass their own or none.
class IProgress
{
public:
    virtual ~IProgress() = default;
    virtual void BeginProgress(const QString& text, qint64 total) = 0;
    virtual void SetProgress(qint64 position) = 0;
    virtual void SetProgressText(const QString& text) = 0;
    virtual void EndProgress() = 0;
    // Also the moment to let pending window events run.
    virtual bool AbortRequested() = 0;
};

// Begins progress on construction and ends it when left, also on an early return.
class CProgressScope
{
public:
    CProgressScope(IProgress* progress, const QString& text, qint64 total)
        : m_progress(progress)
    {
        if (m_progress) {
            m_progress->BeginProgress(text, total);
        }
    }

    ~CProgressScope()
    {
        if (m_progress) {
            m_progress->EndProgress();
        }
    }

    CProgressScope(const CProgressScope&) = delete;
    CProgressScope& operator=(const CProgressScope&) = delete;

    // Reports the position; true when the person asked to stop.
    bool AbortAt(qint64 position)
    {
        if (!m_progress) {
            return false;
        }
        m_progress->SetProgress(position);
        return m_progress->AbortRequested();
    }

private:
    IProgress* m_progress;
};
