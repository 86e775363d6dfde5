#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <json/value.h>

#include <string>
#include <string_view>
#include <unordered_map>

class CDiagramRequest;
class CKnowledgeDB;
class CTrvDoc;
class IDiagramHost;
enum class DiagramNotice : int;

// The host's side of the diagram protocol: takes the page's request as JSON text, runs its action
// against the document and answers JSON text. Main thread only; one instance serves every page
// for the life of the application. Changes go through the document's undo bracket; what needs a
// window goes to the IDiagramHost, which may be null (nothing is shown then, and the save dialog
// counts as cancelled).
class CDiagramDispatcher
{
public:
    CDiagramDispatcher(CTrvDoc& doc, IDiagramHost* host);

    // The bridge's one call. Text that is not JSON, or whose root is neither an object nor null,
    // answers the empty text; otherwise the answer in the styled layout without its final line
    // feed ("null" when the action wrote nothing). Never throws.
    QString Invoke(const QString& requestText);

    void SetHost(IDiagramHost* host) { m_host = host; }

    // While a long operation holds the store (inside its undo bracket), every request answers
    // {"busy": true, "n": -1} without touching the store; the page treats it as a failed request.
    void SetBusy(bool busy) { m_busy = busy; }

    bool IsBusy() const { return m_busy; }

    using Action = void (CDiagramDispatcher::*)(const CDiagramRequest&, Json::Value&);

    // The action of a name, compared exactly; null for a name not in the protocol.
    static Action FindAction(std::string_view name);

private:
    // Runs one decoded request; `answer` starts as null. Actions with large answers write their
    // text into m_renderedAnswer instead.
    void Dispatch(const Json::Value& request, Json::Value& answer);

    // A text note as the page sends it with "updateitem" and "newitem".
    struct TextNote
    {
        int recordId = -1;
        QByteArray html;
        QString text;
        QString name;
        QString description;
    };

    CKnowledgeDB* Store() const;
    void Refresh(unsigned views, int selectedRecord = -1);
    void PostNotice(DiagramNotice notice, Json::Value members);
    int ItemOfSearchText(int item, const QString& searchText);

    // Notices, settings and the host view.
    void OnItemSelected(const CDiagramRequest& request, Json::Value& answer);
    void OnRelationSelected(const CDiagramRequest& request, Json::Value& answer);
    void OnItemModified(const CDiagramRequest& request, Json::Value& answer);
    void OnRelationModified(const CDiagramRequest& request, Json::Value& answer);
    void OnSettingsChanged(const CDiagramRequest& request, Json::Value& answer);
    void DiagramReady(const CDiagramRequest& request, Json::Value& answer);
    void SetEditMode(const CDiagramRequest& request, Json::Value& answer);
    void ShellExecute(const CDiagramRequest& request, Json::Value& answer);
    void SaveFile(const CDiagramRequest& request, Json::Value& answer);

    // Templates, diagram properties, database id, undo and redo.
    void UpdateItemTemplate(const CDiagramRequest& request, Json::Value& answer);
    void UpdateRelationTemplate(const CDiagramRequest& request, Json::Value& answer);
    void DeleteItemTemplate(const CDiagramRequest& request, Json::Value& answer);
    void DeleteRelationTemplate(const CDiagramRequest& request, Json::Value& answer);
    void SetDiagramProperty(const CDiagramRequest& request, Json::Value& answer);
    void GetDatabaseId(const CDiagramRequest& request, Json::Value& answer);
    void UndoRedo(const CDiagramRequest& request, Json::Value& answer);

    void Map(const CDiagramRequest& request, Json::Value& answer);

    // Items and relations (CDiagramDispatcher_Edit.cpp).
    void Tooltip(const CDiagramRequest& request, Json::Value& answer);
    void RelTip(const CDiagramRequest& request, Json::Value& answer);
    void GetItem(const CDiagramRequest& request, Json::Value& answer);
    void GetRelation(const CDiagramRequest& request, Json::Value& answer);
    void UpdateItem(const CDiagramRequest& request, Json::Value& answer);
    void UpdateRelation(const CDiagramRequest& request, Json::Value& answer);
    void NewItem(const CDiagramRequest& request, Json::Value& answer);
    void DeleteItem(const CDiagramRequest& request, Json::Value& answer);
    void NewRelation(const CDiagramRequest& request, Json::Value& answer);
    void DeleteRelation(const CDiagramRequest& request, Json::Value& answer);

    static TextNote ReadTextNote(const CDiagramRequest& request);
    bool UpdateItemNote(int item, const TextNote& note, int& record);
    bool UpdateItemFields(const CDiagramRequest& request, int item);
    bool UpdateRelationFields(const CDiagramRequest& request, int relation, bool& answerOne);
    bool ChooseItemTemplate(const CDiagramRequest& request, int item, int& templateId);
    bool ChooseRelationTemplate(const CDiagramRequest& request, int relation, int& templateId);
    // Inserts a text note record and attaches it to the item; the record or -1.
    int AttachNewTextNote(int item, const TextNote& note);
    void RewriteTextNote(int record, const TextNote& note);
    // One change as an undo step of its own; true when it was committed.
    template <typename Change> bool Step(int descriptionId, Change&& change);

    // Search, categories, attachments and records (CDiagramDispatcher_Search.cpp).
    void Search(const CDiagramRequest& request, Json::Value& answer);
    void SearchTemplate(const CDiagramRequest& request, Json::Value& answer);
    void GetItemsInCategory(const CDiagramRequest& request, Json::Value& answer);
    void Attachments(const CDiagramRequest& request, Json::Value& answer);
    void Repository(const CDiagramRequest& request, Json::Value& answer);

    // Bulk data (CDiagramDispatcher_Bulk.cpp).
    void GetAllData(const CDiagramRequest& request, Json::Value& answer);
    void ImportData(const CDiagramRequest& request, Json::Value& answer);
    void ImportImage(const CDiagramRequest& request, Json::Value& answer);
    // A chunked import's undo step: begun by its first chunk, ended by its last.
    void BeginChunk(bool first, int descriptionId);
    void EndChunk(bool last);
    using IdMap = std::unordered_map<int, int>;
    int ImportItem(const CDiagramRequest& entry, int requested, const IdMap& itemTemplates);
    void ImportRelation(const CDiagramRequest& entry, const IdMap& items, const IdMap& relationTemplates);

    CTrvDoc& m_doc;
    IDiagramHost* m_host;
    // Files written out of the archive for the page; "shellexecute" opens them without asking.
    QSet<QString> m_extractedFiles;
    // The description of the chunked import whose undo step is open, or 0.
    int m_openChunkDescription = 0;
    std::string m_renderedAnswer;
    bool m_busy = false;
};

#include "document/CUndoBracket.h"

#include <utility>

template <typename Change> bool CDiagramDispatcher::Step(int descriptionId, Change&& change)
{
    CUndoBracket step(m_doc, descriptionId);
    std::forward<Change>(change)();
    return step.Commit();
}
