/*
 * Exercises the CSV reader's rules: line splitting, quoting, separator detection, the JSON header
 * on the first non-empty line, cell lookup, URL-list recognition and very long input. Most tests
 * build a reader through Parsed and compare its rows, separator or flags against a table of cases.
 * Other tests call AddLine, DetectSeparator, ReadFile or Clear directly to check one step on its
 * own.
 */
#include "tests/csv/CsvTestSupport.h"
#include "text/CCsvImport.h"

#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

using Rows = QList<QStringList>;

// Parse's result is ignored, so cases that expect failure or a header alone can still inspect the
// reader. Tests that need the result call Parse themselves.
CCsvImport Parsed(const QString& text)
{
    CCsvImport reader;
    reader.SetText(text);
    reader.Parse();
    return reader;
}

// The header line as our writer folds it: one quoted cell, quotes doubled.
QString FoldedHeader(const QString& separatorJson)
{
    // separatorJson is inserted as given, so a tab must be passed as its JSON escape.
    return u"\"{ \"\"Encoding\"\" : \"\"charset=utf-8\"\", \"\"Separator\"\" : \"\""_s + separatorJson +
           u"\"\", \"\"Version\"\" : 1 }\""_s;
}

} // namespace

TEST(CsvParse, LinesEndAtAnyMixOfCrAndLfAndEmptyLinesAreSkipped)
{
    // Every case must give these three rows. So CR, LF and CR LF each end a line, a final line end
    // adds no row, and empty lines between rows vanish.
    const Rows expected = {{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}, {u"e"_s, u"f"_s}};

    const struct
    {
        const char* name;
        QString text;
    } kCases[] = {
        {"LF", u"a,b\nc,d\ne,f"_s},
        {"CR LF with a final line end", u"a,b\r\nc,d\r\ne,f\r\n"_s},
        {"CR only", u"a,b\rc,d\re,f\r"_s},
        {"mixed, with empty lines between", u"\n\r\na,b\n\n\rc,d\r\r\ne,f\n\n"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const CCsvImport reader = Parsed(c.text);
        EXPECT_EQ(reader.Rows(), expected);
    }
}

TEST(CsvParse, TextWithoutRowsFails)
{
    // Empty text and text of only line ends both leave no rows, so Parse fails and both counts
    // stay zero.
    for (const QString& text : {QString(), u"\r\n\r\n\n\r"_s}) {
        CCsvImport reader;
        reader.SetText(text);
        EXPECT_FALSE(reader.Parse());
        EXPECT_EQ(reader.RowCount(), 0);
        EXPECT_EQ(reader.MaxColumns(), 0);
    }
}

TEST(CsvParse, QuotedCells)
{
    const struct
    {
        const char* name;
        QString text;
        Rows rows;
    } kCases[] = {
        {"doubled quotes read as one", u"\"a\"\"b\",c"_s, {{u"a\"b"_s, u"c"_s}}},
        {"separator inside quotes", u"\"x,y\",z"_s, {{u"x,y"_s, u"z"_s}}},
        {"line breaks inside quotes stay in the cell",
         u"\"one\r\ntwo\nthree\",4\n5,6"_s,
         {{u"one\r\ntwo\nthree"_s, u"4"_s}, {u"5"_s, u"6"_s}}},
        {"two quotes are an empty cell", u"\"\",b"_s, {{QString(), u"b"_s}}},
        {"four quotes are one quote", u"\"\"\"\",b"_s, {{u"\""_s, u"b"_s}}},
        {"doubled quotes in an unquoted cell", u"say a\"\"b,c"_s, {{u"say a\"b"_s, u"c"_s}}},
        {"quotes in the middle are not removed", u"a\"b,c\"d,e"_s, {{u"a\"b,c\"d"_s, u"e"_s}}},
        {"blanks around cells are kept", u" a , \" b \" "_s, {{u" a "_s, u" \" b \" "_s}}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parsed(c.text).Rows(), c.rows);
    }
}

// One quote count runs over the whole text, so a quote that never closes makes the rest of the
// text a single line instead of shifting every later cell.
TEST(CsvParse, UnbalancedQuoteJoinsTheRestIntoOneLine)
{
    CCsvImport reader;
    // The file's unclosed quote makes the second row's last cell swallow every later line,
    // including the final line end.
    ASSERT_TRUE(reader.ReadFile(OwnData("unbalanced_quotes.csv")));
    ASSERT_TRUE(reader.Parse());
    const Rows expected = {{u"name"_s, u"note"_s}, {u"Anna"_s, u"\"never closed\nBert,x\nCarl,y\n"_s}};
    EXPECT_EQ(reader.Rows(), expected);

    // A lone quote is kept as the cell's text rather than stripped to an empty cell.
    const CCsvImport lone = Parsed(u"\""_s);
    EXPECT_EQ(lone.Rows(), Rows({{u"\""_s}}));
}

// AddLine stores exactly one row per call. k separators outside quotes give k+1 cells, so even an
// empty line is one empty cell.
TEST(CsvAddLine, SeparatorsOutsideQuotesSplitCells)
{
    const struct
    {
        const char* name;
        QString line;
        QStringList cells;
    } kCases[] = {
        {"empty line is one empty cell", QString(), {QString()}},
        {"no separator", u"abc"_s, {u"abc"_s}},
        {"k separators give k+1 cells", u",,"_s, {QString(), QString(), QString()}},
        {"trailing separator adds an empty cell", u"a,"_s, {u"a"_s, QString()}},
        {"quoted separator", u"a,\"b,c\",d"_s, {u"a"_s, u"b,c"_s, u"d"_s}},
        {"other separators are text", u"a;b\tc"_s, {u"a;b\tc"_s}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CCsvImport reader;
        // The separator is fixed to a comma, so the ';' and the tab in the last case stay text.
        reader.SetSeparator(u',');
        reader.AddLine(c.line);
        ASSERT_EQ(reader.RowCount(), 1);
        EXPECT_EQ(reader.Rows().front(), c.cells);
    }
}

// Commas, semicolons and tabs are counted outside quotes and braces. Ties go to comma, then
// semicolon, and no count at all gives comma. For example, "a;b\tc;d\te,f" counts two semicolons,
// two tabs and one comma, so semicolon wins. Quote and brace state ends with each line, and a
// closing brace with no open one hides the rest of its line.
TEST(CsvDetectSeparator, CountsOutsideQuotesAndBracesPerLine)
{
    const struct
    {
        const char* name;
        QString text;
        QChar separator;
    } kCases[] = {
        {"nothing to count gives comma", u"abc\ndef"_s, u','},
        {"commas win a tie with semicolons", u"a,b;c"_s, u','},
        {"semicolons win a tie with tabs", u"a;b\tc;d\te,f"_s, u';'},
        {"tabs", u"a\tb\tc\n1\t2,3"_s, u'\t'},
        {"separators inside quotes are not counted", u"\"a;b;c\",d"_s, u','},
        {"separators inside braces are not counted", u"{\"k\":1;2;3},d"_s, u','},
        {"braces count inside quotes too", u"\"{\";a;b,c"_s, u','},
        {"an open quote ends with its line", u"\"a;b;c\nd;e;f,g"_s, u';'},
        {"an open brace ends with its line", u"{a,b,c,d\ne;f"_s, u';'},
        {"a stray closing brace hides the rest of its line", u"}a;b;c\nd,e"_s, u','},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CCsvImport reader;
        reader.SetText(c.text);
        // Detection runs on the text from SetText without Parse.
        reader.DetectSeparator();
        EXPECT_EQ(reader.Separator(), c.separator);
    }
}

// The header must be a JSON object holding Version, Separator and Encoding on the first non-empty
// line, either folded into a quoted cell or bare. The first character of Separator overrides
// detection. In the first case, "a,b;c" would tie and pick comma, yet the header's ';' gives the
// cells "a,b" and "c". An empty Separator leaves detection in charge, and the header line never
// becomes a row.
TEST(CsvHeader, RecognisedOnTheFirstNonEmptyLineAndAnnouncesTheSeparator)
{
    const struct
    {
        const char* name;
        QString text;
        QChar separator;
        Rows rows;
    } kCases[] = {
        {"semicolon header wins over detection",
         u"\r\n"_s + FoldedHeader(u";"_s) + u"\r\na,b;c\r\n"_s,
         u';',
         {{u"a,b"_s, u"c"_s}}},
        {"tab, escaped in JSON", FoldedHeader(u"\\t"_s) + u"\na;b\tc\n"_s, u'\t', {{u"a;b"_s, u"c"_s}}},
        {"first character of a longer Separator",
         u"{\"Version\":1,\"Separator\":\"|x\",\"Encoding\":\"e\"}\na|b"_s,
         u'|',
         {{u"a"_s, u"b"_s}}},
        {"empty Separator falls back to detection",
         u"\"{\"\"Version\"\":1,\"\"Separator\"\":\"\"\"\",\"\"Encoding\"\":\"\"e\"\"}\"\na;b\n"_s,
         u';',
         {{u"a"_s, u"b"_s}}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const CCsvImport reader = Parsed(c.text);
        EXPECT_TRUE(reader.HeaderFound());
        EXPECT_EQ(reader.Separator(), c.separator);
        EXPECT_EQ(reader.Rows(), c.rows);
    }
}

TEST(CsvHeader, VersionAndEncodingAreTakenAsWritten)
{
    // Version is read as a number and truncated, so 7.9 gives 7. Members order does not matter.
    const CCsvImport written = Parsed(FoldedHeader(u";"_s) + u"\r\na;b\r\n"_s);
    EXPECT_EQ(written.Version(), 1);
    EXPECT_EQ(written.Encoding(), u"charset=utf-8"_s);

    const CCsvImport other = Parsed(u"{\"Version\":7.9,\"Separator\":\",\",\"Encoding\":\"latin\"}\na,b"_s);
    EXPECT_EQ(other.Version(), 7);
    EXPECT_EQ(other.Encoding(), u"latin"_s);

    // Members of the wrong JSON type still make a header, but Version reads as -1 and Encoding as
    // an empty string.
    const CCsvImport textual = Parsed(u"{\"Version\":\"one\",\"Separator\":\",\",\"Encoding\":2}\na,b"_s);
    EXPECT_TRUE(textual.HeaderFound());
    EXPECT_EQ(textual.Version(), -1);
    EXPECT_EQ(textual.Encoding(), QString());
}

// A line that is not a header is split again with the detected separator. Those rows show the
// reader's plain rules at work on JSON-like text: a cell is unquoted only when it both begins and
// ends with a quote, and doubled quotes read as one even outside quotes.
TEST(CsvHeader, NotAHeader)
{
    // A header needs all three members present and not null, must be an object, and must sit on
    // the first non-empty line. Otherwise the line is data. Where a later "a;b" line exists,
    // braces hide the JSON line's commas, so ';' is detected and the JSON stays one cell. With
    // nothing counted, comma is chosen and the line splits at its commas.
    const struct
    {
        const char* name;
        QString text;
        Rows rows;
    } kCases[] = {
        {"a member missing",
         u"{\"Version\":1,\"Separator\":\";\"}\na;b\n"_s,
         {{u"{\"Version\":1,\"Separator\":\";\"}"_s}, {u"a"_s, u"b"_s}}},
        {"a null member",
         u"{\"Version\":null,\"Separator\":\"|\",\"Encoding\":\"e\"}"_s,
         {{u"{\"Version\":null"_s, u"Separator\":\"|"_s, u"\"Encoding\":\"e\"}"_s}}},
        {"unquoted JSON with an empty string loses a quote to the pair rule",
         u"{\"Version\":1,\"Separator\":\"\",\"Encoding\":\"e\"}\na;b\n"_s,
         {{u"{\"Version\":1,\"Separator\":\",\"Encoding\":\"e\"}"_s}, {u"a"_s, u"b"_s}}},
        {"a JSON array", u"[1,2]\n3,4"_s, {{u"[1"_s, u"2]"_s}, {u"3"_s, u"4"_s}}},
        {"a header on the second line is data",
         u"x\n{\"Version\":1,\"Separator\":\"|\",\"Encoding\":\"e\"}"_s,
         {{u"x"_s}, {u"{\"Version\":1"_s, u"Separator\":\"|"_s, u"\"Encoding\":\"e\"}"_s}}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const CCsvImport reader = Parsed(c.text);
        EXPECT_FALSE(reader.HeaderFound());
        EXPECT_EQ(reader.Version(), -1);
        EXPECT_EQ(reader.Encoding(), QString());
        EXPECT_EQ(reader.Rows(), c.rows);
    }
}

TEST(CsvHeader, HeaderAloneGivesNoRows)
{
    // A header with no data after it leaves no rows, so Parse fails even though HeaderFound() is
    // true.
    CCsvImport reader;
    reader.SetText(u"{\"Version\":1,\"Separator\":\";\",\"Encoding\":\"charset=utf-8\"}\r\n"_s);
    EXPECT_FALSE(reader.Parse());
    EXPECT_TRUE(reader.HeaderFound());
    EXPECT_EQ(reader.RowCount(), 0);
}

TEST(CsvHeader, ByteOrderMarkDoesNotHideTheHeader)
{
    CCsvImport reader;
    // The file begins with a byte-order mark and uses CR LF. The mark must not stop the first line
    // from being taken as the header.
    ASSERT_TRUE(reader.ReadFile(OwnData("bom_header_crlf.csv")));
    ASSERT_TRUE(reader.Parse());
    EXPECT_TRUE(reader.HeaderFound());
    EXPECT_EQ(reader.Separator(), u';');
    const Rows expected = {{u"K\u00F6ln"_s, u"liegt in"_s, QString(), u"Deutschland"_s},
                           {u"Gr\u00FC\u00DF Gott"_s, QString(), QString(), QString()}};
    EXPECT_EQ(reader.Rows(), expected);
}

TEST(CsvParse, ParsingAgainGivesTheSameRows)
{
    CCsvImport reader;
    reader.SetText(u"a;b\nc;d"_s);
    ASSERT_TRUE(reader.Parse());
    const Rows first = reader.Rows();
    // Parsing the same text again must give equal rows, so earlier rows are not kept and added to.
    ASSERT_TRUE(reader.Parse());
    EXPECT_EQ(reader.Rows(), first);
}

TEST(CsvCells, ShortRowsReadAsPaddedAndOutOfRangeIsEmpty)
{
    // The rows have three, one and two cells. GetCell returns an empty string past a short row's
    // end and for any row or column out of range, negatives included. Column(1) pads in the same
    // way, giving b, empty and f.
    const CCsvImport reader = Parsed(u"a,b,c\nd\ne,f"_s);
    EXPECT_EQ(reader.MaxColumns(), 3);
    EXPECT_EQ(reader.GetCell(1, 0), u"d"_s);
    EXPECT_EQ(reader.GetCell(1, 2), QString());
    EXPECT_EQ(reader.GetCell(-1, 0), QString());
    EXPECT_EQ(reader.GetCell(0, -1), QString());
    EXPECT_EQ(reader.GetCell(3, 0), QString());
    EXPECT_EQ(reader.Column(1), QStringList({u"b"_s, QString(), u"f"_s}));
}

// MaxColumns() remembers every row ever stored, so the first line's trial split with a tab counts
// even though the line is split again with the detected separator.
TEST(CsvCells, MaxColumnsRemembersClearedRows)
{
    // Three tabs on the first line tie with one comma on each of the three later lines, and the
    // tie goes to comma.
    const CCsvImport reader = Parsed(u"a\tb\tc\td\n1,2\n3,4\n5,6"_s);
    EXPECT_EQ(reader.Separator(), u',');
    EXPECT_EQ(reader.Rows().front(), QStringList({u"a\tb\tc\td"_s}));
    EXPECT_EQ(reader.MaxColumns(), 4);

    CCsvImport cleared = Parsed(u"a,b,c"_s);
    // Clear drops the rows but keeps the remembered column count.
    cleared.Clear();
    EXPECT_EQ(cleared.RowCount(), 0);
    EXPECT_EQ(cleared.MaxColumns(), 3);
}

// A text is a URL list only when every row is one cell holding an http or https address. The
// scheme may be in any case, surrounding blanks are trimmed, and the address must have at least
// nine characters and no inner blank. A header line rules the list out.
TEST(CsvUrlList, EveryRowMustBeOneAddress)
{
    const struct
    {
        const char* name;
        QString text;
        bool urlList;
    } kCases[] = {
        {"http and https addresses", u"http://example.org/a\r\nhttps://example.org/b\r\n"_s, true},
        {"scheme in upper case, blanks around", u"  HTTPS://EXAMPLE.ORG  \n"_s, true},
        {"shortest address that counts", u"http://a."_s, true},
        {"eight characters are too short", u"http://a"_s, false},
        {"blank inside", u"http://example.org/a b"_s, false},
        {"other scheme", u"ftp://example.org/file"_s, false},
        {"one row of two cells", u"http://example.org/a\nhttp://example.org/b;x"_s, false},
        {"a plain word among addresses", u"http://example.org/a\nhome\n"_s, false},
        {"a header line", u"{\"Version\":1,\"Separator\":\",\",\"Encoding\":\"e\"}\nhttp://example.org/a"_s,
         false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parsed(c.text).IsUrlList(), c.urlList);
    }
}

TEST(CsvUrlList, AddLineKeepsTheFlagForAnAddress)
{
    CCsvImport reader;
    // After one address row the flag is true. Adding an empty row makes it false.
    reader.AddLine(u"https://example.org/start"_s);
    EXPECT_TRUE(reader.IsUrlList());
    EXPECT_EQ(reader.GetCell(0, 0), u"https://example.org/start"_s);
    reader.AddLine(QString());
    EXPECT_FALSE(reader.IsUrlList());
}

// Word lists (the built-in stop words) are read as rows of one cell each.
TEST(CsvWordList, OneCellPerLine)
{
    const QStringList words = {u"aber"_s, u"als"_s, u"f\u00FCr"_s, u"the"_s};

    const struct
    {
        const char* name;
        QByteArray bytes;
    } kCases[] = {
        {"UTF-8 with CR LF", "aber\r\nals\r\nf\xC3\xBCr\r\nthe\r\n"_ba},
        {"Windows-1252 with LF and empty lines", "aber\nals\n\nf\xFCr\nthe"_ba},
    };

    // With no header, the UTF-8 bytes and the lone high byte of the Windows-1252 case must both
    // decode to the same words. The empty line in the second case is dropped.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CCsvImport reader;
        reader.SetData(c.bytes);
        ASSERT_TRUE(reader.Parse());
        EXPECT_EQ(reader.MaxColumns(), 1);
        EXPECT_EQ(reader.Column(0), words);
    }
}

TEST(CsvParse, LineOfMegabytes)
{
    // Every cell on the long line is followed by ';', so the line has 300001 cells. Its last cell
    // is quoted and holds two doubled quotes around a CR LF, which keeps the quote count even and
    // pulls the next physical line into the first row.
    const int cellCount = 300000;
    QString line;
    for (int i = 0; i < cellCount; ++i) {
        line += u"cell"_s + QString::number(i) + u';';
    }
    const QString quoted =
        u"\""_s + QString(1 << 20, u'x') + u"\"\"\r\n\"\""_s + QString(1 << 20, u'y') + u'"';
    const CCsvImport reader = Parsed(line + quoted + u"\r\nlast;row"_s);

    ASSERT_EQ(reader.RowCount(), 2);
    EXPECT_EQ(reader.Separator(), u';');
    // Plus one for the cell after the trailing separator.
    EXPECT_EQ(reader.MaxColumns(), cellCount + 1);
    EXPECT_EQ(reader.GetCell(0, 0), u"cell0"_s);
    EXPECT_EQ(reader.GetCell(0, cellCount - 1), u"cell299999"_s);
    EXPECT_EQ(reader.GetCell(0, cellCount), QString(1 << 20, u'x') + u"\"\r\n\""_s + QString(1 << 20, u'y'));
    EXPECT_EQ(reader.Rows()[1], QStringList({u"last"_s, u"row"_s}));
}
