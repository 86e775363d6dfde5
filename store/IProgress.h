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
