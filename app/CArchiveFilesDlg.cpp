/*
 * Builds a settings grid for the folder scan, fills it from the "ImportRecord" settings group and
 * writes it back in Store. Two browse entries open file dialogs and add the picks to " |
 * "-separated lists; picking files also sets the folder entry to the folder they came from. The
 * buttons end the dialog with accept, reject or kApplySettings, while reset restores the defaults
 * in place. The four size entries, kSizes and DefaultSize all use the same index order, and Sizes
 * clamps the values as it returns them.
 */
#include "app/CArchiveFilesDlg.h"

#include "app/AppSettings.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"ImportRecord"_s;
// Used both when the setting is absent and by Reset.
const QString kDefaultMasks = u"*.doc*|*.png|*.jpg"_s;
// Entries are joined with spaces around the bar. LastEntry splits on the bare bar and trims each
// entry, so both spellings read back the same.
const QString kListSeparator = u" | "_s;

struct SizeSetting
{
    const char16_t* name;
    int stringId;
    int low;
    int high;
};

// In the order of the grid and of m_sizes.
constexpr SizeSetting kSizes[] = {
    {u"DocumentSize", IDS_GRID_DOCUMENT_SIZE, 100, 10000},
    {u"ImageSize", IDS_GRID_PREVIEW_SIZE, 20, 10000},
    {u"MaxImageSize", IDS_GRID_MAX_IMAGE_SIZE, 20, 10000},
    {u"ThumbnailSize", IDS_GRID_THUMBNAIL_SIZE, 20, 500},
};

// index must be 0 to 3, in kSizes' order. The values come from a default-constructed ArchiveSizes.
QSize DefaultSize(int index)
{
    const ArchiveSizes defaults;
    const QSize all[] = {defaults.documentSize, defaults.imageSize, defaults.maxImageSize,
                         defaults.thumbnailSize};
    return all[index];
}

// The last entry of a "|" list, where a chooser starts.
QString LastEntry(const QString& list)
{
    // Empty and blank entries are skipped while walking from the end, so "/a | /b | " yields "/b".
    const QStringList entries = list.split(u'|', Qt::SkipEmptyParts);
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        if (!it->trimmed().isEmpty()) {
            return it->trimmed();
        }
    }
    return {};
}

} // namespace

CArchiveFilesDlg::CArchiveFilesDlg(QWidget* parent)
    : QDialog(parent)
    , m_grid(new CSettingsGrid(this))
{
    setWindowTitle(LoadString(IDS_UNDO_FILES_ARCHIVED));
    QSettings settings;
    m_grid->AddCategory(IDS_GRID_ARCHIVE_CATEGORY);
    m_folders =
        m_grid->AddBrowse(IDS_GRID_ARCHIVE_FOLDER, appsettings::ReadText(settings, kSection, u"Directory"_s));
    // The file mask is read with its own default rather than through ReadText. An absent key
    // yields kDefaultMasks, but a stored empty value stays empty.
    m_masks = m_grid->AddBrowse(IDS_GRID_ARCHIVE_FILE_NAMES,
                                settings.value(kSection + u"/Filemask"_s, kDefaultMasks).toString());
    // When the value is unset or not a number, subfolders default to on and the office route to
    // off.
    m_subfolders =
        m_grid->AddYesNo(IDS_GRID_ARCHIVE_WITH_SUBFOLDERS,
                         appsettings::ReadInt(settings, kSection, u"WithSubdirectories"_s, 1) != 0);
    m_allowOffice = m_grid->AddYesNo(IDS_GRID_ARCHIVE_ALLOW_OFFICE,
                                     appsettings::ReadInt(settings, kSection, u"AllowOffice"_s, 0) != 0);
    // ReadSize keeps the default for any entry whose stored text is not two positive numbers. low
    // and high are passed to the entry as its range.
    for (int k = 0; k < 4; ++k) {
        const SizeSetting& size = kSizes[k];
        m_sizes[k] = m_grid->AddSize(
            size.stringId,
            appsettings::ReadSize(settings, kSection, QString::fromUtf16(size.name), DefaultSize(k)),
            size.low, size.high);
    }
    connect(m_folders, &CBrowseGridEntry::browseRequested, this, &CArchiveFilesDlg::ChooseFolder);
    connect(m_masks, &CBrowseGridEntry::browseRequested, this, &CArchiveFilesDlg::ChooseFiles);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(IDS_BUTTON_DIALOG_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
    QPushButton* apply =
        buttons->addButton(LoadString(IDS_BUTTON_APPLY_SETTINGS), QDialogButtonBox::ApplyRole);
    QPushButton* reset = buttons->addButton(LoadString(IDS_BUTTON_RESET), QDialogButtonBox::ResetRole);
    buttons->addButton(LoadString(IDS_BUTTON_CANCEL), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // kApplySettings is neither Accepted nor Rejected, so the code that ran exec must test for
    // this value itself.
    connect(apply, &QPushButton::clicked, this, [this] { done(kApplySettings); });
    connect(reset, &QPushButton::clicked, this, &CArchiveFilesDlg::Reset);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(buttons);
    // The dialog units of the original layout, 304 × 201, at about 1.75 pixels each, and room for
    // the width and height of an opened size.
    resize(560, 420);
}

QString CArchiveFilesDlg::AddToList(const QString& text, const QStringList& entries, bool replace)
{
    QString added = entries.join(kListSeparator);
    // The choosers pass the edit's selection state as replace: with text selected the pick
    // replaces the whole list, otherwise it is appended. For example, "a" plus {"b","c"} gives "a
    // | b | c".
    if (replace || text.trimmed().isEmpty()) {
        return added;
    }
    return text + kListSeparator + added;
}

void CArchiveFilesDlg::ChooseFolder()
{
    QLineEdit* edit = m_folders->Edit();
    QString start = LastEntry(edit->text());
    // The dialog starts at the last listed folder, made absolute, or at the home folder when none
    // is listed.
    start = start.isEmpty() ? QDir::homePath() : QFileInfo(start).absoluteFilePath();
    const QString folder =
        QFileDialog::getExistingDirectory(this, LoadString(IDS_CHOOSE_FOLDER_PROMPT), start);
    // An empty result means the dialog was cancelled, and the edit is left unchanged.
    if (folder.isEmpty()) {
        return;
    }
    edit->setText(AddToList(edit->text(), {QDir::toNativeSeparators(folder)}, edit->hasSelectedText()));
}

void CArchiveFilesDlg::ChooseFiles()
{
    QString start = LastEntry(m_folders->Edit()->text());
    start = start.isEmpty() ? QDir::homePath() : QFileInfo(start).absoluteFilePath();
    // "*.*" would leave out the files without an extension here.
    const QString all = LoadString(IDS_FILTER_ALL_FILES);
    // The all-files text keeps its label up to the last "(" and gets the pattern " (*)" appended.
    const QString filter = all.left(all.lastIndexOf(u'(')).trimmed() + u" (*)"_s;
    const QStringList files =
        QFileDialog::getOpenFileNames(this, LoadString(IDS_CHOOSE_FILES_TITLE), start, filter);
    if (files.isEmpty()) {
        return;
    }
    QStringList names;
    for (const QString& file : files) {
        // Only bare file names are added to the masks. Their folder goes to the folder entry
        // below.
        names.append(QFileInfo(file).fileName());
    }
    QLineEdit* edit = m_masks->Edit();
    edit->setText(AddToList(edit->text(), names, edit->hasSelectedText()));
    // The names mean something only in the folder they were chosen in.
    const QString folder = QFileInfo(files.first()).absolutePath();
    // This compares against the whole trimmed folder text, so a list of several folders is
    // replaced by the one folder.
    if (folder != m_folders->Edit()->text().trimmed()) {
        m_folders->Edit()->setText(folder);
    }
}

QString CArchiveFilesDlg::Folders() const { return m_folders->Edit()->text(); }

QString CArchiveFilesDlg::Masks() const { return m_masks->Edit()->text(); }

bool CArchiveFilesDlg::WithSubfolders() const { return CSettingsGrid::YesNoValue(m_subfolders); }

bool CArchiveFilesDlg::AllowOffice() const { return CSettingsGrid::YesNoValue(m_allowOffice); }

ArchiveSizes CArchiveFilesDlg::Sizes() const
{
    // Clamped brings each size into its range before the caller sees it.
    return ArchiveSizes{m_sizes[0].Value(), m_sizes[1].Value(), m_sizes[2].Value(), m_sizes[3].Value()}
        .Clamped();
}

CSizeGridEntry CArchiveFilesDlg::Size(const QString& name) const
{
    for (int k = 0; k < 4; ++k) {
        if (name == QString::fromUtf16(kSizes[k].name)) {
            return m_sizes[k];
        }
    }
    // An unknown name yields a default-constructed entry.
    return {};
}

void CArchiveFilesDlg::Store() const
{
    QSettings settings;
    appsettings::WriteText(settings, kSection, u"Directory"_s, Folders());
    appsettings::WriteText(settings, kSection, u"Filemask"_s, Masks());
    appsettings::WriteInt(settings, kSection, u"WithSubdirectories"_s, WithSubfolders() ? 1 : 0);
    appsettings::WriteInt(settings, kSection, u"AllowOffice"_s, AllowOffice() ? 1 : 0);
    for (int k = 0; k < 4; ++k) {
        // Each size is written as "width,height", the form ReadSize reads back.
        const QSize size = m_sizes[k].Value();
        appsettings::WriteIntList(settings, kSection, QString::fromUtf16(kSizes[k].name),
                                  {size.width(), size.height()});
    }
}

void CArchiveFilesDlg::Reset()
{
    m_masks->Edit()->setText(kDefaultMasks);
    // The subfolder box is set to its first choice and the office box to its second. The folder
    // list is not touched.
    m_subfolders->setCurrentIndex(0);
    m_allowOffice->setCurrentIndex(1);
    for (int k = 0; k < 4; ++k) {
        m_sizes[k].SetValue(DefaultSize(k));
    }
}
