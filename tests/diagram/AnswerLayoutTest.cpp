/*
 * Checks the styled JSON answer writer, the lenient JSON reader and the MIME Base64 helpers. The
 * layout tests parse text with ParseLenientJson and expect WriteStyledAnswer to match the
 * deprecated Json::StyledWriter. For reals and non-ASCII text, the expected strings are given
 * directly instead. The last test builds one value through CStyledWriter's Begin, Key, Value and
 * End calls and expects Take to equal the whole value written at once. The Base64 tests compare
 * EncodeBase64Mime with MimeOf, a reference built on Qt's toBase64, and expect DecodeBase64Lenient
 * to restore the bytes.
 */
#include "diagram/Base64Mime.h"
#include "diagram/JsonAnswer.h"

#include <QRandomGenerator>
#include <QString>

#include <json/reader.h>
#include <json/writer.h>

#include <gtest/gtest.h>
#include <string>

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    // A failed parse is recorded with the text, but the value is still returned so the caller
    // carries on.
    EXPECT_TRUE(ParseLenientJson(text.data(), text.data() + text.size(), value)) << text;
    return value;
}

std::string OldStyledWriter(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    return writer.write(value);
#pragma GCC diagnostic pop
}

// The reference splits Qt's Base64 into 76-character lines joined by CR LF, with no break after
// the last line and an empty string for no bytes. For example, 58 bytes give 80 characters: a line
// of 76, then CR LF, then 4.
std::string MimeOf(const QByteArray& bytes)
{
    const QByteArray plain = bytes.toBase64();
    std::string text;
    for (qsizetype i = 0; i < plain.size(); i += 76) {
        if (i > 0) {
            text += "\r\n";
        }
        text += plain.mid(i, 76).toStdString();
    }
    return text;
}

// The bytes come from the global generator, so each run tests different data. bounded(256) reaches
// every byte value.
QByteArray RandomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& byte : bytes) {
        byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    }
    return bytes;
}

} // namespace

// Where the old writer's output is plain (integers, ASCII texts), the answers have its layout
// to the byte: line breaks, indents, the one-line arrays and where they stop fitting.
TEST(AnswerLayout, MatchesTheStyledWriterForIntegersAndAsciiTexts)
{
    // The arrays of 24 and 25 numbers, and the two string arrays that differ by one character, lie
    // on either side of where the old writer stops keeping an array on one line.
    const char* kCases[] = {
        "null",
        "7",
        "\"text\"",
        "{}",
        "[]",
        R"({"b":1,"a":{"d":[],"c":{}},"B":"x","aa":null,"_":true})",
        "[1,2,3]",
        "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24]",
        "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25]",
        R"(["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbb","cccccccccccccccccc"])",
        R"(["aaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbb","ccccccccccccccccccc"])",
        R"([[],{},[1],{"a":[{"b":[1,"two",[]]}]}])",
        R"({"i":[{"i":1,"n":"Wurzel","k":""},{"i":2,"n":"Kind"}],"r":[],"ui":["a","b"]})",
        R"([{"x":1},2,"drei",null,false])",
        R"("quote \" backslash \\ tab \t nl \n ctl \u0001 slash /")",
    };
    for (const char* text : kCases) {
        SCOPED_TRACE(text);
        const Json::Value value = Parse(text);
        EXPECT_EQ(WriteStyledAnswer(value), OldStyledWriter(value));
    }
}

// The old writer is not the reference for these cases, so the text is spelled out. UTF-8 bytes
// stay unescaped, a whole real keeps ".0", and 0.1 and 1.1 come out short. Every answer ends with
// a newline.
TEST(AnswerLayout, KeepsNonAsciiAsUtf8AndWritesRealsWithAPoint)
{
    const struct
    {
        const char* name;
        Json::Value value;
        std::string text;
    } kCases[] = {
        {"umlauts stay UTF-8",
         Json::Value("Gr\xC3\xBC\xC3\x9F"
                     "e \xE2\x82\xAC"),
         "\"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC\"\n"},
        {"whole real", Json::Value(1.0), "1.0\n"},
        {"quarter", Json::Value(0.25), "0.25\n"},
        {"a tenth in 16 digits", Json::Value(0.1), "0.1\n"},
        {"negative", Json::Value(-2.5), "-2.5\n"},
        {"large", Json::Value(1e20), "1e+20\n"},
        {"seventeenth digit dropped", Json::Value(1.1), "1.1\n"},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WriteStyledAnswer(c.value), c.text);
    }
}

TEST(AnswerLayout, LenientReaderTakesCommentsAndAnyRootButNotGarbage)
{
    // Comments are accepted and any JSON value may be the root. Empty, blank, cut-off and non-JSON
    // text must fail.
    const struct
    {
        const char* text;
        bool parses;
    } kCases[] = {
        {"/* comment */ {\"a\": 1} // end", true},
        {"42", true},
        {"null", true},
        {"", false},
        {"   ", false},
        {"{\"a\":", false},
        {"nicht json", false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        Json::Value value;
        const std::string text = c.text;
        EXPECT_EQ(ParseLenientJson(text.data(), text.data() + text.size(), value), c.parses);
    }
}

TEST(AnswerLayout, DeepNestingIsUnreadableNotACrash)
{
    // 100000 nested arrays must make the reader fail and leave the value null rather than crash.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    Json::Value value;
    EXPECT_FALSE(ParseLenientJson(deep.data(), deep.data() + deep.size(), value));
    EXPECT_TRUE(value.isNull());
}

TEST(Base64Mime, EncodesInLinesOf76WithoutBreakAfterTheLast)
{
    // The first cases pin the padding directly, and the rest compare against MimeOf. 57 bytes give
    // exactly 76 characters, so no CR appears. 114 bytes give two full lines with one CR LF
    // between them and none after.
    const struct
    {
        const char* name;
        QByteArray bytes;
        std::string text;
    } kCases[] = {
        {"empty", QByteArray(), ""},
        {"one byte pads two", QByteArrayLiteral("f"), "Zg=="},
        {"two bytes pad one", QByteArrayLiteral("fo"), "Zm8="},
        {"three bytes", QByteArrayLiteral("foo"), "Zm9v"},
        {"57 bytes fill one line", QByteArray(57, 'a'), MimeOf(QByteArray(57, 'a'))},
        {"58 bytes break once", QByteArray(58, 'a'), MimeOf(QByteArray(58, 'a'))},
        {"114 bytes end on a full line", QByteArray(114, '\xFF'), MimeOf(QByteArray(114, '\xFF'))},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeBase64Mime(c.bytes), c.text);
    }
    EXPECT_EQ(EncodeBase64Mime(QByteArray(57, 'a')).find('\r'), std::string::npos);
    const std::string twoLines = EncodeBase64Mime(QByteArray(114, 'a'));
    EXPECT_EQ(twoLines.size(), 76u + 2u + 76u);
    EXPECT_EQ(twoLines.substr(76, 2), "\r\n");
}

TEST(Base64Mime, LenientDecoderSkipsWhatIsNotInTheAlphabet)
{
    // Characters outside the Base64 alphabet are skipped, padding included. A final group of three
    // or two characters yields two or one byte, and a single left-over character yields nothing.
    const struct
    {
        const char* name;
        QString text;
        QByteArray bytes;
    } kCases[] = {
        {"padding and line breaks", QStringLiteral("Zm9v\r\nYmFy\r\nZg=="), QByteArrayLiteral("foobarf")},
        {"blanks and foreign characters", QStringLiteral(" Z m\u00FC9*v "), QByteArrayLiteral("foo")},
        {"final group of three", QStringLiteral("Zm8"), QByteArrayLiteral("fo")},
        {"final group of two", QStringLiteral("Zg"), QByteArrayLiteral("f")},
        {"a single left-over character gives nothing", QStringLiteral("Zm9vZ"), QByteArrayLiteral("foo")},
        {"empty", QString(), QByteArray()},
        {"nothing of the alphabet", QStringLiteral("=== \u20AC"), QByteArray()},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DecodeBase64Lenient(c.text), c.bytes);
    }
}

TEST(Base64Mime, RoundTripsRandomBytesOfEveryRemainder)
{
    // The sizes cover each remainder modulo 3 and both sides of the 57-byte line length.
    for (int size : {1, 2, 3, 56, 57, 58, 1000, 4099}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = RandomBytes(size);
        const std::string text = EncodeBase64Mime(bytes);
        EXPECT_EQ(text, MimeOf(bytes));
        EXPECT_EQ(DecodeBase64Lenient(QString::fromStdString(text)), bytes);
    }
}

// The streamed answers (map, export) have the layout of the same value written whole.
TEST(AnswerLayout, StreamedWritingEqualsWritingTheWholeValue)
{
    // The value mixes nested containers, empty ones, a real, non-ASCII text and a string with line
    // breaks, so both writing paths are tested on the same awkward cases.
    const Json::Value whole = Parse(R"({
        "a": {"h": null, "r": 3},
        "empty": [],
        "i": [{"i": 1, "n": "Grüße", "w": 0.25}, {"i": 2, "o": "{\n   \"x\" : 1\n}"}],
        "it": [[1, 2], {"e": {}}],
        "n": 0,
        "none": {},
        "ui": ["eins", "zwei"]
    })");
    // The calls must nest as the value does: each Key comes before its value, and each Begin is
    // closed by its End. Value drops a whole subtree into the stream between streamed members.
    CStyledWriter writer;
    writer.BeginObject();
    writer.Key("a");
    writer.Value(whole["a"]);
    writer.Key("empty");
    writer.BeginArray();
    writer.EndArray();
    writer.Key("i");
    writer.BeginArray();
    writer.BeginObject();
    writer.Key("i");
    writer.Int(1);
    writer.Key("n");
    writer.String("Grüße");
    writer.Key("w");
    writer.Real(0.25);
    writer.EndObject();
    writer.BeginObject();
    writer.Key("i");
    writer.Int(2);
    writer.Key("o");
    writer.String("{\n   \"x\" : 1\n}");
    writer.EndObject();
    writer.EndArray();
    writer.Key("it");
    writer.BeginArray();
    writer.Value(whole["it"][0]);
    writer.Value(whole["it"][1]);
    writer.EndArray();
    writer.Key("n");
    writer.Int(0);
    writer.Key("none");
    writer.BeginObject();
    writer.EndObject();
    writer.Key("ui");
    writer.Value(whole["ui"]);
    writer.EndObject();
    EXPECT_EQ(writer.Take(), WriteStyledAnswer(whole));
}
