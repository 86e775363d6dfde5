/*
 * Export file dialog that adds a reset button. The file first in the recent list at construction
 * is kept and put back by Reset.
 */
#include "app/dialogs/CExportFileDlg.h"

#include "app/dialogs/CSettingsGrid.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QDialogButtonBox>
#include <QPushButton>

CExportFileDlg::CExportFileDlg(int mask, QWidget* parent)
    : CFileSettingsDlg(mask, true, parent)
    , m_startFile(RecentList().First())
{
    QPushButton* reset = Buttons()->addButton(LoadString(IDS_BUTTON_RESET), QDialogButtonBox::ResetRole);
    connect(reset, &QPushButton::clicked, this, &CExportFileDlg::Reset);
}

void CExportFileDlg::Reset() { SetFile(m_startFile); }
