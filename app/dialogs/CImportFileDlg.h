#pragma once

#include "app/dialogs/CFileSettingsDlg.h"

class QComboBox;
class QLineEdit;

// "Import": the file to import and, for wiki dumps (mask bit 0x004), the base address of the wiki
// and two switches. The caller sets the wiki fields from "ImportWikiFile" before running it.
class CImportFileDlg : public CFileSettingsDlg
{
    Q_OBJECT

public:
    CImportFileDlg(int mask, QWidget* parent = nullptr);

    QString WikiBaseUrl() const;
    bool WithCategories() const;
    bool EvaluateAllLinks() const;
    void SetWikiSettings(const QString& baseUrl, bool withCategories, bool evaluateAllLinks);

private:
    QLineEdit* m_baseUrl = nullptr;
    QComboBox* m_withCategories = nullptr;
    QComboBox* m_allLinks = nullptr;
};
