/*
 * Tests of the bulk actions: getalldata with its field filter, importdata with temporary ids and
 * in chunks, and importimage with and without a target item. Each test seeds rows through the
 * fixture's Db and sends requests with Ask. It then reads the store back and checks the journal's
 * undo steps and the refreshes the recording host was asked for. The local Text and Parse helpers
 * convert between Json::Value and styled text; Parse also fails the test on text it cannot read.
 */
#include "DiagramFixture.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

using namespace Qt::StringLiterals;

namespace {

// Every view flag together; the import and picture actions are expected to refresh all of these
// with -1 as the selected record.
constexpr unsigned kAllViews =
    diagramview::kItemList | diagramview::kRelations | diagramview::kProperties | diagramview::kRepository;

// Styled text, the same form Ask sends. It is used where a JSON value must travel inside a request
// as a string member.
std::string Text(const Json::Value& value) { return WriteStyledAnswer(value); }

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    // The test is marked failed but continues; an unparsable text leaves a null value.
    EXPECT_TRUE(ParseLenientJson(text.data(), text.data() + text.size(), value)) << text;
    return value;
}

} // namespace

// Without jsonfilter, each item row carries only i, n and ti, and each relation row only f, r, t
// and tr. The six filter keys together add d, u and a to items and n, b and d to relations. The
// last part checks that the streamed answer matches a whole-value rewrite.
TEST_F(DiagramTest, GetAllDataSendsOnlyWhatTheFilterSwitchesOn)
{
    const int person = ItemTemplate(u"Person"_s);
    const int knows = RelationTemplate(u"kennt"_s);
    const int a =
        Db().InsertItem(person, u"Anna"_s, u"Malerin"_s, u"https://a.example"_s, QString(), QString());
    const int b = Item(u"Bert"_s);
    const int relation = Relation(a, b, u"kennt"_s, u"gekannt"_s, knows);
    Db().SetRelationDescription(relation, u"seit 1990"_s);
    const int note = Db().InsertRepositoryRecord(QByteArray(), u"html"_s, u"text/html"_s, u"N"_s, QString(),
                                                 u"Zeile 1 \r\n\n\n\nZeile 2"_s, QByteArray(), QByteArray(),
                                                 QString(), QString());
    // The HTML record becomes item a's note, so only Anna's row gets an "a" member once the filter
    // asks for it.
    Attach(a, note, 10);

    const Json::Value plain = Ask(Request("getalldata"));
    EXPECT_EQ(plain["n"], 0);
    ASSERT_EQ(plain["i"].size(), 2u);
    // getMemberNames returns the keys sorted, so matching the exact vector also proves that no
    // other member is present.
    EXPECT_EQ(plain["i"][0].getMemberNames(), (std::vector<std::string>{"i", "n", "ti"}));
    EXPECT_EQ(plain["i"][0]["ti"], person);
    EXPECT_EQ(plain["r"][0].getMemberNames(), (std::vector<std::string>{"f", "r", "t", "tr"}));
    EXPECT_EQ(plain["r"][0]["tr"], knows);
    ASSERT_EQ(plain["it"].size(), 1u);
    EXPECT_EQ(plain["it"][0]["tn"], "Person");
    EXPECT_EQ(plain["rt"][0]["tn"], "kennt");

    const Json::Value full =
        Ask(Request("getalldata", {{"jsonfilter", R"({"id":1,"in":1,"iu":1,"rn":1,"rb":1,"rd":1})"}}));
    EXPECT_EQ(full["i"][0]["d"], "Malerin");
    EXPECT_EQ(full["i"][0]["u"], "https://a.example");
    // The stored content "Zeile 1 \r\n\n\n\nZeile 2" comes back as "Zeile 1<br><br>Zeile 2": the
    // trailing space is dropped and the run of line breaks becomes two br tags.
    EXPECT_EQ(full["i"][0]["a"], "Zeile 1<br><br>Zeile 2");
    EXPECT_FALSE(full["i"][1].isMember("a")) << "no note, no member";
    EXPECT_EQ(full["r"][0]["n"], "kennt");
    EXPECT_EQ(full["r"][0]["b"], "gekannt");
    EXPECT_EQ(full["r"][0]["d"], "seit 1990");

    // Written row by row, yet laid out as the whole value would be.
    const QString text =
        Invoke(QString::fromStdString(Text(Request("getalldata", {{"jsonfilter", R"({"in":1,"rb":1})"}}))));
    // WriteStyledAnswer ends its text with a line feed that the bridge's answer leaves off, so one
    // character is removed before comparing.
    std::string rewritten = Text(Parse(text.toStdString()));
    rewritten.pop_back();
    EXPECT_EQ(text.toStdString(), rewritten);
}

// Negative ids in the data are temporary. New templates, items and relations get real ids, and the
// answer maps each temporary id, written as a string key, to its real one. Rows carrying real ids
// update what exists, and an empty value there leaves the stored value as it was.
TEST_F(DiagramTest, ImportDataMapsTemporaryIdsAndUpdatesExistingRows)
{
    const int existing =
        Db().InsertItem(-1, u"Bestand"_s, u"alt"_s, u"https://alt.example"_s, QString(), QString());
    const int other = Item(u"Anderes"_s);
    const int existingRelation = Relation(existing, other, u"alt"_s);
    // Cleared after seeding, so the only step left afterwards is the import's.
    Db().ClearJournal();
    // The template id -9 is introduced by no "it" row, and the item id -77 by no "i" row; the
    // checks below show what becomes of such unmapped ids.
    Json::Value data = Parse(R"({
        "it": [{"ti": -2, "tn": "Stadt", "tp": "{\"ic\":\"blue\"}"}],
        "rt": [{"tr": -3, "tn": "liegt in"}],
        "i": [{"i": -5, "ti": -2, "n": "Rom", "a": "<p>Notiz</p>", "at": "Notiz", "an": "N"},
              {"i": -6, "ti": -9, "n": "Ohne Vorlage"},
              {"i": 0, "d": "", "u": "https://neu.example"}],
        "r": [{"r": -1, "f": -5, "t": -6, "tr": -3, "n": "nahe"},
              {"r": -1, "f": -5, "t": -77},
              {"r": 0, "n": "", "d": "neu"}]
    })");
    // Points the third item row and the third relation row at rows that already exist.
    data["i"][2]["i"] = existing;
    data["r"][2]["r"] = existingRelation;
    const Json::Value answer = Ask(Request("importdata", {{"jsondata", Text(data)}}));

    EXPECT_EQ(answer["u"], -1);
    const int city = answer["tit"]["-2"].asInt();
    const int liesIn = answer["trt"]["-3"].asInt();
    const int rome = answer["ti"]["-5"].asInt();
    const int plain = answer["ti"]["-6"].asInt();
    // A real id maps to itself.
    EXPECT_EQ(answer["ti"][std::to_string(existing)], existing);
    EXPECT_EQ(answer["i"], rome) << "the first item handled";
    QString name;
    ASSERT_TRUE(Db().GetItemTemplate(city, &name));
    EXPECT_EQ(name, u"Stadt"_s);
    Json::Value templateProperties;
    Db().GetItemTemplateProperties(city, templateProperties);
    EXPECT_EQ(templateProperties["ic"], "blue");
    // Seeded with -2 so the check proves GetItem wrote the value.
    int templateId = -2;
    Db().GetItem(rome, &templateId);
    EXPECT_EQ(templateId, city);
    Db().GetItem(plain, &templateId);
    EXPECT_EQ(templateId, -1) << "a temporary template not in the mapping";
    // Rom's a, at and an members produced a text note record for it.
    EXPECT_GE(Db().FindItemTextNoteRecord(rome), 0);

    const auto relations = Db().GetRelationsOfItem(rome);
    // Of the two relations from -5, only the one whose target -6 was imported is stored.
    ASSERT_EQ(relations.size(), 1u) << "a relation to an unknown temporary item is skipped";
    EXPECT_EQ(relations[0].idTo, plain);
    EXPECT_EQ(relations[0].relationTemplateId, liesIn);
    EXPECT_EQ(relations[0].name, u"nahe"_s);

    QString description;
    QString url;
    Db().GetItem(existing, nullptr, nullptr, &description, &url);
    EXPECT_EQ(description, u"alt"_s) << "an empty value leaves the stored one";
    EXPECT_EQ(url, u"https://neu.example"_s);
    QString relationName;
    QString relationDescription;
    Db().GetRelation(existingRelation, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &relationName,
                     nullptr, &relationDescription);
    // The empty "n" keeps the stored name "alt", while the non-empty "d" replaces the description.
    EXPECT_EQ(relationName, u"alt"_s);
    EXPECT_EQ(relationDescription, u"neu"_s);
    // The whole import, with all its templates, items, relations and updates, is a single undo
    // step.
    EXPECT_EQ(Steps(), QStringList{LoadString(IDS_UNDO_CSV_DATA_IMPORTED)});
    EXPECT_EQ(m_host.refreshes.back(), std::make_pair(kAllViews, -1));
}

// Three chunks of one import, marked by their f and l members. No undo step exists until the chunk
// with l set has been handled, and then there is exactly one. The same temporary id -2 in each
// chunk still yields three items, so each chunk's mapping stands on its own.
TEST_F(DiagramTest, ImportDataInChunksIsOneUndoStep)
{
    const char* kChunks[] = {
        R"({"f":1,"l":0,"i":[{"i":-2,"n":"Eins"}]})",
        R"({"f":0,"l":0,"i":[{"i":-2,"n":"Zwei"}]})",
        R"({"f":0,"l":1,"i":[{"i":-2,"n":"Drei"}]})",
    };
    Db().ClearJournal();
    for (const char* chunk : kChunks) {
        SCOPED_TRACE(chunk);
        // Checked before each send, so a step written by the first or second chunk would fail
        // here.
        EXPECT_TRUE(Steps().isEmpty());
        EXPECT_GE(Ask(Request("importdata", {{"jsondata", chunk}}))["i"].asInt(), 0);
    }
    EXPECT_EQ(Steps(), QStringList{LoadString(IDS_UNDO_CSV_DATA_IMPORTED)});
    EXPECT_EQ(Db().CountRows("Items"), 3);
    // One undo removes the items of all three chunks.
    Ask(Request("undoredo"));
    EXPECT_EQ(Db().CountRows("Items"), 0);
}

// Empty, array, broken and null text all get the same empty answer, and they leave both the store
// and the journal unchanged.
TEST_F(DiagramTest, ImportDataThatIsNoObjectChangesNothing)
{
    for (const char* text : {"", "[1]", "kaputt", "null"}) {
        SCOPED_TRACE(text);
        const Json::Value answer = Ask(Request("importdata", {{"jsondata", text}}));
        EXPECT_EQ(answer, Parse(R"({"u":-1,"tit":{},"trt":{},"ti":{},"i":-1})"));
    }
    EXPECT_EQ(Db().CountRows("Items"), 0);
    EXPECT_TRUE(Steps().isEmpty());
}

// importimage answers -1 here even though the picture is stored, so the checks read the store
// instead.
TEST_F(DiagramTest, ImportImageStoresThePictureAndAttachesIt)
{
    const int item = Item(u"Bildträger"_s);
    Db().ClearJournal();
    // Both base64 members contain line breaks; the checks below expect the stored bytes and
    // preview as the test's literals regardless.
    Json::Value image = Parse(
        R"({"id":"iVBO\r\nRw==","sid":"c21h\nbGw=","dt":"png","mt":"image/png","n":"Foto","d":"Urlaub","ip":"{\"sp\":1}"})");
    // The target item is set at run time; it receives both the preview and the attachment.
    image["i"] = item;
    EXPECT_EQ(Ask(Request("importimage", {{"jsonimagedata", Text(image)}})), -1);
    const auto previews = Db().GetItemPreviews(item);
    ASSERT_EQ(previews.size(), 1u);
    EXPECT_EQ(previews[0].smallPreview, "small");
    const auto details = Db().GetItemAttachmentDetails(item);
    ASSERT_EQ(details.size(), 1u);
    QByteArray data;
    QString mimeType;
    Db().GetRepositoryRecord(details[0].recordId, nullptr, nullptr, nullptr, &mimeType, nullptr, nullptr,
                             &data);
    // The record's data is compared as four raw bytes, so the comparison includes the leading byte
    // 0x89.
    EXPECT_EQ(data, QByteArray("\x89PNG", 4));
    EXPECT_EQ(mimeType, u"image/png"_s);
    EXPECT_EQ(Steps(), QStringList{LoadString(IDS_UNDO_PICTURES_INSERTED)});
    // A picture carrying no l member refreshes every view, unlike the next test's picture with l
    // set to 0.
    EXPECT_EQ(m_host.refreshes.back(), std::make_pair(kAllViews, -1));
}

TEST_F(DiagramTest, ImportImageForNoItemStaysInTheRepository)
{
    // Counted first, because the fixture's new store may already hold records.
    const int records = Db().CountRows("Repository");
    EXPECT_EQ(Ask(Request("importimage", {{"jsonimagedata", R"({"id":"YWJj","l":0})"}})), -1);
    EXPECT_EQ(Db().CountRows("Repository"), records + 1);
    EXPECT_EQ(Db().CountRows("ItemAttachments"), 0);
    EXPECT_TRUE(m_host.refreshes.empty()) << "views wait for the last picture";
    // Text that is not JSON also answers -1.
    EXPECT_EQ(Ask(Request("importimage", {{"jsonimagedata", "kein json"}})), -1);
}
