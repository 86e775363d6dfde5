#include "app/CArchiveFilesDlg.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

const QString kDefaultMasks = u"*.doc*|*.png|*.jpg"_s;

} // namespace

CArchiveFilesDlg::CArchiveFilesDlg(QWidget* parent)
    : QDialog(parent)
    , m_folders(new QLineEdit(this))
    , m_masks(new QLineEdit(this))
    , m_subfolders(new QCheckBox(LoadString(IDS_ARCHIVE_DIALOG_SUBFOLDERS), this))
{
    setWindowTitle(LoadString(IDS_ARCHIVE_DIALOG_TITLE));
    QSettings settings;
    m_folders->setText(settings.value(u"ImportRecord/Directory"_s).toString());
    m_masks->setText(settings.value(u"ImportRecord/Filemask"_s, kDefaultMasks).toString());
    m_subfolders->setChecked(settings.value(u"ImportRecord/WithSubdirectories"_s, 1).toInt() != 0);

    auto* browse = new QPushButton(u"…"_s, this);
    connect(browse, &QPushButton::clicked, this, &CArchiveFilesDlg::AddFolder);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(m_folders, 1);
    folderRow->addWidget(browse);
    auto* form = new QFormLayout;
    form->addRow(LoadString(IDS_ARCHIVE_DIALOG_FOLDERS), folderRow);
    form->addRow(LoadString(IDS_ARCHIVE_DIALOG_MASKS), m_masks);
    form->addRow(QString(), m_subfolders);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    resize(560, sizeHint().height());
}

void CArchiveFilesDlg::AddFolder()
{
    const QString folder = QFileDialog::getExistingDirectory(this, LoadString(IDS_ARCHIVE_DIALOG_TITLE));
    if (folder.isEmpty()) {
        return;
    }
    const QString now = m_folders->text().trimmed();
    m_folders->setText(now.isEmpty() ? folder : now + u"|"_s + folder);
}

QString CArchiveFilesDlg::Folders() const { return m_folders->text(); }

QString CArchiveFilesDlg::Masks() const { return m_masks->text(); }

bool CArchiveFilesDlg::WithSubfolders() const { return m_subfolders->isChecked(); }

void CArchiveFilesDlg::Store() const
{
    QSettings settings;
    settings.setValue(u"ImportRecord/Directory"_s, Folders());
    settings.setValue(u"ImportRecord/Filemask"_s, Masks());
    settings.setValue(u"ImportRecord/WithSubdirectories"_s, WithSubfolders() ? 1 : 0);
}
