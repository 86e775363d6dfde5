/*
 * Brackets a long main-thread job with the busy state of the frame and the dispatcher, counting
 * nesting so that only the outermost job sets and clears it.
 */
#include "app/CLongOperation.h"

#include "app/AppFlags.h"
#include "app/CMainFrame.h"
#include "diagram/CDiagramDispatcher.h"

#include <QApplication>

namespace {

constexpr qint64 kPumpIntervalMs = 30;

} // namespace

CLongOperation::CLongOperation(CMainFrame& frame, CDiagramDispatcher& dispatcher, QObject* parent)
    : QObject(parent)
    , m_frame(frame)
    , m_dispatcher(dispatcher)
{
}

bool CLongOperation::Run(const std::function<bool()>& job)
{
    Enter();
    bool result = false;
    try {
        result = job();
    } catch (...) {
        // Leaving before rethrowing keeps the depth balanced, so a failed job does not leave the
        // window disabled.
        Leave();
        throw;
    }
    Leave();
    return result;
}

void CLongOperation::Enter()
{
    // A nested call only counts: depth 1 becomes 2 and returns, and its Leave takes 2 back to 1
    // without emitting finished.
    if (m_depth++ > 0) {
        return;
    }
    AppFlags& flags = AppFlags::Get();
    // An Escape pressed before (leaving the presentation, closing a dialog) is no request to stop
    // this job.
    flags.abortRequested = false;
    flags.longOperationRunning = true;
    m_dispatcher.SetBusy(true);
    m_frame.SetBusy(true);
    m_sincePump.start();
}

void CLongOperation::Leave()
{
    if (--m_depth > 0) {
        return;
    }
    AppFlags& flags = AppFlags::Get();
    flags.longOperationRunning = false;
    m_dispatcher.SetBusy(false);
    m_frame.SetBusy(false);
    emit finished();
}

bool CLongOperation::Poll()
{
    if (m_depth > 0 && m_sincePump.elapsed() >= kPumpIntervalMs) {
        QApplication::processEvents();
        m_sincePump.restart();
    }
    return AppFlags::Get().abortRequested;
}
