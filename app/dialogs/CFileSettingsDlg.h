#pragma once

#include "app/dialogs/CIniFileStringList.h"
#include "app/dialogs/FileChoice.h"

#include <QDialog>

#include <functional>

class CFileGridEntry;
class CSettingsGrid;
class QDialogButtonBox;
class QFileDialog;

// What the import and export dialogs share: the title and recent list chosen by the mask, the
// grid with its file entry, the file chooser with type switching, and OK, which trims the file,
// puts it first in the recent list and saves the list. Cancel saves nothing.
class CFileSettingsDlg : public QDialog
{
    Q_OBJECT

public:
    // The chosen file after OK; before, the text of the entry.
    QString File() const;
    void SetFile(const QString& file);

    const CIniFileStringList& RecentList() const { return m_recent; }

    const QString& ListKey() const { return m_listKey; }

    CSettingsGrid* Grid() const { return m_grid; }

    CFileGridEntry* FileEntry() const { return m_fileEntry; }

    QDialogButtonBox* Buttons() const { return m_buttons; }

    // The browse button: runs the chooser and takes its file (an empty answer changes nothing).
    void Browse();
    // What the chooser's OK does: the file goes first in the list (not saved yet) and into the entry.
    void TakeChosenFile(const QString& path);

    // Tests answer the chooser themselves; the default runs it modally.
    void SetChooser(std::function<QString(QFileDialog&)> chooser) { m_chooser = std::move(chooser); }

    // The chooser as Browse() sets it up, without running it.
    void PrepareChooser(QFileDialog& dialog) const;

    void accept() override;

protected:
    CFileSettingsDlg(int mask, bool exporting, QWidget* parent);

    int Mask() const { return m_mask; }

private:
    const int m_mask;
    const bool m_exporting;
    QString m_listKey;
    CIniFileStringList m_recent;
    QList<FileFilter> m_filters;
    CSettingsGrid* m_grid;
    CFileGridEntry* m_fileEntry = nullptr;
    QDialogButtonBox* m_buttons;
    QString m_file;
    std::function<QString(QFileDialog&)> m_chooser;
};
