#pragma once

#include "import/archive/ArchiveRecords.h"

#include <QString>
#include <QStringList>

#include <vector>

class CExtractClient;
class CKnowledgeDB;
class IProgress;

// What one archiving run works with. The caller holds the transaction and the undo step.
struct ArchiveContext
{
    CKnowledgeDB& db;
    // The open knowledge base's file, for the records' relative paths; empty for one in memory.
    QString knowledgeBasePath;
    CExtractClient& extractor;
    IProgress* progress = nullptr;
    ArchiveSizes sizes;
    bool allowOffice = false;
};

struct ArchiveRunResult
{
    // The last record created, -1 when none.
    int lastRecord = -1;
    std::vector<int> records;
    // One German message per file that was not archived, naming it and why.
    QStringList failures;
    bool cancelled = false;
    // A folder to walk is missing or cannot be read; nothing was archived.
    bool folderFailed = false;

    bool Succeeded() const { return !cancelled && !folderFailed && failures.isEmpty(); }
};

// Files larger than this go into the database in pieces instead of through memory.
inline constexpr qint64 kStreamedFileBytes = 16LL * 1024 * 1024;

// Splits a "|" list into its trimmed, non-empty entries.
QStringList SplitArchiveList(const QString& list);

// Walks the folders (sorted, symbolic links to folders never followed) for files whose name
// matches one of the masks. A missing or unreadable folder fails the whole walk before anything
// is collected; a cancel ends it with `cancelled` set and no files.
ArchiveRunResult CollectArchiveFiles(const QStringList& folders, const QStringList& masks,
                                     bool withSubfolders, IProgress* progress, QStringList* files);

// Archives the files in order: extraction, one record each, the relevant-word summary of each
// document as its description, the text index kept in step. A cancel keeps what was archived
// before it.
ArchiveRunResult ImportFileTasks(ArchiveContext& context, const QStringList& files);

// The folder scan: folders and masks as "|" lists, then ImportFileTasks.
ArchiveRunResult ImportRecords(ArchiveContext& context, const QString& folders, const QString& masks,
                               bool withSubfolders);

// The German summary of a run for a message box or the console; empty for a plain success.
QString DescribeArchiveRun(const ArchiveRunResult& result);
