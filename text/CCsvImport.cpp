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
    // Also in cells that were not quoted: hand-written files double quotes without quoting. Pairs
    // are taken from the left, so three quotes read as two.
    const qsizetype quote = cell.indexOf(kQuote);
    if (quote < 0 || quote + 1 == cell.size()) {
        return cell.toString();
    }
    QString text(cell.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < cell.size(); ++i) {
        *out++ = cell[i];
        if (cell[i] == kQuote && i + 1 < cell.size() && cell[i + 1] == kQuote) {
            ++i;
        }
    }
    text.truncate(out - text.constData());
    return text;
}

QStringList SplitLine(QStringView line, QChar separator)
{
    QStringList cells;
    bool insideQuotes = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == separator && !insideQuotes) {
            cells.append(ReadCell(line.sliced(start, i - start)));
            start = i + 1;
        } else if (c == kQuote) {
            insideQuotes = !insideQuotes;
        }
    }
    cells.append(ReadCell(line.sliced(start)));
    return cells;
}

// The cells SplitLine() would make of the line.
qsizetype CellCount(QStringView line, QChar separator)
{
    qsizetype cells = 1;
    bool insideQuotes = false;
    for (const QChar c : line) {
        if (c == separator && !insideQuotes) {
            ++cells;
        } else if (c == kQuote) {
            insideQuotes = !insideQuotes;
        }
    }
    return cells;
}

// CellCount() for comma, semicolon and tab at once: the quotes toggle alike for all three.
void CandidateCellCounts(QStringView line, qsizetype (&cells)[3])
{
    cells[0] = cells[1] = cells[2] = 1;
    bool insideQuotes = false;
    for (const QChar c : line) {
        switch (c.unicode()) {
        case u'"':
            insideQuotes = !insideQuotes;
            break;
        case u',':
            cells[0] += insideQuotes ? 0 : 1;
            break;
        case u';':
            cells[1] += insideQuotes ? 0 : 1;
            break;
        case u'\t':
            cells[2] += insideQuotes ? 0 : 1;
            break;
        default:
            break;
        }
    }
}

// DetectSeparator()'s counts over text that arrives in pieces.
class CSeparatorCounts
{
public:
    void Feed(QStringView text)
    {
        for (const QChar c : text) {
            switch (c.unicode()) {
            case u'\r':
            case u'\n':
                m_insideQuotes = false;
                m_depth = 0;
                break;
            case u'"':
                m_insideQuotes = !m_insideQuotes;
                break;
            case u'{':
                ++m_depth;
                break;
            case u'}':
                --m_depth;
                break;
            default:
                if (!m_insideQuotes && m_depth == 0) {
                    m_commas += c == u',' ? 1 : 0;
                    m_semicolons += c == u';' ? 1 : 0;
                    m_tabs += c == u'\t' ? 1 : 0;
                }
                break;
            }
        }
    }

    // What a line break does to the counting, for text fed a line at a time.
    void EndLine()
    {
        m_insideQuotes = false;
        m_depth = 0;
    }

    QChar Separator() const
    {
        if (m_commas >= m_semicolons && m_commas >= m_tabs) {
            return u',';
        }
        return m_semicolons >= m_tabs ? u';' : u'\t';
    }

private:
    qsizetype m_commas = 0;
    qsizetype m_semicolons = 0;
    qsizetype m_tabs = 0;
    bool m_insideQuotes = false;
    qsizetype m_depth = 0;
};

int ClampToInt(qsizetype n) { return int(std::min<qsizetype>(n, std::numeric_limits<int>::max())); }

int HeaderVersion(const QJsonValue& value)
{
    if (!value.isDouble()) {
        return -1;
    }
    const double number = std::clamp(value.toDouble(), double(std::numeric_limits<int>::min()),
                                     double(std::numeric_limits<int>::max()));
    return static_cast<int>(number);
}

// A header is a JSON object with non-null "Version", "Separator" and "Encoding". A header whose
// "Separator" is not a non-empty string still counts as a header; the separator is then detected.
bool ParseHeader(const QString& cell, int& version, QString& encoding, QString& separator)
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
    version = HeaderVersion(header.value(u"Version"));
    encoding = header.value(u"Encoding").toString();
    separator = header.value(u"Separator").toString();
    return true;
}

// Length of an unfinished UTF-8 sequence at the end of data (0 when the last sequence is whole or
// no sequence at all), so that a block boundary never splits a character.
qsizetype UnfinishedTail(QByteArrayView data)
{
    const qsizetype n = data.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, n); ++back) {
        const auto byte = static_cast<unsigned char>(data[n - back]);
        if ((byte & 0xC0) == 0x80) {
            continue;
        }
        int need = -1;
        if ((byte & 0xE0) == 0xC0) {
            need = 2;
        } else if ((byte & 0xF0) == 0xE0) {
            need = 3;
        } else if ((byte & 0xF8) == 0xF0) {
            need = 4;
        }
        return need > back ? back : 0;
    }
    return 0;
}

// ForEachLine() over a file read a block at a time and decoded as CTextDecoder::Decode() decodes
// the whole (utf8 says which way).
template <typename OnLine>
bool ForEachFileLine(const QString& path, bool utf8, qsizetype blockSize, OnLine onLine)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    QString pending;
    bool insideQuotes = false;
    QByteArray carry;
    bool atStart = true;
    auto take = [&](QStringView text) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // Quotes and line breaks are the only characters up to the quote.
            if (c > kQuote) {
                continue;
            }
            if (c == kQuote) {
                insideQuotes = !insideQuotes;
            } else if ((c == u'\r' || c == u'\n') && !insideQuotes) {
                if (pending.isEmpty()) {
                    if (i > start) {
                        onLine(text.sliced(start, i - start));
                    }
                } else {
                    pending += text.sliced(start, i - start);
                    onLine(QStringView(pending));
                    pending.clear();
                }
                start = i + 1;
            }
        }
        pending += text.sliced(start);
    };
    for (;;) {
        const QByteArray block = file.read(blockSize);
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                return false;
            }
            break;
        }
        if (!utf8) {
            take(CTextDecoder::DecodeAnsi(block));
            continue;
        }
        carry += block;
        if (atStart) {
            // Decode() drops a leading byte-order mark.
            if (carry.size() < 3 && !file.atEnd()) {
                continue;
            }
            if (carry.startsWith("\xEF\xBB\xBF")) {
                carry.remove(0, 3);
            }
            atStart = false;
        }
        const qsizetype tail = UnfinishedTail(carry);
        take(QString::fromUtf8(QByteArrayView(carry).first(carry.size() - tail)));
        carry.remove(0, carry.size() - tail);
    }
    if (!carry.isEmpty()) {
        take(QString::fromUtf8(carry));
    }
    if (!pending.isEmpty()) {
        onLine(QStringView(pending));
    }
    return true;
}

bool IsUrl(QStringView cell)
{
    const QStringView url = cell.trimmed();
    return url.size() > 8 && !url.contains(u' ') &&
           (url.startsWith(u"http://", Qt::CaseInsensitive) ||
            url.startsWith(u"https://", Qt::CaseInsensitive));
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
    QString separator;
    if (!ParseHeader(cell, m_version, m_encoding, separator)) {
        return false;
    }
    m_headerFound = true;
    if (separator.isEmpty()) {
        DetectSeparator();
    } else {
        m_separator = separator.front();
    }
    return true;
}

void CCsvImport::AddLine(QStringView line)
{
    QStringList cells = SplitLine(line, m_separator);

    m_maxColumns = std::max(m_maxColumns, ClampToInt(cells.size()));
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
    CSeparatorCounts counts;
    counts.Feed(m_text);
    m_separator = counts.Separator();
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

CCsvFileReader::CCsvFileReader(QString path, qsizetype blockSize)
    : m_path(std::move(path))
    , m_blockSize(std::max<qsizetype>(1, blockSize))
{
}

CCsvFileReader::Status CCsvFileReader::Scan()
{
    m_rows = 0;
    m_maxColumns = 0;
    m_headerFound = false;
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        return Status::CannotRead;
    }
    CTextDecoder::CProbe probe;
    for (;;) {
        const QByteArray block = file.read(m_blockSize);
        if (block.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                return Status::CannotRead;
            }
            break;
        }
        // Text files hold no zero byte; decoding a binary file up to its first one would import
        // a few characters of garbage as items.
        if (block.contains('\0')) {
            return Status::NotText;
        }
        probe.Feed(block);
    }
    file.close();
    m_utf8 = probe.IsUtf8();

    // As Parse(): the first line split with a tab counts towards the widest row; a header sets
    // the separator, else it is detected from the whole text and the first line is a row too.
    // Until the end the separator may be unknown, so the cells are counted for every candidate
    // and the separators of every line, the header's included; line breaks only end the
    // counting's quotes and braces, which EndLine() does.
    constexpr QChar kCandidates[3] = {u',', u';', u'\t'};
    CSeparatorCounts counts;
    QChar announced;
    bool first = true;
    qsizetype lines = 0;
    qsizetype widest = 0;
    qsizetype widestOf[3] = {0, 0, 0};
    const bool read = ForEachFileLine(m_path, m_utf8, m_blockSize, [&](QStringView line) {
        if (announced.isNull()) {
            counts.Feed(line);
            counts.EndLine();
        }
        if (first) {
            first = false;
            const QStringList cells = SplitLine(line, u'\t');
            widest = cells.size();
            int version = -1;
            QString encoding;
            QString separator;
            m_headerFound = ParseHeader(cells.value(0), version, encoding, separator);
            if (m_headerFound) {
                if (!separator.isEmpty()) {
                    announced = separator.front();
                }
                return;
            }
        }
        ++lines;
        if (!announced.isNull()) {
            widest = std::max(widest, CellCount(line, announced));
            return;
        }
        qsizetype cells[3];
        CandidateCellCounts(line, cells);
        for (int k = 0; k < 3; ++k) {
            widestOf[k] = std::max(widestOf[k], cells[k]);
        }
    });
    if (!read) {
        return Status::CannotRead;
    }
    m_separator = announced.isNull() ? counts.Separator() : announced;
    for (int k = 0; k < 3; ++k) {
        if (announced.isNull() && kCandidates[k] == m_separator) {
            widest = std::max(widest, widestOf[k]);
        }
    }
    m_rows = lines;
    m_maxColumns = ClampToInt(widest);
    return m_rows > 0 && m_maxColumns > 0 ? Status::Rows : Status::NoRows;
}

bool CCsvFileReader::ForEachRow(const std::function<bool(const QStringList&)>& onRow)
{
    bool first = true;
    bool going = true;
    const bool read = ForEachFileLine(m_path, m_utf8, m_blockSize, [&](QStringView line) {
        if (!going) {
            return;
        }
        if (first) {
            first = false;
            if (m_headerFound) {
                return;
            }
        }
        going = onRow(SplitLine(line, m_separator));
    });
    return read && going;
}
