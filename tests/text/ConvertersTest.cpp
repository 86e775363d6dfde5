/*
 * Tests the text extraction helpers: CTextDecoder turns bytes into QString by byte order mark or
 * by a named character set, CHtmlToText strips markup and decodes entities and declared character
 * sets, and CRtfToText reads RTF control words, escapes and code pages. Most tests are tables of
 * cases run under SCOPED_TRACE, and some compare against sample files below TRELVANE_TESTDATA_DIR,
 * ignoring whitespace where the layouts differ.
 */
#include "text/CHtmlToText.h"
#include "text/CRtfToText.h"
#include "text/CTextDecoder.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadShared(const QString& relative)
{
    QFile file(QStringLiteral(TRELVANE_TESTDATA_DIR) + u"/textextract/"_s + relative);
    // A file that cannot be opened gives an empty QByteArray, so a missing sample shows up as a
    // failed comparison instead of an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drops every character QChar::isSpace accepts, line breaks included, so texts that differ only in
// layout compare equal.
QString WithoutWhiteSpace(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

} // namespace

TEST(TextDecoder, ByteOrderMarksDecide)
{
    const QString expected = u"Grüße €"_s;

    // Each case holds the same text in another encoding behind its mark; the explicit lengths are
    // needed because the byte strings contain zero bytes that would otherwise end them.
    const struct
    {
        const char* name;
        QByteArray bytes;
    } kCases[] = {
        {"utf-8", QByteArray("\xEF\xBB\xBF") + expected.toUtf8()},
        {"utf-16 le", QByteArray("\xFF\xFE", 2) +
                          QByteArray(reinterpret_cast<const char*>(expected.utf16()), expected.size() * 2)},
        {"utf-16 be", QByteArray("\xFE\xFF\x00G\x00r\x00\xFC\x00\xDF\x00\x65\x00 \x20\xAC", 16)},
        {"utf-32 le",
         QByteArray("\xFF\xFE\x00\x00G\0\0\0r\0\0\0\xFC\0\0\0\xDF\0\0\0e\0\0\0 \0\0\0\xAC\x20\0\0", 32)},
        {"utf-32 be",
         QByteArray("\0\0\xFE\xFF\0\0\0G\0\0\0r\0\0\0\xFC\0\0\0\xDF\0\0\0e\0\0\0 \0\0\x20\xAC", 32)},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(CTextDecoder::HasBom(c.bytes));
        EXPECT_EQ(CTextDecoder::DecodeWithBom(c.bytes), expected);
    }
    // Without a mark these bytes are not valid UTF-8, and the test expects them read as a
    // single-byte code page.
    EXPECT_EQ(CTextDecoder::DecodeWithBom("Gr\xFC\xDF"), u"Grüß"_s);
}

TEST(TextDecoder, NamedCharsetsAndUnknownNames)
{
    QString text;
    ASSERT_TRUE(CTextDecoder::DecodeNamed("\xC8\xE2\xE0\xED", "windows-1251", &text));
    EXPECT_EQ(text, u"Иван"_s);
    // An upper-case charset name must be accepted as well.
    ASSERT_TRUE(CTextDecoder::DecodeNamed("\x8A", "MACINTOSH", &text));
    EXPECT_EQ(text, u"ä"_s);
    // An unknown name returns false and clears the output, even though it still held the previous
    // result.
    EXPECT_FALSE(CTextDecoder::DecodeNamed("abc", "no-such-charset", &text));
    EXPECT_TRUE(text.isEmpty());
    // A byte the set has no character for is marked, and the rest still comes through.
    ASSERT_TRUE(CTextDecoder::DecodeNamed("a\x98z", "windows-1251", &text));
    EXPECT_EQ(text, u"a\uFFFDz"_s);
}

TEST(HtmlToText, BreaksEntitiesAndSkippedElements)
{
    // Expected line breaks are CRLF; paragraphs and table rows end with a blank line, repeated
    // breaks collapse to one, and entities outside the decoded list stay exactly as written.
    const struct
    {
        const char* name;
        QString html;
        QString text;
    } kCases[] = {
        {"paragraphs", u"<p>One</p><p>Two</p>"_s, u"One\r\n\r\nTwo\r\n\r\n"_s},
        {"line breaks do not pile up", u"a<br><br/><BR />b"_s, u"a\r\nb"_s},
        {"blanks collapse", u"a \t\n  b"_s, u"a b"_s},
        {"pre keeps blanks", u"<pre>a  \tb</pre>"_s, u"a  \tb"_s},
        {"script and style skipped", u"x<script>if (a<b) alert(1)</script><style>p{}</style>y"_s, u"xy"_s},
        {"unclosed script", u"x<SCRIPT>a > b"_s, u"x"_s},
        {"comments skipped", u"a<!-- <p>hidden</p> -->b"_s, u"ab"_s},
        {"quoted > inside a tag", u"<a title=\"x>y\">link</a>"_s, u"link"_s},
        {"named and decimal nbsp", u"a&nbsp;b&#160;c"_s, u"a b c"_s},
        {"latin-1 names", u"&auml;&szlig;&THORN;&yuml;&times;"_s, u"äßÞÿ×"_s},
        {"outside the list stays", u"&euro; &#8220; &#x000A; &bogus;"_s,
         u"&euro; &#8220; &#x000A; &bogus;"_s},
        {"cells", u"<table><tr><td>a</td><td>b</td></tr></table>"_s, u"a b\r\n\r\n"_s},
        {"tab before a paragraph", u"a\t<p>b"_s, u"a\r\n\r\nb"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CHtmlToText::Convert(c.html, false, nullptr), c.text);
        // In every case the plain text is no longer than the markup it came from.
        EXPECT_LE(CHtmlToText::Convert(c.html, false, nullptr).size(), c.html.size());
    }
}

TEST(HtmlToText, TitleGoesFirstAndHeadCanBeSkipped)
{
    const QByteArray page =
        "<html><head><title> The  Title </title><meta x></head><body>Body text</body></html>";
    // The title comes first on its own line with its blanks collapsed, and the head's other
    // content is dropped.
    EXPECT_EQ(CHtmlToText::FileToText(page), u"The Title\r\nBody text"_s);
    QString title;
    // With true, the words in the head are left out and only the body text is returned.
    EXPECT_EQ(CHtmlToText::Convert(u"<head>Head words<title>T</title></head>Body"_s, true, &title),
              u"Body"_s);
}

TEST(HtmlToText, DeclaredCharsetIsHonoured)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString text;
    } kCases[] = {
        {"meta charset windows-1251", "<meta charset=\"windows-1251\"><p>\xC8\xE2\xE0\xED", u"Иван"_s},
        {"http-equiv koi8-r",
         "<meta http-equiv=Content-Type content=\"text/html; charset=koi8-r\">\xE9\xD7\xC1\xCE", u"Иван"_s},
        {"utf-8 declared", "<meta charset=utf-8>Gr\xC3\xBC\xC3\x9F", u"Grüß"_s},
        {"unknown name falls back", "<meta charset=nonsense>Gr\xFC\xDF", u"Grüß"_s},
        {"nothing declared, ANSI", "<p>Gr\xFC\xDF", u"Grüß"_s},
        {"utf-16 mark wins", QByteArray("\xFF\xFE<\0p\0>\0\xFC\0", 10), u"ü"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Trimmed because paragraph ends add line breaks; a declared name that is unknown falls
        // back to the same reading as no declaration, and a UTF-16 mark overrides the HTML path.
        EXPECT_EQ(CHtmlToText::FileToText(c.bytes).trimmed(), c.text);
    }
}

TEST(HtmlToText, SharedFilesGiveTheirTexts)
{
    // The Cyrillic sample is compared without whitespace; the W3C pages must keep numeric
    // references as literal text while dropping style and script content.
    EXPECT_EQ(WithoutWhiteSpace(CHtmlToText::FileToText(ReadShared(u"html/cyrillic_cp1251.html"_s))),
              WithoutWhiteSpace(QString::fromUtf8(ReadShared(u"html/cyrillic_cp1251.txt"_s))));
    EXPECT_EQ(CHtmlToText::FileToText(ReadShared(u"html/standardized_text.html"_s)).simplified(),
              u"the quick brown fox jumps over the lazy dog"_s);
    const QString index = CHtmlToText::FileToText(ReadShared(u"html/w3c-rdf-tests-index.html"_s));
    EXPECT_TRUE(index.contains(u"&#8220;"_s));
    EXPECT_FALSE(index.contains(u"<style"_s));
    const QString report = CHtmlToText::FileToText(ReadShared(u"html/w3c-rdf-xml-report.html"_s));
    EXPECT_FALSE(report.contains(u"<script"_s));
    EXPECT_FALSE(report.contains(u"function("_s));
    EXPECT_TRUE(report.contains(u"&#x000A;"_s));
}

TEST(RtfToText, ControlWordsEscapesAndCodePages)
{
    const struct
    {
        const char* name;
        QByteArray rtf;
        QString text;
    } kCases[] = {
        {"par", "{\\rtf1 Hello\\par World}", u"Hello\nWorld"_s},
        {"u is unicode, not underline", "{\\rtf1\\uc1 a\\u8364?b\\u-3913?c\\ul d\\ulnone}", u"a€b\uF0B7cd"_s},
        {"uc0 skips nothing", "{\\rtf1\\uc0\\u228 x}", u"äx"_s},
        {"uc2 skips two", "{\\rtf1\\uc2\\u228\\'e4\\'e4x}", u"äx"_s},
        {"ansicpg1251", "{\\rtf1\\ansi\\ansicpg1251 \\'c8\\'e2\\'e0\\'ed}", u"Иван"_s},
        {"mac code page", "{\\rtf1\\mac \\'8a}", u"ä"_s},
        {"default 1252", "{\\rtf1 \\'80}", u"€"_s},
        {"skipped destinations", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\*\\unknown junk}{\\info{\\title T}}text}",
         u"text"_s},
        {"field result kept", "{\\rtf1{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt shown}}}", u"shown"_s},
        {"symbols", "{\\rtf1 a\\tab b\\{\\}\\\\\\~c\\emdash}", u"a\tb{}\\ c\u2014"_s},
        {"caps", "{\\rtf1{\\caps ab}cd}", u"ABcd"_s},
        {"bin skips its bytes", "{\\rtf1 a\\bin3 {{{b}", u"ab"_s},
        {"bin beyond the end stops", "{\\rtf1 a\\bin999999999999 xyz}", u"a"_s},
        {"negative bin stops", "{\\rtf1 a\\bin-5 xyz}", u"a"_s},
        {"bad hex stops", "{\\rtf1 a\\'zz b}", u"a"_s},
        {"unbalanced close stops", "{\\rtf1 a}}b", u"a"_s},
        {"huge parameter", "{\\rtf1 a\\u99999999999999999999 b}", u"a"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CRtfToText::Convert(c.rtf), c.text);
    }
}

TEST(RtfToText, DeepNestingIsBounded)
{
    QByteArray rtf = "{\\rtf1 a";
    // A million nested groups must neither fail nor crash: the deeply nested text is dropped and
    // the text after the groups still comes through, while 100 levels keep their text.
    rtf += QByteArray(1000000, '{') + "hidden" + QByteArray(1000000, '}') + "b}";
    EXPECT_EQ(CRtfToText::Convert(rtf), u"ab"_s);
    QByteArray shallow = "{\\rtf1 a";
    shallow += QByteArray(100, '{') + "deep" + QByteArray(100, '}') + "}";
    EXPECT_EQ(CRtfToText::Convert(shallow), u"adeep"_s);
}

TEST(RtfToText, SharedFileGivesItsText)
{
    // The shared RTF sample must give the text of its companion file, ignoring whitespace.
    EXPECT_EQ(WithoutWhiteSpace(CRtfToText::Convert(ReadShared(u"rtf/raw_text.rtf"_s))),
              WithoutWhiteSpace(QString::fromUtf8(ReadShared(u"rtf/raw_text.txt"_s))));
}
