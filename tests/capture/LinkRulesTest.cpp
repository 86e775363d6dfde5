/*
 * Checks link extraction, the site filter, address classes, robots.txt matching and header
 * charsets against fixed inputs, with no network. Most tests are tables of cases run in a loop
 * under SCOPED_TRACE, so a failing case names itself. Parse is reached through Links,
 * CCaptureRules through StartUrl and Allows, and CRobotsTxt through Parse with an agent name, then
 * Allows.
 */
#include "import/capture/CCaptureRules.h"
#include "import/capture/CHtmlLinkParser.h"
#include "import/capture/CRobotsTxt.h"
#include "import/capture/PageText.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QStringList Links(const QString& html, const QString& page = u"http://site.test/dir/page.html"_s)
{
    QStringList out;
    for (const PageLink& link : CHtmlLinkParser::Parse(html, QUrl(page)).links) {
        out << link.url.toString();
    }
    return out;
}

// Lists are compared in order, which checks both the order of first appearance and that duplicates
// are dropped. Scheme and host come out lowercase while the path keeps its case.
TEST(LinkParser, OnlyRealAnchorsAreLinks)
{
    const struct
    {
        const char* name;
        QString html;
        QStringList links;
    } kCases[] = {
        {"relative, parent and absolute",
         u"<a href='a.html'>a</a><a href='../b.html'>b</a><a href='/C/D.HTML'>c</a>"_s,
         {u"http://site.test/dir/a.html"_s, u"http://site.test/b.html"_s, u"http://site.test/C/D.HTML"_s}},
        {"comment is no link",
         u"<!-- <a href='x.html'>x</a> --><a href='y.html'>y</a>"_s,
         {u"http://site.test/dir/y.html"_s}},
        {"script and style are no links",
         u"<script>document.write(\"<a href='s.html'>s</a>\")</script><style>a[href='t.html']{}</style>"_s,
         {}},
        {"attribute text is no link",
         u"<img alt=\"<a href='z.html'>\"><a title='<a href=q.html>' href=r.html>r</a>"_s,
         {u"http://site.test/dir/r.html"_s}},
        {"fragment dropped, duplicates once",
         u"<a href='a.html#x'>1</a><a href='a.html#y'>2</a><a href='#top'>3</a>"_s,
         {u"http://site.test/dir/a.html"_s}},
        {"other schemes dropped",
         u"<a href='javascript:alert(1)'>j</a><a href='mailto:a@b'>m</a><a href='file:///etc/passwd'>f</a>"
         "<a href='ftp://h/x'>f</a><a href='HTTPS://Other.test/P'>o</a>"_s,
         {u"https://other.test/P"_s}},
        {"base counts",
         u"<head><base href='http://base.test/sub/'></head><a href='x.html'>x</a>"_s,
         {u"http://base.test/sub/x.html"_s}},
        {"unclosed markup still parses",
         u"<p><a href=a.html>a<a href=b.html>b<div"_s,
         {u"http://site.test/dir/a.html"_s, u"http://site.test/dir/b.html"_s}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Links(c.html), c.links);
    }
}

// Frames are kept apart from links and deduplicated, so three frame tags with two sources give two
// entries. Link text collapses whitespace, takes nested markup's text, skips script and falls back
// to an image's alt text.
TEST(LinkParser, LinkTextsAndFrames)
{
    const ParsedPage frames = CHtmlLinkParser::Parse(
        u"<frameset><frame src='l.html'><frame src='l.html'><frame src='r.html'></frameset>"_s,
        QUrl(u"http://site.test/"_s));
    ASSERT_EQ(frames.frames.size(), 2U);
    EXPECT_EQ(frames.frames[1].toString(), u"http://site.test/r.html"_s);
    const ParsedPage page = CHtmlLinkParser::Parse(
        u"<a href='a.html'> Erste   <b>Seite</b><script>x()</script></a><a href='i.html'><img alt='Bild'></a>"_s,
        QUrl(u"http://site.test/"_s));
    ASSERT_EQ(page.links.size(), 2U);
    EXPECT_EQ(page.links[0].text, u"Erste Seite"_s);
    EXPECT_EQ(page.links[1].text, u"Bild"_s);
}

// Parsing must end on oversized input: deep nesting sets truncated, and a 3,000,000-character
// attribute still yields its link.
TEST(LinkParser, HostileInputEndsAndIsCapped)
{
    // Deep nesting, a huge attribute and a page over the cap.
    const QString shallow = u"<div>"_s.repeated(1000) + u"<a href='deep.html'>d</a>"_s;
    EXPECT_EQ(Links(shallow).size(), 1);
    const ParsedPage deep =
        CHtmlLinkParser::Parse(u"<div><span>"_s.repeated(200000), QUrl(u"http://site.test/"_s));
    EXPECT_TRUE(deep.truncated);
    const QString wide = u"<a href='"_s + QString(3'000'000, u'a') + u"'>w</a>"_s;
    EXPECT_EQ(Links(wide).size(), 1);
    // The padding alone fills kMaxParsedBytes characters, so the anchor lies wholly past the cap.
    const QString big = QString(CHtmlLinkParser::kMaxParsedBytes, u' ') + u"<a href='late.html'>l</a>"_s;
    const ParsedPage page = CHtmlLinkParser::Parse(big, QUrl(u"http://site.test/"_s));
    EXPECT_TRUE(page.truncated);
    EXPECT_TRUE(page.links.empty());
}

TEST(CaptureRules, SiteFilterComparesParsedHosts)
{
    CCaptureRules rules;
    rules.AddSite(CCaptureRules::StartUrl(u"  www.Example.org/start  "_s));

    const struct
    {
        const char* url;
        bool allowed;
    } kCases[] = {
        {"http://example.org/a", true},         {"https://www.example.org/a", true},
        {"http://EXAMPLE.org./b", true},        {"http://example.org.evil.net/", false},
        {"http://evil.net/example.org", false}, {"http://sub.example.org/", false},
        {"ftp://example.org/", false},          {"javascript:example.org", false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(rules.Allows(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

TEST(CaptureRules, StartAddresses)
{
    EXPECT_EQ(CCaptureRules::StartUrl(u"www.a.test"_s).toString(), u"http://www.a.test/"_s);
    EXPECT_EQ(CCaptureRules::StartUrl(u"HTTPS://a.test/X#f"_s).toString(), u"https://a.test/X"_s);
    EXPECT_TRUE(CCaptureRules::StartUrl(u"file:///etc/passwd"_s).isEmpty());
    EXPECT_TRUE(CCaptureRules::StartUrl(u"   "_s).isEmpty());
}

TEST(CaptureRules, AddressClasses)
{
    using AC = CCaptureRules::AddressClass;

    const struct
    {
        const char* host;
        AC kind;
    } kCases[] = {
        {"93.184.216.34", AC::Public},    {"127.0.0.1", AC::Loopback},        {"localhost", AC::Loopback},
        {"10.1.2.3", AC::Private},        {"172.16.0.1", AC::Private},        {"172.32.0.1", AC::Public},
        {"192.168.1.1", AC::Private},     {"169.254.169.254", AC::LinkLocal}, {"0.0.0.0", AC::Other},
        {"[::1]", AC::Loopback},          {"fe80::1", AC::LinkLocal},         {"fd00::1", AC::Private},
        {"::ffff:10.0.0.1", AC::Private}, {"2001:db8::1", AC::Public},        {"example.org", AC::Public},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(CCaptureRules::ClassifyHost(QString::fromLatin1(c.host)), c.kind);
    }
}

TEST(RobotsTxt, LongestMatchAllowWinsTiesWildcards)
{
    const CRobotsTxt robots =
        CRobotsTxt::Parse("# comment\nUser-agent: other\nDisallow: /\n\nUser-agent: *\nDisallow: "
                          "/private\nAllow: /private/open\n"
                          "Disallow: /*.pdf$\nDisallow: /tie\nAllow: /tie\nDisallow: /q?x=*\n",
                          u"Trelvane"_s);

    const struct
    {
        const char* url;
        bool allowed;
    } kCases[] = {
        {"http://s.test/", true},
        {"http://s.test/private/x", false},
        {"http://s.test/private/open/x", true},
        {"http://s.test/a/b.pdf", false},
        {"http://s.test/a/b.pdf.html", true},
        {"http://s.test/tie", true},
        {"http://s.test/q?x=1", false},
        {"http://s.test/robots.txt", true},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(robots.Allows(QUrl(QString::fromLatin1(c.url))), c.allowed);
    }
}

// Agent names match case-insensitively on the part before '/'.
TEST(RobotsTxt, GroupsForUsAndEmptyRules)
{
    // Grouped agents share rules; an empty Disallow allows all.
    const CRobotsTxt grouped =
        CRobotsTxt::Parse("User-agent: a\nUser-agent: TRELVANE/2\nDisallow: /x\n", u"Trelvane"_s);
    EXPECT_FALSE(grouped.Allows(QUrl(u"http://s.test/x"_s)));
    const CRobotsTxt empty = CRobotsTxt::Parse("User-agent: *\nDisallow:\n", u"Trelvane"_s);
    EXPECT_TRUE(empty.Allows(QUrl(u"http://s.test/x"_s)));
    EXPECT_FALSE(CRobotsTxt::DisallowAll().Allows(QUrl(u"http://s.test/"_s)));
    // 600 KiB of '*' yields no rule, so everything stays allowed.
    EXPECT_TRUE(
        CRobotsTxt::Parse(QByteArray(600 * 1024, '*'), u"Trelvane"_s).Allows(QUrl(u"http://s.test/"_s)));
}

// The charset value comes back lowercase and unquoted. An unknown charset falls back to a
// single-byte decoding.
TEST(PageText, HeaderCharsetParameter)
{
    EXPECT_EQ(HeaderCharset("text/html; Charset=\"UTF-8\""), "utf-8");
    EXPECT_EQ(HeaderCharset("text/html"), "");
    EXPECT_EQ(DecodePage("Gr\xfc\xdf"
                         "e",
                         "text/html; charset=bogus-set"),
              u"Grüße"_s);
}

} // namespace
