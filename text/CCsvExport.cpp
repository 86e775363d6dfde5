#include "text/CCsvExport.h"

#include <QIODevice>
#include <QStringEncoder>

using namespace Qt::StringLiterals;

namespace {

constexpr QChar kQuote = u'"';

bool NeedsQuotes(QStringView text, QChar separator)
{
    return text.contains(separator) || text.contains(kQuote) || text.startsWith(u' ') || text.endsWith(u' ');
}

// A cell that EncodeCell() would give back as it is.
bool IsPlainCell(QStringView text, QChar separator)
{
    for (const QChar c : text) {
        if (c == separator || c == kQuote || c == u'\\' || c == u'\t' || c == u'\r' || c == u'\n') {
            return false;
        }
    }
    return text.isEmpty() || (text.front() != u' ' && text.back() != u' ');
}

// A cell of UTF-8 bytes that AddCell() of their decoded text would write as the same bytes.
bool IsPlainUtf8Cell(QByteArrayView utf8, QChar separator)
{
    if (utf8.isEmpty()) {
        return true;
    }
    // QString::fromUtf8() drops a leading byte-order mark.
    if (separator.unicode() >= 0x80 || utf8.front() == ' ' || utf8.back() == ' ' ||
        utf8.startsWith("\xEF\xBB\xBF")) {
        return false;
    }
    const char sep = char(separator.unicode());
    bool ascii = true;
    for (const char c : utf8) {
        if (c == sep || c == '"' || c == '\\' || c == '\t' || c == '\r' || c == '\n') {
            return false;
        }
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    }
    return ascii || utf8.isValidUtf8();
}

bool IsAscii(QLatin1String text)
{
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

bool NeedsFolding(QStringView text)
{
    for (const QChar c : text) {
        if (c == kQuote || c == u'\\' || c == u'\t' || c == u'\r' || c == u'\n') {
            return true;
        }
    }
    return false;
}

// Keeps one character of every run of `c`.
void CollapseRuns(QString& text, QChar c)
{
    qsizetype out = 0;
    for (qsizetype in = 0; in < text.size(); ++in) {
        if (text[in] == c && out > 0 && text[out - 1] == c) {
            continue;
        }
        text[out++] = text[in];
    }
    text.truncate(out);
}

void DropBlanksAfterLineFeeds(QString& text)
{
    qsizetype out = 0;
    for (qsizetype in = 0; in < text.size(); ++in) {
        if (text[in] == u' ' && out > 0 && text[out - 1] == u'\n') {
            continue;
        }
        text[out++] = text[in];
    }
    text.truncate(out);
}

// The order matters: a JSON "\n" escape becomes a real line feed before line feeds are folded, and
// tabs become blanks before the blanks after a line feed are dropped.
QString Fold(QStringView cell)
{
    QString text = cell.toString();
    text.replace(kQuote, u"\"\""_s);
    text.replace(u"\\n"_s, u"\n"_s);
    CollapseRuns(text, u'\t');
    text.replace(u'\t', u' ');
    text.remove(u'\r');
    text.remove(u"-\n"_s);
    DropBlanksAfterLineFeeds(text);
    text.replace(u'\n', u' ');
    return text;
}

// The string escaping of the JSON library's writer: control characters escaped, everything else
// (non-ASCII included) kept as it is.
QString JsonString(QStringView text)
{
    QString json = u"\""_s;
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            json += u"\\\""_s;
            break;
        case u'\\':
            json += u"\\\\"_s;
            break;
        case u'\b':
            json += u"\\b"_s;
            break;
        case u'\f':
            json += u"\\f"_s;
            break;
        case u'\n':
            json += u"\\n"_s;
            break;
        case u'\r':
            json += u"\\r"_s;
            break;
        case u'\t':
            json += u"\\t"_s;
            break;
        default:
            if (c.unicode() < 0x20) {
                json += u"\\u"_s + QString::number(c.unicode(), 16).rightJustified(4, u'0');
            } else {
                json += c;
            }
            break;
        }
    }
    json += kQuote;
    return json;
}

} // namespace

void CCsvExport::WriteHeader(QChar separator, const QString& encoding)
{
    m_separator = separator;
    AddCell(HeaderJson(separator, encoding));
    EndRow();
}

void CCsvExport::StartCell()
{
    if (!m_atLineStart) {
        // Every cell but the first of a line pays for this: an ASCII separator skips the encoder.
        if (m_sink && m_separator.unicode() < 0x80) {
            m_bytes.append(char(m_separator.unicode()));
        } else {
            Append(QStringView(&m_separator, 1));
        }
    }
    m_atLineStart = false;
}

void CCsvExport::Append(QStringView text)
{
    if (!m_sink) {
        m_text += text;
        return;
    }
    if (text.isEmpty()) {
        return;
    }
    const qsizetype used = m_bytes.size();
    m_bytes.resize(used + m_encoder.requiredSpace(text.size()));
    const char* end = m_encoder.appendToBuffer(m_bytes.data() + used, text);
    m_bytes.truncate(end - m_bytes.constData());
}

void CCsvExport::AddCell(QStringView text)
{
    StartCell();
    // Most names need no encoding; they are copied without a temporary.
    if (IsPlainCell(text, m_separator)) {
        Append(text);
    } else {
        Append(EncodeCell(text, m_separator));
    }
}

void CCsvExport::AddEncodedCell(QLatin1String cell)
{
    StartCell();
    if (!m_sink) {
        m_text += cell;
    } else if (IsAscii(cell)) {
        m_bytes.append(cell.data(), cell.size());
    } else {
        Append(QString(cell));
    }
}

void CCsvExport::AddAsciiCell(std::string_view cell)
{
    const QLatin1String text(cell.data(), qsizetype(cell.size()));
    Q_ASSERT(IsAscii(text));
    StartCell();
    if (m_sink) {
        m_bytes.append(text.data(), text.size());
    } else {
        m_text += text;
    }
}

void CCsvExport::AddUtf8Cell(QByteArrayView utf8)
{
    if (!m_sink || !IsPlainUtf8Cell(utf8, m_separator)) {
        AddCell(QString::fromUtf8(utf8));
        return;
    }
    StartCell();
    m_bytes.append(utf8);
}

void CCsvExport::EndRow()
{
    if (m_sink) {
        m_bytes.append("\r\n", 2);
    } else {
        m_text += u"\r\n";
    }
    m_atLineStart = true;
    if (m_sink && m_bytes.size() >= kSinkChunk) {
        Flush();
    }
}

void CCsvExport::SetSink(QIODevice* sink)
{
    if (m_sink) {
        // What waits belongs to the sink it was made for.
        Flush();
    } else if (sink && !m_text.isEmpty()) {
        m_sink = sink;
        Append(m_text);
        m_text.clear();
    }
    m_sink = sink;
}

bool CCsvExport::Flush()
{
    if (!m_sink) {
        return true;
    }
    if (!m_bytes.isEmpty() && !m_sinkFailed) {
        m_sinkFailed = m_sink->write(m_bytes.constData(), m_bytes.size()) != m_bytes.size();
    }
    // resize(0) keeps the allocation for the next chunk; clear() would free it.
    m_bytes.resize(0);
    return !m_sinkFailed;
}

void CCsvExport::AddRow(const QStringList& cells)
{
    for (const QString& cell : cells) {
        AddCell(cell);
    }
    EndRow();
}

void CCsvExport::SetSeparator(QChar separator) { m_separator = separator; }

QChar CCsvExport::Separator() const { return m_separator; }

const QString& CCsvExport::Text() const { return m_text; }

QByteArray CCsvExport::ToUtf8() const { return m_text.toUtf8(); }

QString CCsvExport::EncodeCell(QStringView text, QChar separator)
{
    // Decided on the cell as given: folding may create or remove blanks at the ends.
    const bool quoted = NeedsQuotes(text, separator);
    QString cell = NeedsFolding(text) ? Fold(text) : text.toString();
    if (quoted) {
        cell = kQuote + cell + kQuote;
    }
    return cell;
}

QString CCsvExport::HeaderJson(QChar separator, const QString& encoding)
{
    return u"{\n   \"Encoding\" : "_s + JsonString(QString(u"charset="_s + encoding)) +
           u",\n   \"Separator\" : "_s + JsonString(QStringView(&separator, 1)) +
           u",\n   \"Version\" : 1\n}"_s;
}
