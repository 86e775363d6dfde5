/*
 * Reads and writes the recent list as numbered settings names under one section, and keeps it free
 * of duplicates by moving a repeated text to the front.
 */
#include "app/dialogs/CIniFileStringList.h"

#include <QSettings>

using namespace Qt::StringLiterals;

namespace {

QString NameOf(const QString& section, const QString& key, int position)
{
    // For example section Settings, key ImportRDFFile and position 3 give Settings/ImportRDFFile3,
    // the slash putting the key into the settings group.
    return u"%1/%2%3"_s.arg(section, key).arg(position);
}

} // namespace

void CIniFileStringList::Load(QSettings& settings, const QString& section, const QString& key)
{
    m_entries.clear();
    const QString end = QString::fromUtf16(kEndMarker);
    for (int position = 1;; ++position) {
        // A missing name reads as the end marker too, so a gap in the numbering ends the list.
        const QVariant value = settings.value(NameOf(section, key, position), end);
        const QString text = value.toString();
        if (text == end) {
            break;
        }
        // A list written by hand may repeat a name; the first place counts.
        if (!m_entries.contains(text)) {
            m_entries.append(text);
        }
    }
}

bool CIniFileStringList::Save(QSettings& settings, const QString& section, const QString& key) const
{
    const qsizetype count = std::min<qsizetype>(m_entries.size(), kMaxSaved);
    for (qsizetype k = 0; k < count; ++k) {
        settings.setValue(NameOf(section, key, static_cast<int>(k + 1)), m_entries[k]);
    }
    settings.sync();
    return settings.status() == QSettings::NoError;
}

void CIniFileStringList::PutFirst(const QString& text)
{
    m_entries.removeAll(text);
    m_entries.prepend(text);
}
