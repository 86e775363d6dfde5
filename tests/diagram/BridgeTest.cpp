/*
 * Tests for the diagram dispatcher's text bridge: which raw request text is accepted, which
 * requests run, and the exact text that comes back. Table-driven cases send strings through the
 * fixture's Invoke and compare the answers character for character. Other cases build requests
 * with Request and parse the answers with Ask. The last test builds its own dispatcher over a
 * document on which OnNewDocument is never called, so every action runs with no knowledge base
 * behind it.
 */
#include "DiagramFixture.h"
#include "diagram/CDiagramRequest.h"

using namespace Qt::StringLiterals;

// The frame of every request: what counts as a request, and the text that comes back.
TEST_F(DiagramTest, AnswerTextFollowsTheRequestFrame)
{
    const struct
    {
        // Passed to SCOPED_TRACE so that a failing row can be told apart from the others.
        const char* name;
        // Raw text handed to Invoke as it stands rather than built with Request, so malformed and
        // non-object input can be sent.
        QString request;
        // Expected answer text; an empty string means the request was rejected before any action
        // ran.
        QString answer;
    } kCases[] = {
        {"empty text is not JSON", u""_s, u""_s},
        {"garbage is not JSON", u"nicht json"_s, u""_s},
        {"cut off object", u"{\"action\":\"getitem\""_s, u""_s},
        {"array root", u"[1,2]"_s, u""_s},
        {"number root", u"42"_s, u""_s},
        {"string root", u"\"map\""_s, u""_s},
        {"null root runs nothing", u"null"_s, u"null"_s},
        {"empty object", u"{}"_s, u"null"_s},
        {"unknown action", u"{\"action\":\"nosuchaction\"}"_s, u"null"_s},
        {"action names are case-sensitive", u"{\"action\":\"GetItem\"}"_s, u"null"_s},
        {"action of another type", u"{\"action\":5}"_s, u"null"_s},
        {"comments are allowed", u"/* page */ {\"action\":\"deleteitem\", \"id\":-1} // end"_s, u"1"_s},
        {"a notice answers null", u"{\"action\":\"onrelationmodified\",\"r\":3}"_s, u"null"_s},
        {"undoredo answers the empty string", u"{\"action\":\"undoredo\",\"undo\":1}"_s, u"\"\""_s},
    };

    for (const auto& c : kCases) {
        // All rows share one EXPECT_EQ, so the trace is the only thing that names the failing row.
        SCOPED_TRACE(c.name);
        // Compared as QString; the fixture's PrintTo overload makes a mismatch print as quoted
        // text.
        EXPECT_EQ(Invoke(c.request), c.answer);
    }
}

// The answer is compared as text, so this test fixes the layout: keys sorted, a three-space
// indent, " : " between key and value, and no line feed after the closing brace. The request
// itself is sent as multi-line styled text, so the bridge reads that layout too.
TEST_F(DiagramTest, AnswerIsStyledWithSortedKeysAndNoFinalLineFeed)
{
    const int person = ItemTemplate(u"Person"_s);
    // The description "Maler" is expected back under "t" and the template's name under "tn", while
    // "r" is 1 for an item that exists.
    const int item = Item(u"Jürgen"_s, person, u"Maler"_s);
    const QString answer =
        Invoke(QString::fromStdString(WriteStyledAnswer(Request("getitem", {{"id", item}}))));
    // arg inserts the template id, which is known only at run time.
    EXPECT_EQ(answer, u"{\n"
                      "   \"n\" : \"Jürgen\",\n"
                      "   \"r\" : 1,\n"
                      "   \"t\" : \"Maler\",\n"
                      "   \"ti\" : %1,\n"
                      "   \"tn\" : \"Person\",\n"
                      "   \"u\" : \"\"\n"
                      "}"_s.arg(person));
}

// The page never sends values of the wrong kind; a hand-made request that does gets the defaults
// and never brings the host down.
TEST_F(DiagramTest, ValuesOfTheWrongKindReadAsMissing)
{
    // Anna's id lets the real-number row show a fractional id cut down to an existing item.
    const int item = Item(u"Anna"_s);

    // An id of 1 << 40 (1099511627776) exceeds the int range and gets the same defaults as a text
    // or object id. An array as search text reads as empty, and the expected hit list then holds
    // Anna, the only item. Import or image data given as a non-string answers exactly as
    // unparsable text would.
    const struct
    {
        const char* name;
        // A Json::Value rather than text, so a member of any JSON type can be placed exactly.
        Json::Value request;
        // Compact JSON text; it is parsed before comparing, so spacing and key order in the table
        // don't matter.
        std::string answer;
    } kCases[] = {
        {"id as text", Request("getitem", {{"id", "abc"}}),
         R"({"n":"","r":0,"t":"","ti":-1,"tn":"","u":""})"},
        {"id as object", Request("getitem", {{"id", Json::Value(Json::objectValue)}}),
         R"({"n":"","r":0,"t":"","ti":-1,"tn":"","u":""})"},
        {"id as real is truncated", Request("getitem", {{"id", item + 0.75}}),
         R"({"n":"Anna","r":1,"t":"","ti":-1,"tn":"","u":""})"},
        {"id out of range", Request("getitem", {{"id", Json::Value(Json::Int64(1) << 40)}}),
         R"({"n":"","r":0,"t":"","ti":-1,"tn":"","u":""})"},
        {"name as number is not present", Request("updateitemtemplate", {{"id", 1}, {"itemtemplatename", 5}}),
         "0"},
        {"steps as text", Request("undoredo", {{"steps", "viele"}}), R"("")"},
        {"search text as array reads as empty",
         Request("search", {{"search", Json::Value(Json::arrayValue)}}),
         R"({"h":[{"i":)" + std::to_string(item) + R"(,"n":"Anna"}],"n":0})"},
        {"import data as object instead of text",
         Request("importdata", {{"jsondata", Json::Value(Json::objectValue)}}),
         R"({"i":-1,"ti":{},"tit":{},"trt":{},"u":-1})"},
        {"image data as number", Request("importimage", {{"jsonimagedata", 3}}), "-1"},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Ask fails the test itself if the answer does not parse.
        const Json::Value answer = Ask(c.request);
        const std::string expected = c.answer;
        Json::Value expectedValue;
        // ASSERT stops on a typo in the table's expected text before a wrong comparison is made.
        ASSERT_TRUE(ParseLenientJson(expected.data(), expected.data() + expected.size(), expectedValue));
        // On a mismatch, the actual answer is printed in styled form.
        EXPECT_EQ(answer, expectedValue) << WriteStyledAnswer(answer);
    }
}

// Ids reads a member that must be a JSON string whose text parses to an array. Anything else,
// including the bare number 7, yields an empty set. In the mixed row, 2.9 is cut to 2 and true
// reads as 1, while "x", null and 99999999999 (beyond int) add nothing.
TEST_F(DiagramTest, MapIdListsReadOnlyArraysOfIntegers)
{
    const struct
    {
        const char* name;
        // Usually a JSON string holding array text; one row holds a plain number.
        Json::Value member;
        IdSet ids;
    } kCases[] = {
        {"array of two", "[3, 5]", {3, 5}},
        {"empty array", "[]", {}},
        {"null", "null", {}},
        {"empty text", "", {}},
        {"not JSON", "[3,", {}},
        {"an object", "{\"a\":1}", {}},
        {"reals and others inside", "[2.9, \"x\", true, null, 99999999999]", {2, 1}},
        {"not a text", Json::Value(7), {}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Json::Value object(Json::objectValue);
        object["excludeitemids"] = c.member;
        // A request object with no action is enough, because CDiagramRequest is built directly and
        // only the named member is read.
        EXPECT_EQ(CDiagramRequest(object).Ids("excludeitemids"), c.ids);
    }
}

// With no store, every reading action answers the JSON text null. The change actions give fixed
// answers (1, 0 or -1 depending on the action and its members), as the table lists.
TEST(DiagramWithoutStore, ReadingActionsAnswerNullAndChangesDoNothing)
{
    // OnNewDocument is never called on this document, unlike in the fixture, so it has no
    // knowledge base.
    CTrvDoc doc;
    CRecordingHost host;
    // A dispatcher of its own, because the fixture's SetUp would open a new store.
    CDiagramDispatcher dispatcher(doc, &host);

    const struct
    {
        const char* request;
        QString answer;
    } kCases[] = {
        {R"({"action":"map","id":1})", u"null"_s},
        {R"({"action":"tooltip","id":1})", u"null"_s},
        {R"({"action":"reltip","id":1})", u"null"_s},
        {R"({"action":"search","search":"a"})", u"null"_s},
        {R"({"action":"searchtemplate"})", u"null"_s},
        {R"({"action":"getitemsincategory","id":1})", u"null"_s},
        {R"({"action":"attachments","id":1})", u"null"_s},
        {R"({"action":"repository","id":1})", u"null"_s},
        {R"({"action":"getalldata"})", u"null"_s},
        {R"({"action":"deleteitem","id":1})", u"1"_s},
        {R"({"action":"setdiagramproperty","name":"dp","value":"{}"})", u"1"_s},
        {R"({"action":"updateitemtemplate","id":1,"itemtemplatename":"x"})", u"0"_s},
        {R"({"action":"updaterelation","id":1,"idto":4})", u"1"_s},
        {R"({"action":"updaterelation","id":1,"relationname":"x"})", u"0"_s},
        {R"({"action":"importimage","jsonimagedata":"{}"})", u"-1"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(dispatcher.Invoke(QString::fromUtf8(c.request)), c.answer);
    }
    // getitem is checked apart from the table because it answers an object, not null, filled with
    // the not-found defaults.
    const QByteArray getItem = dispatcher.Invoke(u"{\"action\":\"getitem\",\"id\":1}"_s).toUtf8();
    Json::Value answer;
    ASSERT_TRUE(ParseLenientJson(getItem.constData(), getItem.constData() + getItem.size(), answer));
    EXPECT_EQ(answer["r"], 0);
    EXPECT_EQ(answer["ti"], -1);
}
