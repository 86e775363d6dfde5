/*
 * Tests the "map" request of the diagram dispatcher through the DiagramTest fixture. Each test
 * builds items, relations, templates and attachments in the database, sends a map request with
 * chosen members, and checks the JSON answer: the node array "i", the edge array "r" and the
 * scalar members beside them. The helpers in the anonymous namespace find a node or an edge in an
 * answer by its id, list node ids in answer order, and write an id list as the JSON array text
 * that the exclusion and image cache members are sent as. The last test compares the whole answer
 * text with a golden file under the test source folder; the file is rewritten first when
 * TRELVANE_UPDATE_GOLDEN is set.
 */
#include "DiagramFixture.h"
#include "diagram/Base64Mime.h"

#include <QFile>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// Searches the answer's "i" array for the node whose own "i" equals item; when none matches, the
// shared null value comes back, so a caller can test isNull on the result.
const Json::Value& NodeOf(const Json::Value& map, int item)
{
    for (const Json::Value& node : map["i"]) {
        if (node["i"] == item) {
            return node;
        }
    }
    return Json::Value::nullSingleton();
}

// Keeps the order in which the answer lists its nodes, so comparing with a vector such as {root,
// near} checks order as well as membership.
std::vector<int> NodeItems(const Json::Value& map)
{
    std::vector<int> items;
    for (const Json::Value& node : map["i"]) {
        items.push_back(node["i"].asInt());
    }
    return items;
}

// Same search as NodeOf, over the edge array "r", matching on each edge's "r" member.
const Json::Value& EdgeOf(const Json::Value& map, int relation)
{
    for (const Json::Value& edge : map["r"]) {
        if (edge["r"] == relation) {
            return edge;
        }
    }
    return Json::Value::nullSingleton();
}

// Writes the ids as a JSON array with WriteStyledAnswer and returns that text, which is the form
// the exclusion and imagecache members take in a request.
std::string Ids(std::initializer_list<int> ids)
{
    Json::Value list(Json::arrayValue);
    for (const int id : ids) {
        list.append(id);
    }
    std::string text = WriteStyledAnswer(list);
    // The last character of the written text is removed before the text is used as a member value.
    text.pop_back();
    return text;
}

} // namespace

// Adds to the shared diagram fixture a shortcut for map requests and a way to blank property texts
// before a golden comparison.
class MapTest : public DiagramTest
{
protected:
    // Builds a request with action "map" and the given members and returns the parsed answer.
    Json::Value Map(Members members)
    {
        Json::Value request = Request("map", members);
        return Ask(request);
    }

    // Stamps hold the time of creation; fixed texts make answers comparable.
    void FixProperties()
    {
        // Item templates get a fixed colour property while items, relations and relation templates
        // get empty texts; an ASSERT failure here ends only this helper, not the calling test.
        for (const char* sql : {"UPDATE Items SET Properties='';", "UPDATE Relations SET Properties='';",
                                "UPDATE ItemTemplates SET Properties='{\"ic\":\"#336699\"}';",
                                "UPDATE RelationTemplates SET Properties='';"}) {
            ASSERT_TRUE(Db().Execute(sql));
        }
    }
};

// With no items at all, even a root id of 5 gives empty node, edge and template arrays, a null
// "a", and "n" 0, "d" -1, "l" 0 with empty "p" and "bm".
TEST_F(MapTest, EmptyKnowledgeBaseAnswersAnEmptyMap)
{
    const Json::Value map = Map({{"id", 5}});
    EXPECT_EQ(map["i"], Json::Value(Json::arrayValue));
    EXPECT_EQ(map["r"], Json::Value(Json::arrayValue));
    EXPECT_EQ(map["it"], Json::Value(Json::arrayValue));
    EXPECT_TRUE(map["a"].isNull());
    EXPECT_EQ(map["n"], 0);
    EXPECT_EQ(map["d"], -1);
    EXPECT_EQ(map["l"], 0);
    EXPECT_EQ(map["p"], "");
    EXPECT_EQ(map["bm"], "");
}

TEST_F(MapTest, RootFallsBackToTheFirstItemOrIsFoundByText)
{
    // The first item has a template and the second none: an index by template must not put
    // the second first.
    const int first = Item(u"Erstes"_s, ItemTemplate(u"Person"_s));
    const int second = Item(u"Zweites"_s);

    // A matching search text overrides the id; otherwise an existing id is kept, and a missing or
    // unknown id falls back to the first item created. No relations exist, so exactly one node
    // comes back each time.
    const struct
    {
        const char* name;
        Members members;
        int root;
    } kCases[] = {
        {"no root", {{"id", -1}}, first},
        {"a root that does not exist", {{"id", 4711}}, first},
        {"a root that exists", {{"id", second}}, second},
        {"search text wins", {{"id", first}, {"search", "zwei"}}, second},
        {"search text without a match keeps the root", {{"id", second}, {"search", "qqq"}}, second},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Json::Value map = Map(c.members);
        ASSERT_EQ(map["i"].size(), 1u);
        EXPECT_EQ(map["i"][0]["i"], c.root);
        EXPECT_EQ(map["i"][0]["l"], 0);
        EXPECT_EQ(map["i"][0]["p"], -1);
    }
}

// Root has three neighbours: A, the excluded B and the incoming C. With one node allowed, all
// three are counted in "mr" and none in "hr", although B is on the exclusion list.
TEST_F(MapTest, MaxItemsOneCountsEveryNeighbourAsNotShown)
{
    const int root = Item(u"Wurzel"_s);
    Relation(root, Item(u"A"_s));
    const int excluded = Item(u"B"_s);
    Relation(root, excluded);
    Relation(Item(u"C"_s), root);
    const Json::Value map = Map({{"id", root}, {"maxitems", 1}, {"excludeitemids", Ids({excluded})}});
    ASSERT_EQ(map["i"].size(), 1u);
    EXPECT_EQ(map["i"][0]["mr"], 3) << "the node limit is tested before the exclusions";
    EXPECT_EQ(map["i"][0]["hr"], 0);
    EXPECT_EQ(map["r"].size(), 0u);
}

// The two relations between root and other run in opposite directions yet are numbered 0 and 1 as
// one group of two; the single relation to Drittes gets "n" 0 and "c" 1. The relation "mag" has no
// back name, so it keeps its stored direction other to root.
TEST_F(MapTest, ParallelEdgesAreNumberedAndCarryTheirCount)
{
    const int root = Item(u"Wurzel"_s);
    const int other = Item(u"Anderes"_s);
    const int first = Relation(root, other, u"kennt"_s);
    const int second = Relation(other, root, u"mag"_s);
    const int single = Relation(root, Item(u"Drittes"_s));
    const Json::Value map = Map({{"id", root}});
    EXPECT_EQ(map["i"].size(), 3u) << "one node for the neighbour reached twice";
    EXPECT_EQ(EdgeOf(map, first)["n"], 0);
    EXPECT_EQ(EdgeOf(map, second)["n"], 1);
    EXPECT_EQ(EdgeOf(map, first)["c"], 2);
    EXPECT_EQ(EdgeOf(map, second)["c"], 2);
    EXPECT_EQ(EdgeOf(map, single)["n"], 0);
    EXPECT_EQ(EdgeOf(map, single)["c"], 1);
    EXPECT_EQ(EdgeOf(map, second)["w"], 1.0) << "every edge of level 1 is full";
    EXPECT_EQ(EdgeOf(map, second)["f"], other);
    EXPECT_EQ(EdgeOf(map, second)["t"], root);
    // The root node's "c" is 2 while three edges touch it.
    EXPECT_EQ(NodeOf(map, root)["c"], 2);
}

TEST_F(MapTest, CrossLinksBetweenShownItemsFollowTheSwitch)
{
    const int root = Item(u"Wurzel"_s);
    const int a = Item(u"A"_s);
    const int b = Item(u"B"_s);
    Relation(root, a);
    Relation(root, b);
    const int between = Relation(a, b);

    // The relation between A and B joins two level-1 nodes. It is drawn only when crosslinks is 1,
    // with weight 0.25 against 1.0 for level-1 edges, and B's "mr" stays 0 in every case,
    // including those where the edge is left out.
    const struct
    {
        const char* name;
        Members members;
        bool drawn;
        int moreOfB; // a relation to a shown item is never one to an item not shown
    } kCases[] = {
        {"on, found while walking level 2", {{"id", root}, {"crosslinks", 1}}, true, 0},
        {"off", {{"id", root}}, false, 0},
        {"on, found on the last level", {{"id", root}, {"crosslinks", 1}, {"maxlevel", 1}}, true, 0},
        {"off on the last level", {{"id", root}, {"maxlevel", 1}}, false, 0},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Json::Value request = Request("map", c.members);
        const Json::Value map = Ask(request);
        ASSERT_EQ(map["i"].size(), 3u);
        const Json::Value& edge = EdgeOf(map, between);
        EXPECT_EQ(!edge.isNull(), c.drawn);
        if (c.drawn) {
            EXPECT_EQ(edge["w"], 0.25);
            EXPECT_EQ(edge["f"], a);
            EXPECT_EQ(edge["t"], b);
        }
        EXPECT_EQ(NodeOf(map, b)["mr"], c.moreOfB);
    }
}

TEST_F(MapTest, VisibilityLevelLimitsHowDeepARelationIsFollowed)
{
    const int root = Item(u"Wurzel"_s);
    const int near = Item(u"Nah"_s);
    const int far = Item(u"Fern"_s);
    // The last argument 1 limits the relation to level 1; near to far would be followed from level
    // 1 to level 2, so it is neither drawn nor counted in near's "mr".
    const int shallow = Relation(root, near, QString(), QString(), -1, 1);
    const int deepOnly = Relation(near, far, QString(), QString(), -1, 1);
    const Json::Value map = Map({{"id", root}});
    EXPECT_EQ(NodeItems(map), (std::vector<int>{root, near}));
    EXPECT_FALSE(EdgeOf(map, shallow).isNull());
    EXPECT_TRUE(EdgeOf(map, deepOnly).isNull());
    EXPECT_EQ(NodeOf(map, near)["mr"], 0) << "a relation below the level is not counted either";

    // The relation's own limit is raised far above any level after the template with level 1 is
    // set, so only the template's level can still hide it.
    const int hidden = RelationTemplate(u"flach"_s, 1);
    Db().SetRelationTemplateID(deepOnly, hidden);
    Db().SetRelationVisibleUpToLevel(deepOnly, 999999999);
    EXPECT_TRUE(EdgeOf(Map({{"id", root}}), deepOnly).isNull()) << "the template's level counts";
}

TEST_F(MapTest, ExclusionsCountInTheHiddenRelationsOfTheExploringNode)
{
    const int root = Item(u"Wurzel"_s);
    const int secret = RelationTemplate(u"geheim"_s);
    const int place = ItemTemplate(u"Ort"_s);
    const int a = Item(u"A"_s);
    Relation(root, a);
    Relation(root, Item(u"Geheim 1"_s), QString(), QString(), secret);
    Relation(a, Item(u"Geheim 2"_s), QString(), QString(), secret);
    const int city = Item(u"Stadt"_s, place);
    Relation(a, city);
    const int dropped = Relation(a, Item(u"D"_s));
    // Root hides one relation (Geheim 1, by its template). A hides three: Geheim 2 by template,
    // the city by its item template and D by relation id, so only root and A are shown.
    const Json::Value map = Map({{"id", root},
                                 {"excluderelationtemplateids", Ids({secret})},
                                 {"excludeitemtemplateids", Ids({place})},
                                 {"excluderelationids", Ids({dropped})}});
    EXPECT_EQ(NodeItems(map), (std::vector<int>{root, a}));
    EXPECT_EQ(NodeOf(map, root)["hr"], 1);
    EXPECT_EQ(NodeOf(map, a)["hr"], 3);
}

TEST_F(MapTest, LevelLimitComesFromTheDisplayPropertiesWhenAskedFor)
{
    // Builds a chain L0 to L4 of four relations, so the node count tells how many levels below the
    // root were walked: maxlevel 2 gives 3 nodes, 3 gives 4, and 100 gives all 5.
    std::vector<int> chain{Item(u"L0"_s)};
    for (int level = 1; level <= 4; ++level) {
        chain.push_back(Item(u"L%1"_s.arg(level)));
        Relation(chain[level - 1], chain[level]);
    }

    const struct
    {
        const char* name;
        const char* displayProperties;
        Members members;
        std::size_t nodes;
    } kCases[] = {
        {"from dp", R"({"ml":2})", {{"maxlevel", -1}}, 3},
        {"dp missing means 100", nullptr, {{"maxlevel", -1}}, 5},
        {"dp without the member means 100", R"({"mi":50})", {{"maxlevel", -1}}, 5},
        {"request wins over dp", R"({"ml":2})", {{"maxlevel", 3}}, 4},
        {"0 means 100", R"({"ml":2})", {{"maxlevel", 0}}, 5},
        {"items from dp", R"({"mi":2})", {{"maxitems", -1}}, 2},
        {"children from dp", R"({"c1":0,"c2":0})", {{"maxchildslevel1", -1}}, 5},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Removes the dp row of the previous case, so that each case sees only its own display
        // properties.
        ASSERT_TRUE(Db().Execute("DELETE FROM DiagramProperties;"));
        if (c.displayProperties) {
            Db().SetDiagramProperty(u"dp"_s, QString::fromUtf8(c.displayProperties));
        }
        Json::Value request = Request("map", c.members);
        // The id is set after the request is built because the chain's first item is only known at
        // run time.
        request["id"] = chain[0];
        const Json::Value map = Ask(request);
        EXPECT_EQ(map["i"].size(), c.nodes);
        // The answer's "p" returns the stored dp text, or an empty text when no dp was stored.
        EXPECT_EQ(map["p"], c.displayProperties ? Json::Value(c.displayProperties) : Json::Value(""));
    }
}

TEST_F(MapTest, IncomingRelationWithABackNameIsDrawnOutwardsUnderThatName)
{
    const int root = Item(u"Kind"_s);
    const int parent = Item(u"Mutter"_s);
    const int stranger = Item(u"Fremd"_s);
    // An incoming relation with a back name is turned around: it is drawn from root to parent and
    // labelled "Kind von". The one without a back name stays stranger to root under "sieht".
    const int withBack = Relation(parent, root, u"Mutter von"_s, u"Kind von"_s);
    const int withoutBack = Relation(stranger, root, u"sieht"_s);
    const Json::Value map = Map({{"id", root}});
    EXPECT_EQ(EdgeOf(map, withBack)["f"], root);
    EXPECT_EQ(EdgeOf(map, withBack)["t"], parent);
    EXPECT_EQ(EdgeOf(map, withBack)["l"], "Kind von");
    EXPECT_EQ(EdgeOf(map, withoutBack)["f"], stranger);
    EXPECT_EQ(EdgeOf(map, withoutBack)["t"], root);
    EXPECT_EQ(EdgeOf(map, withoutBack)["l"], "sieht");
}

TEST_F(MapTest, TextNoteIsSentOnlyWhenThePageDoesNotHaveIt)
{
    const int root = Item(u"Wurzel"_s);
    // A note record with HTML content, attached to root.
    const int note = Db().InsertRepositoryRecord("<p>Hallo</p>", u"html"_s, u"text/html"_s, u"N"_s, QString(),
                                                 QString(), QByteArray(), QByteArray(), QString(), QString());
    Attach(root, note, 10);
    // This note has no content, an upper-case MIME type and a text field. The expected HTML shows
    // how the text is turned into HTML: the blank before the first line end goes, "\r\n" counts as
    // one line end, and the four line ends after b become two breaks, giving "a<br>b<br><br>c".
    const int plainNote =
        Db().InsertRepositoryRecord(QByteArray(), u"html"_s, u"TEXT/HTML"_s, u"N"_s, QString(),
                                    u"a \nb\r\n\n\n\nc"_s, QByteArray(), QByteArray(), QString(), QString());
    const int other = Item(u"Anderes"_s);
    Attach(other, plainNote, 10);

    const struct
    {
        const char* name;
        int root;
        Members members;
        Json::Value html; // null: "a" is null
        bool noteObject;
    } kCases[] = {
        {"not known yet", root, {}, "<p>Hallo</p>", true},
        {"the page has it", root, {{"textnoterecordid", note}}, Json::Value(), true},
        {"not asked for", root, {{"updatetextnote", 0}}, Json::Value(), false},
        {"content text as HTML", other, {}, "a<br>b<br><br>c", true},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Json::Value request = Request("map", c.members);
        request["id"] = c.root;
        const Json::Value map = Ask(request);
        if (!c.noteObject) {
            EXPECT_TRUE(map["a"].isNull());
            continue;
        }
        EXPECT_EQ(map["a"]["r"], c.root == root ? note : plainNote);
        EXPECT_EQ(map["a"]["h"], c.html);
        EXPECT_EQ(map["i"][0]["a"], c.root == root ? note : plainNote);
    }
}

TEST_F(MapTest, PreviewComesFromTheFirstPictureUnlessThePageHoldsIt)
{
    const int root = Item(u"Wurzel"_s);
    const QByteArray first(200, 'x');
    // Attachments are ordered 10 to 40. The text record is skipped, and the preview comes from the
    // first picture's 200 bytes, which encode to 268 Base64 characters, more than one MIME line,
    // hence the expected "\r\n".
    Attach(root, Record(u"ohne Bild"_s, u"text/plain"_s, "t", QString(), QByteArray(), QString()), 10);
    Attach(root, Record(u"erstes"_s, u"image/png"_s, "p", QString(), first, uR"({"ift":1})"_s), 20);
    Attach(root, Record(u"zweites"_s, u"image/png"_s, "p", QString(), "second", uR"({"sp":1})"_s), 30);
    Attach(root, Record(u"drittes"_s, u"image/png"_s, "p", QString(), "third", uR"({"sp":1})"_s), 40);
    const Json::Value map = Map({{"id", root}});
    EXPECT_EQ(map["i"][0]["k"], EncodeBase64Mime(first));
    EXPECT_NE(map["i"][0]["k"].asString().find("\r\n"), std::string::npos);
    EXPECT_EQ(map["i"][0]["f"], 1);
    EXPECT_EQ(map["i"][0]["s"], 1);

    // Listing root in imagecache marks its picture as held by the page: "k" is empty and "f" and
    // "s" drop to 0.
    const Json::Value cached = Map({{"id", root}, {"imagecache", Ids({root})}});
    EXPECT_EQ(cached["i"][0]["k"], "");
    EXPECT_EQ(cached["i"][0]["f"], 0);
    EXPECT_EQ(cached["i"][0]["s"], 0);
}

TEST_F(MapTest, HierarchicalWalkGoesPastTheLevelAlongIncomingRelations)
{
    // A tree whose children point at their parents, as imported hierarchies do.
    const int root = Item(u"Wurzel"_s);
    const int child = Item(u"Kind"_s);
    const int grandchild = Item(u"Enkel"_s);
    const int sideways = Item(u"Seitlich"_s);
    Relation(child, root, u"Teil von"_s);
    Relation(grandchild, child, u"Teil von"_s);
    Relation(child, sideways, u"verweist auf"_s);
    // With maxlevel 1, only child is reached. With hierarchical 1, the walk also follows
    // grandchild's incoming "Teil von" past the level, but not child's outgoing relation to
    // sideways, which is only counted.
    const Json::Value flat = Map({{"id", root}, {"maxlevel", 1}});
    EXPECT_EQ(NodeItems(flat), (std::vector<int>{root, child}));
    const Json::Value deep = Map({{"id", root}, {"maxlevel", 1}, {"hierarchical", 1}});
    EXPECT_EQ(NodeItems(deep), (std::vector<int>{root, child, grandchild}));
    EXPECT_EQ(NodeOf(deep, child)["mr"], 1) << "the outgoing relation past the level is counted";
}

TEST_F(MapTest, BookmarksAndJournalListsComeAlong)
{
    const int root = Item(u"Wurzel"_s);
    Db().SetDiagramProperty(u"bookmarks"_s, u"[1,2]"_s);
    // Two updates and one undo leave the name change in force and the description change undone;
    // the answer then lists one entry in "ui" and one in "ri".
    Ask(Request("updateitem", {{"id", root}, {"itemname", "Neu"}}));
    Ask(Request("updateitem", {{"id", root}, {"itemdescription", "Text"}}));
    Ask(Request("undoredo"));
    // Stored bookmarks are sent only when the request asks for them with bookmarks 1.
    EXPECT_EQ(Map({{"id", root}})["bm"], "");
    const Json::Value map = Map({{"id", root}, {"bookmarks", 1}});
    EXPECT_EQ(map["bm"], "[1,2]");
    ASSERT_EQ(map["ui"].size(), 1u);
    ASSERT_EQ(map["ri"].size(), 1u);
    EXPECT_EQ(map["i"][0]["n"], "Neu");
    EXPECT_EQ(map["i"][0]["d"], 0);
}

TEST_F(MapTest, ChildrenLimitsApplyPerNodeAndLevel)
{
    const int root = Item(u"Wurzel"_s);
    std::vector<int> children;
    for (int i = 0; i < 3; ++i) {
        children.push_back(Item(u"K%1"_s.arg(i)));
        Relation(root, children.back());
        for (int j = 0; j < 3; ++j) {
            Relation(children.back(), Item(u"E%1%2"_s.arg(i).arg(j)));
        }
    }
    // Three children with three grandchildren each. Two children are kept on level 1 and one
    // grandchild per child on level 2, giving 1+2+2 nodes. Root counts its third child in "mr",
    // and each shown child counts its two dropped grandchildren.
    const Json::Value map = Map({{"id", root}, {"maxchildslevel1", 2}, {"maxchildslevel2", 1}});
    EXPECT_EQ(map["i"].size(), 1u + 2u + 2u);
    EXPECT_EQ(NodeOf(map, root)["mr"], 1);
    EXPECT_EQ(NodeOf(map, children[0])["mr"], 2);
    EXPECT_EQ(NodeOf(map, children[0])["c"], 1);
}

// One answer over everything a map holds: templates, inherited names, cross links, exclusions, a
// text note, a preview, parallel edges, a back name and a second level.
TEST_F(MapTest, AnswerMatchesTheGoldenFile)
{
    // A template with a full set of texts, so that the nameless item "someone" made from it takes
    // its name from the template.
    const int person = Db().InsertItemTemplate(u"Person"_s, u"Jemand"_s, u"Ein Mensch"_s,
                                               u"https://p.example"_s, QString(), QString());
    const int place = ItemTemplate(u"Ort"_s);
    const int knows = RelationTemplate(u"Bekanntschaft"_s, 999999999, u"kennt"_s, u"wird gekannt von"_s);
    const int secret = RelationTemplate(u"geheim"_s);
    const int root = Item(u"Wurzel"_s);
    const int anna = Item(u"Anna"_s, person);
    const int someone = Item(QString(), person);
    const int berlin = Item(u"Berlin"_s, place);
    const int hidden = Item(u"Versteckt"_s);
    const int excluded = Item(u"Ausgeschlossen"_s);
    const int deep = Item(u"Tief"_s);
    Relation(root, anna, QString(), QString(), knows);
    Relation(someone, root, u"Elternteil von"_s, u"Kind von"_s);
    Relation(berlin, root, u"liegt bei"_s);
    Relation(root, hidden, QString(), QString(), secret);
    Relation(root, excluded);
    Relation(anna, someone, u"Schwester von"_s);
    Relation(anna, deep, u"kennt"_s);
    Relation(root, anna, u"mag"_s);
    Relation(deep, berlin, u"wohnt in"_s);
    const int note =
        Db().InsertRepositoryRecord("<p>Notiz</p>", u"html"_s, u"text/html"_s, u"Notiz"_s, QString(),
                                    QString(), QByteArray(), QByteArray(), QString(), QString());
    Attach(root, note, 10);
    Attach(anna,
           Record(u"Foto"_s, u"image/png"_s, "png", QString(), QByteArray(60, 'p'), uR"({"sp":1,"ift":1})"_s),
           10);
    // Runs after every row exists so that no creation stamp reaches the answer; Berlin then gets
    // its own colour so that an item colour shows up in the golden text.
    FixProperties();
    ASSERT_TRUE(Db().Execute("UPDATE Items SET Properties='{\"ic\":\"red\"}' WHERE Name='Berlin';"));

    // Invoke returns the answer text exactly as sent, so the golden comparison also covers member
    // order and formatting.
    const QString answer = Invoke(QString::fromStdString(
        WriteStyledAnswer(Request("map", {{"id", root},
                                          {"maxlevel", 2},
                                          {"crosslinks", 1},
                                          {"excludeitemids", Ids({excluded})},
                                          {"excluderelationtemplateids", Ids({secret})},
                                          {"imagecache", "[]"},
                                          {"textnoterecordid", -1},
                                          {"updatetextnote", 1}}))));
    const QString path = QStringLiteral(TRELVANE_TEST_SOURCE_DIR "/data/map_golden.json");
    // Setting the variable rewrites the file with a trailing newline, and the comparison below
    // still runs against the new file.
    if (qEnvironmentVariableIsSet("TRELVANE_UPDATE_GOLDEN")) {
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(answer.toUtf8() + '\n');
    }
    QFile golden(path);
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly)) << path.toStdString();
    // chopped(1) removes the newline added when the file was written.
    EXPECT_EQ(answer, QString::fromUtf8(golden.readAll()).chopped(1));
}
