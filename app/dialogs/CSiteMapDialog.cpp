#include "app/dialogs/CSiteMapDialog.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QSpinBox* NumberBox(QSettings& settings, const QString& key, int fallback, int low, int high, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    bool ok = false;
    const int value = settings.value(u"Sitemap/"_s + key).toInt(&ok);
    box->setValue(ok ? std::clamp(value, low, high) : fallback);
    return box;
}

} // namespace

CSiteMapDialog::CSiteMapDialog(Mode mode, QWidget* parent)
    : QDialog(parent)
    , m_mode(mode)
    , m_url(new QLineEdit(this))
{
    setWindowTitle(LoadString(mode == Mode::SiteMap ? IDS_UNDO_SITEMAP_CREATED : IDS_CMD_ARCHIVE_WEB_PAGE));
    QSettings settings;
    auto* form = new QFormLayout(this);
    m_url->setText(settings.value(u"Sitemap/URL"_s).toString());
    m_url->setMinimumWidth(420);
    form->addRow(LoadString(IDS_SITEMAP_URL), m_url);
    if (mode == Mode::SiteMap) {
        m_pages = NumberBox(settings, u"MaxPages"_s, 30, 1, 1000, this);
        m_levels = NumberBox(settings, u"MaxLevels"_s, 3, 1, 100, this);
        m_urls = NumberBox(settings, u"MaxURLs"_s, 10, 1, 1000, this);
        form->addRow(LoadString(IDS_SITEMAP_MAX_PAGES), m_pages);
        form->addRow(LoadString(IDS_SITEMAP_MAX_LEVELS), m_levels);
        form->addRow(LoadString(IDS_SITEMAP_MAX_URLS), m_urls);
    } else {
        m_createItems = new QCheckBox(LoadString(IDS_SITEMAP_CREATE_ITEMS), this);
        m_createItems->setChecked(settings.value(u"Sitemap/CreateItems"_s, 1).toInt() != 0);
        form->addRow(m_createItems);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Nothing to capture without an address.
    auto updateOk = [this, buttons] {
        buttons->button(QDialogButtonBox::Ok)->setEnabled(!Addresses().isEmpty());
    };
    connect(m_url, &QLineEdit::textChanged, this, updateOk);
    updateOk();
}

QStringList CSiteMapDialog::Addresses() const
{
    static const QRegularExpression separators(u"[\\t\\r\\n,]+"_s);
    QStringList addresses;
    for (const QString& part : m_url->text().split(separators, Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty()) {
            addresses << part.trimmed();
        }
    }
    return addresses;
}

int CSiteMapDialog::MaxPages() const { return m_pages ? m_pages->value() : 1; }

int CSiteMapDialog::MaxLevels() const { return m_levels ? m_levels->value() : 1; }

int CSiteMapDialog::MaxUrls() const { return m_urls ? m_urls->value() : 0; }

void CSiteMapDialog::Store() const
{
    QSettings settings;
    settings.setValue(u"Sitemap/URL"_s, m_url->text().trimmed());
    if (m_mode == Mode::SiteMap) {
        settings.setValue(u"Sitemap/MaxPages"_s, m_pages->value());
        settings.setValue(u"Sitemap/MaxLevels"_s, m_levels->value());
        settings.setValue(u"Sitemap/MaxURLs"_s, m_urls->value());
    } else {
        settings.setValue(u"Sitemap/CreateItems"_s, m_createItems->isChecked() ? 1 : 0);
    }
}
