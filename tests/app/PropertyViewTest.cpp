// The property grid: typed values are checked and stored in their encodings, one undo step each;
// invalid ones store nothing.
#include "TestApp.h"
#include "app/AppFlags.h"
#include "app/views/CPropertyView.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/PropertyEntries.h"
#include "store/JsonText.h"

#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QStyleOptionViewItem>
#include <QTreeView>

#include <json/value.h>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

class PropertyViewTest : public ::testing::Test
{
protected:
    // Each test starts from a fresh document with two items and one relation between them. The
    // journal is cleared so that Steps counts only the test's own undo steps, and the global flags
    // are reset so no state leaks between tests.
    void SetUp() override
    {
        TestApp();
        AppFlags::Get() = AppFlags();
        ASSERT_TRUE(m_doc.OnNewDocument());
        // The first item starts with a direct link carrying a suffix after the address, and with
        // stored properties holding an item colour that the invalid-value test checks is left
        // untouched.
        m_item = m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Wissen"_s, u""_s,
                              u"https://example.org/a§if"_s, u""_s, u"{\"ic\": [1, 2, 3]}"_s);
        m_other = m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Lernen"_s, u""_s, u""_s, u""_s, u""_s);
        m_relation = m_doc.Change(&CKnowledgeDB::InsertRelation, m_item, -1, m_other, -1, -1, 1, u"umfasst"_s,
                                  u"gehört zu"_s, u""_s, u""_s, u""_s, u""_s);
        m_doc.Store()->ClearJournal();
        // The view is created only after the data exists and the journal is cleared. It is shown
        // at a fixed size so its grid has real rows to look up.
        m_view = std::make_unique<CPropertyView>(m_doc);
        m_view->resize(400, 500);
        m_view->show();
    }

    // Returns the string "missing" when the item has no property object or lacks the key, so a
    // null result means the key is stored with a null value.
    Json::Value ItemProperty(const char* key)
    {
        Json::Value properties;
        m_doc.Store()->GetItemProperties(m_item, properties);
        return properties.isObject() ? properties.get(key, Json::Value("missing")) : Json::Value("missing");
    }

    // Counts the entries the journal offers for undo, one per stored change.
    int Steps()
    {
        QStringList steps;
        m_doc.Store()->FillStepList(steps, JournalDirection::Undo);
        return static_cast<int>(steps.size());
    }

    CTrvDoc m_doc;
    int m_item = -1;
    int m_other = -1;
    int m_relation = -1;
    // Declared after m_doc, so the view is destroyed before the document it shows.
    std::unique_ptr<CPropertyView> m_view;
};

} // namespace

TEST_F(PropertyViewTest, ItemValuesAreStoredInTheirEncodingsOneStepEach)
{
    // The arguments name a record, an item and a relation in that order; -1 leaves a slot empty,
    // so only the item is shown here.
    m_view->ShowInPropertyView(-1, m_item, -1, 0, true);
    ASSERT_TRUE(m_view->ValueIndex(IDS_PROP_ITEM_WIDTH).isValid());
    // Width is typed in hundredths and stored divided by 100: 150 becomes 1.5 under the key iw.
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_ITEM_WIDTH, u"150"_s), PropertyChange::Stored);
    EXPECT_DOUBLE_EQ(ItemProperty("iw").asDouble(), 1.5);
    // The automatic colour is stored as null and shown with its localized label rather than the
    // typed word.
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_ITEM_COLOR, u"automatisch"_s), PropertyChange::Stored);
    EXPECT_TRUE(ItemProperty("ic").isNull());
    EXPECT_EQ(m_view->ValueIndex(IDS_PROP_ITEM_COLOR).data().toString(), LoadString(IDS_COLOR_AUTOMATIC));
    // A hex colour is stored as a list of three components: 12, ab and 34 give 18, 171 and 52.
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_ITEM_TEXT_COLOR, u"#12ab34"_s), PropertyChange::Stored);
    EXPECT_EQ(ItemProperty("tc"), ParseJsonText(u"[18, 171, 52]"_s));
    // The address changes, the window choice stays.
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_ITEM_DIRECT_LINK, u"https://example.org/b"_s),
              PropertyChange::Stored);
    QString link;
    m_doc.Store()->GetItemDirectLinkURL(m_item, link);
    EXPECT_EQ(link, u"https://example.org/b§if"_s);
    // Choosing 1 for the new-window entry drops the suffix from the stored link, and clearing the
    // address then clears the whole link.
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_ITEM_NEW_WINDOW, u"1"_s), PropertyChange::Stored);
    m_doc.Store()->GetItemDirectLinkURL(m_item, link);
    EXPECT_EQ(link, u"https://example.org/b"_s);
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_ITEM_DIRECT_LINK, u""_s), PropertyChange::Stored);
    m_doc.Store()->GetItemDirectLinkURL(m_item, link);
    EXPECT_EQ(link, u""_s);
    // Six entered values give six undo steps, one for each stored value.
    EXPECT_EQ(Steps(), 6);
}

TEST_F(PropertyViewTest, InvalidValuesStoreNothing)
{
    // Item and relation are shown together so that entries of both kinds can be entered.
    m_view->ShowInPropertyView(-1, m_item, m_relation, 0, true);

    const struct
    {
        int entry;
        const char* value;
    } kCases[] = {
        {IDS_PROP_ITEM_WIDTH, "0"},
        {IDS_PROP_ITEM_WIDTH, "-50"},
        {IDS_PROP_ITEM_WIDTH, "nan"},
        {IDS_PROP_ITEM_WIDTH, "1e9"},
        {IDS_PROP_ITEM_WIDTH, "breit"},
        {IDS_PROP_ITEM_COLOR, "rot"},
        {IDS_PROP_ITEM_COLOR, "#12345"},
        {IDS_PROP_ITEM_COLOR, "300, 0, 0"},
        {IDS_PROP_RELATION_VISIBILITY, "3"},
        {IDS_PROP_RELATION_ARROWS, "7"},
        {IDS_PROP_ITEM_TEMPLATE_CHOICE, "42"},
        {IDS_PROP_ITEM_NEW_WINDOW, "2"},
    };

    for (const auto& c : kCases) {
        // Each case is zero, negative, not a number, too large, unparseable or not among the
        // offered choices, and must be refused before anything is written.
        EXPECT_EQ(m_view->EnterValue(c.entry, QString::fromUtf8(c.value)), PropertyChange::Invalid)
            << c.value;
    }
    // Refusals add no journal step and leave the original colour list as it was.
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(ItemProperty("ic"), ParseJsonText(u"[1, 2, 3]"_s));
}

TEST_F(PropertyViewTest, RelationVisibilityAlwaysAndTemplatesChosenById)
{
    m_view->ShowInPropertyView(-1, -1, m_relation, 0, true);
    // A very large visibility level is accepted and stored as given, and the grid shows it with
    // the always-visible label.
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_RELATION_VISIBILITY, u"999999999"_s), PropertyChange::Stored);
    int level = 0;
    m_doc.Store()->GetRelation(m_relation, nullptr, nullptr, nullptr, nullptr, nullptr, &level);
    EXPECT_EQ(level, 999999999);
    EXPECT_EQ(m_view->ValueIndex(IDS_PROP_RELATION_VISIBILITY).data().toString(),
              LoadString(IDS_VISIBLE_ALWAYS));
    // "Vorlage erstellen": the relation's names move into the new, nameless template.
    const int made = CreateTemplateFromSelection(m_doc, m_view->Selection());
    ASSERT_GE(made, 0);
    m_view->ShowInPropertyView(-1, -1, m_relation, 0, true);
    // After reloading, the relation uses the new template, the template holds the name and the
    // relation's own name is empty.
    EXPECT_EQ(m_view->Selection().relationTemplate, made);
    EXPECT_EQ(m_view->ValueIndex(IDS_PROP_RELATION_TEMPLATE_RELATION_NAME).data().toString(), u"umfasst"_s);
    EXPECT_EQ(m_view->ValueIndex(IDS_PROP_RELATION_NAME).data().toString(), u""_s);
    // Two nameless templates are told apart by id, and chosen by it.
    CreateTemplateFromSelection(m_doc, PropertySelection{-1, m_other, -1});
    m_view->ShowInPropertyView(-1, m_item, -1, 0, true);
    // The template choice carries its options under a custom role; each option is a list whose
    // second element is the template id.
    const auto choices =
        m_view->ValueIndex(IDS_PROP_ITEM_TEMPLATE_CHOICE).data(CPropertyView::kChoicesRole).toList();
    ASSERT_EQ(choices.size(), 2);
    const int itemTemplate = choices[1].toList()[1].toInt();
    // The choice is entered as the template id, not as a label, because both templates are
    // nameless.
    EXPECT_EQ(m_view->EnterValue(IDS_PROP_ITEM_TEMPLATE_CHOICE, QString::number(itemTemplate)),
              PropertyChange::Stored);
    int chosen = -1;
    m_doc.Store()->GetItem(m_item, &chosen);
    EXPECT_EQ(chosen, itemTemplate);
    // "Vorlage löschen": the item keeps what it showed and its template category goes.
    m_view->ShowInPropertyView(-1, m_item, -1, 0, true);
    ASSERT_TRUE(DeleteTemplateOfSelection(m_doc, m_view->Selection()));
    // After deletion the item has no template and the template name entry is gone, yet the item
    // still shows its own name.
    m_view->ShowInPropertyView(-1, m_item, -1, 0, true);
    EXPECT_EQ(m_view->Selection().itemTemplate, -1);
    EXPECT_FALSE(m_view->ValueIndex(IDS_PROP_ITEM_TEMPLATE_NAME).isValid());
    EXPECT_EQ(m_view->ValueIndex(IDS_PROP_ITEM_NAME).data().toString(), u"Wissen"_s);
}

TEST_F(PropertyViewTest, EditorsShowLinePicturesOfferTheColourDialogAndChooseFiles)
{
    m_view->ShowInPropertyView(-1, -1, m_relation, 0, true);
    // Column 1 holds the values, so its delegate makes the editors.
    QAbstractItemDelegate* delegate = m_view->Grid()->itemDelegateForColumn(1);
    ASSERT_NE(delegate, nullptr);
    // Editors get this throwaway widget as parent and are owned by unique_ptr, so each is deleted
    // when it goes out of scope.
    QWidget holder;
    const auto editorOf = [&](int entry) {
        const QModelIndex index = m_view->ValueIndex(entry);
        EXPECT_TRUE(index.isValid()) << entry;
        return std::unique_ptr<QWidget>(delegate->createEditor(&holder, QStyleOptionViewItem(), index));
    };

    // Each arrow choice has its own picture: none, start, end, both.
    const auto arrows = editorOf(IDS_PROP_RELATION_ARROWS);
    auto* arrowBox = qobject_cast<QComboBox*>(arrows.get());
    ASSERT_NE(arrowBox, nullptr);
    ASSERT_EQ(arrowBox->count(), 4);
    QList<QImage> pictures;
    for (int n = 0; n < arrowBox->count(); ++n) {
        const QIcon icon = arrowBox->itemIcon(n);
        ASSERT_FALSE(icon.isNull()) << n;
        // Icons are rendered at one fixed size so the images can be compared pixel for pixel;
        // every pair must differ.
        pictures.append(icon.pixmap(QSize(40, 12)).toImage());
    }
    for (qsizetype a = 0; a < pictures.size(); ++a) {
        for (qsizetype b = a + 1; b < pictures.size(); ++b) {
            EXPECT_NE(pictures[a], pictures[b]) << a << " and " << b;
        }
    }
    const auto style = editorOf(IDS_PROP_RELATION_LINE_STYLE);
    auto* styleBox = qobject_cast<QComboBox*>(style.get());
    ASSERT_NE(styleBox, nullptr);
    EXPECT_NE(styleBox->itemIcon(0).pixmap(QSize(40, 12)).toImage(),
              styleBox->itemIcon(1).pixmap(QSize(40, 12)).toImage());
    // Yes/no lists carry no pictures.
    const auto window = editorOf(IDS_PROP_RELATION_NEW_WINDOW);
    auto* windowBox = qobject_cast<QComboBox*>(window.get());
    ASSERT_NE(windowBox, nullptr);
    EXPECT_TRUE(windowBox->itemIcon(0).isNull());

    const auto colour = editorOf(IDS_PROP_RELATION_LINE_COLOR);
    auto* colourBox = qobject_cast<QComboBox*>(colour.get());
    ASSERT_NE(colourBox, nullptr);
    // The colour list starts with the automatic choice and ends with the other-colour entry.
    EXPECT_EQ(colourBox->itemText(0), LoadString(IDS_COLOR_AUTOMATIC));
    EXPECT_EQ(colourBox->itemText(colourBox->count() - 1), LoadString(IDS_COLOR_OTHER));

    // Paths of a record get a file chooser in their line; other texts a plain line.
    const int record =
        m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("x"), u"txt"_s, u"text/plain"_s,
                     u"Notiz"_s, u""_s, u"x"_s, QByteArray(), QByteArray(), u""_s, u""_s);
    m_view->ShowInPropertyView(record, -1, -1, 0, true);
    for (int entry : {IDS_PROP_RECORD_ABSOLUTE_PATH, IDS_PROP_RECORD_RELATIVE_PATH, IDS_PROP_RECORD_NAME}) {
        const auto editor = editorOf(entry);
        auto* line = qobject_cast<QLineEdit*>(editor.get());
        ASSERT_NE(line, nullptr) << entry;
        // Path entries carry exactly one line-edit action, the file chooser, and the name entry
        // carries none.
        EXPECT_EQ(line->actions().size(), entry == IDS_PROP_RECORD_NAME ? 0 : 1) << entry;
    }
}
