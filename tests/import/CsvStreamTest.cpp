// Reading and writing exchange files a block at a time must give what reading and writing them
// whole gives: the same encoding decision, header, separator, widest row and rows, at every
// block boundary, and the same exported bytes.
#include "ExchangeFixture.h"
#include "text/CTextDecoder.h"

#include <QDir>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The block sizes put a boundary inside every character, quote, line break and header.
constexpr qsizetype kBlockSizes[] = {1, 2, 3, 5, 7, 64, qsizetype(1) << 20};

QList<QStringList> StreamedRows(CCsvFileReader& reader)
{
    QList<QStringList> rows;
    EXPECT_TRUE(reader.ForEachRow([&rows](const QStringList& row) {
        rows.append(row);
        return true;
    }));
    return rows;
}

} // namespace

TEST(Utf8Probe, AgreesWithTheWholeTextAtEveryBoundary)
{
    const QByteArray kCases[] = {
        "plain ascii only",
        "gr\xC3\xBC\xC3\x9F"
        "e",                                               // valid two-byte sequences
        "\xE2\x82\xAC and \xF0\x9F\x98\x80",               // three and four bytes
        "caf\xE9 au lait",                                 // Windows-1252
        "ends in a cut sequence \xE2\x82",                 // unfinished at the end
        "\xC3",                                            // nothing but a lead byte
        "<meta charset=utf-8> caf\xE9 and more text",      // declared
        "<meta charset = UTF-8>          and more text",   // blanks and capitals
        "charset utf-8 with no equals sign, then caf\xE9", // the first charset decides: no
        "charset=latin1 ... charset=utf-8 and then caf\xE9 more text",
        "charset=charset=utf-8 then caf\xE9 and more text",
        "text at the end charset=utf-8",   // too close to the end
        "text at the end charset=utf-8 x", // value within 5 bytes of the end
        "text at the end charset=utf-8 xxxxxxxxxxxx",
        "charset=",
        "chacharset=utf-8 \xE9 padding padding",
    };
    for (const QByteArray& bytes : kCases) {
        SCOPED_TRACE(bytes.toStdString());
        const bool whole = CTextDecoder::IsUtf8(bytes);
        for (qsizetype block = 1; block <= bytes.size(); ++block) {
            CTextDecoder::CProbe probe;
            for (qsizetype at = 0; at < bytes.size(); at += block) {
                probe.Feed(QByteArrayView(bytes).sliced(at, std::min(block, bytes.size() - at)));
            }
            ASSERT_EQ(probe.IsUtf8(), whole) << "block " << block;
        }
    }
}

TEST_F(ExchangeTest, FileReaderGivesTheRowsOfTheWholeText)
{
    const QByteArray kCases[] = {
        // A header announcing ";" and exchange rows with JSON cells holding ";" and quotes.
        "\"{ \"\"Encoding\"\" : \"\"charset=utf-8\"\", \"\"Separator\"\" : \"\";\"\", \"\"Version\"\" : 1 "
        "}\"\r\n"
        "A;is;of;B;\"{ \"\"Description\"\" : \"\"x; y\"\" }\";;\r\n"
        "B;;;C;;;\r\n",
        // A header with an empty separator: detected from the whole text.
        "\"{ \"\"Encoding\"\" : \"\"x\"\", \"\"Separator\"\" : \"\"\"\", \"\"Version\"\" : 1 }\"\n"
        "a\tb\tc\nd\te\n",
        // No header: commas win; a quoted cell holds line breaks; a wider row later on.
        "name,other\n\"multi\nline, cell\",x\r\n\r\nlast,one,two,three\n",
        // Tabs in the first line only count with the tab split.
        "a\tb\tc\td\te;f\n1;2\n",
        // Windows-1252 bytes and a byte-order mark on UTF-8.
        "M\xE4rz;Stra\xDF"
        "e\n",
        "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
        "e;\xE2\x82\xAC\n",
        // An unbalanced quote joins the rest into one line.
        "a,b\n\"open,c\nd,e\n",
        // Only a header: no rows.
        "\"{ \"\"Encoding\"\" : \"\"utf-8\"\", \"\"Separator\"\" : \"\",\"\", \"\"Version\"\" : 1 }\"\n",
        // Only line breaks.
        "\r\n\n\r",
    };
    int index = 0;
    for (const QByteArray& bytes : kCases) {
        SCOPED_TRACE("case " + std::to_string(index));
        const QString path = PathOf(("case" + std::to_string(index++) + ".csv").c_str());
        WriteBytes(path, bytes);
        CCsvImport whole;
        ASSERT_TRUE(whole.ReadFile(path));
        const bool hasRows = whole.Parse();
        for (const qsizetype block : kBlockSizes) {
            SCOPED_TRACE("block " + std::to_string(block));
            CCsvFileReader reader(path, block);
            const CCsvFileReader::Status status = reader.Scan();
            ASSERT_EQ(status, hasRows ? CCsvFileReader::Status::Rows : CCsvFileReader::Status::NoRows);
            if (!hasRows) {
                continue;
            }
            EXPECT_EQ(reader.HeaderFound(), whole.HeaderFound());
            EXPECT_EQ(reader.Separator(), whole.Separator());
            EXPECT_EQ(reader.MaxColumns(), whole.MaxColumns());
            EXPECT_EQ(reader.RowCount(), whole.RowCount());
            EXPECT_EQ(StreamedRows(reader), whole.Rows());
        }
    }
}

TEST_F(ExchangeTest, FileReaderRefusesWhatTheWholeReadRefuses)
{
    WriteBytes(PathOf("zero.csv"), QByteArray("a;b\n", 4) + QByteArray(1, '\0') + "c;d\n");
    for (const qsizetype block : kBlockSizes) {
        CCsvFileReader reader(PathOf("zero.csv"), block);
        EXPECT_EQ(reader.Scan(), CCsvFileReader::Status::NotText);
    }
    CCsvFileReader missing(PathOf("missing.csv"));
    EXPECT_EQ(missing.Scan(), CCsvFileReader::Status::CannotRead);
    // A row handler that stops ends the reading.
    WriteBytes(PathOf("three.csv"), "a;b\nc;d\ne;f\n");
    CCsvFileReader reader(PathOf("three.csv"), 2);
    ASSERT_EQ(reader.Scan(), CCsvFileReader::Status::Rows);
    int seen = 0;
    EXPECT_FALSE(reader.ForEachRow([&seen](const QStringList&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
}

// The streamed file equals the text made whole, byte for byte, on a knowledge base large enough
// to be written in several pieces; a file that cannot be made is not left half written.
TEST_F(ExchangeTest, StreamedExportEqualsTheWholeText)
{
    QString text = u"{ \"Encoding\" : \"utf-8\", \"Separator\" : \";\", \"Version\" : 1 }\r\n"_s;
    for (int i = 0; i < 3000; ++i) {
        text +=
            u"Item %1 \u00e4\u20ac;is near;is near of;Item %2;\"{ \"\"Description\"\" : \"\"d %1\"\" }\";;\r\n"_s
                .arg(i)
                .arg(i + 1);
    }
    ASSERT_EQ(ImportText(text), CsvImportStatus::Imported);
    CCsvExport whole;
    whole.WriteHeader(u';', u"utf-8"_s);
    ASSERT_TRUE(CCsvExchange(*m_db).ExportCsv(whole));
    ASSERT_GT(whole.ToUtf8().size(), 4 * (qsizetype(1) << 16));

    const QString path = PathOf("out.csv");
    ASSERT_TRUE(CCsvExchange(*m_db).ExportFile(path));
    EXPECT_EQ(ReadBytes(path), whole.ToUtf8());

    // Into a folder that does not exist: false and no file.
    const QString nowhere = PathOf("no/such/folder/out.csv");
    EXPECT_FALSE(CCsvExchange(*m_db).ExportFile(nowhere));
    EXPECT_FALSE(QFileInfo::exists(nowhere));
}
