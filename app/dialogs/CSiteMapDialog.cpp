/*
 * Builds the capture dialog from two tables, a row per number setting and per size setting, each
 * read from the Sitemap section with its fallback and limits, plus fixed choice rows. The editors
 * are kept in three hashes keyed by their settings name, so Store writes exactly the rows this
 * mode created and Reset finds them by the same names. OK, Apply and Cancel end the dialog as
 * accepted, with kApplySettings, or rejected.
 */
#include "app/dialogs/CSiteMapDialog.h"

#include "app/AppSettings.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

const QString kSection = u"Sitemap"_s;

struct NumberSetting
{
    const char16_t* name;
    int stringId;
    // Also the value Reset puts back into the box.
    int fallback;
    int low;
    int high;
    // Rows marked true appear only in site map mode; in archive mode they are neither shown nor
    // stored.
    bool siteMapOnly;
};

// In the order of the grid.
constexpr NumberSetting kNumbers[] = {
    {u"MaxPages", IDS_SITEMAP_MAX_PAGES, 30, 1, 1000, true},
    {u"MaxLevels", IDS_SITEMAP_MAX_LEVELS, 3, 1, 100, true},
    {u"MaxURLs", IDS_SITEMAP_MAX_URLS, 10, 1, 1000, true},
    {u"MaxTime", IDS_GRID_SITEMAP_MAX_TIME, 10, 1, 1000000, false},
    {u"MaxSize", IDS_GRID_SITEMAP_MAX_SIZE, 1000, 1, 1000000, false},
    {u"WaitTime", IDS_GRID_SITEMAP_WAIT_TIME, 100, 0, 10000, false},
};

struct SizeSetting
{
    const char16_t* name;
    int stringId;
    QSize fallback;
    int low;
    int high;
};

constexpr SizeSetting kSizes[] = {
    {u"BrowserSize", IDS_GRID_DOCUMENT_SIZE, {1280, 1600}, 100, 10000},
    {u"ImageSize", IDS_GRID_PREVIEW_SIZE, {1280, 1600}, 20, 10000},
    {u"ThumbnailSize", IDS_GRID_THUMBNAIL_SIZE, {125, 125}, 20, 500},
};

} // namespace

CSiteMapDialog::CSiteMapDialog(Mode mode, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_grid(new CSettingsGrid(this))
    , m_buttons(new QDialogButtonBox(this))
{
    setWindowTitle(LoadString(mode == Mode::SiteMap ? IDS_UNDO_SITEMAP_CREATED : IDS_CMD_ARCHIVE_WEB_PAGE));
    QSettings settings;
    m_grid->AddCategory(mode == Mode::SiteMap ? IDS_GRID_SITEMAP_CATEGORY : IDS_GRID_WEB_PAGE_CATEGORY);
    m_url = m_grid->AddText(IDS_SITEMAP_URL, appsettings::ReadText(settings, kSection, u"URL"_s));
    for (const NumberSetting& number : kNumbers) {
        if (number.siteMapOnly && mode != Mode::SiteMap) {
            continue;
        }
        const QString name = QString::fromUtf16(number.name);
        // Keyed by the settings name, which is also the name Store writes the value back under.
        m_numbers.insert(name,
                         m_grid->AddNumber(number.stringId,
                                           appsettings::ReadInt(settings, kSection, name, number.fallback),
                                           number.low, number.high));
    }
    // The box's data is the text position, so 0, 1 and 2 stand for no, same window and new window,
    // and Store writes that position back.
    m_choices.insert(u"DirectLink"_s,
                     m_grid->AddChoice(IDS_GRID_SITEMAP_DIRECT_LINK,
                                       {LoadString(IDS_NO), LoadString(IDS_GRID_DIRECT_LINK_SAME_WINDOW),
                                        LoadString(IDS_GRID_DIRECT_LINK_NEW_WINDOW)},
                                       appsettings::ReadInt(settings, kSection, u"DirectLink"_s, 1)));
    m_choices.insert(u"PreviewImage"_s,
                     m_grid->AddChoice(IDS_GRID_SITEMAP_PREVIEW_IMAGE,
                                       {LoadString(IDS_NO), LoadString(IDS_GRID_PREVIEW_THUMBNAIL),
                                        LoadString(IDS_GRID_PREVIEW_DOCUMENT)},
                                       appsettings::ReadInt(settings, kSection, u"PreviewImage"_s, 2)));
    if (mode == Mode::Archive) {
        // Only in archive mode; Store writes 1 or 0 from the Yes/No data, like the other choices.
        m_choices.insert(u"CreateItems"_s, m_grid->AddYesNo(IDS_SITEMAP_CREATE_ITEMS,
                                                            appsettings::ReadInt(settings, kSection,
                                                                                 u"CreateItems"_s, 1) != 0));
    }
    m_choices.insert(u"Robots"_s,
                     m_grid->AddYesNo(IDS_GRID_SITEMAP_ROBOTS,
                                      appsettings::ReadInt(settings, kSection, u"Robots"_s, 1) != 0));
    for (const SizeSetting& size : kSizes) {
        const QString name = QString::fromUtf16(size.name);
        m_sizes.insert(name, m_grid->AddSize(size.stringId,
                                             appsettings::ReadSize(settings, kSection, name, size.fallback),
                                             size.low, size.high));
    }

    // The buttons are added with roles, so accepted and rejected fire from OK and Cancel while
    // Apply and Reset need their own connections.
    QPushButton* ok = m_buttons->addButton(LoadString(IDS_BUTTON_DIALOG_OK), QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    QPushButton* apply =
        m_buttons->addButton(LoadString(IDS_BUTTON_APPLY_SETTINGS), QDialogButtonBox::ApplyRole);
    QPushButton* reset = m_buttons->addButton(LoadString(IDS_BUTTON_RESET), QDialogButtonBox::ResetRole);
    m_buttons->addButton(LoadString(IDS_BUTTON_CANCEL), QDialogButtonBox::RejectRole);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // done ends the dialog with the custom code instead of accepting it, so the caller can tell
    // storing alone from capturing.
    connect(apply, &QPushButton::clicked, this, [this] { done(kApplySettings); });
    connect(reset, &QPushButton::clicked, this, &CSiteMapDialog::Reset);
    // Nothing to capture without an address; the settings can still be taken.
    auto updateOk = [this, ok] { ok->setEnabled(!Addresses().isEmpty()); };
    connect(m_url, &QLineEdit::textChanged, this, updateOk);
    updateOk();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_buttons);
    resize(620, mode == Mode::SiteMap ? 520 : 470);
}

QStringList CSiteMapDialog::Addresses() const
{
    // Static, so the pattern is built once for all calls.
    static const QRegularExpression separators(u"[\\t\\r\\n,]+"_s);
    QStringList addresses;
    // For example "a.org, b.org\n" splits into "a.org" and " b.org"; trimming drops the space, and
    // a part of only spaces is left out.
    for (const QString& part : m_url->text().split(separators, Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty()) {
            addresses << part.trimmed();
        }
    }
    return addresses;
}

// Archive mode has no page rows, so one page, one level and no extra URLs are answered instead.
int CSiteMapDialog::MaxPages() const { return m_mode == Mode::SiteMap ? Number(u"MaxPages"_s)->value() : 1; }

int CSiteMapDialog::MaxLevels() const
{
    return m_mode == Mode::SiteMap ? Number(u"MaxLevels"_s)->value() : 1;
}

int CSiteMapDialog::MaxUrls() const { return m_mode == Mode::SiteMap ? Number(u"MaxURLs"_s)->value() : 0; }

void CSiteMapDialog::Store() const
{
    QSettings settings;
    appsettings::WriteText(settings, kSection, u"URL"_s, m_url->text().trimmed());
    // The boxes hold their ranges, so what they show is what is stored.
    for (auto it = m_numbers.cbegin(); it != m_numbers.cend(); ++it) {
        appsettings::WriteInt(settings, kSection, it.key(), it.value()->value());
    }
    // Each choice stores its current data: the text position for choices, 1 or 0 for Yes/No boxes.
    for (auto it = m_choices.cbegin(); it != m_choices.cend(); ++it) {
        appsettings::WriteInt(settings, kSection, it.key(), it.value()->currentData().toInt());
    }
    for (auto it = m_sizes.cbegin(); it != m_sizes.cend(); ++it) {
        const QSize size = it.value().Value();
        // A size is written as a list of two whole numbers, width first.
        appsettings::WriteIntList(settings, kSection, it.key(), {size.width(), size.height()});
    }
}

void CSiteMapDialog::Reset()
{
    for (const NumberSetting& number : kNumbers) {
        // Number answers null for the site-map-only rows in archive mode, which are then skipped.
        if (QSpinBox* box = Number(QString::fromUtf16(number.name))) {
            box->setValue(number.fallback);
        }
    }
    for (const SizeSetting& size : kSizes) {
        // Setting the boxes fires valueChanged, so the size rows' summary labels follow.
        Size(QString::fromUtf16(size.name)).SetValue(size.fallback);
    }
    // Honouring robots.txt is the polite default and comes back with the others.
    Choice(u"Robots"_s)->setCurrentIndex(0);
}
