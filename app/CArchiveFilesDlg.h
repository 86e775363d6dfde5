#pragma once

#include "app/dialogs/CSettingsGrid.h"
#include "import/archive/ArchiveRecords.h"

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;

// The folder scan's choices as a settings grid: folders and file names or masks as "|" lists,
// whether subfolders count, and the four picture sizes of the archived records. Read from and
// written back to the "ImportRecord" settings, each size brought into its range.
class CArchiveFilesDlg : public QDialog
{
    Q_OBJECT

public:
    // The result of "&Einstellungen übernehmen": the settings are stored, nothing is archived.
    static constexpr int kApplySettings = 1020;

    explicit CArchiveFilesDlg(QWidget* parent = nullptr);

    QString Folders() const;
    QString Masks() const;
    bool WithSubfolders() const;
    // Whether legacy files no converter of ours reads may go through an installed soffice.
    bool AllowOffice() const;
    ArchiveSizes Sizes() const;
    // Writes the choices to the settings.
    void Store() const;
    // The masks, subfolders and sizes as a new installation has them; the folders stay.
    void Reset();

    // A chooser's entries put into a "|" list: after the text, or instead of it when replace.
    static QString AddToList(const QString& text, const QStringList& entries, bool replace);

    QLineEdit* FolderEdit() const { return m_folders->Edit(); }

    QLineEdit* MaskEdit() const { return m_masks->Edit(); }

    QComboBox* SubfolderBox() const { return m_subfolders; }

    QComboBox* AllowOfficeBox() const { return m_allowOffice; }

    // "DocumentSize", "ImageSize", "MaxImageSize" or "ThumbnailSize".
    CSizeGridEntry Size(const QString& name) const;

    CSettingsGrid* Grid() const { return m_grid; }

private:
    void ChooseFolder();
    void ChooseFiles();

    CSettingsGrid* m_grid;
    CBrowseGridEntry* m_folders;
    CBrowseGridEntry* m_masks;
    QComboBox* m_subfolders;
    QComboBox* m_allowOffice;
    CSizeGridEntry m_sizes[4];
};
