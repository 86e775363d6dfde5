/*
 * Builds the SQLite schema of a knowledge base and runs it in the order a new file is made. Six
 * groups of CREATE statements are joined at compile time into one array of 71 statements.
 * CreateSchema executes that array one statement at a time, and CreationStatements exposes it. Two
 * of the groups are also exposed alone, so an upgrade can run only them. Each table with triggers
 * has three of them, and each writes into UndoLog the statement that reverses the change: a DELETE
 * by the new rowid, an UPDATE that restores the old values, or an INSERT that puts the old values
 * back (with the old rowid for every such table except DiagramProperties). Every statement uses IF
 * NOT EXISTS, so running a group over a file that already holds some of its objects creates only
 * the missing ones.
 */
#include "store/CKnowledgeDB.h"
#include "store/StoreLog.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// The creation statements of a knowledge base in groups, in the order a new file is built with.
// The text of every trigger is part of the file format: undo replays exactly what they log. An
// upgrade runs the groups that its version lacks, by name.
// The users and the file's own properties, as every version of the format had them.
constexpr std::array<const char*, 4> kUsersAndProperties = {
    R"sql(CREATE TABLE IF NOT EXISTS Users(UserID INTEGER PRIMARY KEY AUTOINCREMENT, UserName TEXT, UserNameLC TEXT COLLATE NOCASE, Password TEXT, WorkspaceProperties TEXT, UserProperties TEXT);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS Users_UserNameLC_IDX ON Users(UserNameLC ASC);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS Properties(Name TEXT, Value TEXT);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS Properties_Name_IDX ON Properties(Name);)sql",
};

// The diagram properties, added by format version 2 (an upgrade creates them).
constexpr std::array<const char*, 5> kDiagramProperties = {
    R"sql(CREATE TABLE IF NOT EXISTS DiagramProperties(Name TEXT, Value TEXT);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS DiagramProperties_Name_IDX ON DiagramProperties(Name);)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS DiagramProperties_Insert_Trigger AFTER INSERT ON DiagramProperties BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM DiagramProperties WHERE rowid="||new.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS DiagramProperties_Update_Trigger AFTER UPDATE ON DiagramProperties BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE DiagramProperties SET Name="||quote(old.Name)||",Value="||quote(old.Value)||" WHERE rowid="||old.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS DiagramProperties_Delete_Trigger BEFORE DELETE ON DiagramProperties BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO DiagramProperties(Name,Value) VALUES("||quote(old.Name)||","||quote(old.Value)||")"); END;)sql",
};

// Templates, items, relations and the search text, each with the triggers that journal it.
constexpr std::array<const char*, 32>
    kTemplatesItemsRelationsSearch =
        {
            R"sql(CREATE TABLE IF NOT EXISTS ItemTemplates(ItemTemplateID INTEGER PRIMARY KEY AUTOINCREMENT, TemplateName TEXT, Name TEXT, Description TEXT, DirectLinkURL TEXT, URI TEXT, Properties TEXT);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS ItemTemplates_TemplateName_IDX ON ItemTemplates(TemplateName);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS ItemTemplates_URI_IDX ON ItemTemplates(URI);)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS ItemTemplates_Insert_Trigger AFTER INSERT ON ItemTemplates BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM ItemTemplates WHERE rowid="||new.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS ItemTemplates_Update_Trigger AFTER UPDATE ON ItemTemplates BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE ItemTemplates SET ItemTemplateID="||old.ItemTemplateID||",TemplateName="||quote(old.TemplateName)||",Name="||quote(old.Name)||",Description="||quote(old.Description)||",DirectLinkURL="||quote(old.DirectLinkURL)||",URI="||quote(old.URI)||",Properties="||quote(old.Properties)||" WHERE rowid="||old.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS ItemTemplates_Delete_Trigger BEFORE DELETE ON ItemTemplates BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO ItemTemplates(rowid,ItemTemplateID,TemplateName,Name,Description,DirectLinkURL,URI,Properties) VALUES("||old.rowid||","||old.ItemTemplateID||","||quote(old.TemplateName)||","||quote(old.Name)||","||quote(old.Description)||","||quote(old.DirectLinkURL)||","||quote(old.URI)||","||quote(old.Properties)||")"); END;)sql",
            R"sql(CREATE TABLE IF NOT EXISTS Items(ItemID INTEGER PRIMARY KEY AUTOINCREMENT, ItemTemplateID INTEGER, Name TEXT, Description TEXT, DirectLinkURL TEXT, URI TEXT, Properties TEXT);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS Items_ItemTemplateID_IDX ON Items(ItemTemplateID);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS Items_URI_IDX ON Items(URI);)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS Items_Insert_Trigger AFTER INSERT ON Items BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM Items WHERE rowid="||new.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS Items_Update_Trigger AFTER UPDATE ON Items BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE Items SET ItemID="||old.ItemID||",ItemTemplateID="||old.ItemTemplateID||",Name="||quote(old.Name)||",Description="||quote(old.Description)||",DirectLinkURL="||quote(old.DirectLinkURL)||",URI="||quote(old.URI)||",Properties="||quote(old.Properties)||" WHERE rowid="||old.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS Items_Delete_Trigger BEFORE DELETE ON Items BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO Items(rowid,ItemID,ItemTemplateID,Name,Description,DirectLinkURL,URI,Properties) VALUES("||old.rowid||","||old.ItemID||","||old.ItemTemplateID||","||quote(old.Name)||","||quote(old.Description)||","||quote(old.DirectLinkURL)||","||quote(old.URI)||","||quote(old.Properties)||")"); END;)sql",
            R"sql(CREATE TABLE IF NOT EXISTS RelationTemplates(RelationTemplateID INTEGER PRIMARY KEY AUTOINCREMENT, VisibleUpToLevel INTEGER, TemplateName TEXT, Name TEXT, BackRelName TEXT, Description TEXT, DirectLinkURL TEXT, URI TEXT, Properties TEXT);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS RelationTemplates_TemplateName_IDX ON RelationTemplates(TemplateName);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS RelationTemplates_URI_IDX ON RelationTemplates(URI);)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS RelationTemplates_Insert_Trigger AFTER INSERT ON RelationTemplates BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM RelationTemplates WHERE rowid="||new.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS RelationTemplates_Update_Trigger AFTER UPDATE ON RelationTemplates BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE RelationTemplates SET RelationTemplateID="||old.RelationTemplateID||",VisibleUpToLevel="||old.VisibleUpToLevel||",TemplateName="||quote(old.TemplateName)||",Name="||quote(old.Name)||",BackRelName="||quote(old.BackRelName)||",Description="||quote(old.Description)||",DirectLinkURL="||quote(old.DirectLinkURL)||",URI="||quote(old.URI)||",Properties="||quote(old.Properties)||" WHERE rowid="||old.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS RelationTemplates_Delete_Trigger BEFORE DELETE ON RelationTemplates BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO RelationTemplates(rowid,RelationTemplateID,VisibleUpToLevel,TemplateName,Name,BackRelName,Description,DirectLinkURL,URI,Properties) VALUES("||old.rowid||","||old.RelationTemplateID||","||old.VisibleUpToLevel||","||quote(old.TemplateName)||","||quote(old.Name)||","||quote(old.BackRelName)||","||quote(old.Description)||","||quote(old.DirectLinkURL)||","||quote(old.URI)||","||quote(old.Properties)||")"); END;)sql",
            R"sql(CREATE TABLE IF NOT EXISTS Relations(RelationID INTEGER PRIMARY KEY AUTOINCREMENT, IDFrom INTEGER, SequenceFrom INTEGER, IDTo INTEGER, SequenceTo INTEGER, RelationTemplateID INTEGER, VisibleUpToLevel INTEGER, Name TEXT, BackRelName TEXT, Description TEXT, DirectLinkURL TEXT, URI TEXT, Properties TEXT);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS Relations_IDFrom_IDX ON Relations(IDFrom);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS Relations_IDTo_IDX ON Relations(IDTo);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS Relations_RelationTemplateID_IDX ON Relations(RelationTemplateID);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS Relations_URI_IDX ON Relations(URI);)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS Relations_Insert_Trigger AFTER INSERT ON Relations BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM Relations WHERE rowid="||new.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS Relations_Update_Trigger AFTER UPDATE ON Relations BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE Relations SET RelationID="||old.RelationID||",IDFrom="||old.IDFrom||",SequenceFrom="||old.SequenceFrom||",IDTo="||old.IDTo||",SequenceTo="||old.SequenceTo||",RelationTemplateID="||old.RelationTemplateID||",VisibleUpToLevel="||old.VisibleUpToLevel||",Name="||quote(old.Name)||",BackRelName="||quote(old.BackRelName)||",Description="||quote(old.Description)||",DirectLinkURL="||quote(old.DirectLinkURL)||",URI="||quote(old.URI)||",Properties="||quote(old.Properties)||" WHERE rowid="||old.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS Relations_Delete_Trigger BEFORE DELETE ON Relations BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO Relations(rowid,RelationID,IDFrom,SequenceFrom,IDTo,SequenceTo,RelationTemplateID,VisibleUpToLevel,Name,BackRelName,Description,DirectLinkURL,URI,Properties) VALUES("||old.rowid||","||old.RelationID||","||old.IDFrom||","||old.SequenceFrom||","||old.IDTo||","||old.SequenceTo||","||old.RelationTemplateID||","||old.VisibleUpToLevel||","||quote(old.Name)||","||quote(old.BackRelName)||","||quote(old.Description)||","||quote(old.DirectLinkURL)||","||quote(old.URI)||","||quote(old.Properties)||")"); END;)sql",
            R"sql(CREATE TABLE IF NOT EXISTS SearchText(ItemID INTEGER, StartPos INTEGER, TextLC TEXT COLLATE NOCASE);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS SearchText_ItemID_IDX ON SearchText(ItemID);)sql",
            R"sql(CREATE INDEX IF NOT EXISTS SearchText_TextLC_IDX ON SearchText(TextLC ASC);)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS SearchText_Insert_Trigger AFTER INSERT ON SearchText BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM SearchText WHERE rowid="||new.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS SearchText_Update_Trigger AFTER UPDATE ON SearchText BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE SearchText SET ItemID="||old.ItemID||",StartPos="||old.StartPos||",TextLC="||quote(old.TextLC)||" WHERE rowid="||old.rowid); END;)sql",
            R"sql(CREATE TRIGGER IF NOT EXISTS SearchText_Delete_Trigger BEFORE DELETE ON SearchText BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO SearchText(rowid,ItemID,StartPos,TextLC) VALUES("||old.rowid||","||old.ItemID||","||old.StartPos||","||quote(old.TextLC)||")"); END;)sql",
};

// The archive's texts, blobs and records; format version 3 rebuilt Repository without its Deleted column.
constexpr std::array<const char*, 3> kArchiveTables = {
    R"sql(CREATE TABLE IF NOT EXISTS BigText(BigTextID INTEGER PRIMARY KEY AUTOINCREMENT, Data TEXT);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS BigBlob(BigBlobID INTEGER PRIMARY KEY AUTOINCREMENT, Data BLOB);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS Repository(RecordID INTEGER PRIMARY KEY AUTOINCREMENT, DataID INTEGER, ContentID INTEGER, SmallPreviewImgID INTEGER, LargePreviewImgID INTEGER, DataType TEXT, MimeType TEXT, Name TEXT, Description TEXT, URI TEXT, Properties TEXT);)sql",
};

// Repository's index and triggers, made again after that rebuild.
constexpr std::array<const char*, 4> kRepositoryIndexAndTriggers = {
    R"sql(CREATE INDEX IF NOT EXISTS Repository_URI_IDX ON Repository(URI);)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS Repository_Insert_Trigger AFTER INSERT ON Repository BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM Repository WHERE rowid="||new.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS Repository_Update_Trigger AFTER UPDATE ON Repository BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE Repository SET RecordID="||old.RecordID||",DataID="||old.DataID||",ContentID="||old.ContentID||",SmallPreviewImgID="||old.SmallPreviewImgID||",LargePreviewImgID="||old.LargePreviewImgID||",DataType="||quote(old.DataType)||",MimeType="||quote(old.MimeType)||",Name="||quote(old.Name)||",Description="||quote(old.Description)||",URI="||quote(old.URI)||",Properties="||quote(old.Properties)||" WHERE rowid="||old.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS Repository_Delete_Trigger BEFORE DELETE ON Repository BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO Repository(rowid,RecordID,DataID,ContentID,SmallPreviewImgID,LargePreviewImgID,DataType,MimeType,Name,Description,URI,Properties) VALUES("||old.rowid||","||old.RecordID||","||old.DataID||","||old.ContentID||","||old.SmallPreviewImgID||","||old.LargePreviewImgID||","||quote(old.DataType)||","||quote(old.MimeType)||","||quote(old.Name)||","||quote(old.Description)||","||quote(old.URI)||","||quote(old.Properties)||")"); END;)sql",
};

// Attachments, and the undo journal itself.
constexpr std::array<const char*, 23> kAttachmentsAndJournal = {
    R"sql(CREATE TABLE IF NOT EXISTS ItemAttachments(AttachmentID INTEGER PRIMARY KEY AUTOINCREMENT, ItemID INTEGER, RecordID INTEGER, Sequence INTEGER, URI TEXT, Properties TEXT);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS ItemAttachments_ItemID_IDX ON ItemAttachments(ItemID);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS ItemAttachments_RecordID_IDX ON ItemAttachments(RecordID);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS ItemAttachments_URI_IDX ON ItemAttachments(URI);)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS ItemAttachments_Insert_Trigger AFTER INSERT ON ItemAttachments BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM ItemAttachments WHERE rowid="||new.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS ItemAttachments_Update_Trigger AFTER UPDATE ON ItemAttachments BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE ItemAttachments SET AttachmentID="||old.AttachmentID||",ItemID="||old.ItemID||",RecordID="||old.RecordID||",Sequence="||old.Sequence||",URI="||quote(old.URI)||",Properties="||quote(old.Properties)||" WHERE rowid="||old.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS ItemAttachments_Delete_Trigger BEFORE DELETE ON ItemAttachments BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO ItemAttachments(rowid,AttachmentID,ItemID,RecordID,Sequence,URI,Properties) VALUES("||old.rowid||","||old.AttachmentID||","||old.ItemID||","||old.RecordID||","||old.Sequence||","||quote(old.URI)||","||quote(old.Properties)||")"); END;)sql",
    R"sql(CREATE TABLE IF NOT EXISTS RelationAttachments(AttachmentID INTEGER PRIMARY KEY AUTOINCREMENT, RelationID INTEGER, RecordID INTEGER, Sequence INTEGER, URI TEXT, Properties TEXT);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS RelationAttachments_RelationID_IDX ON RelationAttachments(RelationID);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS RelationAttachments_RecordID_IDX ON RelationAttachments(RecordID);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS RelationAttachments_URI_IDX ON RelationAttachments(URI);)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS RelationAttachments_Insert_Trigger AFTER INSERT ON RelationAttachments BEGIN INSERT INTO UndoLog VALUES(NULL, "DELETE FROM RelationAttachments WHERE rowid="||new.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS RelationAttachments_Update_Trigger AFTER UPDATE ON RelationAttachments BEGIN INSERT INTO UndoLog VALUES(NULL, "UPDATE RelationAttachments SET AttachmentID="||old.AttachmentID||",RelationID="||old.RelationID||",RecordID="||old.RecordID||",Sequence="||old.Sequence||",URI="||quote(old.URI)||",Properties="||quote(old.Properties)||" WHERE rowid="||old.rowid); END;)sql",
    R"sql(CREATE TRIGGER IF NOT EXISTS RelationAttachments_Delete_Trigger BEFORE DELETE ON RelationAttachments BEGIN INSERT INTO UndoLog VALUES(NULL, "INSERT INTO RelationAttachments(rowid,AttachmentID,RelationID,RecordID,Sequence,URI,Properties) VALUES("||old.rowid||","||old.AttachmentID||","||old.RelationID||","||old.RecordID||","||old.Sequence||","||quote(old.URI)||","||quote(old.Properties)||")"); END;)sql",
    R"sql(CREATE TABLE IF NOT EXISTS UndoLog(StepID INTEGER PRIMARY KEY AUTOINCREMENT, UndoStatement TEXT);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS UndoStack(UndoStep INTEGER, UserID INTEGER, FirstStepID INTEGER, StepCount INTEGER, Description TEXT, Properties TEXT);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS UndoStack_UndoStep_IDX ON UndoStack(UndoStep, UserID);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS RedoStack(RedoStep INTEGER, UserID INTEGER, FirstStepID INTEGER, StepCount INTEGER, Description TEXT, Properties TEXT);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS RedoStack_RedoStep_IDX ON RedoStack(RedoStep, UserID);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS UndoPos(Pos INTEGER, UserID INTEGER);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS UndoPos_UserID_IDX ON UndoPos(UserID);)sql",
    R"sql(CREATE TABLE IF NOT EXISTS RedoPos(Pos INTEGER, UserID INTEGER);)sql",
    R"sql(CREATE INDEX IF NOT EXISTS RedoPos_UserID_IDX ON RedoPos(UserID);)sql",
};

// Joins any number of groups, each a std::array of statement pointers, into one array whose size
// is the sum of theirs. It keeps the groups in argument order and each group's statements in its
// own order. Being constexpr, it runs at compile time when it initializes kCreationStatements.
template <size_t... N> constexpr auto Concatenated(const std::array<const char*, N>&... groups)
{
    // Value-initialized so the array is usable in a constant expression. Every slot is then
    // overwritten, because the copies of the groups together cover all (N + ...) places.
    std::array<const char*, (N + ...)> all{};
    // Offset of the next group's first slot. The comma fold below evaluates left to right, so each
    // group is copied at the running total of the sizes before it. With the six groups used here
    // the offsets are 0, 4, 9, 41, 44 and 48, and the last group fills slots 48 through 70.
    size_t next = 0;
    ((std::copy(groups.begin(), groups.end(), all.begin() + next), next += N), ...);
    // Returned by value. Its type, std::array<const char*, 71> for these groups, follows from the
    // fold over the sizes.
    return all;
}

// The argument order is the order in which CreateSchema runs the statements. Moving a group moves
// all of its statements in a newly built file's creation sequence, and the offsets shown in
// Concatenated shift with it.
constexpr auto kCreationStatements =
    Concatenated(kUsersAndProperties, kDiagramProperties, kTemplatesItemsRelationsSearch, kArchiveTables,
                 kRepositoryIndexAndTriggers, kAttachmentsAndJournal);

} // namespace

// The declared size 71 must equal the sum of the group sizes (4, 5, 32, 3, 4 and 23). If a group
// gains or loses a statement, kCreationStatements gets a different array type and this reference
// no longer binds, so the build fails until the declaration is changed to the new total.
const std::array<const char*, 71>& CKnowledgeDB::CreationStatements() { return kCreationStatements; }

// A view of the five statements of the version-2 group: the table, its index and its three
// triggers. The array has static storage, so the span stays valid for the life of the process.
// Since every statement has IF NOT EXISTS, running these on a file that already has some of them
// adds only the rest.
std::span<const char* const> CKnowledgeDB::DiagramPropertiesStatements() { return kDiagramProperties; }

// A view of Repository's URI index and its three triggers, without the CREATE TABLE. After
// Repository has been rebuilt, these four can be made again on the new table. The span points into
// a static array and stays valid for the life of the process.
std::span<const char* const> CKnowledgeDB::RepositoryIndexStatements() { return kRepositoryIndexAndTriggers; }

// Runs the 71 statements in the concatenated order and returns false at the first one that fails,
// after logging the error. This function does not undo the statements that ran before the failure,
// and it does not run the ones after it. Because each statement has IF NOT EXISTS, calling it
// again on the same file skips the objects that exist and creates the ones still missing.
bool CKnowledgeDB::CreateSchema()
{
    for (const char* sql : kCreationStatements) {
        // Execute reports failure as false, and the loop stops there rather than going on with
        // objects that may depend on the missing one.
        if (!Execute(sql)) {
            qCWarning(lcStore) << "creating the schema failed:" << LastError();
            return false;
        }
    }
    // Reached only after every statement has succeeded.
    return true;
}
