/*
 * Saves a list pane's header state (column order, widths, visibility, sort) in the settings under
 * a name, and puts it back later. A version number written next to the state decides whether a
 * kept state is used at all. On restore, the header's built-in state is taken first, so that a
 * layout that fails to load, does not fit the model's columns or would show no column can be
 * undone.
 */
#include "app/views/ColumnLayout.h"

#include "app/AppSettings.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QSettings>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

constexpr int kLayoutVersion = 1;
const QString kSettingsSection = u"Settings"_s;

} // namespace

void SaveColumnLayout(const QTreeView& list, const QString& name)
{
    QSettings settings;
    settings.setValue(name + u"/State"_s, list.header()->saveState());
    appsettings::WriteInt(settings, kSettingsSection, name + u"StateVersion"_s, kLayoutVersion);
}

void RestoreColumnLayout(QTreeView& list, const QString& name, const QList<int>& keyColumns)
{
    QSettings settings;
    // A missing version reads as 0, so a layout never saved, or saved under another version, is
    // left alone.
    if (appsettings::ReadInt(settings, kSettingsSection, name + u"StateVersion"_s, 0) != kLayoutVersion) {
        return;
    }
    QHeaderView* header = list.header();
    const QAbstractItemModel* model = list.model();
    const QByteArray built = header->saveState();
    const QByteArray kept = settings.value(name + u"/State"_s).toByteArray();
    // A column count that differs from the model's means the layout was kept for other columns.
    if (kept.isEmpty() || !header->restoreState(kept) || !model || header->count() != model->columnCount()) {
        header->restoreState(built);
        return;
    }
    // Automatic widths start switched off whatever the layout kept, as the command shows them.
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int column : keyColumns) {
        list.setColumnHidden(column, true);
    }
    // A layout that hides every column would leave an empty pane; the built-in one is used.
    bool anyShown = false;
    for (int column = 0; column < header->count(); ++column) {
        anyShown = anyShown || (!header->isSectionHidden(column) && header->sectionSize(column) > 0);
    }
    if (!anyShown) {
        header->restoreState(built);
        return;
    }
    // restoreState sets only the indicator, so the rows are sorted here; a sort on a key column or
    // out of range falls back to no sort.
    const int sorted = header->sortIndicatorSection();
    if (header->isSortIndicatorShown() && sorted >= 0 && sorted < header->count() &&
        !keyColumns.contains(sorted)) {
        list.model()->sort(sorted, header->sortIndicatorOrder());
    } else {
        header->setSortIndicator(-1, Qt::AscendingOrder);
    }
}
