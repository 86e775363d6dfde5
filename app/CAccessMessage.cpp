#include "app/CAccessMessage.h"

#include "app/CLongOperation.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

CAccessMessage::CAccessMessage(QWidget* owner, CLongOperation* longOperation)
    : m_owner(owner)
    , m_longOperation(longOperation)
{
    m_show = [this] {
        QMessageBox::warning(m_owner, QApplication::applicationDisplayName(),
                             LoadString(IDS_DB_NOT_ACCESSIBLE));
    };
    if (m_longOperation) {
        connect(m_longOperation, &CLongOperation::finished, this, [this] {
            if (m_pending) {
                QTimer::singleShot(0, this, &CAccessMessage::ShowPending);
            }
        });
    }
}

void CAccessMessage::OnDatabaseNotAccessible(int resultCode)
{
    Q_UNUSED(resultCode);
    // Steps that fail while the box is up belong to the action it reports.
    if (m_pending || m_showing) {
        return;
    }
    m_pending = true;
    QTimer::singleShot(0, this, &CAccessMessage::ShowPending);
}

void CAccessMessage::ShowPending()
{
    // A job pumps events while it runs; its failures are one action, reported when it ends.
    if (!m_pending || m_showing || (m_longOperation && m_longOperation->IsRunning())) {
        return;
    }
    m_pending = false;
    m_showing = true;
    m_show();
    m_showing = false;
}
