/*
 * Turns HTML bytes into plain text. DecodeFile picks a decoding: a byte order mark first, then a
 * charset declared in the first 4096 bytes, then CTextDecoder's detection. Convert hands the text
 * to a CHtmlWriter, which walks it once from m_pos. The writer drops comments and the contents of
 * script, applet and style, replaces known character references, collapses whitespace outside pre,
 * and turns block tags into CRLF line or paragraph breaks. Title text goes to a separate buffer
 * that Run returns through its title argument, and FileToText puts that title on a line before the
 * body.
 */
#include "text/CHtmlToText.h"

#include "text/CTextDecoder.h"

#include <QStringList>

#include <array>
#include <cctype>

using namespace Qt::StringLiterals;

namespace {

// Only this much of a tag's text reaches Tag; ReadTag still skips the whole tag up to its '>'.
constexpr qsizetype kMaxTag = 16384;
// A declaration further into the file than this is not the page's own.
constexpr qsizetype kCharsetWindow = 4096;

// The named references of Latin-1 from U+00A0 on, in code order.
constexpr std::array<const char*, 96> kLatin1Names = {
    "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",
    "ordf",   "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",
    "acute",  "micro",  "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12",
    "frac34", "iquest", "Agrave", "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil",
    "Egrave", "Eacute", "Ecirc",  "Euml",   "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde",
    "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",   "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",
    "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute", "acirc",  "atilde", "auml",   "aring",
    "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave", "iacute", "icirc",  "iuml",
    "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide", "oslash", "ugrave",
    "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml",
};

// These lists are matched against the lowercased tag name, so case and attributes don't matter. A
// tag in neither list, such as '/li', adds no break.
const QStringList kLineBreakTags = {u"br"_s,      u"tr"_s,      u"/tr"_s,    u"dd"_s, u"dt"_s,  u"dl"_s,
                                    u"/dl"_s,     u"ol"_s,      u"/ol"_s,    u"ul"_s, u"/ul"_s, u"option"_s,
                                    u"/option"_s, u"/select"_s, u"select"_s, u"li"_s};
const QStringList kParagraphTags = {
    u"p"_s,       u"/p"_s,       u"div"_s,        u"/div"_s,        u"/title"_s, u"table"_s, u"/table"_s,
    u"address"_s, u"/address"_s, u"blockquote"_s, u"/blockquote"_s, u"form"_s,   u"/form"_s, u"hr"_s,
    u"h1"_s,      u"h2"_s,       u"h3"_s,         u"h4"_s,          u"h5"_s,     u"h6"_s,    u"/h1"_s,
    u"/h2"_s,     u"/h3"_s,      u"/h4"_s,        u"/h5"_s,         u"/h6"_s};

// Returns the character a reference stands for, or a null QChar when it is not one of the list.
QChar ReferenceCharacter(QStringView name)
{
    // Only decimal references count: '#x41' fails toInt, and the digit check rejects a sign that
    // toInt would accept, as in '#+65'.
    if (name.startsWith(u'#')) {
        bool ok = false;
        const int code = name.mid(1).toInt(&ok, 10);
        if (!ok || name.size() < 2 || !name[1].isDigit()) {
            return {};
        }
        // Code 160 becomes a plain space, so Put collapses it. '#233' gives U+00E9, while '#8364'
        // gives null and the text stays as written.
        if (code == 34 || code == 38 || code == 60 || code == 62 || (code >= 160 && code <= 255)) {
            return code == 160 ? QChar(u' ') : QChar(char16_t(code));
        }
        return {};
    }
    // Names are compared case-sensitively: 'AMP' is not recognised.
    if (name == u"quot") {
        return u'"';
    }
    if (name == u"amp") {
        return u'&';
    }
    if (name == u"lt") {
        return u'<';
    }
    if (name == u"gt") {
        return u'>';
    }
    // Checked before the table, whose first entry would give U+00A0 rather than a space.
    if (name == u"nbsp") {
        return u' ';
    }
    // Index k stands for U+00A0 + k: 'copy', at index 9, gives U+00A9.
    for (size_t k = 0; k < kLatin1Names.size(); ++k) {
        if (name == QLatin1StringView(kLatin1Names[k])) {
            return QChar(char16_t(0xA0 + k));
        }
    }
    return {};
}

class CHtmlWriter
{
public:
    // Keeps only a view of html, so the caller's text must outlive the writer.
    CHtmlWriter(QStringView html, bool skipHead)
        : m_in(html)
        , m_skipHead(skipHead)
    {
        m_out.reserve(html.size());
    }

    // Moves the output out, so Run is meant for one call.
    QString Run(QString* title)
    {
        while (m_pos < m_in.size()) {
            Step();
        }
        if (title) {
            *title = m_title.simplified();
        }
        return std::move(m_out);
    }

private:
    void Step()
    {
        const QChar c = m_in[m_pos];
        // Comments are checked before the script skip, so a '<!--' right at the start of script
        // text is jumped as a comment. An unclosed comment swallows the rest of the input.
        if (c == u'<' && m_in.mid(m_pos, 4) == u"<!--") {
            const qsizetype end = m_in.indexOf(u"-->", m_pos + 4);
            m_pos = end < 0 ? m_in.size() : end + 3;
            return;
        }
        if (!m_skipUntil.isEmpty()) {
            // Script text may hold "<" and ">" of its own: only the closing tag ends it.
            const qsizetype end = m_in.indexOf(u'<' + m_skipUntil, m_pos, Qt::CaseInsensitive);
            m_pos = end < 0 ? m_in.size() : end;
            m_skipUntil.clear();
            if (end >= 0) {
                ReadTag();
            }
            return;
        }
        if (c == u'<') {
            ReadTag();
            return;
        }
        ++m_pos;
        // Inside head (set only when skipHead is true) every character is dropped, references
        // included, so a title in the head stays empty.
        if (m_inHead) {
            return;
        }
        if (c == u'&') {
            Reference();
            return;
        }
        Put(c);
    }

    void Reference()
    {
        // m_pos is just past '&'. The name must end with ';' within 10 characters. Otherwise, or
        // when the name is unknown, only '&' is written and the rest is read again as text:
        // '&amp;' gives '&', but '&foo;' stays '&foo;'.
        const qsizetype semicolon = m_in.indexOf(u';', m_pos);
        if (semicolon > m_pos && semicolon - m_pos <= 10) {
            const QChar ch = ReferenceCharacter(m_in.mid(m_pos, semicolon - m_pos));
            if (!ch.isNull()) {
                m_pos = semicolon + 1;
                Put(ch);
                return;
            }
        }
        Put(u'&');
    }

    void Put(QChar c)
    {
        QString& target = m_inTitle ? m_title : m_out;
        // Any character up to U+0020, control characters included, counts as whitespace and
        // becomes one space, never at the start, after a space or after a line end. Inside pre
        // every character is kept.
        if (m_inPre || c > u' ') {
            target.append(c);
            return;
        }
        if (target.isEmpty() || target.endsWith(u' ') || target.endsWith(u'\n')) {
            return;
        }
        target.append(u' ');
    }

    void ReadTag()
    {
        // m_pos is on '<'. Quotes hide '>', so title='a>b' doesn't end the tag, but a line end
        // clears an open quote so a stray quote stops at its line. Without '>' the tag runs to the
        // end of the input.
        const qsizetype start = m_pos + 1;
        QChar quote;
        qsizetype at = start;
        for (; at < m_in.size(); ++at) {
            const QChar ch = m_in[at];
            if (ch == u'\n' || ch == u'\r') {
                quote = QChar();
            } else if (!quote.isNull()) {
                if (ch == quote) {
                    quote = QChar();
                }
            } else if (ch == u'"' || ch == u'\'') {
                quote = ch;
            } else if (ch == u'>') {
                break;
            }
        }
        m_pos = at < m_in.size() ? at + 1 : m_in.size();
        Tag(m_in.mid(start, std::min(at - start, kMaxTag)));
    }

    void Tag(QStringView content)
    {
        content = content.trimmed();
        bool selfClosing = false;
        // Trailing '/' and spaces mark the tag as self-closing and are dropped: 'br /' becomes
        // 'br'.
        while (content.endsWith(u'/') || content.endsWith(u' ')) {
            selfClosing = true;
            content.chop(1);
        }
        qsizetype nameEnd = 0;
        // The name runs to the first whitespace and is lowercased: '</P class=x>' gives '/p'.
        while (nameEnd < content.size() && content[nameEnd] > u' ') {
            ++nameEnd;
        }
        const QString name = content.first(nameEnd).toString().toLower();
        Element(name, selfClosing);
    }

    void Element(const QString& name, bool selfClosing)
    {
        if (name == u"script" || name == u"applet" || name == u"style") {
            // A self-closing tag such as '<script src=x/>' starts no skip.
            if (!selfClosing) {
                m_skipUntil = u'/' + name;
            }
        } else if (m_skipHead && (name == u"head" || name == u"/head")) {
            m_inHead = name == u"head";
        } else if (name == u"title") {
            m_inTitle = true;
        } else if (name == u"/title") {
            m_inTitle = false;
            ParagraphBreak();
        } else if (name == u"pre" || name == u"/pre") {
            m_inPre = name == u"pre";
        } else if (kLineBreakTags.contains(name)) {
            LineBreak();
        } else if (kParagraphTags.contains(name)) {
            ParagraphBreak();
        } else if ((name == u"/td" || name == u"/th") && !m_out.isEmpty() && !m_out.endsWith(u'\n')) {
            m_out.append(u' ');
        }
    }

    void DropTrailing(QChar c)
    {
        while (m_out.endsWith(c)) {
            m_out.chop(1);
        }
    }

    void LineBreak()
    {
        // No breaks are written while in head or title.
        if (m_inHead || m_inTitle) {
            return;
        }
        DropTrailing(u' ');
        // Repeated line-break tags give a single CRLF.
        if (!m_out.isEmpty() && !m_out.endsWith(u"\r\n")) {
            m_out.append(u"\r\n");
        }
    }

    void ParagraphBreak()
    {
        if (m_inHead || m_inTitle) {
            return;
        }
        DropTrailing(u' ');
        DropTrailing(u'\t');
        // There is never more than one blank line: an output ending in CRLF gets one more, and any
        // other text gets two. For example, 'text' followed by '<p>' gives 'text\r\n\r\n'.
        if (m_out.isEmpty() || m_out.endsWith(u"\r\n\r\n")) {
            return;
        }
        m_out.append(m_out.endsWith(u"\r\n") ? u"\r\n"_s : u"\r\n\r\n"_s);
    }

    QStringView m_in;
    bool m_skipHead = false;
    qsizetype m_pos = 0;
    QString m_out;
    QString m_title;
    // Non-empty while inside script, applet or style; it holds the closing name, such as '/style'.
    QString m_skipUntil;
    bool m_inHead = false;
    bool m_inTitle = false;
    bool m_inPre = false;
};

} // namespace

QString CHtmlToText::Convert(QStringView html, bool skipHead, QString* title)
{
    CHtmlWriter writer(html, skipHead);
    return writer.Run(title);
}

QByteArray CHtmlToText::DeclaredCharset(QByteArrayView bytes)
{
    // The window is lowercased, so the returned name is lowercase and DecodeFile compares
    // lowercase names.
    const QByteArray head = bytes.first(std::min(bytes.size(), kCharsetWindow)).toByteArray().toLower();
    // Every occurrence is tried; one not followed by '=' after spaces moves on to the next.
    qsizetype at = head.indexOf("charset");
    while (at >= 0) {
        qsizetype p = at + 7;
        while (p < head.size() && head[p] == ' ') {
            ++p;
        }
        if (p < head.size() && head[p] == '=') {
            ++p;
            while (p < head.size() && (head[p] == ' ' || head[p] == '"' || head[p] == '\'')) {
                ++p;
            }
            qsizetype end = p;
            // Name characters are letters, digits, '-', '_', ':' and '.': 'charset="Windows-1252"'
            // gives 'windows-1252'.
            while (end < head.size() &&
                   (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' ||
                    head[end] == '_' || head[end] == ':' || head[end] == '.')) {
                ++end;
            }
            if (end > p) {
                return head.mid(p, end - p);
            }
        }
        at = head.indexOf("charset", at + 7);
    }
    return {};
}

QString CHtmlToText::DecodeFile(QByteArrayView bytes)
{
    // A byte order mark overrides any declaration.
    if (CTextDecoder::HasBom(bytes)) {
        return CTextDecoder::DecodeWithBom(bytes);
    }
    const QByteArray charset = DeclaredCharset(bytes);
    // UTF-8 and Latin-1 declarations keep the detection, which also copes with pages that lie about
    // being Latin-1 while holding UTF-8.
    if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8" && charset != "iso-8859-1" &&
        charset != "us-ascii") {
        QString text;
        // If the named decoding fails, detection takes over.
        if (CTextDecoder::DecodeNamed(bytes, charset, &text)) {
            return text;
        }
    }
    return CTextDecoder::Decode(bytes);
}

QString CHtmlToText::FileToText(QByteArrayView bytes)
{
    QString title;
    // skipHead is false, so the title is gathered even when it sits in head.
    QString body = Convert(DecodeFile(bytes), false, &title);
    if (title.isEmpty()) {
        return body;
    }
    // The title becomes the first line, ended by CRLF.
    return title + u"\r\n"_s + body;
}
