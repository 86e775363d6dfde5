#pragma once

#include <QByteArrayView>
#include <QDate>
#include <QLocale>
#include <QString>

#include <array>

// Pieces of GEDCOM text shared by the reader and its records: one parsed line, dates, places and
// the HTML the descriptions are made of.
namespace gedcom {

// One line "level tag value" of a file. The views point into the reader's bytes, which are UTF-8
// or Windows-1252 as `utf8` says; they live as long as the reader's buffer.
struct GedcomLine
{
    long level = 0;
    QByteArrayView tag;
    // The tag of the last level-1 line of the current record; empty before the first one.
    QByteArrayView parentTag;
    QByteArrayView value;
    bool utf8 = false;

    // The value, or other bytes of the line, decoded as the file is.
    QString Text() const { return TextOf(value); }

    QString TextOf(QByteArrayView bytes) const;
};

// `upper` is an upper-case ASCII tag; the comparison ignores case as the tags of a file vary.
bool TagIs(QByteArrayView tag, const char* upper);
// Longer than two characters, beginning and ending with "@".
bool IsCrossReference(QByteArrayView value);
// The identifier of a cross-reference without its "@"s, or empty when `value` is none.
QByteArrayView CrossReferenceId(QByteArrayView value);

// Splits a line after the pattern "%ld %[^ \r\n] %[^\r\n]": leading white space, a level, white
// space, a tag up to a blank, white space and the rest as the value; tag and value trimmed. False
// when no level or no tag could be read.
bool SplitLine(QByteArrayView line, long& level, QByteArrayView& tag, QByteArrayView& value);

// Adds a CONT line to a note after a blank, which stands for its line break, and a CONC line
// directly: writers split long words across CONC lines. Other lines change nothing.
void AppendContinuation(QString& note, const GedcomLine& line);

// A date of a GEDCOM value. An unset or unreadable date is invalid and is left out of descriptions.
struct GedcomDate
{
    QDate date;
    bool yearOnly = false;
    bool monthAndYear = false;

    bool IsValid() const { return date.isValid(); }
};

// Reads "12 MAR 1850", "MAR 1850" or "1850", after dropping a leading "BEF ", "AFT " or "BET "
// (and of a range the part from " AND " on). Month names are English, abbreviated or in full.
GedcomDate ReadDate(const QString& value);

// Every comma directly followed by something other than a blank gets a blank after it.
QString NormalisePlace(const QString& place);

// The captions and the locale the descriptions are written with, looked up once per import.
struct DescriptionTexts
{
    QString born;
    QString died;
    QString buried;
    QString marriage;
    QString divorce;
    QString on;
    QString in;
    std::array<QString, 12> monthNames;

    static DescriptionTexts Load(const QLocale& locale);
};

// "1850", "März 1850" or "12. März 1850" as the date's flags say; empty for an invalid date.
QString FormatDate(const GedcomDate& date, const DescriptionTexts& texts);

// Appends "<b>caption</b>", " am " (or a blank for a partial date) and the date, " in " and the
// place, preceded by "<br>" when `html` already holds text. Nothing when `shown` is false.
// The place is imported text and is escaped.
void AppendEvent(QString& html, const QString& caption, bool shown, const GedcomDate& date,
                 const QString& place, const DescriptionTexts& texts);
// Appends the escaped note, preceded by "<br>" when `html` already holds text.
void AppendNote(QString& html, const QString& note);
// "<html>" + html + "</html>", or empty for an empty text.
QString WrapHtml(const QString& html);
// A stored item name as a piece of HTML: the inside of a name kept as "<html>...</html>", any
// other name escaped, so that its characters show as typed.
QString NameAsHtml(const QString& name);

} // namespace gedcom
