/*
 * Tests the actions for templates and document-wide settings through the DiagramFixture request
 * helpers: template renaming and deletion, diagram properties, the database id and undo and redo.
 * Each test sends requests with Ask and then checks the database, the undo entries from Steps and
 * the refreshes recorded in m_host. In two tests, the cases run in order against shared state, so
 * each expected value depends on the cases before it.
 */
#include "DiagramFixture.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

using namespace Qt::StringLiterals;

namespace {

// The refresh mask for deleting an item template: item list, relations and properties.
constexpr unsigned kItemRelationProperty =
    diagramview::kItemList | diagramview::kRelations | diagramview::kProperties;

} // namespace

TEST_F(DiagramTest, TemplateRenameAnswersWhetherTheNameChanged)
{
    const int person = ItemTemplate(u"Person"_s);
    const int knows = RelationTemplate(u"kennt"_s);

    const struct
    {
        const char* name;
        Json::Value request;
        int answer;
        QStringList steps;
    } kCases[] = {
        {"same name", Request("updateitemtemplate", {{"id", person}, {"itemtemplatename", "Person"}}), 0, {}},
        {"no name key", Request("updateitemtemplate", {{"id", person}}), 0, {}},
        {"new name",
         Request("updateitemtemplate", {{"id", person}, {"itemtemplatename", "Mensch"}}),
         1,
         {LoadString(IDS_UNDO_ITEM_TEMPLATE_RENAMED)}},
        {"relation template, same name",
         Request("updaterelationtemplate", {{"id", knows}, {"relationtemplatename", "kennt"}}),
         0,
         {}},
        {"relation template, new name",
         Request("updaterelationtemplate", {{"id", knows}, {"relationtemplatename", "mag"}}),
         1,
         {LoadString(IDS_UNDO_RELATION_TEMPLATE_RENAMED)}},
    };

    // The cases share the two templates, so after "new name" the item template is called "Mensch"
    // for every later case.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Db().ClearJournal();
        m_host.refreshes.clear();
        EXPECT_EQ(Ask(c.request), c.answer);
        EXPECT_EQ(Steps(), c.steps);
        // One refresh follows each recorded step; requests that answer 0 refresh nothing.
        EXPECT_EQ(static_cast<qsizetype>(m_host.refreshes.size()), c.steps.size());
    }
    QString name;
    Db().GetItemTemplate(person, &name);
    EXPECT_EQ(name, u"Mensch"_s);
    Db().GetRelationTemplate(knows, nullptr, &name);
    EXPECT_EQ(name, u"mag"_s);
    // A rename refreshes only the properties view.
    EXPECT_EQ(m_host.refreshes.back(), std::make_pair(diagramview::kProperties, -1));
}

TEST_F(DiagramTest, TemplateDeleteLeavesItemsShowingTheTemplatesValues)
{
    const int person = ItemTemplate(u"Person"_s, u"Jemand"_s);
    const int item = Item(QString(), person);
    const int knows = RelationTemplate(u"kennt"_s);
    Relation(item, Item(u"B"_s), QString(), QString(), knows);
    EXPECT_EQ(Ask(Request("deleteitemtemplate", {{"id", person}})), 1);
    EXPECT_EQ(m_host.refreshes.back(), std::make_pair(kItemRelationProperty, -1));
    EXPECT_EQ(Ask(Request("deleterelationtemplate", {{"id", knows}})), 1);
    EXPECT_EQ(m_host.refreshes.back(),
              std::make_pair(diagramview::kRelations | diagramview::kProperties, -1));
    EXPECT_FALSE(Db().GetItemTemplate(person));
    // The item had no name of its own, and after the template is deleted it shows the template's
    // "Jemand" as its name.
    EXPECT_EQ(ItemName(item), u"Jemand"_s);
    EXPECT_EQ(Steps(), (QStringList{LoadString(IDS_UNDO_ITEM_TEMPLATE_DELETED),
                                    LoadString(IDS_UNDO_ITEM_TEMPLATE_DELETED)}));
}

TEST_F(DiagramTest, DiagramPropertyIsSetAsOneStepWithoutRefreshingViews)
{
    // Each call records its own step even when the property is set again, and no view is
    // refreshed.
    EXPECT_EQ(Ask(Request("setdiagramproperty", {{"name", "dp"}, {"value", R"({"ml":2})"}})), 1);
    EXPECT_EQ(Ask(Request("setdiagramproperty", {{"name", "dp"}, {"value", R"({"ml":3})"}})), 1);
    QString value;
    ASSERT_TRUE(Db().GetDiagramProperty(u"dp"_s, value));
    EXPECT_EQ(value, uR"({"ml":3})"_s);
    EXPECT_EQ(Steps(),
              (QStringList{LoadString(IDS_UNDO_DIAGRAM_SETTINGS), LoadString(IDS_UNDO_DIAGRAM_SETTINGS)}));
    EXPECT_TRUE(m_host.refreshes.empty());
    EXPECT_TRUE(m_doc.IsModified());
}

TEST_F(DiagramTest, DatabaseIdStaysUntilReset)
{
    const Json::Value first = Ask(Request("getdatabaseid"));
    ASSERT_TRUE(first.isString());
    EXPECT_EQ(first.asString().size(), 36u);
    // resetdatabaseid 0 keeps the id; only 1 makes a new one, which is stored under "_database_id"
    // and answered from then on.
    EXPECT_EQ(Ask(Request("getdatabaseid", {{"resetdatabaseid", 0}})), first);
    const Json::Value renewed = Ask(Request("getdatabaseid", {{"resetdatabaseid", 1}}));
    EXPECT_NE(renewed, first);
    QString stored;
    ASSERT_TRUE(Db().GetProperty(u"_database_id"_s, stored));
    EXPECT_EQ(stored.toStdString(), renewed.asString());
    EXPECT_EQ(Ask(Request("getdatabaseid")), renewed);
}

TEST_F(DiagramTest, UndoRedoReplaysTheGivenNumberOfSteps)
{
    const int item = Item(u"Eins"_s);
    // The journal is cleared after the item is created, so only the two renames can be undone.
    Db().ClearJournal();
    Ask(Request("updateitem", {{"id", item}, {"itemname", "Zwei"}}));
    Ask(Request("updateitem", {{"id", item}, {"itemname", "Drei"}}));

    const struct
    {
        const char* name;
        Json::Value request;
        QString itemName;
    } kCases[] = {
        {"undo two steps",
         Request("undoredo", {{"undo", 1}, {"steps", 2}, {"undoproperties", R"({"ri":1})"}}), u"Eins"_s},
        {"undo 0 redoes", Request("undoredo", {{"undo", 0}}), u"Zwei"_s},
        {"steps default to one", Request("undoredo"), u"Eins"_s},
        {"more steps than there are", Request("undoredo", {{"undo", 0}, {"steps", 50}}), u"Drei"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Ask(c.request), "");
        EXPECT_EQ(ItemName(item), c.itemName);
    }
}
