/*
 * Tests the diagram's relation actions through the DiagramFixture helpers. Each case builds a
 * request with Request, sends it with Ask and then checks three things: the answer, the undo
 * entries read back through Steps, and the view refreshes recorded in m_host. The journal and the
 * refresh list are cleared before each request, so only that request's effects are checked.
 */
#include "DiagramFixture.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

using namespace Qt::StringLiterals;

namespace {

// The refresh mask expected after any visible relation change: the relation list together with the
// properties view.
constexpr unsigned kRelationViews = diagramview::kRelations | diagramview::kProperties;

} // namespace

// What "updaterelation" answers: 1 after a move and after a change the drawing shows; a change of
// the description alone and no change answer 0.
TEST_F(DiagramTest, UpdateRelationAnswersWhetherTheDrawingChanged)
{
    const int a = Item(u"A"_s);
    const int b = Item(u"B"_s);
    const int c = Item(u"C"_s);
    const int knows = RelationTemplate(u"kennt"_s);

    // Each case holds the fields sent, the expected answer, the undo descriptions and whether one
    // refresh follows.
    const struct
    {
        const char* name;
        Members members;
        int answer;
        QStringList steps;
        bool refreshed;
    } kCases[] = {
        {"nothing changes", {{"relationname", "alt"}, {"relationdescription", ""}}, 0, {}, false},
        {"description alone",
         {{"relationdescription", "neu"}},
         0,
         {LoadString(IDS_UNDO_RELATION_DESCRIPTION_CHANGED)},
         true},
        {"name", {{"relationname", "neu"}}, 1, {LoadString(IDS_UNDO_RELATION_RENAMED)}, true},
        {"back name",
         {{"relationbackrelname", "zurück"}},
         1,
         {LoadString(IDS_UNDO_RELATION_BACK_NAME_CHANGED)},
         true},
        {"both ends move, fields ignored",
         {{"idfrom", c}, {"idto", a}, {"relationname", "neu"}},
         1,
         {LoadString(IDS_UNDO_RELATION_END_CHANGED), LoadString(IDS_UNDO_RELATION_END_CHANGED)},
         true},
        {"only the end moves", {{"idto", c}}, 1, {LoadString(IDS_UNDO_RELATION_END_CHANGED)}, true},
        {"existing template chosen",
         {{"relationtemplatename", "kennt"}, {"relationtemplateid", knows}},
         1,
         {LoadString(IDS_UNDO_RELATION_TEMPLATE_CHOSEN)},
         true},
        {"properties",
         {{"relationproperties", R"({"rc":"#00ff00"})"}},
         1,
         {LoadString(IDS_UNDO_RELATION_PROPERTIES_CHANGED)},
         true},
    };

    for (const auto& t : kCases) {
        SCOPED_TRACE(t.name);
        // Each case gets a new relation from a to b named "alt", so no case depends on the edits
        // made by an earlier one.
        const int relation = Relation(a, b, u"alt"_s);
        Db().ClearJournal();
        m_host.refreshes.clear();
        Json::Value request = Request("updaterelation", t.members);
        request["id"] = relation;
        // A change to the description alone answers 0 yet still records a step and refreshes.
        // Sending the current name "alt" with an empty description records nothing at all.
        EXPECT_EQ(Ask(request), t.answer);
        EXPECT_EQ(Steps(), t.steps);
        using Refreshes = std::vector<std::pair<unsigned, int>>;
        // When a refresh is expected, there is exactly one, with the relation mask and -1.
        const Refreshes expected = t.refreshed ? Refreshes{{kRelationViews, -1}} : Refreshes();
        EXPECT_EQ(m_host.refreshes, expected);
    }
}

TEST_F(DiagramTest, UpdateRelationMovesEndsAndMakesTemplates)
{
    const int a = Item(u"A"_s);
    const int b = Item(u"B"_s);
    const int c = Item(u"C"_s);
    const int relation = Relation(a, b, u"kennt"_s);
    // Moving only idfrom leaves the other end at b.
    Ask(Request("updaterelation", {{"id", relation}, {"idfrom", c}}));
    int from = -1;
    int to = -1;
    Db().GetRelation(relation, &from, nullptr, &to);
    EXPECT_EQ(from, c);
    EXPECT_EQ(to, b);

    // A template name that no template has yet creates a new template, which the relation then
    // uses; its level is read back as 999999999.
    EXPECT_EQ(Ask(Request("updaterelation", {{"id", relation}, {"relationtemplatename", "Freund"}})), 1);
    int templateId = -1;
    Db().GetRelation(relation, nullptr, nullptr, nullptr, nullptr, &templateId);
    int level = -1;
    QString name;
    ASSERT_TRUE(Db().GetRelationTemplate(templateId, &level, &name));
    EXPECT_EQ(name, u"Freund"_s);
    EXPECT_EQ(level, 999999999);

    // relationtemplateproperties changes the template chosen in the step before, not the relation
    // itself.
    EXPECT_EQ(
        Ask(Request("updaterelation", {{"id", relation}, {"relationtemplateproperties", R"({"rc":"red"})"}})),
        1);
    Json::Value properties;
    Db().GetRelationTemplateProperties(templateId, properties);
    EXPECT_EQ(properties["rc"], "red");

    // An empty template name detaches the template, leaving the relation's template id at -1.
    EXPECT_EQ(Ask(Request("updaterelation", {{"id", relation}, {"relationtemplatename", ""}})), 1);
    Db().GetRelation(relation, nullptr, nullptr, nullptr, nullptr, &templateId);
    EXPECT_EQ(templateId, -1);
}

TEST_F(DiagramTest, NewRelationConnectsToTheItemANameStandsFor)
{
    const int from = Item(u"Anfang"_s);
    const int given = Item(u"Gegeben"_s);
    const int named = Item(u"Zielpunkt"_s);

    const struct
    {
        const char* name;
        Members members;
        int target;
        bool created;
    } kCases[] = {
        {"name found wins over idto", {{"idfrom", from}, {"idto", given}, {"nameto", "zielp"}}, named, true},
        {"name not found keeps idto", {{"idfrom", from}, {"idto", given}, {"nameto", "xyz"}}, given, true},
        {"no name", {{"idfrom", from}, {"idto", given}}, given, true},
        {"no start", {{"idto", given}}, given, false},
        {"no target", {{"idfrom", from}}, -1, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Db().ClearJournal();
        Json::Value request = Request("newrelation", c.members);
        request["relationname"] = "führt zu";
        const Json::Value answer = Ask(request);
        // "i" reports the target that would be used even when nothing is created; with no idto it
        // is -1.
        EXPECT_EQ(answer["i"], c.target);
        if (!c.created) {
            // Without a start or a target, no relation is made and no undo step is recorded.
            EXPECT_EQ(answer["r"], -1);
            EXPECT_TRUE(Steps().isEmpty());
            continue;
        }
        int idFrom = -1;
        int idTo = -1;
        QString name;
        ASSERT_TRUE(
            Db().GetRelation(answer["r"].asInt(), &idFrom, nullptr, &idTo, nullptr, nullptr, nullptr, &name));
        EXPECT_EQ(idFrom, from);
        EXPECT_EQ(idTo, c.target);
        EXPECT_EQ(name, u"führt zu"_s);
        EXPECT_EQ(Steps(), QStringList{LoadString(IDS_UNDO_RELATION_NEW)});
    }
}

TEST_F(DiagramTest, DeleteRelationIsOneStepAndAnswersOne)
{
    const int relation = Relation(Item(u"A"_s), Item(u"B"_s));
    Db().ClearJournal();
    EXPECT_EQ(Ask(Request("deleterelation", {{"id", relation}})), 1);
    // GetRelation returns false once the relation is gone.
    EXPECT_FALSE(Db().GetRelation(relation));
    EXPECT_EQ(Steps(), QStringList{LoadString(IDS_UNDO_RELATION_DELETED)});
}
