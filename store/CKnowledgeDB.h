#pragma once

#include "store/CSQLiteDB.h"
#include "store/RowSource.h"

#include <QString>

#include <json/value.h>

#include <array>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Slots of the statement cache: the queries run most often, prepared once on first use and
// finalized in Close(). The array has room for exactly kStatementCacheSize of them.
enum class CacheSlot : int {
    GetProperty,
    UpdateProperty,
    InsertProperty,
    GetDiagramProperty,
    UpdateDiagramProperty,
    InsertDiagramProperty,
    // --- items, relations and templates ---
    GetItem,
    GetItemInherited,
    GetItemName,
    GetItemDescription,
    GetItemDirectLinkURL,
    GetItemProperties,
    UpdateItemProperties,
    InsertItem,
    GetRelation,
    GetRelationInherited,
    GetRelationName,
    GetRelationBackRelName,
    GetRelationDescription,
    GetRelationDirectLinkURL,
    GetRelationProperties,
    UpdateRelationProperties,
    InsertRelation,
    InsertRelationsFromSource,
    InsertItemsFromSource,
    FindItemByURI,
    FindItemTemplateByURI,
    FindRelationByURI,
    FindRelationTemplateByURI,
    UpdateItemName,
    UpdateItemDescription,
    UpdateItemTexts,
    // --- repository and attachments ---
    GetRepositoryRecord,
    RecordSmallPreview,
    ItemAttachmentPreview,
    RelationAttachmentPreview,
    ItemPreviews,
    ItemAttachmentRecord,
    RelationAttachmentRecord,
    // --- search text index ---
    InsertSearchText,
    InsertSearchText2,
    InsertSearchText3,
    InsertSearchText4,
    InsertSearchTextFromSource,
    DeleteSearchText,
    MapRelationsOfItem,
    Count
};

// Rows of the item and relation lists.
struct TemplateEntry
{
    int id = -1;
    QString templateName;
};

struct RelationOfItem
{
    int relationId = -1;
    int idFrom = -1;
    int idTo = -1;
    int relationTemplateId = -1;
    QString name;
    QString backRelName;
    QString description;
    int relationOrder = 0;
};

struct InheritedItem
{
    int itemId = -1;
    int itemTemplateId = -1;
    QString name;
    QString description;
};

// One SearchText row found by a prefix; textLC is filled only when asked for.
struct SearchHit
{
    int itemId = -1;
    int startPos = 0;
    QString textLC;
};

// The visibility level of a relation or template that is shown at every level of a diagram.
inline constexpr int kEveryLevel = 999999999;

// The undo journal keeps two stacks per user; undoing a step moves it to the redo stack and back.
enum class JournalDirection { Undo, Redo };

// The knowledge base store: one .kdb file (or an in-memory database until it is saved) with its
// schema, the current user and every store operation. Used from the main thread only. Every
// operation returns false, -1 or an empty value on failure and never throws.
class CKnowledgeDB : public CSQLiteDB
{
public:
    static constexpr int kStatementCacheSize = 46;
    static constexpr int kFormatVersion = 3;

    enum class FileCheck { KnowledgeBase, Missing, Empty, NotDatabase, NotKnowledgeBase };

    CKnowledgeDB() = default;
    ~CKnowledgeDB() override;

    bool Open(const QString& path, bool create) override;
    int Close() override;

    // Presentation mode opens existing files read-only.
    void SetPresentationMode(bool on) { m_presentationMode = on; }

    bool PresentationMode() const { return m_presentationMode; }

    // The login name the store works for; empty means the operating system's. Tests set two
    // names to play two people sharing one file.
    void SetLoginName(const QString& name) { m_loginName = name; }

    static QString SystemLoginName();

    bool IsInMemory() const { return m_inMemory; }

    int CurrentUser() const { return m_currentUser; }

    // Looks at a file without changing it: whether it is a knowledge base at all.
    static FileCheck CheckFile(const QString& path);
    // Counts the rows of a table of the schema; -1 when it cannot be read.
    int CountRows(const char* table);

    // --- schema (creation and upgrade) ---
    static const std::array<const char*, 71>& CreationStatements();
    // The groups an upgrade adds: the diagram properties of version 2, Repository's index and
    // triggers after the rebuild of version 3.
    static std::span<const char* const> DiagramPropertiesStatements();
    static std::span<const char* const> RepositoryIndexStatements();
    bool CreateSchema();
    bool UpgradeIfDue();

    // --- properties, diagram properties and users ---
    bool GetProperty(const QString& name, QString& value);
    bool GetIntProperty(const QString& name, int& value);
    bool SetProperty(const QString& name, const QString& value, bool overwrite);
    bool SetIntProperty(const QString& name, int value, bool overwrite);
    bool GetDiagramProperty(const QString& name, QString& value);
    bool SetDiagramProperty(const QString& name, const QString& value);
    int GetOrCreateUser(const QString& loginName);
    QString GetUserName(int userId);
    bool GetWorkspaceProperty(const QString& key, Json::Value& value);
    bool SetWorkspaceProperty(const QString& key, const Json::Value& value);
    void BumpUpdateCounter();
    bool HasExternalChanges();

    int KnownUpdateCounter() const { return m_updateCounter; }

    // --- items, relations and templates ---
    // Inserts return the new key or -1. An empty `uri` is replaced by a new GUID; the row gets
    // the creation and change stamps in its Properties, and an item gets its search rows.
    int InsertItem(int itemTemplateId, const QString& name, const QString& description,
                   const QString& directLinkUrl, const QString& uri, const QString& properties);
    // For an importer that meets an item's key before its texts: the key the next InsertItem
    // would get (0 when it cannot be read). Keys counted on from it may be written later, in any
    // order, with InsertReservedItems, as long as no other item is inserted meanwhile.
    int NextItemKey();

    // One row of InsertReservedItems: an item without a template as InsertItem at `created`
    // followed by SetItemTexts now would leave it. `renamed` and `described` tell which texts that
    // call would have set (neither: the row as it was inserted).
    struct ReservedItem
    {
        int itemId = -1;
        double created = 0;
        QString name;
        QString description;
        QString uri;
        bool renamed = false;
        bool described = false;
    };

    // Writes the items with their search rows, in order, with one statement for the items and one
    // for their search rows. The rows, stamps and counter are those InsertItem and SetItemTexts
    // would leave; the search rows and journal statements those of InsertItem with the final
    // texts, one item after the other (with the journal's triggers on, the items' statements come
    // before those of their search rows). False when an insert failed; what went in stays for the
    // caller's transaction to keep or roll back.
    bool InsertReservedItems(std::span<const ReservedItem> items);
    int InsertItemTemplate(const QString& templateName, const QString& name, const QString& description,
                           const QString& directLinkUrl, const QString& uri, const QString& properties);
    int InsertRelation(int idFrom, int sequenceFrom, int idTo, int sequenceTo, int relationTemplateId,
                       int visibleUpToLevel, const QString& name, const QString& backRelName,
                       const QString& description, const QString& directLinkUrl, const QString& uri,
                       const QString& properties);

    // One row of InsertRelations.
    struct NewRelation
    {
        int idFrom = -1;
        int sequenceFrom = 0;
        int idTo = -1;
        int sequenceTo = 0;
        int relationTemplateId = -1;
        int visibleUpToLevel = 0;
        QString name;
        QString backRelName;
        QString description;
        QString directLinkUrl;
        QString uri;
        QString properties;
    };

    // A NewRelation as its statement reads it: the numbers, the texts as UTF-8, the stamped
    // Properties.
    using PreparedRelation = rowsource::PreparedRow<6, 5>;

    // Inserts the relations in order as InsertRelation would one after the other (the same keys,
    // stamps, journal rows and raises of the counter), with one statement for all of them. The last
    // key, or -1 when the insert failed.
    int InsertRelations(std::span<const NewRelation> relations);
    int InsertRelationTemplate(int visibleUpToLevel, const QString& templateName, const QString& name,
                               const QString& backRelName, const QString& description,
                               const QString& directLinkUrl, const QString& uri, const QString& properties);

    // Deletes return false when a statement could not be prepared or did not complete; what ran
    // before stays for the caller's transaction to keep or roll back. Repository records stay.
    bool DeleteItem(int itemId);
    bool DeleteRelation(int relationId);
    // The items (relations) of the template keep what they showed and become template-less;
    // false without such a template.
    bool DeleteItemTemplate(int itemTemplateId);
    bool DeleteRelationTemplate(int relationTemplateId);

    // Getters fill the outputs given (null ones are skipped) and return true when the row exists;
    // otherwise, and for NULL columns, outputs stay unchanged. The *Inherited ones fall back to
    // the template for empty texts, and give the template's URI when there is a template.
    bool GetItem(int itemId, int* itemTemplateId = nullptr, QString* name = nullptr,
                 QString* description = nullptr, QString* directLinkUrl = nullptr, QString* uri = nullptr,
                 QString* properties = nullptr);
    bool GetItemInherited(int itemId, int* itemTemplateId = nullptr, QString* name = nullptr,
                          QString* description = nullptr, QString* directLinkUrl = nullptr,
                          QString* uri = nullptr, QString* properties = nullptr);
    bool GetItemName(int itemId, QString& name);
    bool GetItemDescription(int itemId, QString& description);
    bool GetItemDirectLinkURL(int itemId, QString& directLinkUrl);
    // An empty Properties text gives a null value.
    bool GetItemProperties(int itemId, Json::Value& properties);
    bool GetItemTemplate(int itemTemplateId, QString* templateName = nullptr, QString* name = nullptr,
                         QString* description = nullptr, QString* directLinkUrl = nullptr,
                         QString* uri = nullptr, QString* properties = nullptr);
    bool GetItemTemplateProperties(int itemTemplateId, Json::Value& properties);
    bool GetRelation(int relationId, int* idFrom = nullptr, int* sequenceFrom = nullptr, int* idTo = nullptr,
                     int* sequenceTo = nullptr, int* relationTemplateId = nullptr,
                     int* visibleUpToLevel = nullptr, QString* name = nullptr, QString* backRelName = nullptr,
                     QString* description = nullptr, QString* directLinkUrl = nullptr, QString* uri = nullptr,
                     QString* properties = nullptr);
    // Same outputs in the same order as GetRelation; the level is the template's when there is one.
    bool GetRelationInherited(int relationId, int* idFrom = nullptr, int* sequenceFrom = nullptr,
                              int* idTo = nullptr, int* sequenceTo = nullptr,
                              int* relationTemplateId = nullptr, int* visibleUpToLevel = nullptr,
                              QString* name = nullptr, QString* backRelName = nullptr,
                              QString* description = nullptr, QString* directLinkUrl = nullptr,
                              QString* uri = nullptr, QString* properties = nullptr);
    bool GetRelationName(int relationId, QString& name);
    bool GetRelationBackRelName(int relationId, QString& backRelName);
    bool GetRelationDescription(int relationId, QString& description);
    bool GetRelationDirectLinkURL(int relationId, QString& directLinkUrl);
    bool GetRelationProperties(int relationId, Json::Value& properties);
    bool GetRelationTemplate(int relationTemplateId, int* visibleUpToLevel = nullptr,
                             QString* templateName = nullptr, QString* name = nullptr,
                             QString* backRelName = nullptr, QString* description = nullptr,
                             QString* directLinkUrl = nullptr, QString* uri = nullptr,
                             QString* properties = nullptr);
    bool GetRelationTemplateProperties(int relationTemplateId, Json::Value& properties);

    // Lists are empty when the statement cannot be prepared.
    std::vector<int> GetAllItemIDs();
    // The oldest item (the lowest ItemID), where a view without a root starts; -1 when none.
    int FirstItemId();
    std::vector<TemplateEntry> ListItemTemplates();
    std::vector<TemplateEntry> ListRelationTemplates();
    std::vector<RelationOfItem> GetRelationsOfItem(int itemId);
    std::vector<InheritedItem> GetAllItemsInherited();
    // First row with that URI, or -1.
    int FindItemByURI(const QString& uri);
    int FindItemTemplateByURI(const QString& uri);
    int FindRelationByURI(const QString& uri);
    int FindRelationTemplateByURI(const QString& uri);

    // Setters return false when the update could not run; the stamps follow where the row's
    // change should be recorded, and name changes re-index the item's search rows.
    bool SetItemTemplateID(int itemId, int itemTemplateId);
    bool SetItemName(int itemId, const QString& name);
    bool SetItemDescription(int itemId, const QString& description);
    // SetItemName (when `name` is given), then SetItemDescription (when `description` is): the
    // same row, search rows and counter. An item the running bulk run inserted takes both in one
    // write with one stamp, as nothing journals the states in between.
    bool SetItemTexts(int itemId, const QString* name, const QString* description);
    bool SetItemDirectLinkURL(int itemId, const QString& directLinkUrl);
    bool SetItemProperties(int itemId, const Json::Value& properties);
    bool SetItemTemplateName(int itemTemplateId, const QString& templateName);
    bool SetItemTemplateItemName(int itemTemplateId, const QString& name);
    bool SetItemTemplateDescription(int itemTemplateId, const QString& description);
    bool SetItemTemplateDirectLinkURL(int itemTemplateId, const QString& directLinkUrl);
    bool SetItemTemplateProperties(int itemTemplateId, const Json::Value& properties);
    bool SetRelationSequenceFrom(int relationId, int sequenceFrom);
    bool SetRelationSequenceTo(int relationId, int sequenceTo);
    bool SetRelationTemplateID(int relationId, int relationTemplateId);
    bool SetRelationVisibleUpToLevel(int relationId, int visibleUpToLevel);
    bool SetRelationIDFrom(int relationId, int idFrom);
    bool SetRelationIDTo(int relationId, int idTo);
    bool SetRelationName(int relationId, const QString& name);
    bool SetRelationBackRelName(int relationId, const QString& backRelName);
    bool SetRelationDescription(int relationId, const QString& description);
    bool SetRelationDirectLinkURL(int relationId, const QString& directLinkUrl);
    bool SetRelationProperties(int relationId, const Json::Value& properties);
    bool SetRelationTemplateVisibleUpToLevel(int relationTemplateId, int visibleUpToLevel);
    bool SetRelationTemplateName(int relationTemplateId, const QString& templateName);
    bool SetRelationTemplateRelationName(int relationTemplateId, const QString& name);
    bool SetRelationTemplateBackRelName(int relationTemplateId, const QString& backRelName);
    bool SetRelationTemplateDescription(int relationTemplateId, const QString& description);
    bool SetRelationTemplateDirectLinkURL(int relationTemplateId, const QString& directLinkUrl);
    bool SetRelationTemplateProperties(int relationTemplateId, const Json::Value& properties);
    // Set one key of the row's Properties (an empty text counts as an empty object), then stamp.
    bool SetItemProperty(int itemId, const QString& key, const Json::Value& value);
    bool SetItemTemplateProperty(int itemTemplateId, const QString& key, const Json::Value& value);
    bool SetRelationProperty(int relationId, const QString& key, const Json::Value& value);
    bool SetRelationTemplateProperty(int relationTemplateId, const QString& key, const Json::Value& value);

    // The highest SequenceFrom of the item's outgoing relations plus 1; -1 when it has none.
    int NextSequenceFrom(int itemId);
    // Positions 10, 20, 30, ... on the item's side, in list order.
    bool SetRelationOrder(int itemId, const std::vector<int>& relationIds);
    bool RenumberRelations(int itemId);
    bool UpdateRelation(int relationId, int idFrom, int sequenceFrom, int idTo, int sequenceTo,
                        const QString& name, const QString& backRelName);
    bool ReplaceRelationEnd(int relationId, int oldItemId, int newItemId);
    // Copies with a new URI and copies of the attachments; the new key or -1.
    int DuplicateItem(int itemId);
    int DuplicateRelation(int relationId, int oldItemId, int newItemId);
    // Joins two one-way relations between the same items, each with only a forward name, into
    // one relation with a name and a back name; for the items from `firstItemId` on.
    bool MergeOppositeRelations(int firstItemId);

    // Record merge by URI: non-empty texts replace, numbers of 0 or more replace, and of the
    // incoming Properties only the colour key ("ic" or "rc") is taken over.
    bool UpdateItemFromRecord(int itemId, const QString& name, const QString& description,
                              const QString& directLinkUrl, const QString& properties);
    bool UpdateItemTemplateFromRecord(int itemTemplateId, const QString& templateName, const QString& name,
                                      const QString& description, const QString& directLinkUrl,
                                      const QString& properties);
    bool UpdateRelationFromRecord(int relationId, const QString& name, const QString& backRelName,
                                  const QString& description, const QString& directLinkUrl, int sequenceFrom,
                                  int sequenceTo, int visibleUpToLevel, const QString& properties);
    bool UpdateRelationTemplateFromRecord(int relationTemplateId, const QString& templateName,
                                          int visibleUpToLevel, const QString& name,
                                          const QString& backRelName, const QString& description,
                                          const QString& directLinkUrl, const QString& properties);

    // Raises the update counter `count` times over with one read and one write; for operations
    // that make several writes in a row.
    void BumpUpdateCounterBy(int count);

    // --- repository and attachments ---
    // Rows of the repository and attachment lists.
    struct RepositoryEntry
    {
        int recordId = -1;
        QString mimeType;
        QString name;
        QString description;
    };

    struct AttachmentEntry
    {
        int attachmentId = -1;
        QString mimeType;
        QString name;
        QString description;
    };

    // An attachment as the diagram shows it, with its record's small preview.
    struct AttachmentDetail
    {
        int attachmentId = -1;
        int recordId = -1;
        int dataId = -1;
        QString dataType;
        QString mimeType;
        QString name;
        QString description;
        QString properties;
        QByteArray smallPreview;
    };

    // A record's small preview with the record's Properties text; recordId is -1 where the
    // query does not give it.
    struct RecordPreview
    {
        int recordId = -1;
        QString properties;
        QByteArray smallPreview;
    };

    enum class AttachmentKind { Item, Relation };

    static constexpr int kCopiedAttachmentSequence = 999999999;

    // The list views' icon for a MIME type: 6 image, 7 document, 8 spreadsheet, 9 PDF, 11 HTML
    // note, 5 anything else.
    static int IconClassOfMimeType(const QString& mimeType);

    // Empty data, content or previews store nothing and leave their reference at -1; a large
    // value that fails to store does the same. An empty `uri` becomes a new GUID. The new
    // RecordID or -1.
    int InsertRepositoryRecord(const QByteArray& data, const QString& dataType, const QString& mimeType,
                               const QString& name, const QString& description, const QString& content,
                               const QByteArray& largePreview, const QByteArray& smallPreview,
                               const QString& uri, const QString& properties);
    // Stores new data and content (the old blobs stay for undo) and drops both previews.
    bool UpdateRepositoryRecord(int recordId, const QByteArray& data, const QString& dataType,
                                const QString& mimeType, const QString& name, const QString& description,
                                const QString& content, const QString& properties);
    // Removes the record and every attachment of it; its blobs stay.
    bool DeleteRepositoryRecord(int recordId);
    // Fills the outputs given (null ones are skipped, and their large values are never read) and
    // returns true when the record exists. Absent data reads as an empty array.
    bool GetRepositoryRecord(int recordId, QString* name = nullptr, QString* description = nullptr,
                             QString* dataType = nullptr, QString* mimeType = nullptr, QString* uri = nullptr,
                             QString* properties = nullptr, QByteArray* data = nullptr,
                             QString* content = nullptr, QByteArray* largePreview = nullptr);
    // An empty Properties text gives a null value.
    bool GetRepositoryProperties(int recordId, Json::Value& properties);
    bool SetRepositoryName(int recordId, const QString& name);
    bool SetRepositoryDescription(int recordId, const QString& description);
    bool SetRepositoryProperties(int recordId, const Json::Value& properties);
    bool SetRepositoryProperty(int recordId, const QString& key, const Json::Value& value);
    std::vector<RepositoryEntry> ListRepository();
    // Empty when the record has no small preview.
    QByteArray GetRecordSmallPreview(int recordId);
    // Writes the record's bytes (or, with `preview`, what best shows it) to a new file in the
    // temporary folder and sets `answer` to {"r": 0, "f": path}; a record with nothing to write
    // but a "url" property answers that address. Otherwise "r" is -1 and false comes back. The
    // previous file of this store is deleted once the new one is written.
    bool ExtractRecordToTempFile(int recordId, bool preview, Json::Value& answer);
    // Empties the journal and, with `removeData`, drops every record's data and large preview.
    // The caller commits and vacuums.
    bool Compact(bool removeData);

    // Attachment inserts return the new AttachmentID or -1; an empty `uri` becomes a new GUID.
    int InsertItemAttachment(int itemId, int recordId, int sequence, const QString& uri,
                             const QString& properties);
    int InsertRelationAttachment(int relationId, int recordId, int sequence, const QString& uri,
                                 const QString& properties);
    bool DeleteItemAttachment(int attachmentId);
    bool DeleteRelationAttachment(int attachmentId);
    bool MoveItemAttachment(int attachmentId, int itemId);
    bool MoveRelationAttachment(int attachmentId, int relationId);
    // Attaches the same record with the same Properties and a new URI at the end of the target's
    // attachments; the new AttachmentID or -1.
    int CopyAttachment(AttachmentKind sourceKind, int attachmentId, AttachmentKind targetKind, int targetId);
    // Sequences 10, 20, 30, ... in list order.
    bool SetItemAttachmentOrder(const std::vector<int>& attachmentIds);
    bool SetRelationAttachmentOrder(const std::vector<int>& attachmentIds);
    // The attached RecordID, or -1.
    int GetItemAttachmentRecord(int attachmentId);
    int GetRelationAttachmentRecord(int attachmentId);
    QByteArray GetItemAttachmentPreview(int attachmentId);
    QByteArray GetRelationAttachmentPreview(int attachmentId);
    // The small previews and record Properties of the item's attachments, in order.
    std::vector<RecordPreview> GetItemPreviews(int itemId);
    // The item's text note: its first attachment, in order, of a "text/html" record; -1 for none.
    int FindItemTextNoteRecord(int itemId);
    int FindItemTextNoteAttachment(int itemId);
    // The attachments of an item or relation in order, for the list views.
    std::vector<AttachmentEntry> ListItemAttachments(int itemId);
    std::vector<AttachmentEntry> ListRelationAttachments(int relationId);
    // The same for the diagram's attachment viewer, and for its tips (recordId, properties and
    // small preview only).
    std::vector<AttachmentDetail> GetItemAttachmentDetails(int itemId);
    std::vector<AttachmentDetail> GetRelationAttachmentDetails(int relationId);
    std::vector<RecordPreview> GetItemTipAttachments(int itemId);
    std::vector<RecordPreview> GetRelationTipAttachments(int relationId);

    // --- undo and redo journal ---
    // A user's undo stack keeps this many steps; the oldest are dropped beyond it.
    static constexpr int kMaxUndoSteps = 1000;

    // The StepID the next journal row will get; remember it before an action. -1 on failure.
    qint64 GetNextStepID();
    // Ends a user action begun at `firstStepId`: pushes its journal rows as one undo step (none
    // when nothing was logged) and empties the user's redo stack.
    bool CloseUndoStep(const QString& description, qint64 firstStepId, const QString& properties);
    // Pushes the journal rows from `firstStepId` on as one step; true also when there were none.
    bool PushStep(qint64 firstStepId, const QString& description, const QString& properties,
                  JournalDirection stack);
    // Replays the user's top step of `direction` and moves it to the other stack, which then
    // keeps `currentProperties`; `outProperties` gets the state stored with the step. False when
    // there was no step to replay. The caller holds the transaction; the update counter stays.
    bool UndoRedoStep(const QString& currentProperties, QString& outProperties, JournalDirection direction);
    bool HasSteps(JournalDirection direction);
    // The user's step descriptions, top first.
    void FillStepList(QStringList& list, JournalDirection direction);
    // A JSON array of at most ten descriptions, top first.
    Json::Value GetStepDescriptions(JournalDirection direction);
    // Empties the journal of every user.
    bool ClearJournal();

    // --- bulk inserts ---
    // Inside a transaction, bulk inserts run without the undo triggers: each journalled table's
    // new rows are logged when the run ends as one "DELETE FROM <table> WHERE rowid BETWEEN a AND
    // b;", which undoes them as their rows' own deletes would, and whose replay logs every row for
    // the redo as the triggers do. Between Begin and End only new rows (keys chosen by SQLite) may
    // be inserted, and only rows inserted since Begin changed or deleted; a change to an older row
    // goes between Pause and Resume, where the triggers log it row by row. False from Begin (not
    // in a transaction, or begun already) leaves the triggers on, which is always correct.
    bool BeginBulkInserts();
    // Logs the runs so far and turns the triggers on again; false when they could not be logged
    // (the caller then rolls its writes back).
    bool PauseBulkInserts();
    void ResumeBulkInserts();
    // Logs the last runs and leaves bulk mode.
    bool EndBulkInserts();
    // Leaves bulk mode without logging anything more: the caller rolls back what it wrote.
    void AbandonBulkInserts();

    bool BulkInsertsRunning() const { return m_bulkRunning; }

    // Off: every bulk job journals row by row through the triggers (to compare both ways).
    void SetBulkInsertsAllowed(bool allowed) { m_bulkAllowed = allowed; }

    // --- search text index ---
    // Builds the item's SearchText rows from its inherited name; `replace` deletes its old rows
    // first. Raises the update counter.
    bool IndexItemText(int itemId, bool replace);
    // Moves `text` (and `position` with it) to the next word start that is not a stop word; false
    // and an empty text when there is none. The current word is always left behind.
    static bool NextWordStart(QString& text, int& position);
    static bool IsStopWord(const QString& word);
    // The plain text of a name stored as "<html>...": line breaks and tags become blanks, the
    // five entities their characters.
    static QString HtmlToText(const QString& html);
    // A LIKE pattern matching texts that begin with `typed` literally: '%', '_' and '\' are
    // escaped with '\', to be used with ESCAPE '\'.
    static QString LikePrefixPattern(const QString& typed);
    // The SearchText rows whose TextLC begins with the lower-cased `typedText`, by TextLC; the
    // text is bound, never put into the statement. `withText` fills textLC; a negative `limit`
    // means all rows.
    std::vector<SearchHit> FindSearchTextPrefix(const QString& typedText, bool withText, int limit = -1);

    // --- diagram queries ---
    // One relation of an item as the diagram walks it. An incoming relation with a back name reads
    // as outgoing (`forward`) under that name.
    struct MapRelation
    {
        int relationId = -1;
        int relationTemplateId = -1;
        int relatedItemId = -1;
        bool forward = false;
        QString name;
        QString directLinkUrl;
        QString properties;
    };

    // The item's relations in both directions whose visibility level (the template's when there
    // is one) is at least `level`, by their position on the item's side. Replaces the contents
    // of `relations`, which is empty when the statement cannot be prepared.
    void GetMapRelationsOfItem(int itemId, int level, std::vector<MapRelation>& relations);

protected:
    void TransactionEnded(bool committed) override;
    void SavepointOpened() override;
    void SavepointRolledBack() override;
    void SavepointClosed() override;

    // The cached statement of `slot`, prepared from `sql` on first use; null when it cannot be
    // prepared (it is tried again next time). Borrow it with CStatementLease.
    sqlite3_stmt* Cached(CacheSlot slot, const char* sql);
    int ReadUpdateCounter();

private:
    // The search-row inserts for one to four rows (see SearchRows.h); false when one cannot be
    // prepared.
    bool SearchRowInserts(std::array<sqlite3_stmt*, 4>& inserts);
    // Deletes the item's search rows and writes those of `shownName` (its inherited name), without
    // raising the counter.
    bool ReplaceSearchRows(int itemId, const QString& shownName);
    void FinalizeCache();
    bool CreateNewSchema();
    void ApplyConnectionSettings();
    // Makes the virtual tables of InsertRelations and InsertReservedItems known to the
    // connection just opened.
    void RegisterRowSources();
    // A relation's texts as UTF-8 (its GUID made when it brings no URI) and its stamped Properties.
    PreparedRelation PrepareRelation(const NewRelation& relation);

    std::array<Statement, kStatementCacheSize> m_cache;
    bool m_inMemory = false;
    bool m_presentationMode = false;
    QString m_loginName;
    QString m_tempFilePath;
    int m_updateCounter = 0;
    bool m_changedElsewhere = false;
    // Inside a write transaction that raised the counter the file holds m_updateCounter: nobody
    // else can write before the transaction ends, so later raises need not read it again.
    bool m_counterWritten = false;
    // The stored counter the transaction's first raise found, which a rollback brings back, and
    // the known counter at each open savepoint.
    std::optional<int> m_counterBeforeTransaction;

    struct SavepointCounter
    {
        int known = 0;
        int pending = 0;
    };

    std::vector<SavepointCounter> m_savepointCounters;
    // Raises of the running bulk run, written when the run is logged.
    int m_pendingRaises = 0;
    int m_currentUser = -1;

    // The journalled tables of a bulk job and the first key of the current run in each.
    struct BulkTable
    {
        std::string name;
        qint64 firstKey = 0;
    };

    bool StartBulkRun();
    bool LogBulkRun();
    // The URI of a new row that brings none, as UTF-8: a new GUID, or inside a bulk job the next
    // of the job's GUIDs (see CKnowledgeDB_BulkInserts.cpp).
    QByteArray NewRowGuidUtf8();
    bool InsertedByBulkRun(const char* table, qint64 key) const;
    std::vector<BulkTable> m_bulkTables;
    bool m_bulkAllowed = true;
    bool m_bulkBegun = false;
    bool m_bulkRunning = false;
    int m_bulkPauses = 0;
    static constexpr int kMaxBulkPauses = 64;
    QByteArray m_guidPrefix;
    quint64 m_guidNode = 0;
    // What InsertRelations and InsertReservedItems insert, read by their statements through
    // virtual tables over them.
    std::vector<PreparedRelation> m_relationRows;
    // Key, template, texts, Properties.
    std::vector<rowsource::PreparedRow<2, 4>> m_itemRows;
    // Key, position, text.
    std::vector<rowsource::PreparedRow<2, 1>> m_searchRows;
};

static_assert(static_cast<int>(CacheSlot::Count) <= CKnowledgeDB::kStatementCacheSize);

// The bulk inserts of one job: begun with the scope, logged by Finish(), abandoned (the job rolls
// back) when the scope is left without it.
class CBulkInsertScope
{
public:
    explicit CBulkInsertScope(CKnowledgeDB& db)
        : m_db(db)
        , m_begun(db.BeginBulkInserts())
    {
    }

    ~CBulkInsertScope()
    {
        if (m_begun) {
            m_db.AbandonBulkInserts();
        }
    }

    CBulkInsertScope(const CBulkInsertScope&) = delete;
    CBulkInsertScope& operator=(const CBulkInsertScope&) = delete;

    bool Finish()
    {
        if (!m_begun) {
            return true;
        }
        m_begun = false;
        return m_db.EndBulkInserts();
    }

private:
    CKnowledgeDB& m_db;
    bool m_begun;
};

// Row-by-row journalling for a change to a row older than the bulk job; nothing when no bulk job
// runs. Failed() tells that the runs before could not be logged.
class CBulkInsertPause
{
public:
    explicit CBulkInsertPause(CKnowledgeDB& db)
        : m_db(db)
        , m_paused(db.BulkInsertsRunning())
        , m_failed(m_paused && !db.PauseBulkInserts())
    {
    }

    ~CBulkInsertPause()
    {
        if (m_paused) {
            m_db.ResumeBulkInserts();
        }
    }

    CBulkInsertPause(const CBulkInsertPause&) = delete;
    CBulkInsertPause& operator=(const CBulkInsertPause&) = delete;

    bool Failed() const { return m_failed; }

private:
    CKnowledgeDB& m_db;
    bool m_paused;
    bool m_failed;
};
