/*
 * Tests how item names are indexed into SearchText rows and how prefix search reads them. Indexing
 * lowercases the name and first converts a name that, once trimmed, begins with an html tag in
 * either case. It then stores one row for the whole text plus one per word start that is no stop
 * word, with later rows cut to 20 characters. RowsOf lists an item's rows by position, and Search
 * calls FindSearchTextPrefix. TextBuiltSearch builds a LIKE statement from the typed text, for
 * comparison on ordinary input.
 */
#include "MapFixture.h"

#include <QRegularExpression>

#include <utility>

using namespace Qt::StringLiterals;

namespace {

using Rows = std::vector<std::pair<int, QString>>;

class SearchTextTest : public MapTest
{
protected:
    // Rows are sorted by StartPos, so comparisons with expected lists do not depend on insertion
    // order; a failed prepare yields no rows.
    Rows RowsOf(int itemId)
    {
        Rows rows;
        Statement stmt;
        if (!m_db.Prepare(stmt,
                          "SELECT StartPos, TextLC FROM SearchText WHERE ItemID=? ORDER BY StartPos;")) {
            return rows;
        }
        CSQLiteDB::BindInt(stmt.get(), 1, itemId);
        while (m_db.Step(stmt.get()) == SQLITE_ROW) {
            rows.emplace_back(sqlite3_column_int(stmt.get(), 0), CSQLiteDB::ColumnString(stmt.get(), 1));
        }
        return rows;
    }

    // The readers' statement as they used to build it, for comparison on ordinary texts.
    std::vector<std::pair<int, int>> TextBuiltSearch(const QString& typed)
    {
        std::vector<std::pair<int, int>> hits;
        Statement stmt;
        // The lowercased typed text goes inside the LIKE literal with % appended, and the hits are
        // sorted by TextLC, the order that Search must reproduce.
        const QString sql = u"SELECT ItemID, StartPos FROM SearchText WHERE TextLC LIKE \""_s +
                            typed.toLower() + u"%\" ORDER BY TextLC ASC;"_s;
        if (!m_db.Prepare(stmt, sql)) {
            return hits;
        }
        while (m_db.Step(stmt.get()) == SQLITE_ROW) {
            hits.emplace_back(sqlite3_column_int(stmt.get(), 0), sqlite3_column_int(stmt.get(), 1));
        }
        return hits;
    }

    // -1 is the default the tests use to get every hit; only the item id and start position of
    // each hit are kept.
    std::vector<std::pair<int, int>> Search(const QString& typed, int limit = -1)
    {
        std::vector<std::pair<int, int>> hits;
        for (const SearchHit& hit : m_db.FindSearchTextPrefix(typed, false, limit)) {
            hits.emplace_back(hit.itemId, hit.startPos);
        }
        return hits;
    }
};

} // namespace

TEST_F(SearchTextTest, NamesAreIndexedFromTheStartAndAtEveryWordThatIsNoStopWord)
{
    const struct
    {
        const char* name;
        QString itemName;
        // In Der Herr der Ringe the whole text is row 0, herr starts at 4, the second der is a
        // stop word with no row, and ringe starts at 13. In Fahrt über Land the row for über sits
        // at 7, where ber begins, since ü is not an ASCII letter. The bold name is trimmed before
        // tags become blanks, giving two blanks on each side.
        Rows rows;
    } kCases[] = {
        {"stop word gets no row",
         u"Der Herr der Ringe"_s,
         {{0, u"der herr der ringe"_s}, {4, u"herr der ringe"_s}, {13, u"ringe"_s}}},
        {"word with a diacritic starts at its first ASCII letter",
         u"Fahrt über Land"_s,
         {{0, u"fahrt über land"_s}, {7, u"ber land"_s}, {11, u"land"_s}}},
        {"bold HTML name", u"  <html><b>Rom</b></html> "_s, {{0, u"  rom  "_s}, {2, u"rom  "_s}}},
        {"later rows are cut after 20 characters",
         u"Anfang Zwischenwort endet spaet"_s,
         {{0, u"anfang zwischenwort endet spaet"_s},
          {7, u"zwischenwort endet s"_s},
          {20, u"endet spaet"_s},
          {26, u"spaet"_s}}},
        {"separators around words",
         u"Alpha, (Beta) -- gamma."_s,
         {{0, u"alpha, (beta) -- gamma."_s}, {8, u"beta) -- gamma."_s}, {17, u"gamma."_s}}},
        {"only white space", u" \t \r\n "_s, {}},
        {"empty", QString(), {}},
    };

    // Row 0 keeps all 31 characters of the long name, while the row at 7 stops after 20, at endet
    // s. Punctuation is skipped, so beta starts at 8 after its bracket. White space alone, like an
    // empty name, gives no row at all.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RowsOf(Item(c.itemName)), c.rows);
    }
}

TEST_F(SearchTextTest, RenamingReplacesTheRowsAndInsertingAddsOnlyItsOwn)
{
    const int first = Item(u"Der Herr der Ringe"_s);
    const int second = Item(u"Der Hobbit"_s);
    // Inserting a second item leaves the first item's three rows in place; renaming replaces only
    // the renamed item's rows.
    EXPECT_EQ(RowsOf(first).size(), 3u) << "a later insert deletes nothing";
    EXPECT_EQ(RowsOf(second), (Rows{{0, u"der hobbit"_s}, {4, u"hobbit"_s}}));
    ASSERT_TRUE(m_db.SetItemName(first, u"Silmarillion"_s));
    EXPECT_EQ(RowsOf(first), (Rows{{0, u"silmarillion"_s}}));
    EXPECT_EQ(RowsOf(second).size(), 2u);
}

// With replace set, IndexItemText rewrites the rows and raises the update counter by one. Without
// it, the same row is added again, so Rom ends with two rows.
TEST_F(SearchTextTest, IndexingRaisesTheUpdateCounter)
{
    const int item = Item(u"Rom"_s);
    const int before = Duc();
    ASSERT_TRUE(m_db.IndexItemText(item, true));
    EXPECT_EQ(Duc(), before + 1);
    EXPECT_EQ(RowsOf(item).size(), 1u);
    ASSERT_TRUE(m_db.IndexItemText(item, false));
    EXPECT_EQ(RowsOf(item).size(), 2u) << "without replace the rows are added again";
}

TEST_F(SearchTextTest, NextWordStartSkipsStopWordsAndSeparators)
{
    const struct
    {
        const char* name;
        QString text;
        bool found;
        QString rest;
        int position;
    } kCases[] = {
        {"next word", u"herr der ringe"_s, true, u"ringe"_s, 9},
        {"stop words in a row", u"ja und der die das ende"_s, true, u"ende"_s, 19},
        {"last word", u"ringe"_s, false, QString(), 0},
        {"only separators after", u"ende - ..."_s, false, QString(), 0},
        {"tab and line feed separate", u"a\tb\nc"_s, true, u"b\nc"_s, 2},
        {"other blanks do not", u"a\u00a0b"_s, false, QString(), 0},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QString text = c.text;
        int position = 0;
        EXPECT_EQ(CKnowledgeDB::NextWordStart(text, position), c.found);
        EXPECT_EQ(text, c.rest);
        if (c.found) {
            EXPECT_EQ(position, c.position);
        }
    }
}

TEST_F(SearchTextTest, StopWordsMatchTheExactText)
{
    EXPECT_TRUE(CKnowledgeDB::IsStopWord(u"der"_s));
    EXPECT_TRUE(CKnowledgeDB::IsStopWord(u"the"_s));
    EXPECT_FALSE(CKnowledgeDB::IsStopWord(u"Der"_s));
    EXPECT_FALSE(CKnowledgeDB::IsStopWord(u"herr"_s));
    EXPECT_FALSE(CKnowledgeDB::IsStopWord(QString()));
}

TEST_F(SearchTextTest, HtmlNamesLoseTagsAndEntities)
{
    const struct
    {
        const char* name;
        QString html;
        QString text;
    } kCases[] = {
        {"line breaks and tags", u"<html>a<BR/>b<br >c</html>"_s, u" a b c "_s},
        {"entities in order", u"<HTML>&amp;lt; &LT;&gt;&quot;&nbsp;x</HTML>"_s, u" &lt; <>\" x "_s},
        {"attributes", u"<html><span style=\"x\">Rom</span></html>"_s, u"  Rom  "_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CKnowledgeDB::HtmlToText(c.html), c.text);
    }
    // The decoded HTML name keeps the blank left by its opening tag in row 0. Its first word row
    // starts at 1, and & gets no row, so jerry follows at 7.
    const int item = Item(u"<HTML>Tom &amp; Jerry</HTML>"_s);
    EXPECT_EQ(RowsOf(item), (Rows{{0, u" tom & jerry "_s}, {1, u"tom & jerry "_s}, {7, u"jerry "_s}}));
    // Without a leading html tag the name is indexed as it stands, tags included.
    const int plain = Item(u"Kein <html> am Anfang"_s);
    EXPECT_EQ(RowsOf(plain).front().second, u"kein <html> am anfang"_s);
}

// The conversion by hand against the seven expressions it stands for, on texts where a hand-made
// scanner goes wrong most easily.
TEST(HtmlToText, GivesWhatTheSevenExpressionsGive)
{
    // The reference applies the seven patterns with QString::replace in this order, each over the
    // whole text, so later steps see the output of earlier ones.
    const auto expressions = [](QString text) {
        using RE = QRegularExpression;
        const std::pair<RE, QString> steps[] = {
            {RE(u"(<br[ /]*>)"_s, RE::CaseInsensitiveOption), u" "_s},
            {RE(u"(<([^>]+)>)"_s), u" "_s},
            {RE(u"(&nbsp;)"_s, RE::CaseInsensitiveOption), u" "_s},
            {RE(u"(&lt;)"_s, RE::CaseInsensitiveOption), u"<"_s},
            {RE(u"(&gt;)"_s, RE::CaseInsensitiveOption), u">"_s},
            {RE(u"(&quot;)"_s, RE::CaseInsensitiveOption), u"\""_s},
            {RE(u"(&amp;)"_s, RE::CaseInsensitiveOption), u"&"_s},
        };
        for (const auto& [pattern, replacement] : steps) {
            text.replace(pattern, replacement);
        }
        return text;
    };
    // The texts cover nested and unclosed brackets, br variants with slashes and mixed case, and a
    // line break inside a tag. They also include entities without semicolons or in odd case, a
    // non-ASCII letter inside an entity name, and a character outside the Basic Multilingual
    // Plane.
    const QString kTexts[] = {
        u""_s,
        u"plain words"_s,
        u"<html>Anna M\u00fcller<br>+<br>Bert &amp; Co</html>"_s,
        u"<<br>"_s,
        u"<br<br>>"_s,
        u"<br/ / >x<BR  />y<bR>"_s,
        u"<br"_s,
        u"<br x>"_s,
        u"<>"_s,
        u"a<>b<>"_s,
        u"< >"_s,
        u"<<>>"_s,
        u"<br>>"_s,
        u"x<y"_s,
        u"a > b < c > d"_s,
        u"<a\nhref=x>t</a>"_s,
        u"&AMP;lt; &amp;amp; &NbSp;&nbsp&nbsp;"_s,
        u"&nb\u017Fp; long s"_s,
        u"& &&lt;; &quot&QUOT;"_s,
        u"\u00e4<i>\u00f6</i>\U0001F600<b>"_s,
    };
    for (const QString& text : kTexts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(CKnowledgeDB::HtmlToText(text), expressions(text));
    }
}

TEST_F(SearchTextTest, PrefixSearchFindsWhatTheTextBuiltStatementFinds)
{
    const int ringe = Item(u"Der Herr der Ringe"_s);
    const int hobbit = Item(u"Der Hobbit"_s);
    Item(u"Herrenhaus am See"_s);
    for (const QString& typed : {u"der"_s, u"HER"_s, u"ringe"_s, u"h"_s, u"nichts"_s}) {
        SCOPED_TRACE(typed.toStdString());
        EXPECT_EQ(Search(typed), TextBuiltSearch(typed));
    }
    EXPECT_EQ(Search(u"hobbit"_s), (std::vector<std::pair<int, int>>{{hobbit, 4}}));
    EXPECT_EQ(Search(u"der herr"_s), (std::vector<std::pair<int, int>>{{ringe, 0}}));
    EXPECT_EQ(Search(u"her"_s, 1).size(), 1u);
    const std::vector<SearchHit> withText = m_db.FindSearchTextPrefix(u"Ring"_s, true);
    ASSERT_EQ(withText.size(), 1u);
    EXPECT_EQ(withText[0].textLC, u"ringe"_s);
}

TEST_F(SearchTextTest, ASearchBeyondTwentyCharactersFindsAWordOnlyAtTheNamesStart)
{
    const int item = Item(u"Anfang Zwischenwort endet spaet"_s);
    EXPECT_TRUE(Search(u"zwischenwort endet sp"_s).empty());
    EXPECT_EQ(Search(u"zwischenwort endet s"_s), (std::vector<std::pair<int, int>>{{item, 7}}));
    EXPECT_EQ(Search(u"anfang zwischenwort endet"_s), (std::vector<std::pair<int, int>>{{item, 0}}));
}

TEST_F(SearchTextTest, TypedWildcardsQuotesAndEscapesMatchLiterally)
{
    // LikePrefixPattern puts a backslash before %, _ and backslash, leaves both kinds of quote
    // alone and appends %, so a%b_c\d"e' becomes a\%b\_c\\d"e'%.
    EXPECT_EQ(CKnowledgeDB::LikePrefixPattern(u"a%b_c\\d\"e'"_s), u"a\\%b\\_c\\\\d\"e'%"_s);
    const int percent = Item(u"100% sicher"_s);
    Item(u"1000 Dinge"_s);
    const int underscore = Item(u"a_b"_s);
    Item(u"axb"_s);
    const int backslash = Item(u"c:\\temp"_s);
    Item(u"c:xtemp"_s);
    const int quoted = Item(u"Sag \"hallo\" und 'tschüss'"_s);

    const struct
    {
        const char* name;
        QString typed;
        std::vector<std::pair<int, int>> hits;
    } kCases[] = {
        {"percent", u"100%"_s, {{percent, 0}}},
        {"underscore", u"a_"_s, {{underscore, 0}}},
        {"backslash", u"c:\\"_s, {{backslash, 0}}},
        {"lone backslash at the end", u"\\"_s, {}},
        {"double quote", u"sag \"h"_s, {{quoted, 0}}},
        {"double quote that would close a text-built literal", u"\" OR 1=1 --"_s, {}},
        {"single quote", u"'tsch"_s, {}},
        {"only a percent sign", u"%"_s, {}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Search(c.typed), c.hits);
    }
}
