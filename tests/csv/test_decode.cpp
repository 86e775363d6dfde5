/*
 * Checks how raw bytes become text before CSV parsing. CTextDecoder::IsUtf8 chooses between UTF-8
 * and Windows-1252, and Decode applies that choice. CCsvImport cuts its text at the first zero
 * byte.
 */
#include "tests/csv/CsvTestSupport.h"
#include "text/CCsvImport.h"
#include "text/CTextDecoder.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

// True for a charset=utf-8 declaration, or for at least one complete multi-byte sequence and no
// bad one. The search stops at a 'charset' without '=' and skips a value starting in the last five
// bytes. So 13-byte 'charset=utf-8' fails, and one trailing blank after 'charset =utf-8' passes.
TEST(TextDecoder, DetectsUtf8ByDeclarationOrByValidMultiByteSequences)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        bool utf8;
    } kCases[] = {
        {"empty", QByteArray(), false},
        {"pure ASCII decodes the same either way", "plain text, nothing more"_ba, false},
        {"two-byte sequence", "caf\xC3\xA9"_ba, true},
        {"three-byte sequence", "\xE2\x82\xAC 5"_ba, true},
        {"four-byte sequence", "smile \xF0\x9F\x98\x80"_ba, true},
        {"Latin-1 letter alone", "caf\xE9"_ba, false},
        {"lead byte cut off by the end", "caf\xC3"_ba, false},
        {"three-byte sequence cut off", "\xE2\x82"_ba, false},
        {"wrong continuation byte", "\xC3\x41xyz"_ba, false},
        {"lone continuation byte", "a\x80z"_ba, false},
        {"byte that cannot lead", "a\xF8\x80\x80\x80\x80z"_ba, false},
        {"one bad sequence after good ones", "\xC3\xA9\xC3\xA9\xE9"_ba, false},
        {"declared in an HTML meta tag", "<meta charset=utf-8>"_ba, true},
        {"declared with blanks and upper case", "CharSet = UTF-8 and more"_ba, true},
        {"declaration wins over Latin-1 bytes", "charset=utf-8; caf\xE9"_ba, true},
        {"search goes on after another charset", "charset=latin1; charset=utf-8; ok"_ba, true},
        {"a charset without '=' ends the search", "charset: x; charset=utf-8; ok"_ba, false},
        {"declaration alone is too short to be searched", "charset=utf-8"_ba, false},
        {"value must start before the last five bytes", "charset =utf-8"_ba, false},
        {"value just inside the searched range", "charset =utf-8 "_ba, true},
        {"declared utf-16 is not utf-8", "charset=utf-16 here"_ba, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CTextDecoder::IsUtf8(c.bytes), c.utf8);
    }
}

// Byte values that Windows-1252 leaves undefined (0x81, 0x9D) pass through as controls of the same
// value.
TEST(TextDecoder, AnsiFallbackIsWindows1252)
{
    const QByteArray bytes = "\x80\x82\x8A\x9F\x81\x9D\xA0\xE9\xFF"_ba;
    const QString expected =
        QStringView(u"\u20AC\u201A\u0160\u0178\u0081\u009D\u00A0\u00E9\u00FF").toString();
    EXPECT_EQ(CTextDecoder::DecodeAnsi(bytes), expected);
    EXPECT_EQ(CTextDecoder::Decode(bytes), expected);
}

// Only a leading byte order mark is dropped; a later one stays as U+FEFF.
TEST(TextDecoder, Utf8DropsALeadingByteOrderMarkOnly)
{
    EXPECT_EQ(CTextDecoder::Decode("\xEF\xBB\xBFK\xC3\xB6ln"_ba), u"K\u00F6ln"_s);
    EXPECT_EQ(CTextDecoder::Decode("\xEF\xBB\xBF"_ba), QString());
    EXPECT_EQ(CTextDecoder::Decode("a\xEF\xBB\xBF"_ba), u"a\uFEFF"_s);
}

// A declaration keeps UTF-8 even for bad bytes, each becoming U+FFFD.
TEST(TextDecoder, DeclaredUtf8WithInvalidBytesGetsReplacementCharacters)
{
    EXPECT_EQ(CTextDecoder::Decode("charset=utf-8;\xE9!"_ba), u"charset=utf-8;\uFFFD!"_s);
}

// The view's explicit length keeps the zero at index 4 inside it, so the text stops there.
TEST(CsvImportData, TextEndsAtTheFirstZeroByte)
{
    CCsvImport reader;
    reader.SetData(QByteArrayView("a,b\n\0c,d", 8));
    EXPECT_EQ(reader.Text(), u"a,b\n"_s);

    // A buffer read with a terminating zero appended decodes as one without.
    const QByteArray withZero("x;y\n", 5);
    reader.SetData(withZero);
    EXPECT_EQ(reader.Text(), u"x;y\n"_s);
}

// Text before the file's first zero decodes as Windows-1252, and Parse splits it into two rows.
TEST(CsvImportData, BinaryFileGivesOnlyTheTextBeforeItsFirstZero)
{
    CCsvImport reader;
    ASSERT_TRUE(reader.ReadFile(OwnData("not_text.bin")));
    EXPECT_EQ(reader.Text(), u"\u2030PNG\r\n\u001A\n"_s);
    ASSERT_TRUE(reader.Parse());
    EXPECT_EQ(reader.Column(0), QStringList({u"\u2030PNG"_s, u"\u001A"_s}));
}

// Bytes 1 to 255 hold no zero and are not valid UTF-8, so each gives one character.
TEST(CsvImportData, HighBytesWithoutZeroDecodeOneCharacterEach)
{
    QByteArray bytes;
    for (int b = 1; b < 256; ++b) {
        bytes.append(static_cast<char>(b));
    }
    CCsvImport reader;
    reader.SetData(bytes);
    EXPECT_EQ(reader.Text().size(), bytes.size());
    EXPECT_TRUE(reader.Parse());
}

// A failed read clears leftover text, and a directory fails too. An empty file reads, but Parse
// returns false.
TEST(CsvImportData, ReadFileReportsWhatCannotBeRead)
{
    CCsvImport reader;
    reader.SetText(u"left over"_s);
    EXPECT_FALSE(reader.ReadFile(OwnData("no_such_file.csv")));
    EXPECT_TRUE(reader.Text().isEmpty());
    EXPECT_FALSE(reader.ReadFile(QStringLiteral(TRELVANE_TEST_SOURCE_DIR "/data")));

    ASSERT_TRUE(reader.ReadFile(OwnData("empty.csv")));
    EXPECT_TRUE(reader.Text().isEmpty());
    EXPECT_FALSE(reader.Parse());
    EXPECT_EQ(reader.RowCount(), 0);
}

// The file holds Windows-1251 bytes. Our ANSI stand-in is Windows-1252, so the Cyrillic letters come
// out as the Latin-1 letters with the same byte values; shifting them back must give the expected text.
TEST(CsvImportData, Cp1251FileDecodesAsWindows1252)
{
    CCsvImport reader;
    ASSERT_TRUE(reader.ReadFile(SharedData("cyrillic_cp1251.csv")));
    ASSERT_TRUE(reader.Parse());
    EXPECT_EQ(reader.Separator(), u',');
    EXPECT_EQ(reader.GetCell(1, 0), u"\u00C8\u00E2\u00E0\u00ED"_s); // "Иван" read as cp1252

    const QString expected = QString::fromUtf8(ReadBytes(SharedData("cyrillic_cp1251.expected.txt")));
    const QStringList expectedLines = expected.split(u'\n', Qt::SkipEmptyParts);
    // One non-empty expected line per row must match RowCount.
    ASSERT_EQ(reader.RowCount(), expectedLines.size());
    for (qsizetype row = 0; row < reader.RowCount(); ++row) {
        QStringList shifted;
        for (QString cell : reader.Rows()[row]) {
            for (QChar& c : cell) {
                // Windows-1251 puts А..я at 0xC0..0xFF in alphabetical order.
                if (c.unicode() >= 0xC0 && c.unicode() <= 0xFF) {
                    // Each letter keeps its offset from 0xC0: for example, U+00C8 becomes 0x0410 +
                    // 8 = U+0418.
                    c = QChar(0x0410 + (c.unicode() - 0xC0));
                }
            }
            shifted.append(cell);
        }
        EXPECT_EQ(shifted.join(u'\t'), expectedLines[row]);
    }
}
