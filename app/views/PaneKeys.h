#pragma once

#include "app/CommandIds.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QWidget>

// Cut, copy and paste of a list in a pane: the window's keys do not reach a list in a dock, so
// the list carries its own, kept in `actions` under the command's id. Cut has no handler: the
// lists copy and delete as two steps. `namePrefix`, when given, names each action by its id.
template <class Copy, class Paste>
void AddListEditKeys(QWidget* list, QObject* receiver, QHash<int, QAction*>& actions, Copy copy, Paste paste,
                     const QString& namePrefix = QString())
{
    const auto add = [&](int id, int textId, const QList<QKeySequence>& keys, auto handler) {
        auto* action = new QAction(LoadString(textId), list);
        if (!namePrefix.isEmpty()) {
            action->setObjectName(namePrefix + QString::number(id));
        }
        action->setShortcuts(keys);
        action->setShortcutContext(Qt::WidgetShortcut);
        QObject::connect(action, &QAction::triggered, receiver, handler);
        list->addAction(action);
        actions.insert(id, action);
    };
    add(cmd::kCopy, IDS_CMD_EDIT_COPY,
        {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)}, copy);
    add(cmd::kPaste, IDS_CMD_EDIT_PASTE,
        {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)}, paste);
    add(cmd::kCut, IDS_CMD_EDIT_CUT, {QKeySequence(Qt::CTRL | Qt::Key_X)}, [] {});
}
