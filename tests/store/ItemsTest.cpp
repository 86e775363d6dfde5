/*
 * Checks the item operations of the store through the map fixture: getters that fall back to an
 * item's template, GUID URIs made on insert, the crd/lmd/cru/lmu stamps kept in each item's
 * Properties JSON, and the update counter raised once per write. It also covers deletes and copies
 * together with their relations and attachments, and merges from a record. Each test builds rows
 * through fixture helpers, then reads them back through the store's getters or through plain SQL
 * counts. Table-driven tests loop over a local case array under SCOPED_TRACE, so a failure names
 * its case.
 */
#include "MapFixture.h"
#include "store/OleDate.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Adds a template helper to the map fixture. The template's own name is the given name with "T "
// in front, while the given name itself is what items without a name of their own show through the
// template.
class ItemsTest : public MapTest
{
protected:
    int Template(const QString& name, const QString& description = QString(), const QString& link = QString(),
                 const QString& uri = QString())
    {
        return m_db.InsertItemTemplate(u"T "_s + name, name, description, link, uri, QString());
    }
};

} // namespace

TEST_F(ItemsTest, InheritedTextsFallBackToTheTemplateOnlyWhenEmpty)
{
    // The template carries a name, a description and a link. Items here never set a link of their
    // own, so every case whose template exists shows the template's link.
    const int tpl = Template(u"Stadt"_s, u"eine Stadt"_s, u"http://t"_s);

    // Each case gives the template key, the item's own name and description, and the three values
    // the inherited getters must show. The single-space case proves that only an empty text falls
    // back: " " is shown rather than "Stadt". Key 999 names no template, so the insert still
    // succeeds but nothing is inherited.
    const struct
    {
        const char* name;
        int templateId;
        QString own;
        QString description;
        QString shown;
        QString shownDescription;
        QString shownLink;
    } kCases[] = {
        {"no template, empty name", -1, QString(), QString(), QString(), QString(), QString()},
        {"template, empty name", tpl, QString(), QString(), u"Stadt"_s, u"eine Stadt"_s, u"http://t"_s},
        {"template, single space stays", tpl, u" "_s, u" "_s, u" "_s, u" "_s, u"http://t"_s},
        {"template, own name", tpl, u"Rom"_s, u"Hauptstadt"_s, u"Rom"_s, u"Hauptstadt"_s, u"http://t"_s},
        {"missing template", 999, QString(), QString(), QString(), QString(), QString()},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int id = m_db.InsertItem(c.templateId, c.own, c.description, QString(), QString(), QString());
        ASSERT_NE(id, -1);
        // The outputs start as "unset", so a getter that left them untouched would fail the empty
        // expectations instead of passing by chance.
        QString name = u"unset"_s;
        QString description = u"unset"_s;
        QString link = u"unset"_s;
        ASSERT_TRUE(m_db.GetItemInherited(id, nullptr, &name, &description, &link));
        EXPECT_EQ(name, c.shown);
        EXPECT_EQ(description, c.shownDescription);
        EXPECT_EQ(link, c.shownLink);
        QString single = u"unset"_s;
        ASSERT_TRUE(m_db.GetItemName(id, single));
        EXPECT_EQ(single, c.shown);
        ASSERT_TRUE(m_db.GetItemDescription(id, single));
        EXPECT_EQ(single, c.shownDescription);
        ASSERT_TRUE(m_db.GetItemDirectLinkURL(id, single));
        EXPECT_EQ(single, c.shownLink);
        // The plain getter reads the stored column, so an empty own name stays empty even where
        // the inherited getters showed the template's.
        ASSERT_TRUE(m_db.GetItem(id, nullptr, &name));
        EXPECT_EQ(name, c.own) << "the own getter shows the stored value";
    }
}

TEST_F(ItemsTest, TemplateUriWinsOverTheItemsOwnInTheInheritedGetter)
{
    const int tpl = Template(u"Stadt"_s, QString(), QString(), u"urn:template"_s);
    const int withTemplate = m_db.InsertItem(tpl, u"Rom"_s, QString(), QString(), u"urn:rom"_s, QString());
    const int without = m_db.InsertItem(-1, u"Paris"_s, QString(), QString(), u"urn:paris"_s, QString());
    QString uri;
    // Unlike name and description, the URI comes from the template even though the item has one of
    // its own. Only the plain getter, or an item without a template, shows the item's own URI.
    ASSERT_TRUE(m_db.GetItemInherited(withTemplate, nullptr, nullptr, nullptr, nullptr, &uri));
    EXPECT_EQ(uri, u"urn:template"_s);
    ASSERT_TRUE(m_db.GetItem(withTemplate, nullptr, nullptr, nullptr, nullptr, &uri));
    EXPECT_EQ(uri, u"urn:rom"_s);
    ASSERT_TRUE(m_db.GetItemInherited(without, nullptr, nullptr, nullptr, nullptr, &uri));
    EXPECT_EQ(uri, u"urn:paris"_s);
}

TEST_F(ItemsTest, GettersOfAMissingRowReturnFalseAndLeaveOutputsAlone)
{
    // Each output holds a sentinel value, so the test can tell that a failing getter wrote
    // nothing. Key 4711 has no row in this fixture.
    int templateId = 77;
    QString name = u"unset"_s;
    Json::Value properties("unset");
    EXPECT_FALSE(m_db.GetItem(4711, &templateId, &name));
    EXPECT_FALSE(m_db.GetItemInherited(4711, &templateId, &name));
    EXPECT_FALSE(m_db.GetItemName(4711, name));
    EXPECT_FALSE(m_db.GetItemProperties(4711, properties));
    EXPECT_EQ(templateId, 77);
    EXPECT_EQ(name, u"unset"_s);
    EXPECT_EQ(properties.asString(), "unset");
    EXPECT_EQ(m_db.FindItemByURI(u"urn:none"_s), -1);
}

TEST_F(ItemsTest, InsertWithoutUriStoresADistinctGuid)
{
    // Upper-case hex in 8-4-4-4-12 groups, 36 characters in all, which is why the copy tests check
    // for a length of 36.
    const QRegularExpression guid(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    QString first;
    QString second;
    ASSERT_TRUE(m_db.GetItem(Item(u"a"_s), nullptr, nullptr, nullptr, nullptr, &first));
    ASSERT_TRUE(m_db.GetItem(Item(u"b"_s), nullptr, nullptr, nullptr, nullptr, &second));
    EXPECT_TRUE(guid.match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(guid.match(second).hasMatch()) << second.toStdString();
    EXPECT_NE(first, second);
    // A URI that is given is stored as it stands and can be looked up.
    const int given = m_db.InsertItem(-1, u"c"_s, QString(), QString(), u"urn:c"_s, QString());
    EXPECT_EQ(m_db.FindItemByURI(u"urn:c"_s), given);
}

TEST_F(ItemsTest, InsertStampsCreatedAndChangedAtOneTimeAndKeepsGivenKeys)
{
    // The time is read before the insert so that the created stamp can be compared with it. The
    // one-hour tolerance (1/24 of a day) keeps the check independent of how long the insert takes.
    const double before = CurrentOleDate();
    const int id = m_db.InsertItem(-1, u"a"_s, QString(), QString(), QString(), u"{\"ic\": \"#ff0000\"}"_s);
    const Json::Value p = ItemProperties(id);
    ASSERT_TRUE(p.isObject());
    EXPECT_EQ(p["cru"].asInt(), m_db.CurrentUser());
    EXPECT_EQ(p["lmu"].asInt(), m_db.CurrentUser());
    EXPECT_TRUE(p["crd"].isDouble());
    // Created and changed stamps come from one reading of the clock, so they compare exactly
    // equal.
    EXPECT_EQ(p["crd"].asDouble(), p["lmd"].asDouble());
    EXPECT_LT(std::fabs(p["crd"].asDouble() - before), 1.0 / 24) << "local time as days since 1899-12-30";
    EXPECT_EQ(p["ic"].asString(), "#ff0000");
    QString text;
    ASSERT_TRUE(m_db.GetItem(id, nullptr, nullptr, nullptr, nullptr, nullptr, &text));
    // The stored Properties text is the styled writer's rendering of the parsed object, not the
    // JSON text that was passed in.
    EXPECT_EQ(text, WriteStyledJson(p)) << "the styled writer's layout";
}

TEST_F(ItemsTest, EveryWriteRaisesTheUpdateCounterAsOftenAsItWrites)
{
    // The expected values add up step by step: item +4, template +3, relation +3, name +3,
    // description +2, single property +2, giving start+17.
    const int start = Duc();
    const int item = Item(u"a"_s);
    EXPECT_EQ(Duc(), start + 4) << "insert, search rows, created, stamps";
    const int tpl = m_db.InsertItemTemplate(u"T"_s, u"t"_s, QString(), QString(), QString(), QString());
    EXPECT_EQ(Duc(), start + 7);
    ASSERT_NE(tpl, -1);
    Relation(item, item);
    EXPECT_EQ(Duc(), start + 10);
    ASSERT_TRUE(m_db.SetItemName(item, u"b"_s));
    EXPECT_EQ(Duc(), start + 13) << "update, re-index, stamps";
    ASSERT_TRUE(m_db.SetItemDescription(item, u"d"_s));
    EXPECT_EQ(Duc(), start + 15);
    ASSERT_TRUE(m_db.SetItemProperty(item, u"ic"_s, Json::Value("#00ff00")));
    EXPECT_EQ(Duc(), start + 17) << "the key's write and the stamps' write";
    // The counter raised by this connection's own writes is not reported as an external change.
    EXPECT_FALSE(m_db.HasExternalChanges());
}

TEST_F(ItemsTest, ChangesStampTheRowButKeepTheCreation)
{
    const int id = Item(u"a"_s);
    Json::Value p = ItemProperties(id);
    // Both stamps are set to 1.5 days, far below the current time, so a restamped lmd must come
    // out greater while an untouched crd stays 1.5.
    p["crd"] = 1.5;
    p["lmd"] = 1.5;
    ASSERT_TRUE(m_db.SetItemProperties(id, p));
    ASSERT_TRUE(m_db.SetItemDirectLinkURL(id, u"http://x"_s));
    const Json::Value after = ItemProperties(id);
    EXPECT_EQ(after["crd"].asDouble(), 1.5);
    EXPECT_GT(after["lmd"].asDouble(), 1.5);
}

TEST_F(ItemsTest, SingleKeySetterOnEmptyPropertiesLeavesOnlyItsKeyAndTheStamps)
{
    // Plain SQL bypasses the store, so the row starts with an empty Properties text and no stamps.
    ASSERT_TRUE(m_db.Execute("INSERT INTO Items VALUES(NULL, -1, 'raw', '', '', 'urn:raw', '');"));
    const int id = m_db.FindItemByURI(u"urn:raw"_s);
    ASSERT_TRUE(m_db.SetItemProperty(id, u"ic"_s, Json::Value("#123456")));
    const Json::Value p = ItemProperties(id);
    // Only the key that was set plus the change stamps appear; crd and cru are not added by an
    // update. getMemberNames returns the keys sorted, hence this order.
    EXPECT_EQ(p.getMemberNames(), (std::vector<std::string>{"ic", "lmd", "lmu"}));
}

TEST_F(ItemsTest, FailedInsertReturnsNoKeyRatherThanAnOlderOne)
{
    ASSERT_NE(Item(u"a"_s), -1);
    // The temporary trigger aborts every insert into Items, so the next insert fails inside
    // SQLite.
    ASSERT_TRUE(m_db.Execute(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON main.Items BEGIN SELECT RAISE(ABORT, 'refused'); END;"));
    const int before = Count(u"SELECT COUNT(*) FROM Items;"_s);
    // A failed insert must give -1, not the rowid left over from the earlier successful insert.
    EXPECT_EQ(Item(u"b"_s), -1);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM Items;"_s), before);
}

TEST_F(ItemsTest, DeleteItemTakesRelationsBothWaysAndAttachmentsButNotRecords)
{
    const int a = Item(u"Alpha"_s);
    const int b = Item(u"Beta"_s);
    const int c = Item(u"Gamma"_s);
    // Relation ab leaves a and ca points into it, so both ends are covered; bc does not touch a
    // and serves as the control. The last two numbers are the positions checked later.
    const int ab = Relation(a, b, u"ab"_s, 10, 10);
    const int ca = Relation(c, a, u"ca"_s, 10, 20);
    const int bc = Relation(b, c, u"bc"_s, 30, 40);
    const int record = Record(u"doc"_s);
    Attach("ItemAttachments", a, record, 10, QString());
    Attach("ItemAttachments", b, record, 10, QString());
    Attach("RelationAttachments", ab, record, 10, QString());
    Attach("RelationAttachments", bc, record, 10, QString());

    ASSERT_TRUE(m_db.DeleteItem(a));

    EXPECT_FALSE(m_db.GetItem(a));
    EXPECT_FALSE(m_db.GetRelation(ab));
    EXPECT_FALSE(m_db.GetRelation(ca));
    EXPECT_TRUE(m_db.GetRelation(bc));
    // Deleting removes rows but leaves the positions of the remaining relations as they were.
    EXPECT_EQ(Positions(bc), std::make_pair(30, 40)) << "the others are not renumbered";
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM ItemAttachments WHERE ItemID=%1;"_s.arg(a)), 0);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM ItemAttachments WHERE ItemID=%1;"_s.arg(b)), 1);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM RelationAttachments WHERE RelationID=%1;"_s.arg(ab)), 0);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM RelationAttachments WHERE RelationID=%1;"_s.arg(bc)), 1);
    // Attachment rows go with the item, but the shared record itself stays in Repository.
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM Repository;"_s), 1);
    EXPECT_EQ(Count(u"SELECT COUNT(*) FROM SearchText WHERE ItemID=%1;"_s.arg(a)), 0);
    EXPECT_GT(Count(u"SELECT COUNT(*) FROM SearchText WHERE ItemID=%1;"_s.arg(b)), 0);
    QString name;
    ASSERT_TRUE(m_db.GetItemName(b, name));
    EXPECT_EQ(name, u"Beta"_s);
}

TEST_F(ItemsTest, DuplicateItemCopiesValuesAndAttachmentsUnderANewUri)
{
    const int tpl = Template(u"Stadt"_s);
    const int source =
        m_db.InsertItem(tpl, u"Rom"_s, u"d"_s, u"http://rom"_s, u"urn:rom"_s, u"{\"ic\": 3}"_s);
    const int record = Record(u"doc"_s);
    // The source attachment has sequence 10 and its own properties, so the copy's values can be
    // told apart.
    Attach("ItemAttachments", source, record, 10, u"{\"a\": 1}"_s);

    const int copy = m_db.DuplicateItem(source);

    ASSERT_NE(copy, -1);
    ASSERT_NE(copy, source);
    int templateId = -1;
    QString name, description, link, uri;
    ASSERT_TRUE(m_db.GetItem(copy, &templateId, &name, &description, &link, &uri));
    EXPECT_EQ(templateId, tpl);
    EXPECT_EQ(name, u"Rom"_s);
    EXPECT_EQ(description, u"d"_s);
    EXPECT_EQ(link, u"http://rom"_s);
    // The copy gets a fresh 36-character GUID rather than the source's "urn:rom", so the URI stays
    // unique.
    EXPECT_EQ(uri.size(), 36);
    EXPECT_EQ(ItemProperties(copy)["ic"].asInt(), 3);
    Statement stmt;
    ASSERT_TRUE(m_db.Prepare(
        stmt, "SELECT RecordID, Sequence, Properties, URI FROM ItemAttachments WHERE ItemID=?;"));
    CSQLiteDB::BindInt(stmt.get(), 1, copy);
    ASSERT_EQ(m_db.Step(stmt.get()), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(stmt.get(), 0), record);
    // The copied attachment is expected at sequence 999999999 rather than the source's 10.
    EXPECT_EQ(sqlite3_column_int(stmt.get(), 1), 999999999);
    EXPECT_EQ(CSQLiteDB::ColumnString(stmt.get(), 2), u"{\"a\": 1}"_s);
    EXPECT_EQ(CSQLiteDB::ColumnString(stmt.get(), 3).size(), 36);
    EXPECT_EQ(m_db.Step(stmt.get()), SQLITE_DONE);
    // An unknown source key gives -1.
    EXPECT_EQ(m_db.DuplicateItem(4711), -1);
}

TEST_F(ItemsTest, RecordMergeChangesOnlyWhatTheRecordCarries)
{
    const struct
    {
        const char* name;
        QString newName;
        QString description;
        QString properties;
        QString shownName;
        QString shownDescription;
        std::string colour;
    } kCases[] = {
        {"empty texts keep the old ones", QString(), QString(), QString(), u"Alt"_s, u"alt"_s, "#old"},
        {"non-empty texts replace", u"Neu"_s, u"neu"_s, QString(), u"Neu"_s, u"neu"_s, "#old"},
        {"only ic is taken", QString(), QString(), u"{\"ic\": \"#new\", \"x\": 1}"_s, u"Alt"_s, u"alt"_s,
         "#new"},
        {"a null ic is ignored", QString(), QString(), u"{\"ic\": null}"_s, u"Alt"_s, u"alt"_s, "#old"},
        {"unreadable properties", QString(), QString(), u"{ic"_s, u"Alt"_s, u"alt"_s, "#old"},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case works on a fresh item, so one case's merge cannot change what the next one
        // starts from.
        const int id =
            m_db.InsertItem(-1, u"Alt"_s, u"alt"_s, u"http://alt"_s, QString(), u"{\"ic\": \"#old\"}"_s);
        ASSERT_TRUE(m_db.UpdateItemFromRecord(id, c.newName, c.description, QString(), c.properties));
        QString name, description, link;
        ASSERT_TRUE(m_db.GetItem(id, nullptr, &name, &description, &link));
        EXPECT_EQ(name, c.shownName);
        EXPECT_EQ(description, c.shownDescription);
        EXPECT_EQ(link, u"http://alt"_s);
        const Json::Value p = ItemProperties(id);
        EXPECT_EQ(p["ic"].asString(), c.colour);
        EXPECT_FALSE(p.isMember("x"));
    }
}

TEST_F(ItemsTest, ListsShowEveryItemWithInheritedTexts)
{
    const int tpl = Template(u"Stadt"_s, u"eine Stadt"_s);
    // An item with no name under a template, so the list must show the template's name and
    // description for it.
    const int a = Item(QString(), tpl);
    const int b = Item(u"Paris"_s);
    std::vector<int> ids = m_db.GetAllItemIDs();
    // Both lists are sorted before comparing, so the test does not depend on the order the store
    // returns rows in.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<int>{a, b}));
    std::vector<InheritedItem> all = m_db.GetAllItemsInherited();
    ASSERT_EQ(all.size(), 2u);
    std::sort(all.begin(), all.end(), [](const auto& x, const auto& y) { return x.itemId < y.itemId; });
    EXPECT_EQ(all[0].itemId, a);
    EXPECT_EQ(all[0].itemTemplateId, tpl);
    EXPECT_EQ(all[0].name, u"Stadt"_s);
    EXPECT_EQ(all[0].description, u"eine Stadt"_s);
    EXPECT_EQ(all[1].name, u"Paris"_s);
}
