/*
 * Builds the import dialog on the shared file dialog base, adding three wiki rows to the grid only
 * when the mask has the wiki dump bit. Without them the editor pointers stay null, and the getters
 * fall back to an empty address and true.
 */
#include "app/dialogs/CImportFileDlg.h"

#include "app/dialogs/CSettingsGrid.h"
#include "common/StringIds.h"
#include "document/FileMasks.h"

#include <QComboBox>
#include <QLineEdit>

CImportFileDlg::CImportFileDlg(int mask, QWidget* parent)
    : CFileSettingsDlg(mask, false, parent)
{
    if ((mask & kImportWikiDump) != 0) {
        m_baseUrl = Grid()->AddText(IDS_GRID_WIKI_BASE_URL_HELP, QString());
        m_withCategories = Grid()->AddYesNo(IDS_GRID_WIKI_WITH_CATEGORIES, true);
        m_allLinks = Grid()->AddYesNo(IDS_GRID_WIKI_ALL_LINKS, true);
    }
}

QString CImportFileDlg::WikiBaseUrl() const { return m_baseUrl ? m_baseUrl->text().trimmed() : QString(); }

bool CImportFileDlg::WithCategories() const
{
    return m_withCategories ? CSettingsGrid::YesNoValue(m_withCategories) : true;
}

bool CImportFileDlg::EvaluateAllLinks() const
{
    return m_allLinks ? CSettingsGrid::YesNoValue(m_allLinks) : true;
}

void CImportFileDlg::SetWikiSettings(const QString& baseUrl, bool withCategories, bool evaluateAllLinks)
{
    // The constructor creates all three editors or none, so checking the address field covers the
    // two boxes as well.
    if (!m_baseUrl) {
        return;
    }
    m_baseUrl->setText(baseUrl);
    m_withCategories->setCurrentIndex(withCategories ? 0 : 1);
    m_allLinks->setCurrentIndex(evaluateAllLinks ? 0 : 1);
}
