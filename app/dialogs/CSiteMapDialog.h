#pragma once

#include <QDialog>
#include <QStringList>

class QCheckBox;
class QLineEdit;
class QSpinBox;

// The start of a capture: the addresses and, for a site map, its page limits; for archiving, whether
// items are created too. Reads the "Sitemap" settings when built and writes them back on Store().
class CSiteMapDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { SiteMap, Archive };

    explicit CSiteMapDialog(Mode mode, QWidget* parent = nullptr);

    // The addresses of the URL field, split at tabs, line ends and commas, without empty ones.
    QStringList Addresses() const;
    int MaxPages() const;
    int MaxLevels() const;
    int MaxUrls() const;

    // Writes what the dialog edits back to the settings.
    void Store() const;

    QLineEdit* UrlEdit() const { return m_url; }

private:
    Mode m_mode;
    QLineEdit* m_url;
    QSpinBox* m_pages = nullptr;
    QSpinBox* m_levels = nullptr;
    QSpinBox* m_urls = nullptr;
    QCheckBox* m_createItems = nullptr;
};
