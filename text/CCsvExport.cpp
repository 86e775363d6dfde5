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

void CCsvExport::AddCell(QStringView text)
{
    if (!m_atLineStart) {
        m_text += m_separator;
    }
    m_atLineStart = false;
    // Most names need no encoding; they are copied without a temporary.
    if (IsPlainCell(text, m_separator)) {
        m_text += text;
    } else {
        m_text += EncodeCell(text, m_separator);
    }
}

void CCsvExport::AddEncodedCell(QLatin1String cell)
{
    if (!m_atLineStart) {
        m_text += m_separator;
    }
    m_atLineStart = false;
    m_text += cell;
}

void CCsvExport::EndRow()
{
    m_text += u"\r\n"_s;
    m_atLineStart = true;
    if (m_sink && m_text.size() >= kSinkChunk) {
        Flush();
    }
}

void CCsvExport::SetSink(QIODevice* sink) { m_sink = sink; }

bool CCsvExport::Flush()
{
    if (!m_sink) {
        return true;
    }
    if (!m_text.isEmpty() && !m_sinkFailed) {
        // Encoded into one buffer kept for every chunk: a new text and a new byte array per chunk
        // are each large enough to be mapped and faulted in afresh by the allocator. Stateless
        // like toUtf8(), so the bytes do not depend on where the chunks end.
        QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
        const qsizetype room = encoder.requiredSpace(m_text.size());
        if (m_bytes.size() < room) {
            m_bytes.resize(room);
        }
        const char* end = encoder.appendToBuffer(m_bytes.data(), m_text);
        const qsizetype length = end - m_bytes.constData();
        m_sinkFailed = m_sink->write(m_bytes.constData(), length) != length;
    }
    // resize(0) keeps the allocation for the next chunk; clear() would free it.
    m_text.resize(0);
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
