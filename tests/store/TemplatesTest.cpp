/*
 * Tests item and relation templates through the MapTest fixture, whose m_db and helpers such as
 * Item and ItemProperties it inherits. Deleting a template must leave every item or relation that
 * used it displaying the same texts, now with template ID -1 and the template's properties.
 * Renaming a template's item name or switching an item's template must update the search index
 * without writing new modification stamps. Further cases cover sorting of template lists, URI
 * lookup in each of the four tables, and record merges that change only the fields the record
 * supplies.
 */
#include "MapFixture.h"

using namespace Qt::StringLiterals;

namespace {

class TemplatesTest : public MapTest
{
protected:
    // The name, description and link an item shows.
    std::vector<QString> Shown(int itemId)
    {
        QString name, description, link;
        // The first output is skipped with nullptr because the tests compare only the displayed
        // name, description and link.
        m_db.GetItemInherited(itemId, nullptr, &name, &description, &link);
        return {name, description, link};
    }
};

} // namespace

TEST_F(TemplatesTest, DeleteItemTemplateLeavesItsItemsShowingTheSame)
{
    const int tpl = m_db.InsertItemTemplate(u"T"_s, u"Stadt"_s, u"eine Stadt"_s, u"http://t"_s, QString(),
                                            u"{\"ic\": \"#t\"}"_s);
    // The template supplies name, description, link and an "ic" property; 'bare' relies on all of
    // them, while 'own' brings its own name, link and properties but no description.
    const int bare = Item(QString(), tpl);
    const int own = m_db.InsertItem(tpl, u"Rom"_s, QString(), u"http://rom"_s, QString(), u"{\"own\": 1}"_s);
    const int other = Item(u"Paris"_s);
    const auto bareBefore = Shown(bare);
    const auto ownBefore = Shown(own);

    ASSERT_TRUE(m_db.DeleteItemTemplate(tpl));

    // Each former dependant must keep its displayed texts, lose its template (ID -1) and carry the
    // template's properties instead of its own, so 'own' loses its "own" key.
    for (const auto& [id, before] : {std::pair{bare, bareBefore}, std::pair{own, ownBefore}}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Shown(id), before);
        int templateId = 0;
        ASSERT_TRUE(m_db.GetItem(id, &templateId));
        EXPECT_EQ(templateId, -1);
        const Json::Value p = ItemProperties(id);
        EXPECT_EQ(p["ic"].asString(), "#t") << "the template's settings replace the item's";
        EXPECT_FALSE(p.isMember("own"));
    }
    EXPECT_FALSE(m_db.GetItemTemplate(tpl));
    // An item that never had a template must be untouched by the deletion.
    EXPECT_EQ(Shown(other), (std::vector<QString>{u"Paris"_s, QString(), QString()}));
    // Only 'bare' is found by the lowercase prefix of the template's item name, since 'own' shows
    // its own name.
    const std::vector<SearchHit> hits = m_db.FindSearchTextPrefix(u"stadt"_s, false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].itemId, bare);
    // A second delete of the same ID must return false.
    EXPECT_FALSE(m_db.DeleteItemTemplate(tpl)) << "a missing template changes nothing";
}

TEST_F(TemplatesTest, DeleteRelationTemplateLeavesItsRelationsShowingTheSame)
{
    const int a = Item(u"A"_s);
    const int b = Item(u"B"_s);
    const int tpl = m_db.InsertRelationTemplate(5, u"T"_s, u"kennt"_s, u"wird gekannt"_s, u"d"_s, QString(),
                                                QString(), u"{\"rc\": \"#t\"}"_s);
    // The relation passes level 1 and its own back name "eigen"; after the delete it must show the
    // template's level 5, name and description but keep "eigen".
    const int r = m_db.InsertRelation(a, 0, b, 0, tpl, 1, QString(), u"eigen"_s, QString(), QString(),
                                      QString(), QString());
    ASSERT_TRUE(m_db.DeleteRelationTemplate(tpl));
    int templateId = 0, level = 0;
    QString name, back, description;
    ASSERT_TRUE(m_db.GetRelation(r, nullptr, nullptr, nullptr, nullptr, &templateId, &level, &name, &back,
                                 &description));
    EXPECT_EQ(templateId, -1);
    EXPECT_EQ(level, 5);
    EXPECT_EQ(name, u"kennt"_s);
    EXPECT_EQ(back, u"eigen"_s);
    EXPECT_EQ(description, u"d"_s);
    EXPECT_EQ(RelationProperties(r)["rc"].asString(), "#t");
    EXPECT_FALSE(m_db.GetRelationTemplate(tpl));
}

TEST_F(TemplatesTest, RenamingTheTemplatesItemNameReindexesItsItemsWithoutStamping)
{
    const int tpl = m_db.InsertItemTemplate(u"T"_s, u"Stadt"_s, QString(), QString(), QString(), QString());
    const int a = Item(QString(), tpl);
    const int b = Item(u"Eigener Name"_s, tpl);
    Json::Value before;
    ASSERT_TRUE(m_db.GetItemTemplateProperties(tpl, before));
    // Item a has no name of its own, so it moves from the "stadt" hits to the "dorf" hits; item b
    // stays findable by its own name. The unchanged template properties show that no stamps were
    // written.
    ASSERT_TRUE(m_db.SetItemTemplateItemName(tpl, u"Dorf"_s));
    EXPECT_TRUE(m_db.FindSearchTextPrefix(u"stadt"_s, false).empty());
    const std::vector<SearchHit> hits = m_db.FindSearchTextPrefix(u"dorf"_s, false);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].itemId, a);
    EXPECT_EQ(m_db.FindSearchTextPrefix(u"eigener"_s, false).size(), 1u) << b;
    Json::Value after;
    ASSERT_TRUE(m_db.GetItemTemplateProperties(tpl, after));
    EXPECT_EQ(after, before);
}

TEST_F(TemplatesTest, ChangingAnItemsTemplateReindexesIt)
{
    const int stadt = m_db.InsertItemTemplate(u"S"_s, u"Stadt"_s, QString(), QString(), QString(), QString());
    const int dorf = m_db.InsertItemTemplate(u"D"_s, u"Dorf"_s, QString(), QString(), QString(), QString());
    const int item = Item(QString(), stadt);
    // Switching from one template to the other must remove the old item name from the index and
    // add the new one.
    ASSERT_TRUE(m_db.SetItemTemplateID(item, dorf));
    EXPECT_TRUE(m_db.FindSearchTextPrefix(u"stadt"_s, false).empty());
    EXPECT_EQ(m_db.FindSearchTextPrefix(u"dorf"_s, false).size(), 1u);
}

TEST_F(TemplatesTest, ListsAreSortedByTemplateName)
{
    // "Zeit" is inserted before "Art", so a first place for "Art" shows the list is sorted by
    // template name and not by insertion order.
    m_db.InsertItemTemplate(u"Zeit"_s, QString(), QString(), QString(), QString(), QString());
    const int first =
        m_db.InsertItemTemplate(u"Art"_s, QString(), QString(), QString(), QString(), QString());
    const std::vector<TemplateEntry> items = m_db.ListItemTemplates();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, first);
    EXPECT_EQ(items[0].templateName, u"Art"_s);
    m_db.InsertRelationTemplate(0, u"b"_s, QString(), QString(), QString(), QString(), QString(), QString());
    m_db.InsertRelationTemplate(0, u"a"_s, QString(), QString(), QString(), QString(), QString(), QString());
    const std::vector<TemplateEntry> relations = m_db.ListRelationTemplates();
    ASSERT_EQ(relations.size(), 2u);
    EXPECT_EQ(relations[0].templateName, u"a"_s);
}

TEST_F(TemplatesTest, FindByUriCoversAllFourTables)
{
    // The same URI is stored once in each of the four tables; each finder must return the ID from
    // its own table, and an unknown URI gives -1.
    const int item = m_db.InsertItem(-1, QString(), QString(), QString(), u"urn:x"_s, QString());
    const int itemTpl =
        m_db.InsertItemTemplate(QString(), QString(), QString(), QString(), u"urn:x"_s, QString());
    const int relation = m_db.InsertRelation(item, 0, item, 0, -1, 0, QString(), QString(), QString(),
                                             QString(), u"urn:x"_s, QString());
    const int relationTpl = m_db.InsertRelationTemplate(0, QString(), QString(), QString(), QString(),
                                                        QString(), u"urn:x"_s, QString());
    EXPECT_EQ(m_db.FindItemByURI(u"urn:x"_s), item);
    EXPECT_EQ(m_db.FindItemTemplateByURI(u"urn:x"_s), itemTpl);
    EXPECT_EQ(m_db.FindRelationByURI(u"urn:x"_s), relation);
    EXPECT_EQ(m_db.FindRelationTemplateByURI(u"urn:x"_s), relationTpl);
    EXPECT_EQ(m_db.FindRelationTemplateByURI(u"urn:y"_s), -1);
}

TEST_F(TemplatesTest, TemplateRecordMergeChangesOnlyWhatTheRecordCarries)
{
    const int itemTpl = m_db.InsertItemTemplate(u"T"_s, u"Stadt"_s, u"d"_s, u"http://t"_s, QString(),
                                                u"{\"ic\": \"#old\"}"_s);
    // Empty QStrings keep the stored template name, description and link while "Dorf" replaces the
    // item name; of the record's properties, "ic" replaces the old value and "rc" is not stored on
    // the item template.
    ASSERT_TRUE(m_db.UpdateItemTemplateFromRecord(itemTpl, QString(), u"Dorf"_s, QString(), QString(),
                                                  u"{\"ic\": \"#new\", \"rc\": \"#no\"}"_s));
    QString templateName, name, description, link;
    ASSERT_TRUE(m_db.GetItemTemplate(itemTpl, &templateName, &name, &description, &link));
    EXPECT_EQ((std::vector<QString>{templateName, name, description, link}),
              (std::vector<QString>{u"T"_s, u"Dorf"_s, u"d"_s, u"http://t"_s}));
    Json::Value p;
    ASSERT_TRUE(m_db.GetItemTemplateProperties(itemTpl, p));
    EXPECT_EQ(p["ic"].asString(), "#new");
    EXPECT_FALSE(p.isMember("rc"));

    const int relationTpl =
        m_db.InsertRelationTemplate(3, u"R"_s, u"n"_s, u"bn"_s, QString(), QString(), QString(), QString());
    // Level 0 is applied, replacing the stored 3, and "neu" replaces the back name "bn"; the
    // template name and name stay as they were.
    ASSERT_TRUE(m_db.UpdateRelationTemplateFromRecord(relationTpl, QString(), 0, QString(), u"neu"_s,
                                                      QString(), QString(), u"{\"rc\": 7}"_s));
    int level = -1;
    QString back;
    ASSERT_TRUE(m_db.GetRelationTemplate(relationTpl, &level, &templateName, &name, &back));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(templateName, u"R"_s);
    EXPECT_EQ(name, u"n"_s);
    EXPECT_EQ(back, u"neu"_s);
    // An all-empty record with level -1 must change nothing: the level stays 0 and the stored "rc"
    // value 7 survives the empty properties text.
    ASSERT_TRUE(m_db.UpdateRelationTemplateFromRecord(relationTpl, QString(), -1, QString(), QString(),
                                                      QString(), QString(), QString()));
    ASSERT_TRUE(m_db.GetRelationTemplate(relationTpl, &level));
    EXPECT_EQ(level, 0) << "a negative level keeps the stored one";
    ASSERT_TRUE(m_db.GetRelationTemplateProperties(relationTpl, p));
    EXPECT_EQ(p["rc"].asInt(), 7);
}
