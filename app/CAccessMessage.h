#pragma once

#include "store/IAccessNotifier.h"

#include <QObject>
#include <QPointer>

#include <functional>

class CLongOperation;
class QWidget;

// The "not accessible" message (another program holds the knowledge base, the disk fails): every
// failing database step reports here, and the person sees the message once per action. The box
// waits until the action has returned to the event loop (and a running long job has ended), so
// the many refused steps of one action make one message. Main thread only.
class CAccessMessage : public QObject, public IAccessNotifier
{
    Q_OBJECT

public:
    // `owner` parents the box; `longOperation` may be null.
    CAccessMessage(QWidget* owner, CLongOperation* longOperation);

    void OnDatabaseNotAccessible(int resultCode) override;

    // Tests count instead of showing a modal box.
    void SetShow(std::function<void()> show) { m_show = std::move(show); }

    // True from the first failure of an action until its message was shown.
    bool IsPending() const { return m_pending; }

private:
    void ShowPending();

    QPointer<QWidget> m_owner;
    CLongOperation* m_longOperation;
    std::function<void()> m_show;
    bool m_pending = false;
    bool m_showing = false;
};
