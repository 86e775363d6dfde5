/*
 * Turns the selected repository record, relation, item and their templates into rows for a
 * property grid, and writes an edited row back to the store as one undoable step.
 * BuildPropertyEntries reads each selected object, formats its colours, widths, dates, links and
 * choices as text, and stores in the selection which templates it loaded. ApplyPropertyChange
 * finds the edited row in a fixed rule table, maps it through the selection to an object id,
 * checks and converts the text, and then calls the rule's store setter through the document inside
 * an undo bracket. Editing template rows and deleting a template both read the template ids that
 * BuildPropertyEntries stored, so it must run for the current selection first.
 */
#include "document/PropertyEntries.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "store/JsonText.h"
#include "store/OleDate.h"

#include <QLocale>
#include <QRegularExpression>

#include <json/value.h>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The value of the "always visible" choice; any stored level at or above it is shown as that
// choice.
constexpr int kVisibleAlways = 999999999;
// Appended to a stored direct link when the link opens in the same page rather than a new window.
const QString kInPageSuffix = u"§if"_s;

// Which selected object a property row belongs to; OwnerId maps each owner to an id in the
// selection.
enum class Owner { Record, Relation, RelationTemplate, Item, ItemTemplate };

// Gives "#rrggbb" for an array of exactly three parts, clamping each part to 0..255 and treating a
// non-number as 0, so [255, 0, 16] gives "#ff0010". Any other value, including a missing one, is
// shown as the automatic colour.
QString ColourText(const Json::Value& value)
{
    if (!value.isArray() || value.size() != 3) {
        return LoadString(IDS_COLOR_AUTOMATIC);
    }
    QString text = u"#"_s;
    for (const Json::Value& part : value) {
        text += u"%1"_s.arg(part.isNumeric() ? std::clamp(part.asInt(), 0, 255) : 0, 2, 16, QChar(u'0'));
    }
    return text;
}

// Stored widths are fractions and shown as percent: 1.5 shows as "150", and a missing width counts
// as 1.0, which shows as "100".
QString PercentText(const Json::Value& value)
{
    const double width = value.isNumeric() ? value.asDouble() : 1.0;
    return QLocale::system().toString(width * 100, 'g', 6);
}

// Stored dates are OLE date numbers; a missing or non-numeric value shows as an empty cell instead
// of a date.
QString DateText(const Json::Value& value)
{
    if (!value.isNumeric()) {
        return {};
    }
    return QLocale::system().toString(FromOleDate(value.asDouble()), QLocale::ShortFormat);
}

// Yes maps to 1 and No to 0; the YesNo and NewWindow checks in ApplyPropertyChange accept exactly
// these two values.
std::vector<PropertyChoice> YesNo() { return {{LoadString(IDS_YES), 1}, {LoadString(IDS_NO), 0}}; }

PropertyEntry Entry(int category, int id, PropertyEditor editor, const QString& text)
{
    PropertyEntry entry;
    entry.category = category;
    entry.id = id;
    entry.editor = editor;
    entry.text = text;
    return entry;
}

// The displayed text is the caption of the choice whose value matches; with no match it stays
// empty, and if several choices match, the last one wins.
PropertyEntry ChoiceEntry(int category, int id, std::vector<PropertyChoice> choices, int value,
                          bool yesNo = false)
{
    PropertyEntry entry = Entry(category, id, yesNo ? PropertyEditor::YesNo : PropertyEditor::Choice, {});
    entry.choices = std::move(choices);
    entry.value = value;
    for (const PropertyChoice& choice : entry.choices) {
        if (choice.value == value) {
            entry.text = choice.caption;
        }
    }
    return entry;
}

std::vector<PropertyChoice> TemplateChoices(const std::vector<TemplateEntry>& templates)
{
    // -1 stands for "no template" and is the one id that TemplateExists accepts without looking it
    // up.
    std::vector<PropertyChoice> choices{{LoadString(IDS_TEMPLATE_NONE), -1}};
    for (const TemplateEntry& entry : templates) {
        // Templates start nameless: the id tells them apart, and maps the choice back.
        choices.push_back(
            {entry.templateName.isEmpty() ? u"#%1"_s.arg(entry.id) : entry.templateName, entry.id});
    }
    return choices;
}

// Adds four read-only rows from the keys lmd, lmu, crd and cru; a user id that is not an int gives
// an empty name rather than a lookup.
void AddHistory(CTrvDoc& doc, std::vector<PropertyEntry>& entries, const Json::Value& properties)
{
    const auto user = [&doc](const Json::Value& value) {
        return value.isInt() ? doc.GetUserName(value.asInt()) : QString();
    };
    entries.push_back(Entry(IDS_PROP_CAT_MORE, IDS_PROP_LAST_CHANGED_ON, PropertyEditor::ReadOnly,
                            DateText(properties["lmd"])));
    entries.push_back(Entry(IDS_PROP_CAT_MORE, IDS_PROP_LAST_CHANGED_BY, PropertyEditor::ReadOnly,
                            user(properties["lmu"])));
    entries.push_back(
        Entry(IDS_PROP_CAT_MORE, IDS_PROP_CREATED_ON, PropertyEditor::ReadOnly, DateText(properties["crd"])));
    entries.push_back(
        Entry(IDS_PROP_CAT_MORE, IDS_PROP_CREATED_BY, PropertyEditor::ReadOnly, user(properties["cru"])));
}

// Values 0 and 1; the Choice check in ApplyPropertyChange allows 0..1 for every key except "la".
std::vector<PropertyChoice> LineStyles()
{
    return {{LoadString(IDS_LINE_STYLE_SOLID), 0}, {LoadString(IDS_LINE_STYLE_DOTTED), 1}};
}

// Values 0 to 3, the range that the Choice check allows for the "la" key.
std::vector<PropertyChoice> Arrows()
{
    return {{LoadString(IDS_ARROWS_NONE), 0},
            {LoadString(IDS_ARROWS_START), 1},
            {LoadString(IDS_ARROWS_END), 2},
            {LoadString(IDS_ARROWS_BOTH), 3}};
}

std::vector<PropertyChoice> Visibility()
{
    return {{LoadString(IDS_VISIBLE_ROOT_ONLY), 1},
            {LoadString(IDS_VISIBLE_ROOT_AND_CHILDREN), 2},
            {LoadString(IDS_VISIBLE_ALWAYS), kVisibleAlways}};
}

// Folds every level from the "always" value upward into that value, so the choice list can match
// it.
int VisibilityValue(int stored) { return stored > kVisibleAlways - 1 ? kVisibleAlways : stored; }

int IntOr(const Json::Value& value, int fallback) { return value.isInt() ? value.asInt() : fallback; }

// One stored link becomes two rows: the address as text and a yes/no row for opening it in a new
// window.
void AddLinkEntries(std::vector<PropertyEntry>& entries, int category, int linkId, int windowId,
                    const QString& stored)
{
    const DirectLink link = SplitDirectLink(stored);
    entries.push_back(Entry(category, linkId, PropertyEditor::Text, link.address));
    entries.push_back(ChoiceEntry(category, windowId, YesNo(), link.newWindow ? 1 : 0, true));
}

// The ids must come in this order: line colour, text colour, line style, line width, arrows; all
// five are read, so a shorter list would read past its end.
void AddRelationLook(std::vector<PropertyEntry>& entries, int category, const Json::Value& properties,
                     std::initializer_list<int> ids)
{
    const int* id = ids.begin();
    entries.push_back(Entry(category, id[0], PropertyEditor::Colour, ColourText(properties["rc"])));
    entries.push_back(Entry(category, id[1], PropertyEditor::Colour, ColourText(properties["tc"])));
    entries.push_back(ChoiceEntry(category, id[2], LineStyles(), IntOr(properties["ls"], 0)));
    entries.push_back(Entry(category, id[3], PropertyEditor::Percent, PercentText(properties["lw"])));
    // A relation with no stored arrows shows choice 2.
    entries.push_back(ChoiceEntry(category, id[4], Arrows(), IntOr(properties["la"], 2)));
}

} // namespace

// "page§if" splits into address "page" with newWindow false, while "page" alone gives newWindow
// true; the length test needs at least one character before the three-character suffix.
DirectLink SplitDirectLink(const QString& stored)
{
    if (stored.size() >= 4 && stored.endsWith(kInPageSuffix)) {
        return {stored.left(stored.size() - kInPageSuffix.size()), false};
    }
    return {stored, true};
}

QString JoinDirectLink(const DirectLink& link)
{
    // An empty address stores an empty link, dropping the in-page mark together with it.
    if (link.address.isEmpty()) {
        return {};
    }
    return link.newWindow ? link.address : link.address + kInPageSuffix;
}

// "150 %" gives 1.5. Percent signs and surrounding space are removed, the system locale is tried
// first and then the C number format, and only finite values from 1 to 10000 percent are accepted.
bool ParsePercent(const QString& text, double& stored)
{
    bool ok = false;
    QString cleaned = text.trimmed();
    cleaned.remove(u'%');
    double percent = QLocale::system().toDouble(cleaned.trimmed(), &ok);
    if (!ok) {
        percent = cleaned.trimmed().toDouble(&ok);
    }
    if (!ok || !std::isfinite(percent) || percent < 1 || percent > 10000) {
        return false;
    }
    stored = percent / 100.0;
    return true;
}

// Accepts the automatic-colour caption in any case, "#rrggbb", or three decimal numbers split by
// commas or semicolons, such as "255, 0; 16". rgb is left alone when automatic and may be partly
// written when false is returned.
bool ParseColour(const QString& text, bool& automatic, int rgb[3])
{
    const QString trimmed = text.trimmed();
    automatic = trimmed.compare(LoadString(IDS_COLOR_AUTOMATIC), Qt::CaseInsensitive) == 0;
    if (automatic) {
        return true;
    }
    static const QRegularExpression hex(u"^#([0-9a-fA-F]{2})([0-9a-fA-F]{2})([0-9a-fA-F]{2})$"_s);
    static const QRegularExpression triple(u"^(\\d{1,3})\\s*[,;]\\s*(\\d{1,3})\\s*[,;]\\s*(\\d{1,3})$"_s);
    const QRegularExpressionMatch byHex = hex.match(trimmed);
    const QRegularExpressionMatch byTriple = triple.match(trimmed);
    if (!byHex.hasMatch() && !byTriple.hasMatch()) {
        return false;
    }
    for (int n = 0; n < 3; ++n) {
        rgb[n] =
            byHex.hasMatch() ? byHex.captured(n + 1).toInt(nullptr, 16) : byTriple.captured(n + 1).toInt();
        // Only the decimal form can exceed 255, because two hex digits top out at 255.
        if (rgb[n] > 255) {
            return false;
        }
    }
    return true;
}

// Builds the rows in the order record, relation and its template, item and its template, each
// section only when its id is set and the store lookup succeeds. Both template ids in the
// selection are reset first and set again only for a template that loads, which is what
// ApplyPropertyChange and DeleteTemplateOfSelection read later. The same text buffers are reused
// by every section.
std::vector<PropertyEntry> BuildPropertyEntries(CTrvDoc& doc, PropertySelection& selection)
{
    std::vector<PropertyEntry> entries;
    selection.itemTemplate = -1;
    selection.relationTemplate = -1;
    CKnowledgeDB* store = doc.Store();
    // With no store there are no rows, and the template ids stay -1.
    if (!store) {
        return entries;
    }
    QString name;
    QString description;
    QString dataType;
    QString mimeType;
    QString link;
    QString properties;
    if (selection.record >= 0 && store->GetRepositoryRecord(selection.record, &name, &description, &dataType,
                                                            &mimeType, nullptr, &properties)) {
        const Json::Value values = ParseJsonText(properties);
        const int c = IDS_PROP_CAT_RECORD;
        entries.push_back(
            Entry(c, IDS_PROP_RECORD_ID, PropertyEditor::ReadOnly, QString::number(selection.record)));
        entries.push_back(Entry(c, IDS_PROP_RECORD_NAME, PropertyEditor::Text, name));
        entries.push_back(Entry(c, IDS_PROP_RECORD_DESCRIPTION, PropertyEditor::Text, description));
        entries.push_back(Entry(c, IDS_PROP_RECORD_DATA_TYPE, PropertyEditor::ReadOnly, dataType));
        entries.push_back(Entry(c, IDS_PROP_RECORD_MIME_TYPE, PropertyEditor::ReadOnly, mimeType));
        // A key that is absent reads as an empty string through jsoncpp's asString on a null
        // value.
        for (const auto& [id, key] :
             {std::pair{IDS_PROP_RECORD_ABSOLUTE_PATH, "ap"}, std::pair{IDS_PROP_RECORD_RELATIVE_PATH, "rp"},
              std::pair{IDS_PROP_RECORD_URL, "url"}}) {
            entries.push_back(
                Entry(c, id, PropertyEditor::Text, QString::fromStdString(values[key].asString())));
        }
        // Both flags show as No when they are not stored.
        entries.push_back(
            ChoiceEntry(c, IDS_PROP_RECORD_PREVIEW_FRAME, YesNo(), IntOr(values["ift"], 0), true));
        entries.push_back(
            ChoiceEntry(c, IDS_PROP_RECORD_SHOW_IN_PREVIEW, YesNo(), IntOr(values["sp"], 0), true));
        entries.push_back(
            Entry(c, IDS_PROP_RECORD_FILE_MODIFIED, PropertyEditor::ReadOnly, DateText(values["lm"])));
        AddHistory(doc, entries, values);
    }
    int templateId = -1;
    // Defaults in case the relation lookup does not write them: no template, always visible.
    int level = kVisibleAlways;
    QString backName;
    if (selection.relation >= 0 &&
        store->GetRelation(selection.relation, nullptr, nullptr, nullptr, nullptr, &templateId, &level, &name,
                           &backName, &description, &link, nullptr, &properties)) {
        const Json::Value values = ParseJsonText(properties);
        const int c = IDS_PROP_CAT_RELATION;
        entries.push_back(
            Entry(c, IDS_PROP_RELATION_ID, PropertyEditor::ReadOnly, QString::number(selection.relation)));
        // The RDF property id row appears only when the relation stores one.
        if (values["puri"].isString()) {
            entries.push_back(Entry(c, IDS_PROP_RELATION_RDF_PROPERTY_ID, PropertyEditor::ReadOnly,
                                    QString::fromStdString(values["puri"].asString())));
        }
        entries.push_back(ChoiceEntry(c, IDS_PROP_RELATION_TEMPLATE_CHOICE,
                                      TemplateChoices(store->ListRelationTemplates()), templateId));
        entries.push_back(Entry(c, IDS_PROP_RELATION_NAME, PropertyEditor::Text, name));
        entries.push_back(Entry(c, IDS_PROP_RELATION_BACK_NAME, PropertyEditor::Text, backName));
        entries.push_back(Entry(c, IDS_PROP_RELATION_DESCRIPTION, PropertyEditor::Text, description));
        AddLinkEntries(entries, c, IDS_PROP_RELATION_DIRECT_LINK, IDS_PROP_RELATION_NEW_WINDOW, link);
        AddRelationLook(entries, c, values,
                        {IDS_PROP_RELATION_LINE_COLOR, IDS_PROP_RELATION_TEXT_COLOR,
                         IDS_PROP_RELATION_LINE_STYLE, IDS_PROP_RELATION_LINE_WIDTH,
                         IDS_PROP_RELATION_ARROWS});
        entries.push_back(ChoiceEntry(c, IDS_PROP_RELATION_VISIBILITY, Visibility(), VisibilityValue(level)));
        AddHistory(doc, entries, values);
        QString templateName;
        // The template lookup overwrites level, name, description and link; the relation's own
        // rows were already added above, so they keep the relation's values.
        if (templateId >= 0 && store->GetRelationTemplate(templateId, &level, &templateName, &name, &backName,
                                                          &description, &link, nullptr, &properties)) {
            // Set only when the template exists, so rows of a template that is not loaded fail
            // with Invalid in ApplyPropertyChange.
            selection.relationTemplate = templateId;
            const Json::Value look = ParseJsonText(properties);
            const int t = IDS_PROP_CAT_RELATION_TEMPLATE;
            entries.push_back(Entry(t, IDS_PROP_RELATION_TEMPLATE_ID, PropertyEditor::ReadOnly,
                                    QString::number(templateId)));
            entries.push_back(Entry(t, IDS_PROP_RELATION_TEMPLATE_NAME, PropertyEditor::Text, templateName));
            entries.push_back(Entry(t, IDS_PROP_RELATION_TEMPLATE_RELATION_NAME, PropertyEditor::Text, name));
            entries.push_back(Entry(t, IDS_PROP_RELATION_TEMPLATE_BACK_NAME, PropertyEditor::Text, backName));
            entries.push_back(
                Entry(t, IDS_PROP_RELATION_TEMPLATE_DESCRIPTION, PropertyEditor::Text, description));
            AddLinkEntries(entries, t, IDS_PROP_RELATION_TEMPLATE_DIRECT_LINK,
                           IDS_PROP_RELATION_TEMPLATE_NEW_WINDOW, link);
            AddRelationLook(entries, t, look,
                            {IDS_PROP_RELATION_TEMPLATE_LINE_COLOR, IDS_PROP_RELATION_TEMPLATE_TEXT_COLOR,
                             IDS_PROP_RELATION_TEMPLATE_LINE_STYLE, IDS_PROP_RELATION_TEMPLATE_LINE_WIDTH,
                             IDS_PROP_RELATION_TEMPLATE_ARROWS});
            entries.push_back(
                ChoiceEntry(t, IDS_PROP_RELATION_TEMPLATE_VISIBILITY, Visibility(), VisibilityValue(level)));
        }
    }
    // Reset so that a template id left over from the relation section is never taken as the item's
    // template.
    templateId = -1;
    if (selection.item >= 0 &&
        store->GetItem(selection.item, &templateId, &name, &description, &link, nullptr, &properties)) {
        const Json::Value values = ParseJsonText(properties);
        const int c = IDS_PROP_CAT_ITEM;
        entries.push_back(
            Entry(c, IDS_PROP_ITEM_ID, PropertyEditor::ReadOnly, QString::number(selection.item)));
        entries.push_back(ChoiceEntry(c, IDS_PROP_ITEM_TEMPLATE_CHOICE,
                                      TemplateChoices(store->ListItemTemplates()), templateId));
        entries.push_back(Entry(c, IDS_PROP_ITEM_NAME, PropertyEditor::Text, name));
        entries.push_back(Entry(c, IDS_PROP_ITEM_DESCRIPTION, PropertyEditor::Text, description));
        AddLinkEntries(entries, c, IDS_PROP_ITEM_DIRECT_LINK, IDS_PROP_ITEM_NEW_WINDOW, link);
        entries.push_back(Entry(c, IDS_PROP_ITEM_COLOR, PropertyEditor::Colour, ColourText(values["ic"])));
        entries.push_back(
            Entry(c, IDS_PROP_ITEM_TEXT_COLOR, PropertyEditor::Colour, ColourText(values["tc"])));
        entries.push_back(Entry(c, IDS_PROP_ITEM_WIDTH, PropertyEditor::Percent, PercentText(values["iw"])));
        AddHistory(doc, entries, values);
        QString templateName;
        if (templateId >= 0 && store->GetItemTemplate(templateId, &templateName, &name, &description, &link,
                                                      nullptr, &properties)) {
            // Same rule as for the relation template: the id is stored only after the template
            // loads.
            selection.itemTemplate = templateId;
            const Json::Value look = ParseJsonText(properties);
            const int t = IDS_PROP_CAT_ITEM_TEMPLATE;
            entries.push_back(
                Entry(t, IDS_PROP_ITEM_TEMPLATE_ID, PropertyEditor::ReadOnly, QString::number(templateId)));
            entries.push_back(Entry(t, IDS_PROP_ITEM_TEMPLATE_NAME, PropertyEditor::Text, templateName));
            entries.push_back(Entry(t, IDS_PROP_ITEM_TEMPLATE_ITEM_NAME, PropertyEditor::Text, name));
            entries.push_back(
                Entry(t, IDS_PROP_ITEM_TEMPLATE_DESCRIPTION, PropertyEditor::Text, description));
            AddLinkEntries(entries, t, IDS_PROP_ITEM_TEMPLATE_DIRECT_LINK, IDS_PROP_ITEM_TEMPLATE_NEW_WINDOW,
                           link);
            entries.push_back(
                Entry(t, IDS_PROP_ITEM_TEMPLATE_COLOR, PropertyEditor::Colour, ColourText(look["ic"])));
            entries.push_back(
                Entry(t, IDS_PROP_ITEM_TEMPLATE_TEXT_COLOR, PropertyEditor::Colour, ColourText(look["tc"])));
            entries.push_back(
                Entry(t, IDS_PROP_ITEM_TEMPLATE_WIDTH, PropertyEditor::Percent, PercentText(look["iw"])));
        }
    }
    return entries;
}

namespace {

using TextSetter = bool (CKnowledgeDB::*)(int, const QString&);
using IntSetter = bool (CKnowledgeDB::*)(int, int);
using PropertySetter = bool (CKnowledgeDB::*)(int, const QString&, const Json::Value&);

// Decides how ApplyPropertyChange checks the new text and which of the rule's setters receives it.
enum class Kind { Text, Link, NewWindow, Property, Template, Visibility };

// One editable row: its owner, an undo caption id, and the setter that its kind uses (text for
// Text, Link and NewWindow; number for Template and Visibility; property for Property). key and
// editor are used only by Property rows.
struct EntryRule
{
    int id;
    Owner owner;
    Kind kind;
    int description;
    TextSetter text = nullptr;
    IntSetter number = nullptr;
    PropertySetter property = nullptr;
    const char* key = nullptr;
    PropertyEditor editor = PropertyEditor::Text;
};

// A row that is not in this table cannot be edited. Link and NewWindow rows of one owner share the
// same setter, because both halves live in a single stored string.
const std::vector<EntryRule>& Rules()
{
    using K = CKnowledgeDB;
    using E = PropertyEditor;
    static const std::vector<EntryRule> rules = {
        {IDS_PROP_ITEM_TEMPLATE_CHOICE, Owner::Item, Kind::Template, IDS_UNDO_ITEM_TEMPLATE_CHOSEN, nullptr,
         &K::SetItemTemplateID},
        {IDS_PROP_ITEM_NAME, Owner::Item, Kind::Text, IDS_UNDO_ITEM_RENAMED, &K::SetItemName},
        {IDS_PROP_ITEM_DESCRIPTION, Owner::Item, Kind::Text, IDS_UNDO_ITEM_DESCRIPTION_CHANGED,
         &K::SetItemDescription},
        {IDS_PROP_ITEM_DIRECT_LINK, Owner::Item, Kind::Link, IDS_UNDO_ITEM_DIRECT_LINK_CHANGED,
         &K::SetItemDirectLinkURL},
        {IDS_PROP_ITEM_NEW_WINDOW, Owner::Item, Kind::NewWindow, IDS_UNDO_ITEM_DIRECT_LINK_CHANGED,
         &K::SetItemDirectLinkURL},
        {IDS_PROP_ITEM_COLOR, Owner::Item, Kind::Property, IDS_UNDO_ITEM_COLOR_CHANGED, nullptr, nullptr,
         &K::SetItemProperty, "ic", E::Colour},
        {IDS_PROP_ITEM_TEXT_COLOR, Owner::Item, Kind::Property, IDS_UNDO_ITEM_TEXT_COLOR_CHANGED, nullptr,
         nullptr, &K::SetItemProperty, "tc", E::Colour},
        {IDS_PROP_ITEM_WIDTH, Owner::Item, Kind::Property, IDS_UNDO_ITEM_WIDTH_CHANGED, nullptr, nullptr,
         &K::SetItemProperty, "iw", E::Percent},
        {IDS_PROP_ITEM_TEMPLATE_NAME, Owner::ItemTemplate, Kind::Text, IDS_UNDO_ITEM_TEMPLATE_RENAMED,
         &K::SetItemTemplateName},
        {IDS_PROP_ITEM_TEMPLATE_ITEM_NAME, Owner::ItemTemplate, Kind::Text, IDS_UNDO_ITEM_RENAMED,
         &K::SetItemTemplateItemName},
        {IDS_PROP_ITEM_TEMPLATE_DESCRIPTION, Owner::ItemTemplate, Kind::Text,
         IDS_UNDO_ITEM_DESCRIPTION_CHANGED, &K::SetItemTemplateDescription},
        {IDS_PROP_ITEM_TEMPLATE_DIRECT_LINK, Owner::ItemTemplate, Kind::Link,
         IDS_UNDO_ITEM_DIRECT_LINK_CHANGED, &K::SetItemTemplateDirectLinkURL},
        {IDS_PROP_ITEM_TEMPLATE_NEW_WINDOW, Owner::ItemTemplate, Kind::NewWindow,
         IDS_UNDO_ITEM_DIRECT_LINK_CHANGED, &K::SetItemTemplateDirectLinkURL},
        {IDS_PROP_ITEM_TEMPLATE_COLOR, Owner::ItemTemplate, Kind::Property, IDS_UNDO_ITEM_COLOR_CHANGED,
         nullptr, nullptr, &K::SetItemTemplateProperty, "ic", E::Colour},
        {IDS_PROP_ITEM_TEMPLATE_TEXT_COLOR, Owner::ItemTemplate, Kind::Property,
         IDS_UNDO_ITEM_TEXT_COLOR_CHANGED, nullptr, nullptr, &K::SetItemTemplateProperty, "tc", E::Colour},
        {IDS_PROP_ITEM_TEMPLATE_WIDTH, Owner::ItemTemplate, Kind::Property, IDS_UNDO_ITEM_WIDTH_CHANGED,
         nullptr, nullptr, &K::SetItemTemplateProperty, "iw", E::Percent},
        {IDS_PROP_RELATION_TEMPLATE_CHOICE, Owner::Relation, Kind::Template,
         IDS_UNDO_RELATION_TEMPLATE_CHOSEN, nullptr, &K::SetRelationTemplateID},
        {IDS_PROP_RELATION_NAME, Owner::Relation, Kind::Text, IDS_UNDO_RELATION_RENAMED, &K::SetRelationName},
        {IDS_PROP_RELATION_BACK_NAME, Owner::Relation, Kind::Text, IDS_UNDO_RELATION_BACK_NAME_CHANGED,
         &K::SetRelationBackRelName},
        {IDS_PROP_RELATION_DESCRIPTION, Owner::Relation, Kind::Text, IDS_UNDO_RELATION_DESCRIPTION_CHANGED,
         &K::SetRelationDescription},
        {IDS_PROP_RELATION_DIRECT_LINK, Owner::Relation, Kind::Link, IDS_UNDO_RELATION_DIRECT_LINK_CHANGED,
         &K::SetRelationDirectLinkURL},
        {IDS_PROP_RELATION_NEW_WINDOW, Owner::Relation, Kind::NewWindow,
         IDS_UNDO_RELATION_DIRECT_LINK_CHANGED, &K::SetRelationDirectLinkURL},
        {IDS_PROP_RELATION_LINE_COLOR, Owner::Relation, Kind::Property, IDS_UNDO_LINE_COLOR_CHANGED, nullptr,
         nullptr, &K::SetRelationProperty, "rc", E::Colour},
        {IDS_PROP_RELATION_TEXT_COLOR, Owner::Relation, Kind::Property, IDS_UNDO_RELATION_TEXT_COLOR_CHANGED,
         nullptr, nullptr, &K::SetRelationProperty, "tc", E::Colour},
        {IDS_PROP_RELATION_LINE_STYLE, Owner::Relation, Kind::Property, IDS_UNDO_LINE_STYLE_CHANGED, nullptr,
         nullptr, &K::SetRelationProperty, "ls", E::Choice},
        {IDS_PROP_RELATION_LINE_WIDTH, Owner::Relation, Kind::Property, IDS_UNDO_LINE_WIDTH_CHANGED, nullptr,
         nullptr, &K::SetRelationProperty, "lw", E::Percent},
        {IDS_PROP_RELATION_ARROWS, Owner::Relation, Kind::Property, IDS_UNDO_ARROWS_CHANGED, nullptr, nullptr,
         &K::SetRelationProperty, "la", E::Choice},
        {IDS_PROP_RELATION_VISIBILITY, Owner::Relation, Kind::Visibility,
         IDS_UNDO_RELATION_VISIBILITY_CHANGED, nullptr, &K::SetRelationVisibleUpToLevel},
        {IDS_PROP_RELATION_TEMPLATE_NAME, Owner::RelationTemplate, Kind::Text,
         IDS_UNDO_RELATION_TEMPLATE_RENAMED, &K::SetRelationTemplateName},
        {IDS_PROP_RELATION_TEMPLATE_RELATION_NAME, Owner::RelationTemplate, Kind::Text,
         IDS_UNDO_RELATION_RENAMED, &K::SetRelationTemplateRelationName},
        {IDS_PROP_RELATION_TEMPLATE_BACK_NAME, Owner::RelationTemplate, Kind::Text,
         IDS_UNDO_RELATION_BACK_NAME_CHANGED, &K::SetRelationTemplateBackRelName},
        {IDS_PROP_RELATION_TEMPLATE_DESCRIPTION, Owner::RelationTemplate, Kind::Text,
         IDS_UNDO_RELATION_DESCRIPTION_CHANGED, &K::SetRelationTemplateDescription},
        {IDS_PROP_RELATION_TEMPLATE_DIRECT_LINK, Owner::RelationTemplate, Kind::Link,
         IDS_UNDO_RELATION_DIRECT_LINK_CHANGED, &K::SetRelationTemplateDirectLinkURL},
        {IDS_PROP_RELATION_TEMPLATE_NEW_WINDOW, Owner::RelationTemplate, Kind::NewWindow,
         IDS_UNDO_RELATION_DIRECT_LINK_CHANGED, &K::SetRelationTemplateDirectLinkURL},
        {IDS_PROP_RELATION_TEMPLATE_LINE_COLOR, Owner::RelationTemplate, Kind::Property,
         IDS_UNDO_LINE_COLOR_CHANGED, nullptr, nullptr, &K::SetRelationTemplateProperty, "rc", E::Colour},
        {IDS_PROP_RELATION_TEMPLATE_TEXT_COLOR, Owner::RelationTemplate, Kind::Property,
         IDS_UNDO_RELATION_TEXT_COLOR_CHANGED, nullptr, nullptr, &K::SetRelationTemplateProperty, "tc",
         E::Colour},
        {IDS_PROP_RELATION_TEMPLATE_LINE_STYLE, Owner::RelationTemplate, Kind::Property,
         IDS_UNDO_LINE_STYLE_CHANGED, nullptr, nullptr, &K::SetRelationTemplateProperty, "ls", E::Choice},
        {IDS_PROP_RELATION_TEMPLATE_LINE_WIDTH, Owner::RelationTemplate, Kind::Property,
         IDS_UNDO_LINE_WIDTH_CHANGED, nullptr, nullptr, &K::SetRelationTemplateProperty, "lw", E::Percent},
        {IDS_PROP_RELATION_TEMPLATE_ARROWS, Owner::RelationTemplate, Kind::Property, IDS_UNDO_ARROWS_CHANGED,
         nullptr, nullptr, &K::SetRelationTemplateProperty, "la", E::Choice},
        {IDS_PROP_RELATION_TEMPLATE_VISIBILITY, Owner::RelationTemplate, Kind::Visibility,
         IDS_UNDO_RELATION_VISIBILITY_CHANGED, nullptr, &K::SetRelationTemplateVisibleUpToLevel},
        {IDS_PROP_RECORD_NAME, Owner::Record, Kind::Text, IDS_UNDO_DOCUMENT_RENAMED, &K::SetRepositoryName},
        {IDS_PROP_RECORD_DESCRIPTION, Owner::Record, Kind::Text, IDS_UNDO_DOCUMENT_DESCRIPTION_CHANGED,
         &K::SetRepositoryDescription},
        {IDS_PROP_RECORD_PREVIEW_FRAME, Owner::Record, Kind::Property, IDS_UNDO_PREVIEW_FRAME_CHANGED,
         nullptr, nullptr, &K::SetRepositoryProperty, "ift", E::YesNo},
        {IDS_PROP_RECORD_SHOW_IN_PREVIEW, Owner::Record, Kind::Property, IDS_UNDO_SHOW_IN_PREVIEW_CHANGED,
         nullptr, nullptr, &K::SetRepositoryProperty, "sp", E::YesNo},
        {IDS_PROP_RECORD_URL, Owner::Record, Kind::Property, IDS_UNDO_URL_CHANGED, nullptr, nullptr,
         &K::SetRepositoryProperty, "url", E::Text},
        {IDS_PROP_RECORD_ABSOLUTE_PATH, Owner::Record, Kind::Property, IDS_UNDO_ABSOLUTE_PATH_CHANGED,
         nullptr, nullptr, &K::SetRepositoryProperty, "ap", E::Text},
        {IDS_PROP_RECORD_RELATIVE_PATH, Owner::Record, Kind::Property, IDS_UNDO_RELATIVE_PATH_CHANGED,
         nullptr, nullptr, &K::SetRepositoryProperty, "rp", E::Text},
    };
    return rules;
}

// Gives -1 for an owner that is not selected or whose template did not load, and
// ApplyPropertyChange turns that into Invalid.
int OwnerId(const PropertySelection& selection, Owner owner)
{
    switch (owner) {
    case Owner::Record:
        return selection.record;
    case Owner::Relation:
        return selection.relation;
    case Owner::RelationTemplate:
        return selection.relationTemplate;
    case Owner::Item:
        return selection.item;
    case Owner::ItemTemplate:
        return selection.itemTemplate;
    }
    return -1;
}

// Reads the current link so that editing one half of it keeps the other; if a lookup fails, or for
// records, which have no direct link, it returns an empty string.
QString StoredLink(CTrvDoc& doc, Owner owner, int id)
{
    QString link;
    CKnowledgeDB* store = doc.Store();
    switch (owner) {
    case Owner::Item:
        store->GetItem(id, nullptr, nullptr, nullptr, &link);
        break;
    case Owner::ItemTemplate:
        store->GetItemTemplate(id, nullptr, nullptr, nullptr, &link);
        break;
    case Owner::Relation:
        store->GetRelation(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, &link);
        break;
    case Owner::RelationTemplate:
        store->GetRelationTemplate(id, nullptr, nullptr, nullptr, nullptr, nullptr, &link);
        break;
    case Owner::Record:
        break;
    }
    return link;
}

// Only Item and Relation rules have the Template kind, so every owner other than Item is checked
// against the relation templates.
bool TemplateExists(CTrvDoc& doc, Owner owner, int templateId)
{
    if (templateId == -1) {
        return true;
    }
    const auto templates =
        owner == Owner::Item ? doc.Store()->ListItemTemplates() : doc.Store()->ListRelationTemplates();
    return std::any_of(templates.begin(), templates.end(),
                       [templateId](const TemplateEntry& entry) { return entry.id == templateId; });
}

} // namespace

// Returns Invalid for an unknown row, a missing store, an unselected owner or unacceptable text,
// all before any undo step starts. It returns Failed when the step cannot write, the setter fails
// or the commit fails, and Stored only after a successful commit.
PropertyChange ApplyPropertyChange(CTrvDoc& doc, const PropertySelection& selection, int entryId,
                                   const QString& value)
{
    const auto& rules = Rules();
    const auto rule =
        std::find_if(rules.begin(), rules.end(), [entryId](const EntryRule& r) { return r.id == entryId; });
    if (rule == rules.end() || !doc.Store()) {
        return PropertyChange::Invalid;
    }
    const int id = OwnerId(selection, rule->owner);
    if (id < 0) {
        return PropertyChange::Invalid;
    }
    bool isNumber = false;
    // Choice, yes/no, template and visibility rows carry the chosen value as decimal text.
    const int number = value.toInt(&isNumber);
    // Checked before the step begins, so that an invalid value leaves no step behind.
    Json::Value stored;
    QString text = value;
    switch (rule->kind) {
    case Kind::Text:
        break;
    // With a stored "a§if" and new text " b ", the address is trimmed to "b" and the in-page mark
    // is kept, giving "b§if".
    case Kind::Link: {
        DirectLink link = SplitDirectLink(StoredLink(doc, rule->owner, id));
        link.address = value.trimmed();
        text = JoinDirectLink(link);
        break;
    }
    // With a stored "a", the value "0" gives "a§if", and "1" keeps "a".
    case Kind::NewWindow: {
        if (!isNumber || (number != 0 && number != 1)) {
            return PropertyChange::Invalid;
        }
        DirectLink link = SplitDirectLink(StoredLink(doc, rule->owner, id));
        link.newWindow = number == 1;
        text = JoinDirectLink(link);
        break;
    }
    case Kind::Template:
        if (!isNumber || !TemplateExists(doc, rule->owner, number)) {
            return PropertyChange::Invalid;
        }
        break;
    case Kind::Visibility:
        // Only the three values offered by Visibility() are accepted.
        if (!isNumber || (number != 1 && number != 2 && number != kVisibleAlways)) {
            return PropertyChange::Invalid;
        }
        break;
    case Kind::Property:
        switch (rule->editor) {
        // The automatic colour leaves stored as a JSON null; an explicit colour becomes an array
        // of three ints, the form ColourText reads back.
        case PropertyEditor::Colour: {
            bool automatic = false;
            int rgb[3] = {0, 0, 0};
            if (!ParseColour(value, automatic, rgb)) {
                return PropertyChange::Invalid;
            }
            if (!automatic) {
                stored = Json::Value(Json::arrayValue);
                for (int part : rgb) {
                    stored.append(part);
                }
            }
            break;
        }
        // The width is stored as a fraction, so text of 150 stores 1.5.
        case PropertyEditor::Percent: {
            double width = 1.0;
            if (!ParsePercent(value, width)) {
                return PropertyChange::Invalid;
            }
            stored = width;
            break;
        }
        case PropertyEditor::YesNo:
            if (!isNumber || (number != 0 && number != 1)) {
                return PropertyChange::Invalid;
            }
            stored = number;
            break;
        case PropertyEditor::Choice: {
            // The arrows key allows the four values of Arrows() and the line style allows the two
            // values of LineStyles().
            const int highest = std::string_view(rule->key) == "la" ? 3 : 1;
            if (!isNumber || number < 0 || number > highest) {
                return PropertyChange::Invalid;
            }
            stored = number;
            break;
        }
        // The remaining Text editors (url, ap, rp) store the text unchanged as a JSON string.
        default:
            stored = value.toStdString();
            break;
        }
        break;
    }
    // Opened only after every check has passed, so a rejected value never leaves an empty undo
    // step behind.
    CUndoBracket step(doc, rule->description);
    if (!step.CanWrite()) {
        return PropertyChange::Failed;
    }
    bool done = false;
    switch (rule->kind) {
    case Kind::Text:
    case Kind::Link:
    case Kind::NewWindow:
        // Link and NewWindow rows write the whole joined link through the owner's link setter.
        done = doc.Change(rule->text, id, text);
        break;
    case Kind::Template:
    case Kind::Visibility:
        done = doc.Change(rule->number, id, number);
        break;
    case Kind::Property:
        // A null stored value is passed as is for the automatic colour.
        done = doc.Change(rule->property, id, QString::fromLatin1(rule->key), stored);
        break;
    }
    if (!done) {
        return PropertyChange::Failed;
    }
    // Stored is returned only if the bracket commits, so a setter that succeeds still ends in
    // Failed when the commit fails.
    return step.Commit() ? PropertyChange::Stored : PropertyChange::Failed;
}

// Returns the new template's id or -1, and does nothing while a repository record is selected. An
// item alone gets an empty-named item template holding its properties; a relation gets a relation
// template holding its names, level and properties. The insert and the re-pointing share one undo
// step, which is committed only after every change succeeds.
int CreateTemplateFromSelection(CTrvDoc& doc, const PropertySelection& selection)
{
    CKnowledgeDB* store = doc.Store();
    if (!store || selection.record >= 0) {
        return -1;
    }
    QString properties;
    // An item counts only when no relation is selected; with both selected, the relation is used.
    if (selection.item >= 0 && selection.relation < 0) {
        if (!store->GetItem(selection.item, nullptr, nullptr, nullptr, nullptr, nullptr, &properties)) {
            return -1;
        }
        CUndoBracket step(doc, IDS_UNDO_ITEM_TEMPLATE_CREATED);
        // made is -1 when the step cannot write, so neither the insert nor the re-pointing runs.
        const int made = step.CanWrite() ? doc.Change(&CKnowledgeDB::InsertItemTemplate, QString(), QString(),
                                                      QString(), QString(), QString(), properties)
                                         : -1;
        if (made < 0 || !doc.Change(&CKnowledgeDB::SetItemTemplateID, selection.item, made)) {
            return -1;
        }
        return step.Commit() ? made : -1;
    }
    if (selection.relation < 0) {
        return -1;
    }
    int level = kVisibleAlways;
    QString name;
    QString backName;
    // The names are read through GetRelationInherited, while the level and properties come from
    // the relation's own record.
    if (!store->GetRelationInherited(selection.relation, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     &name, &backName) ||
        !store->GetRelation(selection.relation, nullptr, nullptr, nullptr, nullptr, nullptr, &level, nullptr,
                            nullptr, nullptr, nullptr, nullptr, &properties)) {
        return -1;
    }
    CUndoBracket step(doc, IDS_UNDO_RELATION_TEMPLATE_CREATED);
    const int made = step.CanWrite() ? doc.Change(&CKnowledgeDB::InsertRelationTemplate, level, QString(),
                                                  name, backName, QString(), QString(), QString(), properties)
                                     : -1;
    // After pointing the relation at the new template, its own names are cleared, since the
    // template now holds them.
    if (made < 0 || !doc.Change(&CKnowledgeDB::SetRelationTemplateID, selection.relation, made) ||
        !doc.Change(&CKnowledgeDB::SetRelationName, selection.relation, QString()) ||
        !doc.Change(&CKnowledgeDB::SetRelationBackRelName, selection.relation, QString())) {
        return -1;
    }
    return step.Commit() ? made : -1;
}

// Deletes the template loaded by the last BuildPropertyEntries for this selection, as one undo
// step; false when there is none or any step fails.
bool DeleteTemplateOfSelection(CTrvDoc& doc, const PropertySelection& selection)
{
    if (!doc.Store() || selection.record >= 0) {
        return false;
    }
    // Uses the same choice between item and relation as CreateTemplateFromSelection: the item only
    // when no relation is selected.
    const bool item = selection.item >= 0 && selection.relation < 0;
    const int templateId = item ? selection.itemTemplate : selection.relationTemplate;
    if (templateId < 0 || (!item && selection.relation < 0)) {
        return false;
    }
    CUndoBracket step(doc, item ? IDS_UNDO_ITEM_TEMPLATE_DELETED : IDS_UNDO_RELATION_TEMPLATE_DELETED);
    if (!step.CanWrite()) {
        return false;
    }
    const bool done = item ? doc.Change(&CKnowledgeDB::DeleteItemTemplate, templateId)
                           : doc.Change(&CKnowledgeDB::DeleteRelationTemplate, templateId);
    // The commit is tried only when the delete succeeded, because && stops at the first false.
    return done && step.Commit();
}
