/*
 * Reads and writes single values, integer lists and the window placement as text under
 * "section/name" keys of a QSettings store. Any stored text that does not parse completely falls
 * back to the caller's default. Integer lists are joined with commas and parsed all or nothing,
 * and ReadSize and WindowPlacement::FromText build on that. It also picks the startup file from
 * the previous run's guard values, and swaps a file name's extension for the filter chosen in a
 * dialog.
 */
#include "app/AppSettings.h"

#include <QSettings>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace appsettings {

namespace {

QString Key(const QString& section, const QString& name) { return section + u'/' + name; }

} // namespace

QString FormatIntList(const QList<int>& values)
{
    QStringList parts;
    parts.reserve(values.size());
    for (int value : values) {
        parts.append(QString::number(value));
    }
    return parts.join(u',');
}

// Splitting an empty text gives one empty part, so the isEmpty test is what rejects it, even when
// count is 1. Each part is trimmed, so "3, 4" parses as {3, 4}. One part that does not parse
// empties the whole result.
QList<int> ParseIntList(const QString& text, int count)
{
    const QStringList parts = text.split(u',');
    if (text.isEmpty() || parts.size() != count) {
        return {};
    }
    QList<int> values;
    values.reserve(count);
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.trimmed().toInt(&ok);
        if (!ok) {
            return {};
        }
        values.append(value);
    }
    return values;
}

QList<int> ReadIntList(QSettings& settings, const QString& section, const QString& name,
                       const QList<int>& defaults)
{
    const QList<int> values =
        ParseIntList(settings.value(Key(section, name)).toString(), static_cast<int>(defaults.size()));
    return values.isEmpty() ? defaults : values;
}

void WriteIntList(QSettings& settings, const QString& section, const QString& name, const QList<int>& values)
{
    settings.setValue(Key(section, name), FormatIntList(values));
}

QSize ReadSize(QSettings& settings, const QString& section, const QString& name, QSize fallback)
{
    // ReadIntList returns either two parsed numbers or the two fallback values, so indexes 0 and 1
    // are in range. "0,50" parses but fails the positive test, so the fallback is returned.
    const QList<int> values = ReadIntList(settings, section, name, {fallback.width(), fallback.height()});
    return values[0] > 0 && values[1] > 0 ? QSize(values[0], values[1]) : fallback;
}

int ReadInt(QSettings& settings, const QString& section, const QString& name, int fallback)
{
    bool ok = false;
    const int value = settings.value(Key(section, name)).toInt(&ok);
    return ok ? value : fallback;
}

void WriteInt(QSettings& settings, const QString& section, const QString& name, int value)
{
    settings.setValue(Key(section, name), value);
}

QString ReadText(QSettings& settings, const QString& section, const QString& name)
{
    return settings.value(Key(section, name)).toString();
}

void WriteText(QSettings& settings, const QString& section, const QString& name, const QString& value)
{
    settings.setValue(Key(section, name), value);
}

QString WindowPlacement::ToText() const
{
    // Minimised and maximised positions have no meaning for Qt's window managers; they are kept
    // as 0 so the record keeps its ten places.
    return u"%1,%2,0,0,0,0,%3,%4,%5,%6"_s.arg(flags)
        .arg(showCommand)
        .arg(normal.left())
        .arg(normal.top())
        .arg(normal.left() + normal.width())
        .arg(normal.top() + normal.height());
}

bool WindowPlacement::FromText(const QString& text)
{
    const QList<int> values = ParseIntList(text, 10);
    if (values.isEmpty()) {
        return false;
    }
    flags = static_cast<unsigned>(values[0]);
    showCommand = static_cast<unsigned>(values[1]);
    // The record holds right and bottom, so width and height are differences:
    // "2,1,0,0,0,0,10,20,810,620" gives a normal rectangle at (10,20) sized 800 × 600.
    normal = QRect(values[6], values[7], values[8] - values[6], values[9] - values[7]);
    return true;
}

QString ChooseStartupFile(const StartupGuard& guard, const QString& samplePath, bool sampleExists)
{
    if (!guard.mruDatabase.isEmpty()) {
        // A remembered base is returned only when both guard values are non-zero. Otherwise the
        // result is empty, and the sample is not tried either.
        return guard.mruLoadSuccessful != 0 && guard.finished != 0 ? guard.mruDatabase : QString();
    }
    return sampleExists ? samplePath : QString();
}

QString NameForFilter(const QString& name, const QString& extension)
{
    if (name.isEmpty()) {
        return name;
    }
    // A dot at index 0 counts as no extension, so ".profile" with extension "txt" becomes
    // ".profile.txt". "a.b.doc" with an empty extension becomes "a.b".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    return extension.isEmpty() ? stem : stem + u'.' + extension;
}

} // namespace appsettings
