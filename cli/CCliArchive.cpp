/*
 * Runs the archive and search commands against a knowledge base file, reporting open failures
 * through a notifier that prints the access message to the error stream. Archive parses its
 * options, opens the document, collects the named files plus the files found by walking the named
 * folders with the masks, archives them all as one step, and saves only if something was archived.
 * Search prints each hit and its items to standard output, then saves the document. Both return 0
 * on success and 1 on failure, and bad arguments return Usage().
 */
#include "cli/CCliCommands.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/ArchiveActions.h"
#include "document/CTrvDoc.h"
#include "store/IAccessNotifier.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

// The masks of the archiving settings when none are given.
const QString kDefaultMasks = u"*.doc*|*.png|*.jpg"_s;

// Prints failures to the console instead of a message box.
class CConsoleNotifier : public IAccessNotifier
{
public:
    explicit CConsoleNotifier(QTextStream& err)
        : m_err(err)
    {
    }

    // The access code is ignored, so every failure prints the same message.
    void OnDatabaseNotAccessible(int) override { m_err << LoadString(IDS_DB_NOT_ACCESSIBLE) << Qt::endl; }

private:
    QTextStream& m_err;
};

} // namespace

int CCliCommands::Archive(const QStringList& arguments)
{
    QStringList args = arguments;
    QString masks = kDefaultMasks;
    bool withSubfolders = true;
    // The value is taken before the flag is removed. Removing the flag first would shift the value
    // one place to the left.
    const qsizetype maskAt = args.indexOf(u"--mask"_s);
    if (maskAt >= 0) {
        if (maskAt + 1 >= args.size()) {
            return Usage();
        }
        masks = args.takeAt(maskAt + 1);
        args.removeAt(maskAt);
    }
    // Every copy of the flag is removed, wherever it appears.
    if (args.removeAll(u"--no-subdirs"_s) > 0) {
        withSubfolders = false;
    }
    ArchiveSizes sizes;
    sizes.allowOffice = args.removeAll(u"--allow-office"_s) > 0;
    // After the options are removed, at least the file path and one file or folder must remain.
    // For example, "kb.kdb --mask *.pdf docs" leaves masks "*.pdf" and the arguments "kb.kdb" and
    // "docs".
    if (args.size() < 2) {
        return Usage();
    }
    const QString path = args.takeFirst();
    CConsoleNotifier notifier(m_err);
    CTrvDoc doc;
    if (!OpenDocument(doc, notifier, path)) {
        return 1;
    }
    // Files named as they are, folders walked with the masks; all of it one run and one step.
    QStringList files;
    QStringList folders;
    for (const QString& arg : std::as_const(args)) {
        (QFileInfo(arg).isDir() ? folders : files).append(QFileInfo(arg).absoluteFilePath());
    }
    if (!folders.isEmpty()) {
        QStringList walked;
        const ArchiveRunResult walk =
            CollectArchiveFiles(folders, SplitArchiveList(masks), withSubfolders, nullptr, &walked);
        // A failed folder walk stops the command before anything is archived or saved.
        if (walk.folderFailed) {
            m_err << DescribeArchiveRun(walk) << Qt::endl;
            return 1;
        }
        files.append(walked);
    }
    const ArchiveRunResult result = ArchiveFiles(
        doc, files, sizes, nullptr, folders.isEmpty() ? IDS_UNDO_FILES_IMPORTED : IDS_UNDO_FILES_ARCHIVED);
    // A run that archived nothing is not saved. A failed save returns 1 even after files were
    // archived.
    if (!result.records.empty() && !SaveDocument(doc, path)) {
        return 1;
    }
    const QString summary = DescribeArchiveRun(result);
    if (!summary.isEmpty()) {
        m_err << summary << Qt::endl;
    }
    // The count goes to standard output, while the summary and errors go to the error stream.
    m_out << LoadString(IDS_ARCHIVE_DONE).arg(result.records.size()) << Qt::endl;
    return result.Succeeded() ? 0 : 1;
}

int CCliCommands::Search(const QStringList& args)
{
    // Exactly two arguments are accepted: the knowledge base path and the search text.
    if (args.size() != 2) {
        return Usage();
    }
    CConsoleNotifier notifier(m_err);
    CTrvDoc doc;
    if (!OpenDocument(doc, notifier, args[0])) {
        return 1;
    }
    const std::vector<ArchiveHit> hits = SearchArchive(doc, args[1]);
    if (hits.empty()) {
        m_err << LoadString(IDS_ARCHIVE_SEARCH_NONE) << Qt::endl;
    }
    for (const ArchiveHit& hit : hits) {
        m_out << hit.recordId << u'\t' << hit.name << u'\t' << hit.snippet << Qt::endl;
        for (const auto& [itemId, name] : hit.items) {
            m_out << u'\t' << itemId << u'\t' << name << Qt::endl;
        }
    }
    // The text index built on first use is kept with the file; a file that cannot be written
    // is searched all the same.
    doc.OnSaveDocument(args[0]);
    // Finding no hits returns 1, after the document has been saved.
    return hits.empty() ? 1 : 0;
}
