/*
 * Tests of the single-item actions: tooltip, reltip, getitem, getrelation, updateitem, newitem and
 * deleteitem. ItemEditTest adds a reader for repository records and a helper that attaches an HTML
 * text note to an item. Each test seeds rows through Db and often clears the journal and the
 * host's refresh list first. It then sends requests with Ask and checks the answer, the stored
 * rows, the undo steps and the refreshes.
 */
#include "DiagramFixture.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/Base64Mime.h"

using namespace Qt::StringLiterals;

namespace {

// The views an item edit refreshes; writing a new note is expected to add diagramview::kRepository
// to these.
constexpr unsigned kEditViews = diagramview::kItemList | diagramview::kRelations | diagramview::kProperties;

// Parses a literal from the test; bad text marks the test failed and yields a null value.
Json::Value Parse(const char* text)
{
    const std::string s = text;
    Json::Value value;
    EXPECT_TRUE(ParseLenientJson(s.data(), s.data() + s.size(), value)) << text;
    return value;
}

} // namespace

class ItemEditTest : public DiagramTest
{
protected:
    // The repository record fields the note tests compare.
    struct NoteRecord
    {
        QString name;
        QString description;
        QString dataType;
        QString mimeType;
        QByteArray data;
        QString content;
    };

    NoteRecord ReadRecord(int record)
    {
        NoteRecord r;
        // The two nullptr arguments skip outputs that no test here reads.
        Db().GetRepositoryRecord(record, &r.name, &r.description, &r.dataType, &r.mimeType, nullptr, nullptr,
                                 &r.data, &r.content);
        return r;
    }

    // An item with a text note record attached.
    int NoteOf(int item, const QByteArray& html)
    {
        // The stored content is always "alt", whatever the HTML, so a rewrite can be told apart by
        // its content.
        const int record =
            Db().InsertRepositoryRecord(html, u"html"_s, u"text/html"_s, u"Notiz"_s, QString(), u"alt"_s,
                                        QByteArray(), QByteArray(), QString(), QString());
        // Attached with sequence 10 and found again by FindItemTextNoteRecord.
        Attach(item, record, 10);
        return record;
    }
};

// An item with no name of its own shows the template's name, description and link. Of the three
// records attached, only the one with small preview data and sp set to 1 appears in "a". Its entry
// holds the record id, the base64 of the small preview, and f and c set to 1.
TEST_F(ItemEditTest, TooltipShowsInheritedTextsAndMarkedPreviews)
{
    const int person = Db().InsertItemTemplate(u"Person"_s, u"Jemand"_s, u"Ein Mensch"_s,
                                               u"https://t.example"_s, QString(), QString());
    const int item = Item(QString(), person);
    const QByteArray picture("\x89PNG small", 10);
    // The record with both a small preview and sp 1; it is attached last, with sequence 7.
    const int shown = Record(u"Bild"_s, u"image/png"_s, "data", QString(), picture, uR"({"sp":1,"ift":1})"_s);
    Attach(item, Record(u"ohne Vorschau"_s, u"image/png"_s, "d", QString(), QByteArray(), uR"({"sp":1})"_s),
           5);
    Attach(item, Record(u"nicht gezeigt"_s, u"image/png"_s, "d", QString(), picture, uR"({"sp":0})"_s), 6);
    Attach(item, shown, 7);

    // For tooltip a found item answers r 0, whereas getitem answers r 1.
    Json::Value expected = Parse(R"({"r":0,"n":"Jemand","t":"Ein Mensch","u":"https://t.example"})");
    expected["i"] = item;
    Json::Value tip(Json::objectValue);
    tip["r"] = shown;
    tip["i"] = EncodeBase64Mime(picture);
    tip["f"] = 1;
    tip["c"] = 1;
    expected["a"].append(tip);
    EXPECT_EQ(Ask(Request("tooltip", {{"id", item}})), expected);

    // A missing item still answers an object: r -1, the id asked for echoed in "i", and empty
    // texts and list.
    Json::Value missing = Parse(R"({"r":-1,"i":4711,"n":"","t":"","u":"","a":[]})");
    EXPECT_EQ(Ask(Request("tooltip", {{"id", 4711}})), missing);
}

// The label follows the direction asked. Asking against the stored direction picks the back name,
// and with no back name at all the label is ">>". A relation without names takes them from its
// template.
TEST_F(ItemEditTest, RelationTipIsLabelledByTheDirectionAsked)
{
    const int a = Item(u"Anna"_s);
    const int b = Item(u"Bert"_s);
    const int named = Relation(a, b, u"kennt"_s, u"wird gekannt von"_s);
    const int forwardOnly = Relation(a, b, u"mag"_s);
    // The level is passed only to reach the name and back name arguments.
    const int knows = RelationTemplate(u"Tpl"_s, 999999999, u"grüßt"_s, u"wird gegrüßt"_s);
    const int templated = Relation(a, b, QString(), QString(), knows);

    const struct
    {
        const char* name;
        int relation;
        int from;
        int to;
        const char* label;
    } kCases[] = {
        {"as stored", named, a, b, "kennt"},
        {"against the stored direction", named, b, a, "wird gekannt von"},
        {"against the direction without back name", forwardOnly, b, a, ">>"},
        {"names from the template", templated, a, b, "grüßt"},
        {"back name from the template", templated, b, a, "wird gegrüßt"},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const Json::Value answer =
            Ask(Request("reltip", {{"id", c.relation}, {"idfrom", c.from}, {"idto", c.to}}));
        EXPECT_EQ(answer["r"], 0);
        EXPECT_EQ(answer["ri"], c.relation);
        EXPECT_EQ(answer["nr"], c.label);
        // nf and nt follow idfrom and idto as sent, not the relation's stored direction.
        EXPECT_EQ(answer["nf"], Utf8(ItemName(c.from)));
        EXPECT_EQ(answer["nt"], Utf8(ItemName(c.to)));
        EXPECT_TRUE(answer["a"].isArray());
    }
    // Without idfrom and idto, a missing relation answers r -1.
    EXPECT_EQ(Ask(Request("reltip", {{"id", 999}}))["r"], -1);
}

TEST_F(ItemEditTest, GetItemAndGetRelationReadInheritedValuesAndTemplateNames)
{
    const int person = ItemTemplate(u"Person"_s, u"Jemand"_s);
    const int item = Item(QString(), person, u"eigen"_s);
    const int other = Item(u"Zweiter"_s);
    const int knows = RelationTemplate(u"Bekanntschaft"_s, 999999999, u"kennt"_s);
    const int relation = Relation(item, other, QString(), u"zurück"_s, knows);
    // The name "Jemand" comes from the template because the item has none, while "t" is the item's
    // own description.
    Json::Value expectedItem = Parse(R"({"r":1,"n":"Jemand","t":"eigen","u":"","tn":"Person"})");
    expectedItem["ti"] = person;
    EXPECT_EQ(Ask(Request("getitem", {{"id", item}})), expectedItem);
    // A missing item answers r 0 with empty texts and ti -1.
    EXPECT_EQ(Ask(Request("getitem", {{"id", 999}})),
              Parse(R"({"r":0,"n":"","t":"","u":"","ti":-1,"tn":""})"));

    // The relation's name comes from its template, but its own back name "zurück" is kept.
    Json::Value expectedRelation = Parse(R"({"r":1,"n":"kennt","b":"zurück","t":"","tn":"Bekanntschaft"})");
    expectedRelation["fr"] = item;
    expectedRelation["to"] = other;
    expectedRelation["ti"] = knows;
    EXPECT_EQ(Ask(Request("getrelation", {{"id", relation}})), expectedRelation);
    EXPECT_EQ(Ask(Request("getrelation", {{"id", 999}}))["r"], 0);
}

// The note branch and the field branch of "updateitem": a note sent with the request excludes
// every field change; each field change is an undo step of its own.
TEST_F(ItemEditTest, UpdateItemChangesTheNoteOrTheFields)
{
    // A note change wins: name and note together change only the note. A textnoterecordid of -2
    // removes the item's note and answers -2 even when there was none. Each changed field is its
    // own step. An itemname member that is present but empty counts as a rename.
    const struct
    {
        const char* name;
        bool withNote;
        // Members added to an updateitem request; the case loop sets id itself.
        Members members;
        const char* itemName;
        QStringList steps;
        int answer; // -100: the new note record
    } kCases[] = {
        {"same name records nothing",
         false,
         {{"itemname", "Alt"}, {"textnoterecordid", -1}, {"textnotehtml", ""}},
         "Alt",
         {},
         -1},
        {"name and note change only the note",
         false,
         {{"itemname", "Neu"}, {"textnotehtml", "<p>Hallo</p>"}, {"textnotetext", "Hallo"}},
         "Alt",
         {LoadString(IDS_UNDO_NOTES_CHANGED)},
         -100},
        {"delete without a note changes nothing", false, {{"textnoterecordid", -2}}, "Alt", {}, -2},
        {"delete the note",
         true,
         {{"textnoterecordid", -2}},
         "Alt",
         {LoadString(IDS_UNDO_NOTES_CHANGED)},
         -2},
        {"three fields are three steps",
         false,
         {{"itemname", "Neu"}, {"itemdescription", "Text"}, {"itemdirectlinkurl", "https://x.example"}},
         "Neu",
         {LoadString(IDS_UNDO_ITEM_DIRECT_LINK_CHANGED), LoadString(IDS_UNDO_ITEM_DESCRIPTION_CHANGED),
          LoadString(IDS_UNDO_ITEM_RENAMED)},
         -1},
        {"empty name present counts", false, {{"itemname", ""}}, "", {LoadString(IDS_UNDO_ITEM_RENAMED)}, -1},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh item for each case, so cases don't see each other's rows.
        const int item = Item(u"Alt"_s);
        const int note = c.withNote ? NoteOf(item, "<p>alt</p>") : -1;
        // The journal and the refresh list are cleared after seeding, so each case sees only what
        // its own request did.
        Db().ClearJournal();
        m_host.refreshes.clear();
        Json::Value request = Request("updateitem", c.members);
        request["id"] = item;
        const Json::Value answer = Ask(request);
        EXPECT_EQ(ItemName(item), QString::fromUtf8(c.itemName));
        EXPECT_EQ(Steps(), c.steps);
        const int record = Db().FindItemTextNoteRecord(item);
        // A new note gives exactly one refresh, with the repository view added and the new record
        // selected.
        if (c.answer == -100) {
            ASSERT_GE(record, 0);
            EXPECT_EQ(answer["a"], record);
            const NoteRecord written = ReadRecord(record);
            EXPECT_EQ(written.data, "<p>Hallo</p>");
            EXPECT_EQ(written.content, u"Hallo"_s);
            EXPECT_EQ(written.mimeType, u"text/html"_s);
            EXPECT_EQ(written.dataType, u"html"_s);
            ASSERT_EQ(m_host.refreshes.size(), 1u);
            EXPECT_EQ(m_host.refreshes[0], std::make_pair(kEditViews | diagramview::kRepository, record));
        } else {
            EXPECT_EQ(answer["a"], c.answer);
            // Any step means one refresh, with no steps there is none.
            EXPECT_EQ(m_host.refreshes.size(), c.steps.isEmpty() ? 0u : 1u);
        }
        // Removing the note detaches it from the item but keeps its record.
        if (c.withNote) {
            EXPECT_EQ(record, -1);
            EXPECT_TRUE(Db().GetRepositoryRecord(note)) << "the record stays in the repository";
        }
    }
}

// Given its own record id, the note is rewritten in place: the same record gets the new HTML, text
// and name.
TEST_F(ItemEditTest, UpdateItemRewritesTheNoteItWasGiven)
{
    const int item = Item(u"Mit Notiz"_s);
    const int note = NoteOf(item, "<p>alt</p>");
    const Json::Value answer = Ask(Request("updateitem", {{"id", item},
                                                          {"textnoterecordid", note},
                                                          {"textnotehtml", "<p>neu</p>"},
                                                          {"textnotetext", "neu"},
                                                          {"textnotename", "Titel"}}));
    EXPECT_EQ(answer["a"], note);
    EXPECT_EQ(Db().FindItemTextNoteRecord(item), note);
    const NoteRecord written = ReadRecord(note);
    EXPECT_EQ(written.data, "<p>neu</p>");
    EXPECT_EQ(written.content, u"neu"_s);
    EXPECT_EQ(written.name, u"Titel"_s);
}

// A template name with itemtemplateid -1 makes a new template, and a name with an existing id
// picks that template. Choosing the same template again adds no step. itemtemplateproperties
// change the template's properties as a separate step. An empty name sets the item back to
// template -1. The four expected steps bear this out.
TEST_F(ItemEditTest, UpdateItemChoosesCreatesAndRemovesTemplates)
{
    const int place = ItemTemplate(u"Ort"_s);
    const int item = Item(u"Anna"_s);
    Db().ClearJournal();
    Ask(Request("updateitem", {{"id", item}, {"itemtemplatename", "Person"}, {"itemtemplateid", -1}}));
    int templateId = -1;
    Db().GetItem(item, &templateId);
    QString templateName;
    ASSERT_TRUE(Db().GetItemTemplate(templateId, &templateName));
    EXPECT_EQ(templateName, u"Person"_s);

    Ask(Request("updateitem", {{"id", item}, {"itemtemplatename", "Ort"}, {"itemtemplateid", place}}));
    Db().GetItem(item, &templateId);
    EXPECT_EQ(templateId, place);

    // Repeats the current choice; the expected step list holds no step for it.
    Ask(Request("updateitem", {{"id", item}, {"itemtemplatename", "Ort"}, {"itemtemplateid", place}}));
    Ask(Request("updateitem", {{"id", item},
                               {"itemtemplatename", "Ort"},
                               {"itemtemplateid", place},
                               {"itemtemplateproperties", R"({"ic":"red"})"}}));
    Json::Value templateProperties;
    Db().GetItemTemplateProperties(place, templateProperties);
    EXPECT_EQ(templateProperties["ic"], "red");

    Ask(Request("updateitem", {{"id", item}, {"itemtemplatename", ""}}));
    Db().GetItem(item, &templateId);
    EXPECT_EQ(templateId, -1);
    EXPECT_EQ(
        Steps(),
        (QStringList{LoadString(IDS_UNDO_ITEM_TEMPLATE_CHOSEN), LoadString(IDS_UNDO_ITEM_PROPERTIES_CHANGED),
                     LoadString(IDS_UNDO_ITEM_TEMPLATE_CHOSEN), LoadString(IDS_UNDO_ITEM_TEMPLATE_CHOSEN)}));
}

TEST_F(ItemEditTest, UpdateItemStoresPropertiesOnlyWhenTheTextDiffers)
{
    const int item = Item(u"Anna"_s);
    QString stored;
    // The six nullptr arguments pass over other outputs to reach the stored properties text.
    Db().GetItem(item, nullptr, nullptr, nullptr, nullptr, nullptr, &stored);
    Db().ClearJournal();
    // Sending the stored text back unchanged records no step.
    Ask(Request("updateitem", {{"id", item}, {"itemproperties", Utf8(stored)}}));
    EXPECT_TRUE(Steps().isEmpty());
    Ask(Request("updateitem", {{"id", item}, {"itemproperties", R"({"ic":"#ff0000"})"}}));
    Json::Value properties;
    Db().GetItemProperties(item, properties);
    EXPECT_EQ(properties["ic"], "#ff0000");
    EXPECT_EQ(Steps(), QStringList{LoadString(IDS_UNDO_ITEM_PROPERTIES_CHANGED)});
}

// newitem links the new item from id when id names an item, and answers r -1 otherwise. A note
// sent as HTML becomes a new record and triggers a repository-only refresh. An existing record id
// is attached as it stands, with no refresh.
TEST_F(ItemEditTest, NewItemIsLinkedFromTheGivenItemWithItsNote)
{
    const int parent = Item(u"Eltern"_s);
    // This earlier relation takes a position at the parent, so the new relation's position can be
    // compared with it.
    const int earlier = Relation(parent, Item(u"Geschwister"_s));
    // A record not attached to any item, for the third case to attach.
    const int existingNote =
        Db().InsertRepositoryRecord("<b>x</b>", u"html"_s, u"text/html"_s, u"N"_s, QString(), QString(),
                                    QByteArray(), QByteArray(), QString(), QString());
    Db().ClearJournal();

    const struct
    {
        const char* name;
        Members members;
        const char* itemName;
        bool linked;
        // A value of 0 or more is the existing record expected as the note.
        int note; // -1 none, -100 a new record
    } kCases[] = {
        {"unconnected", {{"id", -1}, {"itemname", "Allein"}}, "Allein", false, -1},
        {"linked with a new note",
         {{"id", parent}, {"itemname", "Kind"}, {"textnotehtml", "<p>n</p>"}, {"textnotetext", "n"}},
         "Kind",
         true,
         -100},
        {"with an existing note",
         {{"itemname", "Drittes"}, {"textnoterecordid", existingNote}},
         "Drittes",
         false,
         existingNote},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        m_host.refreshes.clear();
        const Json::Value answer = Ask(Request("newitem", c.members));
        const int item = answer["i"].asInt();
        ASSERT_GE(item, 0);
        EXPECT_EQ(ItemName(item), QString::fromUtf8(c.itemName));
        if (c.linked) {
            const int relation = answer["r"].asInt();
            int from = -1;
            int sequenceFrom = -1;
            int to = -1;
            int sequenceTo = -1;
            ASSERT_TRUE(Db().GetRelation(relation, &from, &sequenceFrom, &to, &sequenceTo));
            EXPECT_EQ(from, parent);
            EXPECT_EQ(to, item);
            int earlierFrom = -1;
            Db().GetRelation(earlier, nullptr, &earlierFrom);
            // The new relation's position at the parent is greater than that of the relation made
            // before it.
            EXPECT_GT(sequenceFrom, earlierFrom) << "the new relation comes last at its parent";
        } else {
            EXPECT_EQ(answer["r"], -1);
        }
        const int record = Db().FindItemTextNoteRecord(item);
        if (c.note == -1) {
            // With no note, the answer has no "a" member and no refresh is asked for.
            EXPECT_FALSE(answer.isMember("a"));
            EXPECT_TRUE(m_host.refreshes.empty());
        } else {
            EXPECT_EQ(answer["a"], record);
            if (c.note >= 0) {
                EXPECT_EQ(record, c.note);
                EXPECT_TRUE(m_host.refreshes.empty());
            } else {
                EXPECT_EQ(m_host.refreshes,
                          (std::vector<std::pair<unsigned, int>>{{diagramview::kRepository, record}}));
            }
        }
    }
    // Each newitem is one step, notes and links included.
    EXPECT_EQ(Steps(), QStringList(3, LoadString(IDS_UNDO_ITEM_NEW)));
}

TEST_F(ItemEditTest, NewItemWithATemplateNameMakesTheTemplate)
{
    // The new template is made within the single new-item step.
    const Json::Value answer =
        Ask(Request("newitem", {{"itemtemplatename", "Stadt"}, {"itemtemplateid", -1}}));
    int templateId = -1;
    Db().GetItem(answer["i"].asInt(), &templateId);
    QString name;
    ASSERT_TRUE(Db().GetItemTemplate(templateId, &name));
    EXPECT_EQ(name, u"Stadt"_s);
    EXPECT_EQ(Steps(), QStringList{LoadString(IDS_UNDO_ITEM_NEW)});
}

// Deleting an item also removes its relations. The action answers 1 for an existing item and for a
// missing one alike, and asks for no refresh.
TEST_F(ItemEditTest, DeleteItemTakesItsRelationsAlongAsOneStep)
{
    const int a = Item(u"A"_s);
    const int b = Item(u"B"_s);
    const int relation = Relation(a, b);
    Db().ClearJournal();
    EXPECT_EQ(Ask(Request("deleteitem", {{"id", a}})), 1);
    EXPECT_FALSE(Db().GetItem(a));
    EXPECT_FALSE(Db().GetRelation(relation));
    // A missing id answers 1 as well.
    EXPECT_EQ(Ask(Request("deleteitem", {{"id", 4711}})), 1);
    // The newest step, first in the list, is the deletion.
    EXPECT_EQ(Steps().first(), LoadString(IDS_UNDO_ITEM_DELETED));
    EXPECT_TRUE(m_host.refreshes.empty());
}
