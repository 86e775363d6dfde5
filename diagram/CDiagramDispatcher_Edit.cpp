/*
 * Answers the diagram page's tooltip, read and edit requests on items and relations. Tooltip and
 * RelTip read through Store() directly, while GetItem and GetRelation read through m_doc, and all
 * of them fill a JSON answer. The update handlers first read the stored values, then write only
 * the fields that were sent and differ, each in an undo step through Step or CUndoBracket, and
 * finally refresh the affected views. Template changes for items and relations go through
 * ChooseTemplate, which turns a name, a chosen id and the current id into create, choose or
 * remove. Text notes are repository records attached to items; ReadTextNote, AttachNewTextNote and
 * RewriteTextNote serve both NewItem and UpdateItem and the bulk import.
 */
#include "common/StringIds.h"
#include "diagram/Base64Mime.h"
#include "diagram/CDiagramDispatcher.h"
#include "diagram/CDiagramRequest.h"
#include "diagram/CSearchTextQuery.h"
#include "diagram/DiagramProtocol.h"
#include "diagram/IDiagramHost.h"
#include "diagram/JsonAnswer.h"
#include "document/CTrvDoc.h"
#include "store/JsonText.h"

#include <optional>

using namespace Qt::StringLiterals;
namespace key = diagram::key;
namespace tip = diagram::tip;
namespace edit = diagram::edit;

namespace {

// New attachments of text notes and pictures go first among the item's attachments.
constexpr int kNewAttachmentSequence = 0;

// toStdString gives UTF-8 bytes, which is what Json::Value stores.
Json::Value Utf8(const QString& text) { return Json::Value(text.toStdString()); }

// What a template name and id sent with an edit do to the template of an item or relation: a
// name without an id makes a new template, an id other than the current one is chosen, an
// empty name removes the template.
struct TemplateChoice
{
    // Set when a new template named by the request should be inserted and chosen.
    bool create = false;
    // Holds the template id to set, or -1 to remove it; empty when nothing should change.
    std::optional<int> target;
};

// Traced cases: name "Task" with chosen -1 creates. Chosen 4 with current 2 targets 4. Chosen 2
// with current 2 does nothing. An empty name with current 3 targets -1. An empty name with current
// -1 does nothing. An empty name ignores the chosen id.
TemplateChoice ChooseTemplate(const QString& name, int chosen, int current)
{
    TemplateChoice choice;
    if (!name.isEmpty() && chosen < 0) {
        choice.create = true;
    } else if (!name.isEmpty() && chosen != current) {
        choice.target = chosen;
    } else if (name.isEmpty() && current >= 0) {
        choice.target = -1;
    }
    return choice;
}

// True only when the properties parse as a JSON object whose key reads as a non-zero Int (default
// 0). Unreadable text counts as not set.
bool IsSet(const QString& properties, const char* key)
{
    const QByteArray utf8 = properties.toUtf8();
    Json::Value object;
    if (!ParseLenientJson(utf8.constData(), utf8.constData() + utf8.size(), object) || !object.isObject()) {
        return false;
    }
    return CDiagramRequest(object).Int(key, 0) != 0;
}

// The attachments a tip shows: those marked to show their preview that have one.
Json::Value TipAttachments(const std::vector<CKnowledgeDB::RecordPreview>& rows)
{
    Json::Value list(Json::arrayValue);
    for (const CKnowledgeDB::RecordPreview& row : rows) {
        if (row.smallPreview.isEmpty() || !IsSet(row.properties, diagram::attachment::kShowPreview)) {
            continue;
        }
        Json::Value& entry = list.append(Json::Value(Json::objectValue));
        entry[tip::kAttachmentRecord] = row.recordId;
        entry[tip::kAttachmentImage] = EncodeBase64Mime(row.smallPreview);
        entry[tip::kAttachmentFits] = IsSet(row.properties, diagram::attachment::kImageFits) ? 1 : 0;
        entry[tip::kAttachmentC] = 1;
    }
    return list;
}

} // namespace

// Without a store, the answer is left as it came. kFound is 0 when found and -1 when not, unlike
// GetItem's 1 and 0. The texts are still sent, empty, for a missing item.
void CDiagramDispatcher::Tooltip(const CDiagramRequest& request, Json::Value& answer)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    const int id = request.Int(key::kId, -1);
    QString name;
    QString description;
    QString url;
    const bool found = store->GetItemInherited(id, nullptr, &name, &description, &url);
    answer = Json::Value(Json::objectValue);
    answer[tip::kFound] = found ? 0 : -1;
    answer[tip::kItem] = id;
    answer[tip::kName] = Utf8(name);
    answer[tip::kDescription] = Utf8(description);
    answer[tip::kUrl] = Utf8(url);
    answer[tip::kAttachments] = TipAttachments(store->GetItemTipAttachments(id));
}

// The end names come from the ids in the request, not from the stored relation.
void CDiagramDispatcher::RelTip(const CDiagramRequest& request, Json::Value& answer)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    const int id = request.Int(key::kId, -1);
    const int idFrom = request.Int(key::kIdFrom, -1);
    const int idTo = request.Int(key::kIdTo, -1);
    int storedFrom = -1;
    int storedTo = -1;
    QString name;
    QString backName;
    QString description;
    QString url;
    const bool found = store->GetRelationInherited(id, &storedFrom, nullptr, &storedTo, nullptr, nullptr,
                                                   nullptr, &name, &backName, &description, &url);
    QString nameFrom;
    QString nameTo;
    store->GetItemName(idFrom, nameFrom);
    store->GetItemName(idTo, nameTo);
    // An edge asked for against its stored direction is labelled with the back name.
    QString label = storedFrom == idFrom && storedTo == idTo ? name : backName;
    answer = Json::Value(Json::objectValue);
    answer[tip::kFound] = found ? 0 : -1;
    answer[tip::kRelation] = id;
    answer[tip::kNameFrom] = Utf8(nameFrom);
    answer[tip::kNameTo] = Utf8(nameTo);
    // An empty label is replaced by the fixed kNoLabel value.
    answer[tip::kLabel] = label.isEmpty() ? Json::Value(tip::kNoLabel) : Utf8(label);
    answer[tip::kDescription] = Utf8(description);
    answer[tip::kUrl] = Utf8(url);
    answer[tip::kAttachments] = TipAttachments(store->GetRelationTipAttachments(id));
}

// Reads through m_doc rather than Store(), and reads the inherited values. Without a template,
// kTemplate is -1 and the template name is empty.
void CDiagramDispatcher::GetItem(const CDiagramRequest& request, Json::Value& answer)
{
    const int id = request.Int(key::kId, -1);
    int templateId = -1;
    QString name;
    QString description;
    QString url;
    QString templateName;
    const bool found = m_doc.Read(&CKnowledgeDB::GetItemInherited, id, &templateId, &name, &description, &url,
                                  nullptr, nullptr);
    if (templateId >= 0) {
        m_doc.Read(&CKnowledgeDB::GetItemTemplate, templateId, &templateName, nullptr, nullptr, nullptr,
                   nullptr, nullptr);
    }
    answer = Json::Value(Json::objectValue);
    answer[edit::kFound] = found ? 1 : 0;
    answer[edit::kName] = Utf8(name);
    answer[edit::kDescription] = Utf8(description);
    answer[edit::kUrl] = Utf8(url);
    answer[edit::kTemplate] = templateId;
    answer[edit::kTemplateName] = Utf8(templateName);
}

// Like GetItem; the relation's ends are sent too, as stored.
void CDiagramDispatcher::GetRelation(const CDiagramRequest& request, Json::Value& answer)
{
    const int id = request.Int(key::kId, -1);
    int idFrom = -1;
    int idTo = -1;
    int templateId = -1;
    QString name;
    QString backName;
    QString description;
    QString templateName;
    const bool found =
        m_doc.Read(&CKnowledgeDB::GetRelationInherited, id, &idFrom, nullptr, &idTo, nullptr, &templateId,
                   nullptr, &name, &backName, &description, nullptr, nullptr, nullptr);
    if (templateId >= 0) {
        m_doc.Read(&CKnowledgeDB::GetRelationTemplate, templateId, nullptr, &templateName, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);
    }
    answer = Json::Value(Json::objectValue);
    answer[edit::kFound] = found ? 1 : 0;
    answer[edit::kFrom] = idFrom;
    answer[edit::kTo] = idTo;
    answer[edit::kName] = Utf8(name);
    answer[edit::kBackName] = Utf8(backName);
    answer[edit::kDescription] = Utf8(description);
    answer[edit::kTemplate] = templateId;
    answer[edit::kTemplateName] = Utf8(templateName);
}

// recordId defaults to -1, meaning no record. UpdateItemNote treats -2 as "remove the item's
// note", and NewItem attaches a record id of 0 or more as it is.
CDiagramDispatcher::TextNote CDiagramDispatcher::ReadTextNote(const CDiagramRequest& request)
{
    TextNote note;
    note.recordId = request.Int(key::kTextNoteRecordId, -1);
    note.html = request.Text(key::kTextNoteHtml).toUtf8();
    note.text = request.Text(key::kTextNoteText);
    note.name = request.Text(key::kTextNoteName);
    note.description = request.Text(key::kTextNoteDescription);
    return note;
}

// Stores the HTML as an html/text/html repository record, then attaches it at sequence 0. It
// returns the record only when both calls succeed, and -1 otherwise.
int CDiagramDispatcher::AttachNewTextNote(int item, const TextNote& note)
{
    const int record =
        m_doc.Change(&CKnowledgeDB::InsertRepositoryRecord, note.html, u"html"_s, u"text/html"_s, note.name,
                     note.description, note.text, QByteArray(), QByteArray(), QString(), QString());
    if (record < 0 || m_doc.Change(&CKnowledgeDB::InsertItemAttachment, item, record, kNewAttachmentSequence,
                                   QString(), QString()) < 0) {
        return -1;
    }
    return record;
}

// The record keeps its type and properties; its HTML, texts and name are the note's.
void CDiagramDispatcher::RewriteTextNote(int record, const TextNote& note)
{
    QString dataType;
    QString mimeType;
    QString properties;
    // Type, MIME type and properties are read first so UpdateRepositoryRecord can write them back
    // unchanged.
    m_doc.Read(&CKnowledgeDB::GetRepositoryRecord, record, nullptr, nullptr, &dataType, &mimeType, nullptr,
               &properties, nullptr, nullptr, nullptr);
    m_doc.Change(&CKnowledgeDB::UpdateRepositoryRecord, record, note.html, dataType, mimeType, note.name,
                 note.description, note.text, properties);
}

// A request carrying a note record id other than -1, or note HTML, goes to UpdateItemNote; any
// other request goes to UpdateItemFields. The answer's text note is the record in the end. For
// example, -2 with no HTML removes the note, answers -2 and refreshes without the repository view.
void CDiagramDispatcher::UpdateItem(const CDiagramRequest& request, Json::Value& answer)
{
    const int item = request.Int(key::kId, -1);
    const TextNote note = ReadTextNote(request);
    int record = note.recordId;
    m_doc.BeginTransaction();
    // A note sent with the request is all that changes; the fields wait for the next request.
    const bool changed = note.recordId != -1 || !note.html.isEmpty() ? UpdateItemNote(item, note, record)
                                                                     : UpdateItemFields(request, item);
    m_doc.CommitTransaction();
    if (changed) {
        Refresh(diagramview::kItemList | diagramview::kRelations | diagramview::kProperties |
                    (record >= 0 ? diagramview::kRepository : 0u),
                record);
    }
    answer = Json::Value(Json::objectValue);
    answer[edit::kTextNote] = record;
}

// Both parts share one undo step, emplaced by whichever part acts first; -2 with HTML removes the
// old attachment and then attaches a new note. It returns false when nothing was done, or when the
// commit fails, in which case record reverts to the request's id.
bool CDiagramDispatcher::UpdateItemNote(int item, const TextNote& note, int& record)
{
    std::optional<CUndoBracket> step;
    if (note.recordId == -2) {
        const int attachment = m_doc.Read(&CKnowledgeDB::FindItemTextNoteAttachment, item);
        if (attachment >= 0) {
            step.emplace(m_doc, IDS_UNDO_NOTES_CHANGED);
            m_doc.Change(&CKnowledgeDB::DeleteItemAttachment, attachment);
        }
    }
    if (!note.html.isEmpty()) {
        if (!step) {
            step.emplace(m_doc, IDS_UNDO_NOTES_CHANGED);
        }
        // A new note is made when no record id was sent or the item has no note record; otherwise
        // the sent record is rewritten.
        if (note.recordId < 0 || m_doc.Read(&CKnowledgeDB::FindItemTextNoteRecord, item) < 0) {
            record = AttachNewTextNote(item, note);
        } else {
            RewriteTextNote(note.recordId, note);
        }
    }
    if (!step) {
        return false;
    }
    if (!step->Commit()) {
        record = note.recordId;
        return false;
    }
    return true;
}

// Each key only counts when present and different from the stored value, and each change is its
// own undo step. It returns true when any Step reported a change.
bool CDiagramDispatcher::UpdateItemFields(const CDiagramRequest& request, int item)
{
    int templateId = -1;
    QString name;
    QString description;
    QString url;
    QString properties;
    m_doc.Read(&CKnowledgeDB::GetItem, item, &templateId, &name, &description, &url, nullptr, &properties);
    bool changed = false;
    auto step = [&](int descriptionId, auto&& change) { changed |= Step(descriptionId, change); };

    if (const auto text = request.OptionalText(key::kItemName); text && *text != name) {
        step(IDS_UNDO_ITEM_RENAMED, [&] { m_doc.Change(&CKnowledgeDB::SetItemName, item, *text); });
    }
    if (const auto text = request.OptionalText(key::kItemDescription); text && *text != description) {
        step(IDS_UNDO_ITEM_DESCRIPTION_CHANGED,
             [&] { m_doc.Change(&CKnowledgeDB::SetItemDescription, item, *text); });
    }
    if (const auto text = request.OptionalText(key::kItemDirectLinkUrl); text && *text != url) {
        step(IDS_UNDO_ITEM_DIRECT_LINK_CHANGED,
             [&] { m_doc.Change(&CKnowledgeDB::SetItemDirectLinkURL, item, *text); });
    }
    // The template is chosen before template properties are compared, since ChooseItemTemplate
    // updates templateId and those properties must go to the new template.
    changed |= ChooseItemTemplate(request, item, templateId);
    if (const auto text = request.OptionalText(key::kItemProperties); text && *text != properties) {
        step(IDS_UNDO_ITEM_PROPERTIES_CHANGED,
             [&] { m_doc.Change(&CKnowledgeDB::SetItemProperties, item, ParseJsonText(*text)); });
    }
    // Template properties are skipped when the item has no template (templateId below 0).
    if (const auto text = request.OptionalText(key::kItemTemplateProperties); text && templateId >= 0) {
        QString stored;
        m_doc.Read(&CKnowledgeDB::GetItemTemplate, templateId, nullptr, nullptr, nullptr, nullptr, nullptr,
                   &stored);
        if (*text != stored) {
            step(IDS_UNDO_ITEM_PROPERTIES_CHANGED, [&] {
                m_doc.Change(&CKnowledgeDB::SetItemTemplateProperties, templateId, ParseJsonText(*text));
            });
        }
    }
    return changed;
}

// "itemtemplatename" with "itemtemplateid" as one undo step; `templateId` follows the change.
bool CDiagramDispatcher::ChooseItemTemplate(const CDiagramRequest& request, int item, int& templateId)
{
    const std::optional<QString> name = request.OptionalText(key::kItemTemplateName);
    if (!name) {
        return false;
    }
    const TemplateChoice choice = ChooseTemplate(*name, request.Int(key::kItemTemplateId, -1), templateId);
    if (!choice.create && !choice.target) {
        return false;
    }
    return Step(IDS_UNDO_ITEM_TEMPLATE_CHOSEN, [&] {
        const int next = choice.create ? m_doc.Change(&CKnowledgeDB::InsertItemTemplate, *name, QString(),
                                                      QString(), QString(), QString(), QString())
                                       : *choice.target;
        // A failed insert (next below 0) sets nothing. A target of -1 is let through because it
        // removes the template. templateId only follows when SetItemTemplateID reports success.
        if ((next >= 0 || !choice.create) && m_doc.Change(&CKnowledgeDB::SetItemTemplateID, item, next)) {
            templateId = next;
        }
    });
}

// The same for a relation; a new relation template is visible on every level.
bool CDiagramDispatcher::ChooseRelationTemplate(const CDiagramRequest& request, int relation, int& templateId)
{
    const std::optional<QString> name = request.OptionalText(key::kRelationTemplateName);
    if (!name) {
        return false;
    }
    const TemplateChoice choice =
        ChooseTemplate(*name, request.Int(key::kRelationTemplateId, -1), templateId);
    if (!choice.create && !choice.target) {
        return false;
    }
    return Step(IDS_UNDO_RELATION_TEMPLATE_CHOSEN, [&] {
        const int next = choice.create
                             ? m_doc.Change(&CKnowledgeDB::InsertRelationTemplate, kEveryLevel, *name,
                                            QString(), QString(), QString(), QString(), QString(), QString())
                             : *choice.target;
        if ((next >= 0 || !choice.create) &&
            m_doc.Change(&CKnowledgeDB::SetRelationTemplateID, relation, next)) {
            templateId = next;
        }
    });
}

// When either end id is 0 or more, only the ends move and the answer is always 1. Otherwise the
// answer is 1 when a change that redraws the page was made, and 0 if not.
void CDiagramDispatcher::UpdateRelation(const CDiagramRequest& request, Json::Value& answer)
{
    const int relation = request.Int(key::kId, -1);
    const int idFrom = request.Int(key::kIdFrom, -1);
    const int idTo = request.Int(key::kIdTo, -1);
    if (idFrom >= 0 || idTo >= 0) {
        // A moved end ignores the field keys; each end moved is an undo step of its own.
        if (idFrom >= 0) {
            Step(IDS_UNDO_RELATION_END_CHANGED,
                 [&] { m_doc.Change(&CKnowledgeDB::SetRelationIDFrom, relation, idFrom); });
        }
        if (idTo >= 0) {
            Step(IDS_UNDO_RELATION_END_CHANGED,
                 [&] { m_doc.Change(&CKnowledgeDB::SetRelationIDTo, relation, idTo); });
        }
        Refresh(diagramview::kRelations | diagramview::kProperties);
        answer = 1;
        return;
    }
    bool answerOne = false;
    if (UpdateRelationFields(request, relation, answerOne)) {
        Refresh(diagramview::kRelations | diagramview::kProperties);
    }
    answer = answerOne ? 1 : 0;
}

// Works like UpdateItemFields; answerOne collects whether any change other than the description
// alone was made.
bool CDiagramDispatcher::UpdateRelationFields(const CDiagramRequest& request, int relation, bool& answerOne)
{
    int templateId = -1;
    QString name;
    QString backName;
    QString description;
    QString properties;
    m_doc.Read(&CKnowledgeDB::GetRelation, relation, nullptr, nullptr, nullptr, nullptr, &templateId, nullptr,
               &name, &backName, &description, nullptr, nullptr, &properties);
    bool changed = false;
    // The page redraws for every change but one of the description alone.
    auto step = [&](int descriptionId, bool redraws, auto&& change) {
        if (Step(descriptionId, change)) {
            changed = true;
            answerOne |= redraws;
        }
    };

    if (const auto text = request.OptionalText(key::kRelationName); text && *text != name) {
        step(IDS_UNDO_RELATION_RENAMED, true,
             [&] { m_doc.Change(&CKnowledgeDB::SetRelationName, relation, *text); });
    }
    if (const auto text = request.OptionalText(key::kRelationBackRelName); text && *text != backName) {
        step(IDS_UNDO_RELATION_BACK_NAME_CHANGED, true,
             [&] { m_doc.Change(&CKnowledgeDB::SetRelationBackRelName, relation, *text); });
    }
    if (const auto text = request.OptionalText(key::kRelationDescription); text && *text != description) {
        step(IDS_UNDO_RELATION_DESCRIPTION_CHANGED, false,
             [&] { m_doc.Change(&CKnowledgeDB::SetRelationDescription, relation, *text); });
    }
    // A template choice counts as both a change and a redraw.
    if (ChooseRelationTemplate(request, relation, templateId)) {
        changed = answerOne = true;
    }
    if (const auto text = request.OptionalText(key::kRelationProperties); text && *text != properties) {
        step(IDS_UNDO_RELATION_PROPERTIES_CHANGED, true,
             [&] { m_doc.Change(&CKnowledgeDB::SetRelationProperties, relation, ParseJsonText(*text)); });
    }
    // This check comes after ChooseRelationTemplate so the properties reach the template just
    // chosen.
    if (const auto text = request.OptionalText(key::kRelationTemplateProperties); text && templateId >= 0) {
        QString stored;
        m_doc.Read(&CKnowledgeDB::GetRelationTemplate, templateId, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, &stored);
        if (*text != stored) {
            step(IDS_UNDO_RELATION_PROPERTIES_CHANGED, true, [&] {
                m_doc.Change(&CKnowledgeDB::SetRelationTemplateProperties, templateId, ParseJsonText(*text));
            });
        }
    }
    return changed;
}

// One undo step covers everything. A template is made when a name comes without an id; then the
// item is inserted, linked from the item id in the request when that id is 0 or more, and given a
// note, either an existing record or new HTML. A failed commit answers -1 for all of them.
void CDiagramDispatcher::NewItem(const CDiagramRequest& request, Json::Value& answer)
{
    const int linkFrom = request.Int(key::kId, -1);
    const QString templateName = request.Text(key::kItemTemplateName);
    const TextNote note = ReadTextNote(request);
    int item = -1;
    int relation = -1;
    int attached = -1;
    bool noteWritten = false;
    {
        CUndoBracket step(m_doc, IDS_UNDO_ITEM_NEW);
        int templateId = request.Int(key::kItemTemplateId, -1);
        if (!templateName.isEmpty() && templateId < 0) {
            templateId = m_doc.Change(&CKnowledgeDB::InsertItemTemplate, templateName, QString(), QString(),
                                      QString(), QString(), QString());
        }
        item = m_doc.Change(&CKnowledgeDB::InsertItem, templateId, request.Text(key::kItemName),
                            request.Text(key::kItemDescription), request.Text(key::kItemDirectLinkUrl),
                            QString(), request.Text(key::kItemProperties));
        if (item >= 0 && linkFrom >= 0) {
            // The new item's end gets -1 as its sequence and the relation gets template -1;
            // RenumberRelations then runs on both items.
            relation =
                m_doc.Change(&CKnowledgeDB::InsertRelation, linkFrom,
                             m_doc.Read(&CKnowledgeDB::NextSequenceFrom, linkFrom), item, -1, -1, kEveryLevel,
                             QString(), QString(), QString(), QString(), QString(), QString());
            m_doc.Change(&CKnowledgeDB::RenumberRelations, linkFrom);
            m_doc.Change(&CKnowledgeDB::RenumberRelations, item);
        }
        if (item >= 0 && note.recordId >= 0) {
            if (m_doc.Change(&CKnowledgeDB::InsertItemAttachment, item, note.recordId, kNewAttachmentSequence,
                             QString(), QString()) >= 0) {
                attached = note.recordId;
            }
        } else if (item >= 0 && !note.html.isEmpty()) {
            attached = AttachNewTextNote(item, note);
            noteWritten = attached >= 0;
        }
        // Keys of rows the commit did not keep must not reach the page.
        if (!step.Commit()) {
            item = relation = attached = -1;
            noteWritten = false;
        }
    }
    // Only the repository view is refreshed, and only when a new note record was written.
    if (noteWritten) {
        Refresh(diagramview::kRepository, attached);
    }
    answer = Json::Value(Json::objectValue);
    answer[edit::kNewItem] = item;
    answer[edit::kNewRelation] = relation;
    if (attached >= 0) {
        answer[edit::kTextNote] = attached;
    }
}

// Answers 1 whatever the deletion did.
void CDiagramDispatcher::DeleteItem(const CDiagramRequest& request, Json::Value& answer)
{
    const int id = request.Int(key::kId, -1);
    Step(IDS_UNDO_ITEM_DELETED, [&] { m_doc.Change(&CKnowledgeDB::DeleteItem, id); });
    answer = 1;
}

void CDiagramDispatcher::NewRelation(const CDiagramRequest& request, Json::Value& answer)
{
    const int idFrom = request.Int(key::kIdFrom, -1);
    // The target comes from ItemOfSearchText, given the sent id and name text. It is returned as
    // kNewItem so the page learns which item the relation ends on.
    const int idTo = ItemOfSearchText(request.Int(key::kIdTo, -1), request.Text(key::kNameTo));
    int relation = -1;
    if (idFrom >= 0 && idTo >= 0) {
        CUndoBracket step(m_doc, IDS_UNDO_RELATION_NEW);
        relation = m_doc.Change(&CKnowledgeDB::InsertRelation, idFrom,
                                m_doc.Read(&CKnowledgeDB::NextSequenceFrom, idFrom), idTo,
                                m_doc.Read(&CKnowledgeDB::NextSequenceFrom, idTo), -1, kEveryLevel,
                                request.Text(key::kRelationName), request.Text(key::kRelationBackRelName),
                                request.Text(key::kRelationDescription), QString(), QString(), QString());
        m_doc.Change(&CKnowledgeDB::RenumberRelations, idFrom);
        m_doc.Change(&CKnowledgeDB::RenumberRelations, idTo);
        // Relation -1 is answered when either end is missing or the commit fails.
        if (!step.Commit()) {
            relation = -1;
        }
    }
    answer = Json::Value(Json::objectValue);
    answer[edit::kNewItem] = idTo;
    answer[edit::kNewRelation] = relation;
}

// Like DeleteItem: one undo step, and the answer is always 1.
void CDiagramDispatcher::DeleteRelation(const CDiagramRequest& request, Json::Value& answer)
{
    const int id = request.Int(key::kId, -1);
    Step(IDS_UNDO_RELATION_DELETED, [&] { m_doc.Change(&CKnowledgeDB::DeleteRelation, id); });
    answer = 1;
}
