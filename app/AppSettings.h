#pragma once

#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

class QSettings;

// The program's settings live per user in QSettings (organisation "Zentrika", application
// "Trelvane"), one group per section, with the names the Windows program used in its registry,
// so that a person's settings mean the same everywhere.
namespace appsettings {

inline constexpr auto kOrganisation = "Zentrika";
inline constexpr auto kApplication = "Trelvane";

// Several integers in one text value, "n,n,n". Reading takes exactly `defaults.size()` numbers:
// a missing or empty value, a wrong count or any number that does not parse keeps all defaults,
// so nothing partial is ever taken.
QList<int> ReadIntList(QSettings& settings, const QString& section, const QString& name,
                       const QList<int>& defaults);
void WriteIntList(QSettings& settings, const QString& section, const QString& name, const QList<int>& values);
QString FormatIntList(const QList<int>& values);
// Empty when the text does not hold exactly `count` numbers.
QList<int> ParseIntList(const QString& text, int count);

// Two positive numbers "width,height"; anything else keeps the fallback.
QSize ReadSize(QSettings& settings, const QString& section, const QString& name, QSize fallback);
int ReadInt(QSettings& settings, const QString& section, const QString& name, int fallback);
void WriteInt(QSettings& settings, const QString& section, const QString& name, int value);
QString ReadText(QSettings& settings, const QString& section, const QString& name);
void WriteText(QSettings& settings, const QString& section, const QString& name, const QString& value);

// The main window's placement, kept as the ten numbers of the Windows placement record:
// flags, show command, minimised x and y, maximised x and y, normal left, top, right, bottom.
struct WindowPlacement
{
    static constexpr unsigned kRestoreToMaximized = 2;
    static constexpr unsigned kShowNormal = 1;
    static constexpr unsigned kShowMaximized = 3;

    unsigned flags = kRestoreToMaximized;
    unsigned showCommand = kShowMaximized;
    QRect normal;

    bool IsMaximized() const { return showCommand == kShowMaximized; }

    QString ToText() const;
    // False (and nothing changed) when the text is not ten numbers.
    bool FromText(const QString& text);
};

// Which knowledge base the start opens when the command line names none: the one opened last,
// unless the previous run failed while opening it or did not end normally; otherwise the sample
// when it exists. Empty means a new knowledge base.
struct StartupGuard
{
    QString mruDatabase;
    int mruLoadSuccessful = 0;
    int finished = 0;
};

QString ChooseStartupFile(const StartupGuard& guard, const QString& samplePath, bool sampleExists);

// The name in a file dialog after the person chose a filter with `extension` (empty for a filter
// without one): the name's extension is replaced, removed, or added.
QString NameForFilter(const QString& name, const QString& extension);

} // namespace appsettings
