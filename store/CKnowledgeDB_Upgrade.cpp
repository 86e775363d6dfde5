#include "store/CKnowledgeDB.h"
#include "store/StoreLog.h"

using namespace Qt::StringLiterals;

namespace {

// Files of version 2 and older carry a Deleted column in Repository. Records keep their keys so
// that attachments go on pointing at the records they pointed at; every record marked deleted
// goes, together with its attachments and the data only it referred to.
const char* const kRepositoryRebuild[] = {
    "CREATE TABLE IF NOT EXISTS Repository_Temp(RecordID INTEGER PRIMARY KEY AUTOINCREMENT, DataID INTEGER, "
    "ContentID INTEGER, SmallPreviewImgID INTEGER, LargePreviewImgID INTEGER, DataType TEXT, MimeType TEXT, "
    "Name TEXT, Description TEXT, URI TEXT, Properties TEXT);",
    "INSERT INTO Repository_Temp(RecordID, DataID, ContentID, SmallPreviewImgID, LargePreviewImgID, "
    "DataType, "
    "MimeType, Name, Description, URI, Properties) SELECT RecordID, DataID, ContentID, SmallPreviewImgID, "
    "LargePreviewImgID, DataType, MimeType, Name, Description, URI, Properties FROM Repository "
    "WHERE COALESCE(Deleted,0)<>1 ORDER BY RecordID;",
    "DELETE FROM ItemAttachments WHERE RecordID IN (SELECT RecordID FROM Repository WHERE Deleted=1);",
    "DELETE FROM RelationAttachments WHERE RecordID IN (SELECT RecordID FROM Repository WHERE Deleted=1);",
    "DELETE FROM BigBlob WHERE BigBlobID IN (SELECT DataID FROM Repository WHERE Deleted=1 UNION "
    "SELECT SmallPreviewImgID FROM Repository WHERE Deleted=1 UNION "
    "SELECT LargePreviewImgID FROM Repository WHERE Deleted=1) AND BigBlobID NOT IN (SELECT DataID FROM "
    "Repository_Temp UNION SELECT SmallPreviewImgID FROM Repository_Temp UNION SELECT LargePreviewImgID FROM "
    "Repository_Temp);",
    "DELETE FROM BigText WHERE BigTextID IN (SELECT ContentID FROM Repository WHERE Deleted=1) AND BigTextID "
    "NOT IN (SELECT ContentID FROM Repository_Temp);",
    // A key of a removed record is never handed out again, as AUTOINCREMENT promises.
    "UPDATE sqlite_sequence SET seq=MAX(seq, (SELECT COALESCE(MAX(seq),0) FROM sqlite_sequence WHERE "
    "name='Repository')) WHERE name='Repository_Temp';",
    "DROP TABLE Repository;",
    "ALTER TABLE Repository_Temp RENAME TO Repository;",
};

} // namespace

bool CKnowledgeDB::UpgradeIfDue()
{
    int version = 0;
    if (!GetIntProperty(u"dbvers"_s, version) || version >= kFormatVersion) {
        return true;
    }
    qCInfo(lcStore) << "upgrading knowledge base from version" << version;
    int firstLogRow = 0;
    {
        Statement stmt;
        if (Prepare(stmt, "SELECT COALESCE(MAX(StepID),0) FROM UndoLog;")) {
            StepInt(stmt.get(), firstLogRow);
        }
    }
    BeginTransaction();
    if (version < 2) {
        bool created = true;
        for (const char* sql : DiagramPropertiesStatements()) {
            if (!(created = Execute(sql))) {
                break;
            }
        }
        QString dp;
        if (created && GetProperty(u"dp"_s, dp)) {
            SetDiagramProperty(u"dp"_s, dp);
        }
    }
    bool ok = true;
    for (const char* sql : kRepositoryRebuild) {
        if (!(ok = Execute(sql))) {
            break;
        }
    }
    for (const char* sql : RepositoryIndexStatements()) {
        if (!ok || !(ok = Execute(sql))) {
            break;
        }
    }
    if (!ok) {
        qCWarning(lcStore) << "upgrade failed, the file keeps version" << version << ":" << LastError();
        RollbackTransaction();
        return false;
    }
    // The upgrade is not a step anybody can undo: drop what the triggers logged while it ran.
    Statement clear;
    if (Prepare(clear, "DELETE FROM UndoLog WHERE StepID>?;")) {
        BindInt(clear.get(), 1, firstLogRow);
        Step(clear.get());
    }
    SetProperty(u"dbvers"_s, QString::number(kFormatVersion), true);
    return CommitTransaction();
}
