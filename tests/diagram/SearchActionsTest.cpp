/*
 * Tests the search, template search, category, attachment, repository and archive-search actions
 * through the DiagramFixture request helpers. Each test inserts items, templates or records, sends
 * one request or a table of requests with Ask, and compares the JSON answer: hits under "h",
 * attachments under "a", items under "i". Highlighted hits wrap the matched text in the kHit and
 * kEnd markers. One test calls FindItemBySearchText directly against the database.
 */
#include "DiagramFixture.h"
#include "diagram/Base64Mime.h"
#include "diagram/CSearchTextQuery.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

const QString kHit = u"<span class=\"searchhit\">"_s;
const QString kEnd = u"</span>"_s;

// Collects the "n" field of every element of "h", keeping the order of the answer.
QStringList HitNames(const Json::Value& answer)
{
    QStringList names;
    for (const Json::Value& hit : answer["h"]) {
        names.append(QString::fromStdString(hit["n"].asString()));
    }
    return names;
}

} // namespace

// In each hit, only the first match is highlighted, and it keeps the name's own case: "ROS" marks
// "Ros" once in "Rosen und Rosinen", not "Rosinen".
TEST_F(DiagramTest, SearchListsHighlightedPlainNamesOncePerItem)
{
    Item(u"Alte Rosenschere"_s);
    Item(u"Rosen und Rosinen"_s);
    Item(u"<html><b>Rom</b> &amp; Ravenna</html>"_s);
    Item(u"50% Rabatt"_s);
    Item(u"5x Rabatt"_s);
    Item(u"\"Zitat\" Buch"_s);
    Item(u"  Leer"_s);

    const struct
    {
        const char* name;
        QString search;
        int max;
        QStringList hits;
    } kCases[] = {
        {"once per item, in index order",
         u"ROS"_s,
         1000,
         {kHit + u"Ros"_s + kEnd + u"en und Rosinen"_s, u"Alte "_s + kHit + u"Ros"_s + kEnd + u"enschere"_s}},
        {"at most the maximum", u"ros"_s, 1, {kHit + u"Ros"_s + kEnd + u"en und Rosinen"_s}},
        {"HTML names shown as plain text, the match highlighted",
         u"rav"_s,
         1000,
         {u"Rom & "_s + kHit + u"Rav"_s + kEnd + u"enna"_s}},
        {"leading blanks do not shift the highlight",
         u"lee"_s,
         1000,
         {u"  "_s + kHit + u"Lee"_s + kEnd + u"r"_s}},
        {"percent is literal", u"50%"_s, 1000, {kHit + u"50%"_s + kEnd + u" Rabatt"_s}},
        {"underscore is literal", u"5_"_s, 1000, {}},
        {"double quote does not break the query",
         u"\"zitat"_s,
         1000,
         {kHit + u"\"Zitat"_s + kEnd + u"\" Buch"_s}},
        {"nothing matches", u"qq"_s, 1000, {}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Json::Value answer =
            Ask(Request("search", {{"search", Utf8(c.search)}, {"maxsearchresults", c.max}}));
        // Every answer carries "n" set to 0.
        EXPECT_EQ(answer["n"], 0);
        EXPECT_EQ(HitNames(answer), c.hits);
    }
}

// Without a search text, all items come in the order of their indexed names, case left aside:
// "anton" before "Berta" before "Cäsar", even though they were inserted in a different order.
TEST_F(DiagramTest, EmptySearchListsItemsByTheirIndexedName)
{
    const int b = Item(u"Berta"_s);
    const int a = Item(u"anton"_s);
    const int c = Item(u"Cäsar"_s);
    const Json::Value all = Ask(Request("search"));
    ASSERT_EQ(all["h"].size(), 3u);
    EXPECT_EQ(all["h"][0]["i"], a);
    EXPECT_EQ(all["h"][1]["i"], b);
    EXPECT_EQ(all["h"][2]["i"], c);
    EXPECT_EQ(all["h"][0]["n"], "anton") << "no highlighting without a text";
    // maxsearchresults caps the list here as well: 2 of the 3 items.
    EXPECT_EQ(Ask(Request("search", {{"maxsearchresults", 2}}))["h"].size(), 2u);
}

TEST_F(DiagramTest, SearchTextLookupMatchesTheIndexOrderAndShortensTheText)
{
    const int start = Item(u"Rosmarin"_s);
    const int inside = Item(u"Alte Rosenschere"_s);

    const struct
    {
        const char* name;
        QString text;
        int item;
    } kCases[] = {
        {"start of a name", u"Rosmarin"_s, start},
        {"word inside only", u"rosens"_s, inside},
        {"shortened until a prefix matches", u"rosmarinus officinalis"_s, start},
        {"start of a name wins among the rows", u"ros"_s, start},
        {"surrogate pair dropped whole", u"rosm\U0001F600"_s, start},
        {"nothing at all", u"xyz"_s, -1},
        {"empty", QString(), -1},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FindItemBySearchText(Db(), c.text), c.item);
    }
}

// searchtemplate matches anywhere in the name and in any case. Without a text it lists every
// template by name, so "100% sicher" sorts before "Person" and "Stadt".
TEST_F(DiagramTest, SearchTemplateFindsTheTextAnywhereInAnyCase)
{
    const int person = ItemTemplate(u"Person"_s);
    const int city = ItemTemplate(u"Stadt"_s);
    const int percent = ItemTemplate(u"100% sicher"_s);
    const int knows = RelationTemplate(u"kennt Personen"_s);

    const struct
    {
        const char* name;
        Members members;
        std::vector<std::pair<int, QString>> hits;
    } kCases[] = {
        {"part in other case", {{"search", "PER"}}, {{person, kHit + u"Per"_s + kEnd + u"son"_s}}},
        {"empty text lists all by name",
         {},
         {{percent, u"100% sicher"_s}, {person, u"Person"_s}, {city, u"Stadt"_s}}},
        {"maximum", {{"maxsearchresults", 1}}, {{percent, u"100% sicher"_s}}},
        {"percent is literal",
         {{"search", "0%"}},
         {{percent, u"10"_s + kHit + u"0%"_s + kEnd + u" sicher"_s}}},
        {"relation templates",
         {{"search", "person"}, {"templatetype", 1}},
         {{knows, u"kennt "_s + kHit + u"Person"_s + kEnd + u"en"_s}}},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Json::Value answer = Ask(Request("searchtemplate", c.members));
        EXPECT_EQ(answer["n"], 0);
        std::vector<std::pair<int, QString>> hits;
        for (const Json::Value& hit : answer["h"]) {
            hits.emplace_back(hit["i"].asInt(), QString::fromStdString(hit["n"].asString()));
        }
        EXPECT_EQ(hits, c.hits);
    }
}

// Only items with the given template are listed, under their own names. The unnamed item answers
// "" and not the template's "Jemand", and "Ohne", which has no template, is left out.
TEST_F(DiagramTest, ItemsInCategoryHaveTheirOwnNames)
{
    const int person = ItemTemplate(u"Person"_s, u"Jemand"_s);
    const int anna = Item(u"Anna"_s, person);
    const int unnamed = Item(QString(), person);
    Item(u"Ohne"_s);
    Json::Value expected(Json::objectValue);
    expected["n"] = 0;
    Json::Value& items = expected["i"] = Json::Value(Json::arrayValue);
    Json::Value& first = items.append(Json::Value(Json::objectValue));
    first["i"] = anna;
    first["n"] = "Anna";
    Json::Value& second = items.append(Json::Value(Json::objectValue));
    second["i"] = unnamed;
    second["n"] = "";
    EXPECT_EQ(Ask(Request("getitemsincategory", {{"id", person}})), expected);
    EXPECT_EQ(Ask(Request("getitemsincategory", {{"id", person}, {"maxresults", 1}}))["i"].size(), 1u);
}

// Only records whose properties hold {"sp":1} are listed, in attach order, so the hidden record
// leaves 3 of the 4.
TEST_F(DiagramTest, AttachmentsListOnlyThoseMarkedToShow)
{
    const int item = Item(u"Mit Anhängen"_s);
    const QByteArray preview("small", 5);
    const int picture = Record(u"Foto"_s, u"image/jpeg"_s, "jpegdata", QString(), preview, uR"({"sp":1})"_s);
    const int pictureWithoutData =
        Record(u"Leer"_s, u"image/png"_s, QByteArray(), QString(), preview, uR"({"sp":1})"_s);
    const int document =
        Record(u"Brief"_s, u"application/pdf"_s, "pdf", QString(), QByteArray(), uR"({"sp":1})"_s);
    const int hidden = Record(u"Versteckt"_s, u"image/png"_s, "png", QString(), preview, QString());
    Attach(item, picture, 10);
    Attach(item, pictureWithoutData, 20);
    Attach(item, document, 30);
    Attach(item, hidden, 40);
    const Json::Value answer = Ask(Request("attachments", {{"id", item}}));
    EXPECT_EQ(answer["r"], 0);
    ASSERT_EQ(answer["a"].size(), 3u);
    EXPECT_EQ(answer["a"][0]["r"], picture);
    EXPECT_EQ(answer["a"][0]["n"], "Foto");
    // A picture with data answers "t" "bin", its preview Base64-encoded in "p", and "f" set to
    // "f".
    EXPECT_EQ(answer["a"][0]["t"], "bin");
    EXPECT_EQ(answer["a"][0]["p"], EncodeBase64Mime(preview));
    EXPECT_EQ(answer["a"][0]["f"], "f");
    // The picture without data and the PDF both answer "f" "i", and the PDF, having no preview,
    // answers "p" as an empty string.
    EXPECT_EQ(answer["a"][1]["f"], "i") << "a picture record without data is framed";
    EXPECT_EQ(answer["a"][2]["f"], "i");
    EXPECT_EQ(answer["a"][2]["p"], "");

    const int relation = Relation(item, Item(u"B"_s));
    Db().InsertRelationAttachment(relation, document, 10, QString(), uR"({"sp":1})"_s);
    // isrelation 1 reads the attachments of a relation instead of an item.
    const Json::Value ofRelation = Ask(Request("attachments", {{"id", relation}, {"isrelation", 1}}));
    ASSERT_EQ(ofRelation["a"].size(), 1u);
    EXPECT_EQ(ofRelation["a"][0]["r"], document);
}

TEST_F(DiagramTest, RepositoryWritesOneTemporaryFileAtATime)
{
    const int withData = Record(u"Text"_s, u"text/plain"_s, "Inhalt", QString(), QByteArray(), QString());
    const int linkOnly = Record(u"Link"_s, u"text/html"_s, QByteArray(), QString(), QByteArray(),
                                uR"({"url":"https://example.org/"})"_s);
    const int nothing = Record(u"Leer"_s, u"text/plain"_s, QByteArray(), QString(), QByteArray(), QString());
    Json::Value none(Json::objectValue);
    none["r"] = -1;
    // A record with neither data nor a url answers only "r" -1.
    EXPECT_EQ(Ask(Request("repository", {{"id", nothing}})), none);
    const Json::Value link = Ask(Request("repository", {{"id", linkOnly}}));
    EXPECT_EQ(link["r"], 0);
    // A record holding only a url answers with the url in "f" and writes no file.
    EXPECT_EQ(link["f"], "https://example.org/");

    const Json::Value first = Ask(Request("repository", {{"id", withData}}));
    ASSERT_EQ(first["r"], 0);
    const QString firstPath = QString::fromStdString(first["f"].asString());
    QFile file(firstPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "Inhalt");
    file.close();
    const Json::Value second = Ask(Request("repository", {{"id", withData}}));
    const QString secondPath = QString::fromStdString(second["f"].asString());
    EXPECT_NE(secondPath, firstPath);
    // Each request writes a new temporary file and removes the previous one, so only the latest
    // path exists.
    EXPECT_FALSE(QFile::exists(firstPath));
    EXPECT_TRUE(QFile::exists(secondPath));
}

TEST_F(DiagramTest, SearchWithArchiveListsRecordsWithEscapedSnippetAndTheirItems)
{
    const int garden = Item(u"Garten"_s);
    const int record = Db().InsertRepositoryRecord({}, u"txt"_s, u"text/plain"_s, u"Notiz <1>"_s, {},
                                                   u"Der <Zaunkönig> singt im Gebüsch."_s, {}, {}, {}, {});
    Db().InsertItemAttachment(garden, record, 10, {}, {});
    Json::Value request(Json::objectValue);
    request["action"] = "search";
    // "zaunkoe" matches "Zaunkö", so "oe" in the search text stands for "ö" in the record.
    request["search"] = "zaunkoe";
    request["archive"] = 1;
    const Json::Value answer = Ask(request);
    ASSERT_EQ(answer["a"].size(), 1U);
    const Json::Value& hit = answer["a"][0];
    EXPECT_EQ(hit["r"].asInt(), record);
    EXPECT_EQ(hit["n"].asString(), "Notiz &lt;1&gt;");
    EXPECT_EQ(QString::fromStdString(hit["s"].asString()),
              u"Der &lt;"_s + kHit + u"Zaunkö"_s + kEnd + u"nig&gt; singt im Gebüsch."_s);
    ASSERT_EQ(hit["i"].size(), 1U);
    // Each archive hit lists the items the record is attached to, with their ids and names.
    EXPECT_EQ(hit["i"][0]["i"].asInt(), garden);
    EXPECT_EQ(hit["i"][0]["n"].asString(), "Garten");

    // Without the flag the answer stays as it was.
    request.removeMember("archive");
    EXPECT_FALSE(Ask(request).isMember("a"));
}
