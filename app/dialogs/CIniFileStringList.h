#pragma once

#include <QStringList>

class QSettings;

// The recently chosen files of one kind (a list key such as "ImportRDFFile"), most recent first,
// no two equal (compared exactly: file names differ by case). Kept in the section "Settings" as
// KEY1, KEY2, …: loading stops at the first missing name or at a stored "§"; saving writes the
// first 50 and removes no names.
class CIniFileStringList
{
public:
    static constexpr int kMaxSaved = 50;
    static constexpr auto kEndMarker = u"§";

    void Load(QSettings& settings, const QString& section, const QString& key);
    // True when every write reached the settings store.
    bool Save(QSettings& settings, const QString& section, const QString& key) const;
    // Moves `text` to the front, or adds it there (also an empty text).
    void PutFirst(const QString& text);

    const QStringList& Entries() const { return m_entries; }

    QString First() const { return m_entries.value(0); }

private:
    QStringList m_entries;
};
