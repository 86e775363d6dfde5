/*
 * Dialog with one file entry for an import or an export, chosen by mask, with a recent list kept
 * under "Settings". The constructor loads that list for the mask's kind. Browse opens a file
 * dialog prepared by PrepareChooser and puts the chosen file first. On accept the trimmed text is
 * stored, moved to the front of the list and saved.
 */
#include "app/dialogs/CFileSettingsDlg.h"

#include "app/dialogs/CSettingsGrid.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Settings group that holds the recent file lists of every kind.
const QString kSection = u"Settings"_s;

} // namespace

CFileSettingsDlg::CFileSettingsDlg(int mask, bool exporting, QWidget* parent)
    : QDialog(parent)
    , m_mask(mask)
    , m_exporting(exporting)
    , m_filters(exporting ? ExportFilters(mask) : ImportFilters(mask))
    , m_grid(new CSettingsGrid(this))
    , m_buttons(new QDialogButtonBox(this))
{
    int titleId = 0;
    // An unknown mask leaves the title unset, loads no recent list and keeps m_listKey empty, so
    // accept then saves nothing.
    if (exporting ? ExportKindOf(mask, m_listKey, titleId) : ImportKindOf(mask, m_listKey, titleId)) {
        setWindowTitle(LoadString(titleId));
        QSettings settings;
        m_recent.Load(settings, kSection, m_listKey);
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_buttons);
    m_buttons->addButton(LoadString(IDS_BUTTON_DIALOG_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
    m_buttons->addButton(LoadString(IDS_BUTTON_CANCEL), QDialogButtonBox::RejectRole);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    m_grid->AddCategory(exporting ? IDS_GRID_EXPORT_CATEGORY : IDS_GRID_IMPORT_CATEGORY);
    m_fileEntry = m_grid->AddFile(exporting ? IDS_GRID_EXPORT_FILE : IDS_GRID_IMPORT_FILE);
    m_fileEntry->SetRecent(m_recent.Entries());
    m_fileEntry->SetText(m_recent.First());
    connect(m_fileEntry, &CFileGridEntry::browseRequested, this, &CFileSettingsDlg::Browse);
    // The dialog units of the original layout, 400 × 140, at about 1.75 pixels each.
    resize(700, 245);
}

// After OK this is the trimmed text stored by accept. Before OK it is the entry's text as it
// stands, untrimmed.
QString CFileSettingsDlg::File() const { return result() == Accepted ? m_file : m_fileEntry->Text(); }

void CFileSettingsDlg::SetFile(const QString& file) { m_fileEntry->SetText(file); }

void CFileSettingsDlg::PrepareChooser(QFileDialog& dialog) const
{
    dialog.setWindowTitle(LoadString(IDS_CHOOSE_FILE_TITLE));
    // Qt's own dialog: type switching needs its filter signal.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly, false);
    if (m_exporting) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // The export command asks before replacing, however the name was given.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    } else {
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    QStringList texts;
    for (const FileFilter& filter : m_filters) {
        texts.append(filter.text);
    }
    dialog.setNameFilters(texts);
    // Qt's own dialog has no German texts of its own here.
    dialog.setLabelText(QFileDialog::LookIn, LoadString(IDS_CHOOSER_LOOK_IN));
    dialog.setLabelText(QFileDialog::FileName, LoadString(IDS_CHOOSER_FILE_NAME));
    dialog.setLabelText(QFileDialog::FileType, LoadString(IDS_CHOOSER_FILE_TYPE));
    dialog.setLabelText(QFileDialog::Accept, LoadString(m_exporting ? IDS_CHOOSER_SAVE : IDS_CHOOSER_OPEN));
    dialog.setLabelText(QFileDialog::Reject, LoadString(IDS_BUTTON_CANCEL));
    const QString start = m_fileEntry->Text().trimmed();
    // The filter of the start name's type, so that the list shows its kind; else the first.
    const FileFilter* chosen = m_filters.isEmpty() ? nullptr : &m_filters.first();
    const QString suffix = QFileInfo(start).suffix();
    // The suffix matches case-insensitively, so "plan.PNG" selects a filter whose extension is
    // "png". A name without a suffix keeps the first filter.
    for (const FileFilter& filter : m_filters) {
        if (!suffix.isEmpty() && filter.extension.compare(suffix, Qt::CaseInsensitive) == 0) {
            chosen = &filter;
            break;
        }
    }
    if (chosen) {
        dialog.selectNameFilter(chosen->text);
        dialog.setDefaultSuffix(chosen->extension);
    }
    if (!start.isEmpty()) {
        dialog.selectFile(start);
    }
    // The lambda holds its own copy of the filters and needs nothing else from this object.
    const QList<FileFilter> filters = m_filters;
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, filters](const QString& chosen) {
        for (const FileFilter& filter : filters) {
            if (filter.text != chosen) {
                continue;
            }
            dialog.setDefaultSuffix(filter.extension);
            const QString typed = dialog.selectedFiles().value(0);
            // An empty name or a folder is left alone, and only the default suffix changes.
            if (!typed.isEmpty() && !QFileInfo(typed).isDir()) {
                dialog.selectFile(SwitchFileType(typed, filter.extension));
            }
            return;
        }
    });
}

void CFileSettingsDlg::Browse()
{
    QFileDialog dialog(this);
    PrepareChooser(dialog);
    // m_chooser, when set, takes the place of showing the dialog. An empty result, as from Cancel,
    // leaves the entry unchanged.
    const QString chosen =
        m_chooser ? m_chooser(dialog)
                  : (dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString());
    if (!chosen.isEmpty()) {
        TakeChosenFile(chosen);
    }
}

void CFileSettingsDlg::TakeChosenFile(const QString& path)
{
    // The recent list changes only in memory here. It reaches the settings only through accept.
    m_recent.PutFirst(path);
    m_fileEntry->SetRecent(m_recent.Entries());
    m_fileEntry->SetText(path);
}

void CFileSettingsDlg::accept()
{
    // m_file must be set before QDialog::accept makes result() Accepted, because File() reads it
    // from then on.
    m_file = m_fileEntry->Text().trimmed();
    m_recent.PutFirst(m_file);
    if (!m_listKey.isEmpty()) {
        QSettings settings;
        m_recent.Save(settings, kSection, m_listKey);
    }
    QDialog::accept();
}
