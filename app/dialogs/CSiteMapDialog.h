#pragma once

#include "app/dialogs/CSettingsGrid.h"

#include <QDialog>
#include <QHash>
#include <QStringList>

class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QSpinBox;

// The start of a capture as a settings grid: the addresses, for a site map its page limits, for
// archiving whether items are created too, and in both the download limits, the links and previews
// of the pages and their sizes. Reads the "Sitemap" settings when built and writes them back on
// Store(), each number brought into its range.
class CSiteMapDialog : public QDialog
{
    Q_OBJECT

public:
    enum class Mode { SiteMap, Archive };
    // The result of "&Einstellungen übernehmen": the settings are stored, nothing is captured.
    static constexpr int kApplySettings = 1020;

    explicit CSiteMapDialog(Mode mode, QWidget* parent = nullptr);

    // The addresses of the URL field, split at tabs, line ends and commas, without empty ones.
    QStringList Addresses() const;
    int MaxPages() const;
    int MaxLevels() const;
    int MaxUrls() const;

    // Writes what the dialog edits back to the settings.
    void Store() const;
    // The limits and sizes as a new installation has them; the addresses, links, previews and
    // whether items are made stay as they are.
    void Reset();

    QLineEdit* UrlEdit() const { return m_url; }

    // The entry of a number setting ("MaxPages", "MaxTime", …), null when this mode has none.
    QSpinBox* Number(const QString& name) const { return m_numbers.value(name); }

    // "BrowserSize", "ImageSize" or "ThumbnailSize".
    CSizeGridEntry Size(const QString& name) const { return m_sizes.value(name); }

    // "DirectLink", "PreviewImage", "Robots" or, when archiving, "CreateItems".
    QComboBox* Choice(const QString& name) const { return m_choices.value(name); }

    CSettingsGrid* Grid() const { return m_grid; }

private:
    Mode m_mode;
    CSettingsGrid* m_grid;
    QDialogButtonBox* m_buttons;
    QLineEdit* m_url = nullptr;
    QHash<QString, QSpinBox*> m_numbers;
    QHash<QString, CSizeGridEntry> m_sizes;
    QHash<QString, QComboBox*> m_choices;
};
