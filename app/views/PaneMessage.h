#pragma once

#include "common/StringTable.h"

#include <QMessageBox>
#include <QString>

// A message of a pane that does not hold up the program: the pane stays usable, and nothing waits
// on the answer.
inline void ShowPaneMessage(QWidget* parent, int titleId, int messageId)
{
    auto* box = new QMessageBox(QMessageBox::Information, LoadString(titleId), LoadString(messageId),
                                QMessageBox::Ok, parent);
    box->setObjectName(QStringLiteral("PaneMessage"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
