#include "tests/csv/CsvTestSupport.h"
#include "text/CCsvImport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// The expectations describe RFC 4180 parsing with the first row naming the columns. Intended
// differences of our reader: the first row is data too (it is not a JSON header) and supplies the
// names; the separator is detected, not assumed; cells are compared by those names.
namespace {

void ExpectMatchesSpectrum(const CCsvImport& reader, const QJsonArray& expected, bool fileHasCr)
{
    ASSERT_EQ(reader.RowCount(), expected.size() + 1);
    const QStringList names = reader.Rows().front();
    for (qsizetype row = 0; row < expected.size(); ++row) {
        SCOPED_TRACE(row);
        const QJsonObject object = expected[row].toObject();
        ASSERT_EQ(reader.Rows()[row + 1].size(), object.size());
        for (qsizetype column = 0; column < names.size(); ++column) {
            QString cell = object.value(names[column]).toString();
            if (!fileHasCr) {
                // The stored copy of the CR LF case lost its CRs; the cell holds the file's line ends.
                cell.replace(u"\r\n"_s, u"\n"_s);
            }
            EXPECT_EQ(reader.GetCell(row + 1, column), cell);
        }
    }
}

} // namespace

TEST(CsvSpectrum, CellsMatchTheExpectedParse)
{
    const char* const kCases[] = {
        "comma_in_quotes", "escaped_quotes",      "json",   "newlines",
        "newlines_crlf",   "quotes_and_newlines", "simple", "utf8",
    };
    for (const char* name : kCases) {
        SCOPED_TRACE(name);
        const QString base = u"csv-spectrum/"_s + QString::fromUtf8(name);
        const QByteArray bytes = ReadBytes(SharedData((base + u".csv"_s).toUtf8().constData()));
        const QJsonDocument json =
            QJsonDocument::fromJson(ReadBytes(SharedData((base + u".json"_s).toUtf8().constData())));
        ASSERT_FALSE(bytes.isEmpty());
        ASSERT_TRUE(json.isArray());

        CCsvImport reader;
        reader.SetData(bytes);
        ASSERT_TRUE(reader.Parse());
        EXPECT_FALSE(reader.HeaderFound());
        EXPECT_EQ(reader.Separator(), u',');
        ExpectMatchesSpectrum(reader, json.array(), bytes.contains('\r'));
    }
}

TEST(CsvSpectrum, CrLfFileKeepsCrLfInsideQuotes)
{
    QByteArray bytes = ReadBytes(SharedData("csv-spectrum/newlines.csv"));
    ASSERT_FALSE(bytes.contains('\r'));
    bytes.replace("\n", "\r\n");
    const QJsonDocument json =
        QJsonDocument::fromJson(ReadBytes(SharedData("csv-spectrum/newlines_crlf.json")));

    CCsvImport reader;
    reader.SetData(bytes);
    ASSERT_TRUE(reader.Parse());
    ExpectMatchesSpectrum(reader, json.array(), true);
    EXPECT_EQ(reader.GetCell(2, 0), u"Once upon \r\na time"_s);
}

TEST(CsvSpectrum, MultiByteWithoutDeclarationIsUtf8)
{
    CCsvImport reader;
    ASSERT_TRUE(reader.ReadFile(SharedData("csv-spectrum/utf8.csv")));
    ASSERT_TRUE(reader.Parse());
    EXPECT_EQ(reader.GetCell(2, 2), u"\u02A4"_s);
}
