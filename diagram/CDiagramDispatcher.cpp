/*
 * Turns each JSON request from the diagram page into a call of one member function, looked up by
 * its action name in a sorted table, and writes what the action leaves in the answer back as
 * styled JSON text. Actions read their parameters through CDiagramRequest with defaults, change
 * the document only inside Step's undo bracket, and reach windows, views and notices through the
 * host, doing nothing of that kind when the host is null. Large answers skip the JSON value: the
 * action writes finished text into m_renderedAnswer, and Invoke sends that text in place of the
 * value.
 */
#include "diagram/CDiagramDispatcher.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/Base64Mime.h"
#include "diagram/CDiagramRequest.h"
#include "diagram/CMapAssembly.h"
#include "diagram/CSearchTextQuery.h"
#include "diagram/DiagramProtocol.h"
#include "diagram/IDiagramHost.h"
#include "diagram/JsonAnswer.h"
#include "diagram/ShellTarget.h"
#include "document/CTrvDoc.h"

#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <exception>

using namespace Qt::StringLiterals;
namespace act = diagram::action;
namespace key = diagram::key;

Q_LOGGING_CATEGORY(lcDiagram, "trelvane.diagram")

namespace {

// Default passed to Int, so an absent key and an explicit -1 both mean unchanged.
constexpr int kNoChange = -1;

struct ActionEntry
{
    std::string_view name;
    CDiagramDispatcher::Action action;
};

// An absent key or -1 gives no value, 0 gives false, and any other integer, such as 2, gives true.
std::optional<bool> SwitchOf(const CDiagramRequest& request, const char* key)
{
    const int value = request.Int(key, kNoChange);
    if (value == kNoChange) {
        return std::nullopt;
    }
    return value != 0;
}

// An absent key and an explicit 0.0 both give no value, so a zero factor can never be set.
std::optional<double> FactorOf(const CDiagramRequest& request, const char* key)
{
    const double value = request.Real(key, 0.0);
    if (value == 0.0) {
        return std::nullopt;
    }
    return value;
}

} // namespace

CDiagramDispatcher::CDiagramDispatcher(CTrvDoc& doc, IDiagramHost* host)
    : m_doc(doc)
    , m_host(host)
{
}

QString CDiagramDispatcher::Invoke(const QString& requestText)
{
    // A parseable null root, as in the text null, still reaches Dispatch, finds no action there
    // and answers null.
    const QByteArray utf8 = requestText.toUtf8();
    Json::Value request;
    if (!ParseLenientJson(utf8.constData(), utf8.constData() + utf8.size(), request) ||
        !(request.isObject() || request.isNull())) {
        return {};
    }
    Json::Value answer;
    // Checked after parsing, so text that is not JSON still answers the empty text while busy.
    if (m_busy) {
        // Reentering the store now would write inside the running job's undo step.
        answer[diagram::busy::kBusy] = true;
        answer[diagram::busy::kStatus] = -1;
        std::string text = WriteStyledAnswer(answer);
        if (!text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return QString::fromStdString(text);
    }
    // Cleared before the call as well as after it, because an action that throws returns without
    // reaching the clear below and would otherwise leave its text for the next request.
    m_renderedAnswer.clear();
    // Only std::exception is caught here; a failed action answers the empty text, just as text
    // that is not JSON does.
    try {
        Dispatch(request, answer);
    } catch (const std::exception& error) {
        // Nothing crosses the bridge; the undo bracket of the action has rolled its change back.
        qCWarning(lcDiagram) << "request failed:" << error.what();
        return {};
    }
    // Rendered text wins over the JSON value when an action wrote any; it is moved out, then
    // cleared again so the member is left empty.
    std::string text = m_renderedAnswer.empty() ? WriteStyledAnswer(answer) : std::move(m_renderedAnswer);
    m_renderedAnswer.clear();
    // Only one final line feed is removed, from rendered and written text alike.
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return QString::fromStdString(text);
}

void CDiagramDispatcher::Dispatch(const Json::Value& request, Json::Value& answer)
{
    // A missing or non-string action leaves the answer null.
    const Json::Value& name = CDiagramRequest(request).Member(key::kAction);
    if (!name.isString()) {
        return;
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    // The name is taken by its byte range, so it is compared in full, including any embedded NUL
    // bytes.
    name.getString(&begin, &end);
    // An unknown name runs nothing, and the answer stays null.
    if (const Action action = FindAction(std::string_view(begin, static_cast<std::size_t>(end - begin)))) {
        (this->*action)(CDiagramRequest(request), answer);
    }
}

CDiagramDispatcher::Action CDiagramDispatcher::FindAction(std::string_view name)
{
    // Built and sorted once, on the first lookup. The array size must equal the entry count,
    // because a longer array would leave entries with empty names and null actions.
    static const auto kActions = [] {
        std::array<ActionEntry, 35> table{{
            {act::kTooltip, &CDiagramDispatcher::Tooltip},
            {act::kRelTip, &CDiagramDispatcher::RelTip},
            {act::kMap, &CDiagramDispatcher::Map},
            {act::kGetAllData, &CDiagramDispatcher::GetAllData},
            {act::kImportData, &CDiagramDispatcher::ImportData},
            {act::kImportImage, &CDiagramDispatcher::ImportImage},
            {act::kSearch, &CDiagramDispatcher::Search},
            {act::kSearchTemplate, &CDiagramDispatcher::SearchTemplate},
            {act::kGetItemsInCategory, &CDiagramDispatcher::GetItemsInCategory},
            {act::kAttachments, &CDiagramDispatcher::Attachments},
            {act::kRepository, &CDiagramDispatcher::Repository},
            {act::kOnItemSelected, &CDiagramDispatcher::OnItemSelected},
            {act::kOnRelationSelected, &CDiagramDispatcher::OnRelationSelected},
            {act::kOnItemModified, &CDiagramDispatcher::OnItemModified},
            {act::kOnRelationModified, &CDiagramDispatcher::OnRelationModified},
            {act::kOnSettingsChanged, &CDiagramDispatcher::OnSettingsChanged},
            {act::kDiagramReady, &CDiagramDispatcher::DiagramReady},
            {act::kShellExecute, &CDiagramDispatcher::ShellExecute},
            {act::kGetItem, &CDiagramDispatcher::GetItem},
            {act::kGetRelation, &CDiagramDispatcher::GetRelation},
            {act::kUpdateItem, &CDiagramDispatcher::UpdateItem},
            {act::kUpdateItemTemplate, &CDiagramDispatcher::UpdateItemTemplate},
            {act::kDeleteItemTemplate, &CDiagramDispatcher::DeleteItemTemplate},
            {act::kUpdateRelation, &CDiagramDispatcher::UpdateRelation},
            {act::kUpdateRelationTemplate, &CDiagramDispatcher::UpdateRelationTemplate},
            {act::kDeleteRelationTemplate, &CDiagramDispatcher::DeleteRelationTemplate},
            {act::kSetEditMode, &CDiagramDispatcher::SetEditMode},
            {act::kNewItem, &CDiagramDispatcher::NewItem},
            {act::kDeleteItem, &CDiagramDispatcher::DeleteItem},
            {act::kNewRelation, &CDiagramDispatcher::NewRelation},
            {act::kDeleteRelation, &CDiagramDispatcher::DeleteRelation},
            {act::kSetDiagramProperty, &CDiagramDispatcher::SetDiagramProperty},
            {act::kGetDatabaseId, &CDiagramDispatcher::GetDatabaseId},
            {act::kUndoRedo, &CDiagramDispatcher::UndoRedo},
            {act::kSaveFile, &CDiagramDispatcher::SaveFile},
        }};
        // Sorted by name, character by character, so lower_bound can search it; if two entries
        // shared a name, only one of them could be found.
        std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
        return table;
    }();
    const auto found =
        std::lower_bound(kActions.begin(), kActions.end(), name,
                         [](const ActionEntry& entry, std::string_view n) { return entry.name < n; });
    // lower_bound stops at the first name not below the one asked for, which may be an entry that
    // merely begins with it; the equality test rejects that entry.
    return found != kActions.end() && found->name == name ? found->action : nullptr;
}

// Null for a document without a store or with a closed one; callers take null as nothing to do.
CKnowledgeDB* CDiagramDispatcher::Store() const
{
    CKnowledgeDB* store = m_doc.Store();
    return store && store->IsOpen() ? store : nullptr;
}

void CDiagramDispatcher::Refresh(unsigned views, int selectedRecord)
{
    if (m_host) {
        m_host->RefreshViews(views, selectedRecord);
    }
}

void CDiagramDispatcher::PostNotice(DiagramNotice notice, Json::Value members)
{
    if (m_host) {
        m_host->PostNotice(notice, std::move(members));
    }
}

// A search text that finds an item wins over the number: item 5 with a text that finds 12 gives
// 12. An empty text, a closed store, or no match (a negative result) keeps 5.
int CDiagramDispatcher::ItemOfSearchText(int item, const QString& searchText)
{
    if (searchText.isEmpty() || !Store()) {
        return item;
    }
    const int found = FindItemBySearchText(*Store(), searchText);
    return found >= 0 ? found : item;
}

// Defaults are no item or relation (-1), not as root, and redraw on; the answer stays null, and
// the selection goes to the host only as a notice.
void CDiagramDispatcher::OnItemSelected(const CDiagramRequest& request, Json::Value&)
{
    Json::Value notice(Json::objectValue);
    notice[key::kItem] = ItemOfSearchText(request.Int(key::kItem, -1), request.Text(key::kSearch));
    notice[key::kRelation] = request.Int(key::kRelation, -1);
    notice[key::kSetAsRoot] = request.Int(key::kSetAsRoot, 0);
    notice[key::kRedraw] = request.Int(key::kRedraw, 1);
    PostNotice(DiagramNotice::ItemSelected, std::move(notice));
}

void CDiagramDispatcher::OnRelationSelected(const CDiagramRequest& request, Json::Value&)
{
    Json::Value notice(Json::objectValue);
    notice[key::kItem] = request.Int(key::kItem, -1);
    notice[key::kRelation] = request.Int(key::kRelation, -1);
    notice[key::kRedraw] = request.Int(key::kRedraw, 1);
    PostNotice(DiagramNotice::RelationSelected, std::move(notice));
}

// Like OnItemSelected, but with a focus field where that one has redraw.
void CDiagramDispatcher::OnItemModified(const CDiagramRequest& request, Json::Value&)
{
    Json::Value notice(Json::objectValue);
    notice[key::kItem] = ItemOfSearchText(request.Int(key::kItem, -1), request.Text(key::kSearch));
    notice[key::kFocus] = request.Int(key::kFocus, -1);
    notice[key::kRelation] = request.Int(key::kRelation, -1);
    notice[key::kSetAsRoot] = request.Int(key::kSetAsRoot, 0);
    PostNotice(DiagramNotice::ItemModified, std::move(notice));
}

void CDiagramDispatcher::OnRelationModified(const CDiagramRequest& request, Json::Value&)
{
    Json::Value notice(Json::objectValue);
    notice[key::kRelation] = request.Int(key::kRelation, -1);
    PostNotice(DiagramNotice::RelationModified, std::move(notice));
}

// Each key changes its setting only when it holds a value other than "unchanged".
void CDiagramDispatcher::OnSettingsChanged(const CDiagramRequest& request, Json::Value&)
{
    // Fields left without a value keep their current setting on the host.
    DiagramSettingsChange change;
    change.zoomFactor = FactorOf(request, key::kZoomFact);
    change.stretchFactor = FactorOf(request, key::kStretchFact);
    change.withCrossLinks = SwitchOf(request, key::kWithCrossLinks);
    change.showCategories = SwitchOf(request, key::kShowCategories);
    change.showNoteTag = SwitchOf(request, key::kShowNoteTag);
    change.showDescriptionTag = SwitchOf(request, key::kShowDescriptionTag);
    change.showMoreRelationCount = SwitchOf(request, key::kShowMoreRelationCount);
    change.showHiddenRelationCount = SwitchOf(request, key::kShowHiddenRelationCount);
    if (m_host) {
        m_host->ChangeSettings(change);
    }
}

void CDiagramDispatcher::DiagramReady(const CDiagramRequest& request, Json::Value&)
{
    if (m_host) {
        m_host->DiagramReady(request.Int(key::kDiagramWidth, 0), request.Int(key::kDiagramHeight, 0));
    }
}

void CDiagramDispatcher::SetEditMode(const CDiagramRequest& request, Json::Value&)
{
    if (m_host) {
        m_host->SetEditMode(request.Flag(key::kEditMode, false));
    }
}

void CDiagramDispatcher::ShellExecute(const CDiagramRequest& request, Json::Value&)
{
    if (!m_host) {
        return;
    }
    // Refuse opens nothing; Ask opens only after the host confirms the text that is shown.
    const ShellTarget target = ClassifyShellTarget(request.Text(key::kFile), m_extractedFiles);
    if (target.kind == ShellTarget::Kind::Refuse ||
        (target.kind == ShellTarget::Kind::Ask && !m_host->ConfirmOpenExternally(target.shown))) {
        return;
    }
    // Local files go out by their shown text; anything else goes out as a fully encoded URL.
    m_host->OpenExternally(target.url.isLocalFile() ? target.shown : target.url.toString(QUrl::FullyEncoded));
}

void CDiagramDispatcher::SaveFile(const CDiagramRequest& request, Json::Value& answer)
{
    // Set first so that every early return (no host, a cancelled dialog, a failed write) answers
    // 0.
    answer = 0;
    const QString extension = request.Text(key::kExtension);
    const QByteArray bytes = DecodeBase64Lenient(request.Text(key::kBase64Data));
    if (!m_host) {
        return;
    }
    SaveFileDialogRequest dialog{LoadString(IDS_SAVE_AS_TITLE), extension, {}};
    // The comparison ignores case, so csv and CSV both add the two text filters ahead of the
    // all-files filter, which is always last.
    if (extension.compare(u"csv"_s, Qt::CaseInsensitive) == 0) {
        dialog.filters.append({LoadString(IDS_FILTER_CSV), u"*.csv"_s});
        dialog.filters.append({LoadString(IDS_FILTER_TXT), u"*.txt"_s});
    }
    dialog.filters.append({LoadString(IDS_FILTER_ALL_FILES), u"*.*"_s});
    const QString path = m_host->AskSaveFileName(dialog);
    // An empty path is a cancelled dialog.
    if (path.isEmpty()) {
        return;
    }
    // Truncate replaces any earlier content, and the flush must also succeed before 1 is answered.
    QFile file(path);
    // A file cut short by a full disk is reported as not written.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() &&
        file.flush()) {
        answer = 1;
    }
}

// No name in the request, or the same name as now, answers 0 with no undo step; only a committed
// step refreshes the properties view and answers 1.
void CDiagramDispatcher::UpdateItemTemplate(const CDiagramRequest& request, Json::Value& answer)
{
    answer = 0;
    const int id = request.Int(key::kId, -1);
    const std::optional<QString> name = request.OptionalText(key::kItemTemplateName);
    QString current;
    // Only the name is wanted, so every other output of the read is null.
    m_doc.Read(&CKnowledgeDB::GetItemTemplate, id, &current, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (!name || *name == current) {
        return;
    }
    if (Step(IDS_UNDO_ITEM_TEMPLATE_RENAMED,
             [&] { m_doc.Change(&CKnowledgeDB::SetItemTemplateName, id, *name); })) {
        Refresh(diagramview::kProperties);
        answer = 1;
    }
}

// Same flow as UpdateItemTemplate, applied to relation templates.
void CDiagramDispatcher::UpdateRelationTemplate(const CDiagramRequest& request, Json::Value& answer)
{
    answer = 0;
    const int id = request.Int(key::kId, -1);
    const std::optional<QString> name = request.OptionalText(key::kRelationTemplateName);
    QString current;
    m_doc.Read(&CKnowledgeDB::GetRelationTemplate, id, nullptr, &current, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr);
    if (!name || *name == current) {
        return;
    }
    if (Step(IDS_UNDO_RELATION_TEMPLATE_RENAMED,
             [&] { m_doc.Change(&CKnowledgeDB::SetRelationTemplateName, id, *name); })) {
        Refresh(diagramview::kProperties);
        answer = 1;
    }
}

// Views are refreshed and 1 is answered whatever Step returns.
void CDiagramDispatcher::DeleteItemTemplate(const CDiagramRequest& request, Json::Value& answer)
{
    const int id = request.Int(key::kId, -1);
    Step(IDS_UNDO_ITEM_TEMPLATE_DELETED, [&] { m_doc.Change(&CKnowledgeDB::DeleteItemTemplate, id); });
    Refresh(diagramview::kItemList | diagramview::kRelations | diagramview::kProperties);
    answer = 1;
}

void CDiagramDispatcher::DeleteRelationTemplate(const CDiagramRequest& request, Json::Value& answer)
{
    const int id = request.Int(key::kId, -1);
    Step(IDS_UNDO_ITEM_TEMPLATE_DELETED, [&] { m_doc.Change(&CKnowledgeDB::DeleteRelationTemplate, id); });
    Refresh(diagramview::kRelations | diagramview::kProperties);
    answer = 1;
}

// Answers 1 whether or not the step was committed.
void CDiagramDispatcher::SetDiagramProperty(const CDiagramRequest& request, Json::Value& answer)
{
    const QString name = request.Text(key::kName);
    const QString value = request.Text(key::kValue);
    Step(IDS_UNDO_DIAGRAM_SETTINGS, [&] { m_doc.Change(&CKnowledgeDB::SetDiagramProperty, name, value); });
    answer = 1;
}

void CDiagramDispatcher::GetDatabaseId(const CDiagramRequest& request, Json::Value& answer)
{
    // Runs in a transaction of its own rather than in an undo step; the reset flag defaults to
    // false.
    m_doc.BeginTransaction();
    const QString id = m_doc.GetDatabaseId(request.Flag(key::kResetDatabaseId, false));
    m_doc.CommitTransaction();
    answer = id.toStdString();
}

void CDiagramDispatcher::UndoRedo(const CDiagramRequest& request, Json::Value& answer)
{
    // "undoproperties" comes along with the request; the document records its own view state.
    const int steps = request.Int(key::kSteps, 1);
    // Undo is the default direction and one step the default count; the answer is an empty JSON
    // string, written as two quote marks, not null.
    if (request.Flag(key::kUndo, true)) {
        m_doc.UndoSteps(steps);
    } else {
        m_doc.RedoSteps(steps);
    }
    answer = "";
}

void CDiagramDispatcher::Map(const CDiagramRequest& request, Json::Value&)
{
    CKnowledgeDB* store = Store();
    if (!store) {
        return;
    }
    // Limits default to 100 each, no text note is taken as known (-1), and the text note is
    // included unless the page turns it off.
    MapRequest map;
    map.rootItem = request.Int(key::kId, -1);
    map.searchText = request.Text(key::kSearch);
    map.maxItems = request.Int(key::kMaxItems, 100);
    map.maxLevel = request.Int(key::kMaxLevel, 100);
    // One child limit per level, each read from its own key in kMaxChildsLevel.
    for (std::size_t level = 0; level < map.maxChildren.size(); ++level) {
        map.maxChildren[level] = request.Int(key::kMaxChildsLevel[level], 100);
    }
    map.crossLinks = request.Flag(key::kCrossLinks, false);
    map.hierarchical = request.Flag(key::kHierarchical, false);
    map.withBookmarks = request.Flag(key::kBookmarks, false);
    map.imageCache = request.Ids(key::kImageCache);
    map.excludedItems = request.Ids(key::kExcludeItemIds);
    map.excludedItemTemplates = request.Ids(key::kExcludeItemTemplateIds);
    map.excludedRelations = request.Ids(key::kExcludeRelationIds);
    map.excludedRelationTemplates = request.Ids(key::kExcludeRelationTemplateIds);
    map.knownTextNote = request.Int(key::kTextNoteRecordId, -1);
    map.withTextNote = request.Flag(key::kUpdateTextNote, true);
    // The assembled map is sent as finished text, so the JSON answer stays unused; a closed store
    // above leaves both empty, and the answer is null.
    m_renderedAnswer = CMapAssembly(*store).BuildMap(map);
}
