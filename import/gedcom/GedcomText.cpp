#include "import/gedcom/GedcomText.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "text/CTextDecoder.h"

#include <QStringList>

#include <cstring>

using namespace Qt::StringLiterals;

namespace gedcom {

namespace {

// White space as the C library's scanf skips it.
bool IsScanSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

qsizetype SkipScanSpace(QByteArrayView line, qsizetype at)
{
    while (at < line.size() && IsScanSpace(line[at])) {
        ++at;
    }
    return at;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Levels beyond this read as this: no record goes that deep, and the number cannot overflow.
constexpr long kLevelCap = 1000000;

// The optional sign and the digits of a level at `at`; false without a digit.
bool ReadLevel(QByteArrayView line, qsizetype& at, long& level)
{
    bool negative = false;
    if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
        negative = line[at] == '-';
        ++at;
    }
    const qsizetype first = at;
    long number = 0;
    while (at < line.size() && IsDigit(line[at])) {
        number = std::min(kLevelCap, number * 10 + (line[at] - '0'));
        ++at;
    }
    level = negative ? -number : number;
    return at > first;
}

// A prefix word of a date value such as "BEF ", compared without regard to case.
bool StartsWithWord(const QString& text, QLatin1StringView word)
{
    return text.startsWith(word, Qt::CaseInsensitive);
}

int MonthOf(QStringView word)
{
    static const char* const kMonths[] = {"JANUARY",   "FEBRUARY", "MARCH",    "APRIL",
                                          "MAY",       "JUNE",     "JULY",     "AUGUST",
                                          "SEPTEMBER", "OCTOBER",  "NOVEMBER", "DECEMBER"};
    for (int m = 0; m < 12; ++m) {
        const QLatin1StringView full(kMonths[m]);
        if (word.compare(full.first(3), Qt::CaseInsensitive) == 0 ||
            word.compare(full, Qt::CaseInsensitive) == 0) {
            return m + 1;
        }
    }
    return 0;
}

// Digits only; -1 for anything else or more than `maxDigits` of them.
int NumberOf(QStringView word, qsizetype maxDigits)
{
    if (word.isEmpty() || word.size() > maxDigits) {
        return -1;
    }
    int number = 0;
    for (const QChar c : word) {
        if (c < u'0' || c > u'9') {
            return -1;
        }
        number = number * 10 + (c.unicode() - u'0');
    }
    return number;
}

// Years of one or two digits fall into 1930..2029, as the platform's date parser places them;
// others must lie within 100..9999, the range of its dates.
int FullYear(QStringView word)
{
    const int year = NumberOf(word, 4);
    if (year < 0) {
        return -1;
    }
    if (word.size() <= 2) {
        return year < 30 ? 2000 + year : 1900 + year;
    }
    return year >= 100 ? year : -1;
}

// "day month year" with an English month name, as the date parser of the English (United States)
// locale reads the GEDCOM forms.
QDate ParseDayMonthYear(const QString& text)
{
    const QList<QStringView> words = QStringView(text).split(u' ', Qt::SkipEmptyParts);
    if (words.size() != 3) {
        return {};
    }
    const int day = NumberOf(words[0], 2);
    const int month = MonthOf(words[1]);
    const int year = FullYear(words[2]);
    if (day < 1 || month == 0 || year < 0) {
        return {};
    }
    return QDate(year, month, day);
}

} // namespace

QString GedcomLine::TextOf(QByteArrayView bytes) const
{
    return utf8 ? QString::fromUtf8(bytes) : CTextDecoder::DecodeAnsi(bytes);
}

bool TagIs(QByteArrayView tag, const char* upper)
{
    const auto length = static_cast<qsizetype>(std::strlen(upper));
    if (tag.size() != length) {
        return false;
    }
    for (qsizetype i = 0; i < length; ++i) {
        const char c = tag[i];
        const char folded = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (folded != upper[i]) {
            return false;
        }
    }
    return true;
}

bool IsCrossReference(QByteArrayView value)
{
    return value.size() > 2 && value.front() == '@' && value.back() == '@';
}

QByteArrayView CrossReferenceId(QByteArrayView value)
{
    return IsCrossReference(value) ? value.sliced(1, value.size() - 2) : QByteArrayView();
}

bool SplitLine(QByteArrayView line, long& level, QByteArrayView& tag, QByteArrayView& value)
{
    // The scanning stops at a zero byte, as it would at the end of a C string.
    if (const void* zero = std::memchr(line.data(), 0, static_cast<size_t>(line.size()))) {
        line = line.first(static_cast<const char*>(zero) - line.data());
    }
    qsizetype at = SkipScanSpace(line, 0);
    if (!ReadLevel(line, at, level)) {
        return false;
    }
    at = SkipScanSpace(line, at);
    const qsizetype tagStart = at;
    while (at < line.size() && line[at] != ' ' && line[at] != '\r' && line[at] != '\n') {
        ++at;
    }
    if (at == tagStart) {
        return false;
    }
    tag = line.sliced(tagStart, at - tagStart).trimmed();
    value = line.sliced(SkipScanSpace(line, at)).trimmed();
    return true;
}

void AppendContinuation(QString& note, const GedcomLine& line)
{
    if (TagIs(line.tag, "CONT")) {
        note += u' ' + line.Text();
    } else if (TagIs(line.tag, "CONC")) {
        note += line.Text();
    }
}

GedcomDate ReadDate(const QString& value)
{
    GedcomDate result;
    // Runs of blanks count as one, so that "MAR  1850" still reads as a month and a year.
    QString text = value.simplified();
    if (StartsWithWord(text, "BEF "_L1) || StartsWithWord(text, "AFT "_L1)) {
        text.remove(0, 4);
    } else if (StartsWithWord(text, "BET "_L1)) {
        text.remove(0, 4);
        const qsizetype separator = text.indexOf(" AND "_L1, 0, Qt::CaseInsensitive);
        if (separator >= 0) {
            text.truncate(separator);
        }
    }
    const qsizetype blanks = text.count(u' ');
    if (blanks == 0) {
        text.prepend("1 JAN "_L1);
        result.yearOnly = true;
    } else if (blanks == 1) {
        text.prepend("1 "_L1);
        result.monthAndYear = true;
    }
    result.date = ParseDayMonthYear(text);
    return result;
}

QString NormalisePlace(const QString& place)
{
    if (!place.contains(u',')) {
        return place;
    }
    // As the replacement of ",([^ ])" by ", $1": the character after a comma is taken along, so
    // in ",,x" only the first comma gets its blank.
    QString out;
    out.reserve(place.size() + 8);
    for (qsizetype i = 0; i < place.size(); ++i) {
        out += place[i];
        if (place[i] == u',' && i + 1 < place.size() && place[i + 1] != u' ') {
            out += u' ';
            out += place[++i];
        }
    }
    return out;
}

DescriptionTexts DescriptionTexts::Load(const QLocale& locale)
{
    DescriptionTexts texts;
    texts.born = LoadString(IDS_GEDCOM_BORN);
    texts.died = LoadString(IDS_GEDCOM_DIED);
    texts.buried = LoadString(IDS_GEDCOM_BURIED);
    texts.marriage = LoadString(IDS_GEDCOM_MARRIAGE);
    texts.divorce = LoadString(IDS_GEDCOM_DIVORCE);
    texts.on = LoadString(IDS_GEDCOM_DATE_ON);
    texts.in = LoadString(IDS_GEDCOM_PLACE_IN);
    for (int m = 0; m < 12; ++m) {
        texts.monthNames[static_cast<size_t>(m)] = locale.monthName(m + 1, QLocale::LongFormat);
    }
    return texts;
}

QString FormatDate(const GedcomDate& date, const DescriptionTexts& texts)
{
    if (!date.IsValid()) {
        return {};
    }
    QString year = QString::number(date.date.year());
    if (date.yearOnly) {
        return year;
    }
    const QString& month = texts.monthNames[static_cast<size_t>(date.date.month() - 1)];
    if (date.monthAndYear) {
        return month + u' ' + year;
    }
    return QString::number(date.date.day()) + u". "_s + month + u' ' + year;
}

void AppendEvent(QString& html, const QString& caption, bool shown, const GedcomDate& date,
                 const QString& place, const DescriptionTexts& texts)
{
    if (!shown) {
        return;
    }
    if (!html.isEmpty()) {
        html += "<br>"_L1;
    }
    html += "<b>"_L1 + caption + "</b>"_L1;
    if (date.IsValid()) {
        html += (date.yearOnly || date.monthAndYear) ? u" "_s : u' ' + texts.on + u' ';
        html += FormatDate(date, texts);
    }
    if (!place.isEmpty()) {
        html += u' ' + texts.in + u' ' + place.toHtmlEscaped();
    }
}

void AppendNote(QString& html, const QString& note)
{
    if (note.isEmpty()) {
        return;
    }
    if (!html.isEmpty()) {
        html += "<br>"_L1;
    }
    html += note.toHtmlEscaped();
}

QString WrapHtml(const QString& html)
{
    return html.isEmpty() ? QString() : "<html>"_L1 + html + "</html>"_L1;
}

QString NameAsHtml(const QString& name)
{
    const QLatin1StringView open("<html>");
    const QLatin1StringView close("</html>");
    if (name.startsWith(open, Qt::CaseInsensitive) && name.endsWith(close, Qt::CaseInsensitive) &&
        name.size() >= open.size() + close.size()) {
        return name.mid(open.size(), name.size() - open.size() - close.size());
    }
    return name.toHtmlEscaped();
}

} // namespace gedcom
