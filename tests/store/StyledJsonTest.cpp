// The hand-written Properties texts must be the styled writer's bytes exactly: the file format
// fixes them, and the undo journal and other programs compare them as text.
#include "StoreFixture.h"
#include "store/JsonText.h"
#include "store/RowAccess.h"

#include <json/reader.h>
#include <json/writer.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Builds the expected bytes with the deprecated Json::StyledWriter, silencing the deprecation
// warning only around it, then drops the last character because the writer ends its output with a
// newline that the texts under test do not have.
std::string ReferenceText(const Json::Value& value)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    std::string text = writer.write(value);
#pragma GCC diagnostic pop
    text.pop_back();
    return text;
}

// Uses the builder's default reader, which accepts comments; the "comment" case depends on that. A
// parse failure is reported as a test failure carrying the input text, and the returned value is
// whatever the reader left.
Json::Value Parsed(const char* text)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value value;
    std::string errors;
    const std::string input(text);
    EXPECT_TRUE(reader->parse(input.data(), input.data() + input.size(), &value, &errors)) << text;
    return value;
}

// The stamped text as the writer made it before: parse, four keys, styled writer.
std::string ReferenceStamped(const QString& text, int user, double date)
{
    Json::Value object = ParseJsonObject(text);
    // Stamps overwrite keys of the same name, and Json::Value keeps object keys sorted, so the
    // stamps land among the text's own keys by name: for the keys a, crx, lmz and z the order
    // becomes a, crd, cru, crx, lmd, lmu, lmz, z.
    object["cru"] = user;
    object["crd"] = date;
    object["lmu"] = user;
    object["lmd"] = date;
    return ReferenceText(object);
}

} // namespace

TEST(StyledJsonTest, HandWrittenTextEqualsTheStyledWriter)
{
    // byHand tells whether WriteStyledJsonByHand should take the value itself; every case with
    // non-ASCII text, escapes, a control character, an array or a comment expects false.
    const struct
    {
        const char* name;
        const char* json;
        bool byHand;
    } kCases[] = {
        {"empty object", "{}", true},
        {"null", "null", true},
        {"stamps", R"({"cru":1,"crd":46000.5,"lmu":1,"lmd":46000.781238425923})", true},
        {"keys in and out of order", R"({"zz":1,"a":true,"m":false,"B":null,"a1":-7})", true},
        {"numbers", R"({"i":-2147483648,"u":18446744073709551615,"r":0.1,"e":1e300,"w":3.0,"n":-0.0})", true},
        {"plain strings with slash and blanks", R"({"puri":"http://x.org/ns#name","s":" a b ","e":""})",
         true},
        {"nested objects", R"({"a":{"b":{"c":1,"d":{}},"e":"f"},"g":{}})", true},
        {"umlauts in a value", R"({"name":"Grüße"})", false},
        {"umlauts in a key", R"({"Größe":1})", false},
        {"escapes", R"({"q":"say \"hi\"","b":"a\\b","t":"a\tb","n":"a\nb"})", false},
        {"control character", R"({"c":"a\u0001b"})", false},
        {"empty array", R"({"a":[]})", false},
        {"short array", R"({"a":[1,2,3]})", false},
        {"long array", R"({"a":["aaaaaaaaaaaaaaaaaaaaaaaaaaaaa","bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb","cc"]})",
         false},
        {"array of objects", R"({"a":[{"x":1},{"y":2}]})", false},
        {"comment", "{\"a\":1 // one\n}", false},
        {"top-level string", R"("text")", true},
        {"top-level number", "42", true},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Json::Value value = Parsed(c.json);
        const std::string reference = ReferenceText(value);
        std::string byHand;
        // When the hand writer declines, its output is not compared; the UTF-8 and QString writers
        // below must still equal the reference in every case.
        EXPECT_EQ(WriteStyledJsonByHand(value, byHand), c.byHand);
        if (c.byHand) {
            EXPECT_EQ(byHand, reference);
        }
        EXPECT_EQ(WriteStyledJsonUtf8(value), reference);
        EXPECT_EQ(WriteStyledJson(value), QString::fromStdString(reference));
    }
}

TEST(StyledJsonTest, NewRowPropertiesEqualTheStyledWriter)
{
    const struct
    {
        const char* name;
        // Blank, null, non-object and unreadable texts are included so the stamped result is
        // checked against the reference that runs them through ParseJsonObject.
        QString properties;
        int user;
        double date;
    } kCases[] = {
        {"empty", QString(), 1, 46000.781238425923},
        {"blanks only", u" \t\r\n"_s, 12, 46000.5},
        {"whole day", QString(), 3, 46001.0},
        {"before the epoch", QString(), 1, -1.25},
        {"zero", QString(), 1, 0.0},
        {"negative zero after zero", QString(), 1, -0.0},
        {"a second later", QString(), 1, 46000.781250000000},
        {"no user", QString(), -1, 45999.000011574074},
        {"null text", u"null"_s, 1, 46000.25},
        {"not an object", u"[1,2]"_s, 1, 46000.25},
        {"unreadable", u"{\"a\":"_s, 1, 46000.25},
        {"own keys", u"{\"ic\":255,\"puri\":\"http://x.org/a#b\"}"_s, 2, 46000.125},
        {"keys around the stamps", u"{\"a\":1,\"crx\":2,\"lmz\":3,\"z\":4}"_s, 2, 46000.125},
        {"old stamps replaced", u"{\"cru\":9,\"crd\":1.5,\"lmu\":9,\"lmd\":2.5}"_s, 2, 46000.125},
        {"umlauts", u"{\"n\":\"Müller\"}"_s, 2, 46000.125},
        {"nested", u"{\"s\":{\"w\":2,\"x\":{\"y\":[1,2]}}}"_s, 2, 46000.125},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The result must equal, byte for byte, parsing the text and setting cru and lmu to the
        // user and crd and lmd to the date, including the negative, zero, negative zero and
        // whole-day dates.
        EXPECT_EQ(rowaccess::NewRowPropertiesUtf8(c.properties, c.user, c.date),
                  ReferenceStamped(c.properties, c.user, c.date));
    }
}
