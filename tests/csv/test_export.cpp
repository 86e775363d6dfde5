/*
 * Checks the CSV writer's cell encoding, header line, row layout and UTF-8 output, then reads that
 * output back with the reader to show a round trip. Most tests are tables of cases run under
 * SCOPED_TRACE, so a failure names its case. The streaming test drives a writer with a sink and a
 * writer that keeps the whole text through the same calls in the same order, then expects
 * identical bytes.
 */
#include "tests/csv/CsvTestSupport.h"
#include "text/CCsvExport.h"
#include "text/CCsvImport.h"

#include <QBuffer>
#include <QList>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// Quoting depends on the separator passed in, a quote, or a leading or trailing blank. Tabs, CR
// LF, a literal backslash-n and line breaks with their following blanks fold to single blanks, and
// a hyphen at a line end joins the words. The leading-tab case shows that the leading-blank check
// sees the cell before tabs become blanks. The tab-separator case shows that the separator check
// also sees the unfolded cell.
TEST(CsvEncodeCell, QuotingAndFolding)
{
    const struct
    {
        const char* name;
        QString cell;
        QChar separator;
        QString written;
    } kCases[] = {
        {"plain", u"plain"_s, u';', u"plain"_s},
        {"empty", QString(), u';', QString()},
        {"contains the separator", u"a;b"_s, u';', u"\"a;b\""_s},
        {"another separator's character is plain", u"a,b"_s, u';', u"a,b"_s},
        {"quotes are doubled", u"say \"hi\""_s, u';', u"\"say \"\"hi\"\"\""_s},
        {"leading blank", u" lead"_s, u';', u"\" lead\""_s},
        {"trailing blank", u"trail "_s, u';', u"\"trail \""_s},
        {"runs of tabs become one blank", u"a\tb\t\t\tc"_s, u';', u"a b c"_s},
        {"tab separator: quoted, tab written as blank", u"a\tb"_s, u'\t', u"\"a b\""_s},
        {"leading tab is not a leading blank", u"\ta"_s, u';', u" a"_s},
        {"backslash-n becomes a line break, then a blank", u"one\\ntwo"_s, u';', u"one two"_s},
        {"CR LF becomes one blank", u"one\r\ntwo"_s, u';', u"one two"_s},
        {"blanks after a line break are dropped", u"one\n   two\n \n three"_s, u';', u"one two  three"_s},
        {"a hyphen at a line end joins the words", u"hyphen-\nated"_s, u';', u"hyphenated"_s},
        {"hyphen joins even across CR LF", u"hyphen-\r\nated"_s, u';', u"hyphenated"_s},
        {"hyphen before a JSON line break", u"hyphen-\\nated"_s, u';', u"hyphenated"_s},
        {"tabs collapse before CRs are removed", u"a\t\r\tb"_s, u';', u"a  b"_s},
        {"indented JSON folds onto one line",
         u"{\n   \"Description\" : \"line one\\nline two\",\n   \"URI\" : \"u\"\n}"_s, u';',
         u"\"{ \"\"Description\"\" : \"\"line one line two\"\", \"\"URI\"\" : \"\"u\"\" }\""_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CCsvExport::EncodeCell(c.cell, c.separator), c.written);
    }
}

// The header is a JSON object folded into one quoted cell and ended by CR LF. A tab separator
// appears as the JSON escape \t, and Separator() afterwards reports what WriteHeader was given.
TEST(CsvExport, HeaderLineAsWrittenForBothExportKinds)
{
    const struct
    {
        const char* name;
        QChar separator;
        QString line;
    } kCases[] = {
        {".csv", u';',
         u"\"{ \"\"Encoding\"\" : \"\"charset=utf-8\"\", \"\"Separator\"\" : \"\";\"\", \"\"Version\"\" : 1 }\"\r\n"_s},
        {".txt", u'\t',
         u"\"{ \"\"Encoding\"\" : \"\"charset=utf-8\"\", \"\"Separator\"\" : \"\"\\t\"\", \"\"Version\"\" : 1 }\"\r\n"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh writer per case means Text() holds the header line and nothing else.
        CCsvExport writer;
        writer.WriteHeader(c.separator, u"utf-8"_s);
        EXPECT_EQ(writer.Text(), c.line);
        EXPECT_EQ(writer.Separator(), c.separator);
    }
}

TEST(CsvExport, HeaderJsonEscapesLikeTheJsonWriter)
{
    EXPECT_EQ(CCsvExport::HeaderJson(u'"', u"a\\b\u0001\u00E4"_s),
              u"{\n   \"Encoding\" : \"charset=a\\\\b\\u0001\u00E4\",\n   \"Separator\" : \"\\\"\",\n"
              u"   \"Version\" : 1\n}"_s);
}

TEST(CsvExport, CellsJoinedBySeparatorAndRowsEndedByCrLf)
{
    // A default writer uses ';'. AddCell appends to the open row and EndRow ends it with CR LF.
    // AddRow does both, so an empty list still writes a bare CR LF, and an empty cell leaves two
    // separators side by side.
    CCsvExport writer;
    EXPECT_EQ(writer.Separator(), u';');
    writer.AddCell(u"a"_s);
    writer.AddCell(QString());
    writer.AddCell(u"c d"_s);
    writer.EndRow();
    writer.AddRow({u"x;y"_s});
    writer.AddRow({});
    EXPECT_EQ(writer.Text(), u"a;;c d\r\n\"x;y\"\r\n\r\n"_s);
    EXPECT_EQ(writer.ToUtf8(), "a;;c d\r\n\"x;y\"\r\n\r\n"_ba);
}

TEST(CsvExport, Utf8OutputHasNoByteOrderMark)
{
    CCsvExport writer;
    writer.AddRow({u"K\u00F6ln"_s});
    // The two UTF-8 bytes of the letter must appear unchanged, with nothing before the first cell.
    EXPECT_EQ(writer.ToUtf8(), "K\xC3\xB6ln\r\n"_ba);
}

// What is written with a header is read back by the header, not by detection, and every cell that
// the folding leaves alone comes back unchanged.
TEST(CsvRoundTrip, ReaderReturnsWhatTheWriterWrote)
{
    // The first row is the widest at seven cells, four of them empty, which is why MaxColumns()
    // must be 7. The other rows hold separators, quotes and edge blanks that the writer has to
    // quote for the reader to undo.
    const QList<QStringList> rows = {
        {u"A"_s, u"B"_s, QString(), u"C"_s, QString(), QString(), QString()},
        {u"with;semicolon"_s, u"with,comma"_s, u"plain"_s, u"say \"hi\""_s},
        {u" leading"_s, u"trailing "_s, u"\"quoted\""_s, u"\"\""_s},
        {u"K\u00F6ln"_s, u"{ \"Description\" : \"a, b; c\" }"_s, u"http://example.org/x"_s},
        {u"only"_s},
    };
    // Each separator gets a fresh writer and reader, so the reader must learn the separator from
    // the header alone.
    for (const QChar separator : {u';', u'\t', u','}) {
        SCOPED_TRACE(QString(separator).toStdString());
        CCsvExport writer;
        writer.WriteHeader(separator, u"utf-8"_s);
        for (const QStringList& row : rows) {
            writer.AddRow(row);
        }

        CCsvImport reader;
        reader.SetData(writer.ToUtf8());
        ASSERT_TRUE(reader.Parse());
        EXPECT_TRUE(reader.HeaderFound());
        EXPECT_EQ(reader.Version(), 1);
        EXPECT_EQ(reader.Encoding(), u"charset=utf-8"_s);
        EXPECT_EQ(reader.Separator(), separator);
        EXPECT_EQ(reader.Rows(), rows);
        EXPECT_EQ(reader.MaxColumns(), 7);
        EXPECT_FALSE(reader.IsUrlList());
    }
}

// The header's "charset=utf-8" is what makes an export of pure ASCII read back as UTF-8; the
// detection finds it even when the data holds bytes that are not UTF-8.
TEST(CsvRoundTrip, HeaderDeclaresUtf8ToTheDetection)
{
    CCsvExport writer;
    writer.WriteHeader(u';', u"utf-8"_s);
    QByteArray bytes = writer.ToUtf8();
    // A lone 0xE9 byte is not valid UTF-8. Because the header declares UTF-8, the reader is
    // expected to turn it into U+FFFD rather than switch to another charset.
    bytes += "caf\xE9;x\r\n"_ba;
    CCsvImport reader;
    reader.SetData(bytes);
    ASSERT_TRUE(reader.Parse());
    EXPECT_EQ(reader.Rows(), QList<QStringList>({{u"caf\uFFFD"_s, u"x"_s}}));
}

// Cells given as the store's UTF-8 bytes, written through a sink, are the bytes that AddCell() of
// their decoded text gives in the whole text, whatever the bytes hold; so are cells added before
// the sink was set and cells already encoded.
TEST(CsvExport, Utf8CellsThroughASinkWriteWhatTheWholeTextHolds)
{
    // The cells cover empty text, characters that trigger quoting or folding, valid multi-byte
    // text, a byte-order mark, and sequences that are not valid UTF-8. The explicit length keeps
    // the embedded NUL.
    const QByteArray kCells[] = {
        QByteArray(),
        "plain",
        "semi;colon",
        "tab\tin",
        "say \"hi\"",
        " lead",
        "trail ",
        "back\\nslash",
        "line\r\nbreak-\nated",
        "K\xC3\xB6ln \xE2\x82\xAC \xF0\x9F\x98\x80",
        "\xEF\xBB\xBF"
        "byte-order mark",
        "invalid \xFF\xFE and cut \xC3",
        "overlong \xC0\xAF and surrogate \xED\xA0\x80",
        QByteArray("nul \0 inside", 12),
    };
    for (const QChar separator : {u';', u'\t'}) {
        SCOPED_TRACE(QString(separator).toStdString());
        CCsvExport whole;
        whole.SetSeparator(separator);
        whole.AddCell(u"before the sink \u00e4"_s);
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        CCsvExport streamed;
        streamed.SetSeparator(separator);
        // This cell is added before SetSink, so the streamed writer must pass on text it held
        // before it had a sink.
        streamed.AddCell(u"before the sink \u00e4"_s);
        streamed.SetSink(&sink);
        for (const QByteArray& cell : kCells) {
            whole.AddCell(QString::fromUtf8(cell));
            streamed.AddUtf8Cell(cell);
            // Both writers get the same already-encoded cell, so each row ends with two cells
            // written alike.
            whole.AddEncodedCell(QLatin1String("\"{ \"\"x\"\" : 1 }\""));
            streamed.AddEncodedCell(QLatin1String("\"{ \"\"x\"\" : 1 }\""));
            whole.EndRow();
            streamed.EndRow();
        }
        // The sink is compared only after Flush succeeds. Afterwards the streamed writer must keep
        // no text of its own.
        ASSERT_TRUE(streamed.Flush());
        EXPECT_EQ(sink.data(), whole.ToUtf8());
        EXPECT_TRUE(streamed.Text().isEmpty());
    }
}
