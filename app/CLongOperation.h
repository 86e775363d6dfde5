#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <functional>

class CDiagramDispatcher;
class CMainFrame;

// The one way a long job (an import, an export, opening a file of another format) runs on the
// main thread: the abort request left by an earlier Escape is cleared, the long-operation flag is
// set, the commands and panes are disabled and the diagram page is answered "busy", so nothing
// reenters the store while the job holds its undo bracket. The window keeps responding through
// Poll(), which the job's progress reports call. Main thread only.
class CLongOperation : public QObject
{
    Q_OBJECT

public:
    CLongOperation(CMainFrame& frame, CDiagramDispatcher& dispatcher, QObject* parent = nullptr);

    // Runs `job` and returns its result. A job started inside another runs as part of it: the
    // outer one keeps the flags and the abort request.
    bool Run(const std::function<bool()>& job);

    bool IsRunning() const { return m_depth > 0; }

    // Lets the pending events run (Escape, painting, the close request), at most every few
    // milliseconds so that a fast reader is not slowed, and says whether the person asked to stop.
    // Outside a job it only answers.
    bool Poll();

signals:
    // A job ended; what waited for it (the access message) may show now.
    void finished();

private:
    void Enter();
    void Leave();

    CMainFrame& m_frame;
    CDiagramDispatcher& m_dispatcher;
    int m_depth = 0;
    QElapsedTimer m_sincePump;
};
