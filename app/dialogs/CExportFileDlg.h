#pragma once

#include "app/dialogs/CFileSettingsDlg.h"

// "Export": the file to export to, for pictures (mask bit 0x008) or an internet database (0x010).
// "Zurücksetzen" puts back the file the dialog opened with.
class CExportFileDlg : public CFileSettingsDlg
{
    Q_OBJECT

public:
    CExportFileDlg(int mask, QWidget* parent = nullptr);

    void Reset();

private:
    QString m_startFile;
};
