#include "text/CCsvImport.h"

#include "text/CTextDecoder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kQuote = u'"';

// Calls onLine for every non-empty line. A CR or LF ends a line only where the number of quotes
// seen so far in the whole text is even, so a quoted cell may hold line breaks; an unbalanced
// quote therefore joins the rest of the text into one line.
template <typename OnLine> void ForEachLine(QStringView text, OnLine onLine)
{
    bool insideQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == kQuote) {
            insideQuotes = !insideQuotes;
        } else if ((c == u'\r' || c == u'\n') && !insideQuotes) {
            if (i > start) {
                onLine(text.sliced(start, i - start));
            }
            start = i + 1;
        }
    }
    if (text.size() > start) {
        onLine(text.sliced(start));
    }
}

QString ReadCell(QStringView cell)
{
    if (cell.size() >= 2 && cell.front() == kQuote && cell.back() == kQuote) {
        cell = cell.sliced(1, cell.size() - 2);
    }
    QString text = cell.toString();
    // Also in cells that were not quoted: hand-written files double quotes without quoting.
    if (text.contains(u"\"\""_s)) {
        text.replace(u"\"\""_s, u"\""_s);
    }
    return text;
}

bool IsUrl(QStringView cell)
{
    const QStringView url = cell.trimmed();
    return url.size() > 8 && !url.contains(u' ') &&
           (url.startsWith(u"http://", Qt::CaseInsensitive) ||
            url.startsWith(u"https://", Qt::CaseInsensitive));
}

int HeaderVersion(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return -1;
    }
    const double number = std::clamp(value.toDouble(), double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max()));
    return static_cast<int>(number);
}

} // namespace

void CCsvImport::SetData(QByteArrayView bytes)
{
    const qsizetype zero = bytes.indexOf('\0');
    m_text = CTextDecoder::Decode(zero < 0 ? bytes : bytes.first(zero));
}

void CCsvImport::SetText(const QString& text) { m_text = text; }

bool CCsvImport::ReadFile(const QString& path)
{
    m_text.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return false;
    }
    SetData(bytes);
    return true;
}

const QString& CCsvImport::Text() const { return m_text; }

bool CCsvImport::Parse()
{
    Clear();
    m_headerFound = false;
    m_urlList = true;
    m_version = -1;
    m_encoding.clear();
    // The first line is always split with a tab: the header's JSON never holds a raw tab, so it
    // arrives as one cell whatever separator it announces.
    m_separator = u'\t';

    bool firstLine = true;
    ForEachLine(m_text, [&](QStringView line) {
        if (firstLine) {
            firstLine = false;
            TakeFirstLine(line);
        } else {
            AddLine(line);
        }
    });
    return !m_rows.isEmpty() && m_maxColumns > 0;
}

void CCsvImport::TakeFirstLine(QStringView line)
{
    AddLine(line);
    const bool header = ReadHeader(GetCell(0, 0));
    if (!header) {
        DetectSeparator();
    }
    Clear();
    if (!header) {
        AddLine(line);
    }
}

// A header is a JSON object with non-null "Version", "Separator" and "Encoding". A header whose
// "Separator" is not a non-empty string still counts as a header; the separator is then detected.
bool CCsvImport::ReadHeader(const QString& cell)
{
    if (cell.isEmpty()) {
        return false;
    }
    QJsonParseError error{};
    const QJsonDocument json = QJsonDocument::fromJson(cell.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !json.isObject()) {
        return false;
    }
    const QJsonObject header = json.object();
    for (const QString& key : {u"Version"_s, u"Separator"_s, u"Encoding"_s}) {
        if (!header.contains(key) || header.value(key).isNull()) {
            return false;
        }
    }
    m_headerFound = true;
    m_version = HeaderVersion(header.value(u"Version"));
    m_encoding = header.value(u"Encoding").toString();
    const QString separator = header.value(u"Separator").toString();
    if (separator.isEmpty()) {
        DetectSeparator();
    } else {
        m_separator = separator.front();
    }
    return true;
}

void CCsvImport::AddLine(QStringView line)
{
    QStringList cells;
    bool insideQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == m_separator && !insideQuotes) {
            cells.append(ReadCell(line.sliced(start, i - start)));
            start = i + 1;
        } else if (c == kQuote) {
            insideQuotes = !insideQuotes;
        }
    }
    cells.append(ReadCell(line.sliced(start)));

    m_maxColumns =
        std::max(m_maxColumns, int(std::min<qsizetype>(cells.size(), std::numeric_limits<int>::max())));
    UpdateUrlList(cells);
    m_rows.append(std::move(cells));
}

void CCsvImport::UpdateUrlList(const QStringList& cells)
{
    if (m_urlList && !(cells.size() == 1 && IsUrl(cells.front()))) {
        m_urlList = false;
    }
}

// Counts are kept per line: quotes and braces that do not close on their line stop mattering at
// its end, so one stray quote cannot hide the separators of the rest of the file.
void CCsvImport::DetectSeparator()
{
    qsizetype commas = 0;
    qsizetype semicolons = 0;
    qsizetype tabs = 0;
    bool insideQuotes = false;
    qsizetype depth = 0;
    for (const QChar c : std::as_const(m_text)) {
        switch (c.unicode()) {
        case u'\r':
        case u'\n':
            insideQuotes = false;
            depth = 0;
            break;
        case u'"':
            insideQuotes = !insideQuotes;
            break;
        case u'{':
            ++depth;
            break;
        case u'}':
            --depth;
            break;
        default:
            if (!insideQuotes && depth == 0) {
                commas += c == u',' ? 1 : 0;
                semicolons += c == u';' ? 1 : 0;
                tabs += c == u'\t' ? 1 : 0;
            }
            break;
        }
    }
    if (commas >= semicolons && commas >= tabs) {
        m_separator = u',';
    } else if (semicolons >= tabs) {
        m_separator = u';';
    } else {
        m_separator = u'\t';
    }
}

void CCsvImport::Clear() { m_rows.clear(); }

QString CCsvImport::GetCell(qsizetype row, qsizetype column) const
{
    if (row < 0 || row >= m_rows.size()) {
        return {};
    }
    return m_rows[row].value(column);
}

QStringList CCsvImport::Column(qsizetype column) const
{
    QStringList cells;
    cells.reserve(m_rows.size());
    for (const QStringList& row : m_rows) {
        cells.append(row.value(column));
    }
    return cells;
}

const QList<QStringList>& CCsvImport::Rows() const { return m_rows; }

qsizetype CCsvImport::RowCount() const { return m_rows.size(); }

int CCsvImport::MaxColumns() const { return m_maxColumns; }

bool CCsvImport::IsUrlList() const { return m_urlList; }

bool CCsvImport::HeaderFound() const { return m_headerFound; }

int CCsvImport::Version() const { return m_version; }

const QString& CCsvImport::Encoding() const { return m_encoding; }

QChar CCsvImport::Separator() const { return m_separator; }

void CCsvImport::SetSeparator(QChar separator) { m_separator = separator; }
