#pragma once

#include <QList>
#include <QString>

class QTreeView;

// The columns of a list pane as the user left them (order, widths, visibility, sort), kept in the
// settings under "Settings"/"<name>StateVersion" and "<name>"/"State".
void SaveColumnLayout(const QTreeView& list, const QString& name);

// Puts back a kept layout. A broken or foreign layout is ignored; columns that carry keys stay
// hidden whatever the layout says, and a kept sort is applied to the rows.
void RestoreColumnLayout(QTreeView& list, const QString& name, const QList<int>& keyColumns);
