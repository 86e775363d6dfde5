// Titles as MediaWiki compares them, which pages the import leaves out, and wiki markup turned
// into text, links, categories and sentences.
#include "import/wiki/WikiText.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The cases cover the first letter made upper case, including the two-byte ö; underscores and runs
// of spaces becoming single spaces; the ends trimmed; the #fragment and a leading colon dropped; ß
// left as it is; a bare fragment giving an empty title.
TEST(WikiTitle, TitlesAreNormalisedAsMediaWikiDoes)
{
    const struct
    {
        const char* raw;
        const char* normal;
    } kCases[] = {
        {"berlin", "Berlin"},
        {"Spree_(Fluss)", "Spree (Fluss)"},
        {"  Spree   (Fluss) ", "Spree (Fluss)"},
        {"Berlin#Geschichte", "Berlin"},
        {":Kategorie:Stadt", "Kategorie:Stadt"},
        {"österreich", "Österreich"},
        {"ßtraße", "ßtraße"},
        {"#Abschnitt", ""},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(wiki::NormaliseTitle(c.raw), c.normal);
    }
    // A 5000-byte title is cut to at most kMaxTitleBytes.
    EXPECT_LE(wiki::NormaliseTitle(std::string(5000, 'x')).size(), wiki::kMaxTitleBytes);
}

// A colon only counts as a namespace when a known prefix comes before it, so "Star Wars: Episode
// I" and "Ende:" stay articles. "Liste"/"Listen" followed by a word starts a list page, while
// "Liste (Datenstruktur)" and "Listenpreis" are kept.
TEST(WikiTitle, NamespacesAndListPagesAreTold)
{
    const struct
    {
        const char* title;
        wiki::TitleKind kind;
        const char* category;
    } kCases[] = {
        {"Kategorie:Stadt in Europa", wiki::TitleKind::Category, "Stadt in Europa"},
        {"Category:Cities", wiki::TitleKind::Category, "Cities"},
        {"Datei:Berlin.jpg", wiki::TitleKind::Skipped, ""},
        {"Talk:Foo", wiki::TitleKind::Skipped, ""},
        {"Star Wars: Episode I", wiki::TitleKind::Article, ""},
        {"Ende:", wiki::TitleKind::Article, ""},
        {"Liste (Datenstruktur)", wiki::TitleKind::Article, ""},
        {"Liste der Städte", wiki::TitleKind::Skipped, ""},
        {"Listen der Bürgermeister", wiki::TitleKind::Skipped, ""},
        {"Listenpreis", wiki::TitleKind::Article, ""},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        std::string category;
        EXPECT_EQ(wiki::ClassifyTitle(c.title, &category), c.kind);
        // The category name, the part after the prefix, is only filled in for categories.
        if (c.kind == wiki::TitleKind::Category) {
            EXPECT_EQ(category, c.category);
        }
    }
}

// The list of titles never imported: comments, blanks and line ends of any kind are no entries,
// and a title matches an entry whatever the case of its letters, umlauts included.
TEST(WikiTitle, SkippedTitlePrefixesAreReadAndComparedWithoutCase)
{
    // Lines starting with # and blank lines are dropped, the remaining entries are trimmed and
    // lower-cased (Ä to ä), and both \r\n and \n end a line.
    const std::vector<std::string> prefixes =
        wiki::ParseTitlePrefixes("# Kommentar\r\n\r\nÄrger AG\r\n  Max Muster  \n#Kein Eintrag\nZ");
    EXPECT_EQ(prefixes, (std::vector<std::string>{"ärger ag", "max muster", "z"}));

    const struct
    {
        const char* title;
        bool skipped;
    } kCases[] = {
        {"Ärger AG", true}, {"ÄRGER AG (Hamburg)", true}, {"Max Mustermann", true}, {"Zug", true},
        {"Ärger", false},   {"Die Ärger AG", false},      {"Kommentar", false},     {"", false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(wiki::HasTitlePrefix(c.title, prefixes), c.skipped);
    }
    // The shipped list has no entries: every article of a dump is imported.
    EXPECT_TRUE(QFile::exists(u":/trelvane/wiki-skipped-titles.txt"_s));
    EXPECT_TRUE(wiki::SkippedTitlePrefixes().empty());
    EXPECT_FALSE(wiki::HasTitlePrefix("Berlin", wiki::SkippedTitlePrefixes()));
}

TEST(WikiMarkup, RedirectsInEveryKnownSpellingNameTheirTarget)
{
    const struct
    {
        const char* markup;
        bool redirect;
        const char* target;
    } kCases[] = {
        {"#REDIRECT [[The Beatles]]", true, "The Beatles"},
        {"#WEITERLEITUNG [[spree_(Fluss)#Lauf|Spree]]", true, "Spree (Fluss)"},
        {"  #redirect:[[Ziel]]", true, "Ziel"},
        {"#REDIRECCIÓN [[Madrid]]", true, "Madrid"},
        {"# Punkt eins [[Ziel]]", false, ""},
        {"Text mit #REDIRECT [[Ziel]]", false, ""},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.markup);
        wiki::ConvertedPage page;
        wiki::ConvertPage(c.markup, page);
        EXPECT_EQ(page.redirect, c.redirect);
        EXPECT_EQ(page.redirectTarget, c.target);
    }
}

TEST(WikiMarkup, MarkupBecomesTextWithLinksCategoriesAndSentences)
{
    wiki::ConvertedPage page;
    wiki::ConvertPage(
        "'''Berlin''' ist die Hauptstadt von [[Deutschland]] und liegt an der [[spree_(Fluss)|Spree]]."
        "<ref>Quelle [[Nirgendwo]]</ref> Die Stadt hat 3,7 Mio. Einwohner, z.B. viele Studenten.\n"
        "Mehr unter [https://example.org/a?b=c die Seite] oder [http://example.org alt].<!-- [[X]] -->\n"
        "{{Infobox Ort|Breitengrad=52.5|Längengrad=13.4|Karte=[[Europa]]}}\n"
        "{| class=\"wikitable\"\n| [[Tabelle]] || 1\n|}\n"
        "== Geschichte ==\n* [[Liste]] ohne Punkt\n"
        "[[Kategorie:Hauptstadt]] [[en:Berlin]] [[Datei:B.jpg|mini|Bild von [[Mitte]]]]",
        page);
    // Bold quotes and the content of ref tags are removed; external links keep their label but
    // lose the URL, and the heading text stays.
    EXPECT_EQ(page.text.find("'''"), std::string::npos);
    EXPECT_EQ(page.text.find("Quelle"), std::string::npos);
    EXPECT_EQ(page.text.find("https"), std::string::npos);
    EXPECT_NE(page.text.find("die Seite"), std::string::npos);
    EXPECT_NE(page.text.find("Geschichte"), std::string::npos);
    // Three sentences although only two are checked: "3,7 Mio." and "z.B." do not end a sentence.
    ASSERT_EQ(page.sentences.size(), 3u) << page.text;
    EXPECT_EQ(page.sentences[0], "Berlin ist die Hauptstadt von Deutschland und liegt an der Spree.");
    EXPECT_EQ(page.sentences[1], "Die Stadt hat 3,7 Mio. Einwohner, z.B. viele Studenten.");
    // Only the category link counts; the language link en:Berlin and the file link do not.
    EXPECT_EQ(page.categories, std::vector<std::string>{"Hauptstadt"});
    // The coordinates come from the infobox's Breitengrad and Längengrad fields.
    EXPECT_TRUE(page.hasLocation);
    EXPECT_NEAR(page.latitude, 52.5, 1e-9);
    EXPECT_NEAR(page.longitude, 13.4, 1e-9);
    std::vector<std::pair<std::string, int>> links;
    for (const wiki::Link& link : page.links) {
        links.emplace_back(link.target, link.sentence);
    }
    // Links outside any sentence (infobox, table, list line without a full stop, file caption) get
    // sentence -1. Links inside the ref and the comment, and the language link, are not listed at
    // all.
    const std::vector<std::pair<std::string, int>> expected = {{"Deutschland", 0}, {"Spree (Fluss)", 0},
                                                               {"Europa", -1},     {"Tabelle", -1},
                                                               {"Liste", -1},      {"Mitte", -1}};
    EXPECT_EQ(links, expected);
}

// Formulas reach the text in the delimiters the diagram page sets, whole and on one line.
TEST(WikiMarkup, MathBecomesAFormulaThePageSets)
{
    const struct
    {
        const char* markup;
        const char* text;
    } kCases[] = {
        {"Es gilt <math>\\frac{a}{b} = \\alpha</math> immer.", "Es gilt \\(\\frac{a}{b} = \\alpha\\) immer."},
        {"Formel <math display=\"block\">x^{2}</math>", "Formel \\[x^{2}\\]"},
        {"Zeilen <math>\\begin{align}\n a &= b \\\\\n c &= d\n\\end{align}</math>",
         "Zeilen \\(\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}\\)"},
        {"Stern <MATH>\\begin{align*}x\\end{align*}</MATH>", "Stern \\(\\begin{aligned}x\\end{aligned}\\)"},
        {"Leer <math> </math>.", "Leer ."},
        {"Offen <math>x + y", "Offen"},
        {"Markup bleibt <math>[[a]] '''b'''</math>", "Markup bleibt \\([[a]] '''b'''\\)"},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.markup);
        wiki::ConvertedPage page;
        wiki::ConvertPage(c.markup, page);
        EXPECT_EQ(page.text, c.text);
        EXPECT_TRUE(page.links.empty());
    }
}

TEST(WikiMarkup, DisambiguationMarkersAreRecognised)
{
    for (const char* marker :
         {"{{Begriffsklärung}}", "{{disambiguation}}", "{{Homonymie}}", "{{Disambig|x}}"}) {
        SCOPED_TRACE(marker);
        wiki::ConvertedPage page;
        wiki::ConvertPage(std::string("Spree steht für einen Fluss.\n") + marker, page);
        EXPECT_TRUE(page.disambiguation);
    }
}

TEST(WikiMarkup, UnclosedMarkupNeverReadsBeyondTheText)
{
    for (const char* markup : {"[[offen", "{{offen|[[x", "<ref>offen", "<!-- offen", "[http://x", "{|\n| a",
                               "'''", "<", "&", "[[a|]]", "{{}}", "__", "== x"}) {
        SCOPED_TRACE(markup);
        wiki::ConvertedPage page;
        wiki::ConvertPage(markup, page);
        // Whatever the unclosed markup, the text never grows past the input's length.
        EXPECT_LE(page.text.size(), std::strlen(markup));
    }
}

TEST(WikiUrl, DirectLinksFollowTheBaseAndEscapeUtf8Bytes)
{
    const struct
    {
        QString base;
        QString name;
        QString url;
    } kCases[] = {
        {u"https://de.wikipedia.org/wiki"_s, u"Spree (Fluss)"_s,
         u"https://de.wikipedia.org/wiki/Spree_(Fluss)§if"_s},
        {u"https://w.example/index.php?title="_s, u"Köln"_s,
         u"https://w.example/index.php?title=K%C3%B6ln§if"_s},
        {u"https://w.example/?"_s, u"A&B"_s, u"https://w.example/?A%26B§if"_s},
        {u"https://w.example/wiki/"_s, u"C++"_s, u"https://w.example/wiki/C%2B%2B§if"_s},
        {QString(), u"Berlin"_s, QString()},
        {u"https://w.example"_s, QString(), QString()},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(wiki::PageUrl(c.base, c.name), c.url);
    }
}
