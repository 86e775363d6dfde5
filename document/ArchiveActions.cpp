/*
 * Carries out the archive, paste and drop commands on the open knowledge base, and each write
 * happens inside one CUndoBracket step. ArchiveFiles and ArchiveFolders share RunAsStep. It checks
 * that the store can be written, supplies an extractor and progress, runs the job, and commits
 * only when records were made. ArchivePicture does the same for a single image. PasteFromClipboard
 * and DropFiles decide what the clipboard or the dropped files hold and pass it on to these
 * functions or to the CSV import.
 */
#include "document/ArchiveActions.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "document/IViewHost.h"
#include "extract/CExtractClient.h"
#include "import/csv/CCsvExchange.h"
#include "text/CCsvImport.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Runs one archiving job as one undo step.
template <typename Job>
ArchiveRunResult RunAsStep(CTrvDoc& doc, int descriptionId, CExtractClient* extractor, Job job)
{
    // Without a store the result comes back as default-constructed, with no failure text.
    ArchiveRunResult result;
    CKnowledgeDB* store = doc.Store();
    if (!store) {
        return result;
    }
    CUndoBracket step(doc, descriptionId);
    if (!step.CanWrite()) {
        result.failures.append(LoadString(IDS_DB_NOT_ACCESSIBLE));
        return result;
    }
    // The caller's extractor is used when one is given; otherwise one is made for this run and
    // destroyed when the function returns.
    std::unique_ptr<CExtractClient> own;
    if (!extractor) {
        own = std::make_unique<CExtractClient>();
        extractor = own.get();
    }
    ArchiveContext context{*store, doc.PathName(), *extractor, nullptr, {}, false};
    IViewHost* host = doc.ViewHost();
    context.progress = host ? host->Progress() : nullptr;
    result = job(context);
    // A run that archived nothing is rolled back even when it has failures, and those failures
    // still reach the caller.
    if (result.records.empty()) {
        step.Rollback();
        return result;
    }
    if (!step.Commit()) {
        // After a failed commit nothing was kept, so the records and lastRecord are cleared to
        // match and the failure is added.
        result.records.clear();
        result.lastRecord = -1;
        result.failures.append(LoadString(IDS_DB_NOT_ACCESSIBLE));
        return result;
    }
    // Only a committed run marks the document modified and refreshes the host's views.
    doc.SetModifiedFlag();
    if (host) {
        host->RefreshViews();
    }
    return result;
}

bool IsKnowledgeBaseFile(const QString& path)
{
    return QFileInfo(path).suffix().compare(u"kdb"_s, Qt::CaseInsensitive) == 0;
}

} // namespace

ArchiveRunResult ArchiveFiles(CTrvDoc& doc, const QStringList& files, const ArchiveSizes& sizes,
                              CExtractClient* extractor, int descriptionId)
{
    // A negative descriptionId selects the default description, so DropFiles need not pass one.
    return RunAsStep(doc, descriptionId < 0 ? IDS_UNDO_FILES_IMPORTED : descriptionId, extractor,
                     [&](ArchiveContext& context) {
                         context.sizes = sizes.Clamped();
                         context.allowOffice = sizes.allowOffice;
                         return ImportFileTasks(context, files);
                     });
}

ArchiveRunResult ArchiveFolders(CTrvDoc& doc, const QString& folders, const QString& masks,
                                bool withSubfolders, const ArchiveSizes& sizes, CExtractClient* extractor)
{
    return RunAsStep(doc, IDS_UNDO_FILES_ARCHIVED, extractor, [&](ArchiveContext& context) {
        context.sizes = sizes.Clamped();
        context.allowOffice = sizes.allowOffice;
        return ImportRecords(context, folders, masks, withSubfolders);
    });
}

int ArchivePicture(CTrvDoc& doc, const QImage& picture, const ArchiveSizes& sizes)
{
    CKnowledgeDB* store = doc.Store();
    if (!store || picture.isNull()) {
        return -1;
    }
    CUndoBracket step(doc, IDS_UNDO_PICTURE_PASTED);
    if (!step.CanWrite()) {
        return -1;
    }
    const ArchiveSizes clamped = sizes.Clamped();
    ImageRecordInput input;
    input.picture = picture;
    input.type = StoredPictureType::Png;
    // The picture is stored as PNG, with the clamped maximum size and thumbnail size.
    const int record =
        CreateImageRecord(*store, doc.PathName(), input, clamped.maxImageSize, clamped.thumbnailSize);
    // A record that was created but not committed is also reported as -1.
    if (record < 0 || !step.Commit()) {
        return -1;
    }
    doc.SetModifiedFlag();
    if (doc.ViewHost()) {
        doc.ViewHost()->RefreshViews();
    }
    return record;
}

std::vector<ArchiveHit> SearchArchive(CTrvDoc& doc, const QString& words, int limit)
{
    CKnowledgeDB* store = doc.Store();
    // A read-only document returns no hits, because the search may write the index's side tables.
    if (!store || !doc.CanWrite()) {
        return {};
    }
    // The index's side tables are written inside the document's outer transaction, and saved
    // with the knowledge base; they are no change of the user's and mark nothing modified.
    return CArchiveTextIndex(*store).Search(words, limit);
}

std::vector<int> ArchiveRecordsWithWords(CTrvDoc& doc, const QString& words, int limit)
{
    CKnowledgeDB* store = doc.Store();
    if (!store || !doc.CanWrite()) {
        return {};
    }
    return CArchiveTextIndex(*store).MatchingRecords(words, limit);
}

PasteOutcome DropFiles(CTrvDoc& doc, const QStringList& files, const ArchiveSizes& sizes)
{
    PasteOutcome outcome;
    QStringList tasks;
    for (const QString& file : files) {
        // Each .kdb file replaces the one before it: for a.kdb, b.txt and c.kdb, c.kdb is opened
        // and nothing is archived.
        if (IsKnowledgeBaseFile(file)) {
            outcome.knowledgeBase = file;
        } else {
            tasks.append(file);
        }
    }
    // Any knowledge base among the files means none of the other files are archived.
    if (!outcome.knowledgeBase.isEmpty()) {
        outcome.kind = PasteOutcome::Kind::OpenKnowledgeBase;
        return outcome;
    }
    if (tasks.isEmpty()) {
        return outcome;
    }
    outcome.kind = PasteOutcome::Kind::Files;
    outcome.run = ArchiveFiles(doc, tasks, sizes);
    outcome.record = outcome.run.lastRecord;
    outcome.changed = !outcome.run.records.empty();
    return outcome;
}

PasteOutcome PasteFromClipboard(CTrvDoc& doc, const QMimeData* data, const ArchiveSizes& sizes)
{
    PasteOutcome outcome;
    if (!data || !doc.Store()) {
        return outcome;
    }
    // Files before text: a file list also carries its paths as text.
    if (data->hasUrls()) {
        QStringList files;
        for (const QUrl& url : data->urls()) {
            // Only local files count; URLs that are all remote fall through to the text branch.
            if (url.isLocalFile()) {
                files.append(url.toLocalFile());
            }
        }
        if (!files.isEmpty()) {
            return DropFiles(doc, files, sizes);
        }
    }
    const QString text = data->hasText() ? data->text() : QString();
    if (!text.trimmed().isEmpty()) {
        CCsvImport reader;
        reader.SetText(text);
        if (reader.Parse()) {
            // A URL list returns the trimmed, non-empty entries of the first column and writes
            // nothing.
            if (reader.IsUrlList()) {
                outcome.kind = PasteOutcome::Kind::WebAddresses;
                for (const QString& url : reader.Column(0)) {
                    if (!url.trimmed().isEmpty()) {
                        outcome.urls.append(url.trimmed());
                    }
                }
                return outcome;
            }
            if (reader.MaxColumns() >= 1) {
                // The undo step opens only here, so URL lists and text that does not parse leave
                // no step.
                CUndoBracket step(doc, IDS_UNDO_CLIPBOARD_DATA_PASTED);
                if (!step.CanWrite()) {
                    return outcome;
                }
                outcome.kind = PasteOutcome::Kind::Csv;
                const CsvImportStatus status =
                    CCsvExchange(*doc.Store()).ImportCsv(reader, outcome.firstItem);
                // The kind stays Csv even when the import or the commit fails; changed then
                // remains false.
                if (status == CsvImportStatus::Imported && step.Commit()) {
                    outcome.changed = true;
                    doc.SetModifiedFlag();
                    if (doc.ViewHost()) {
                        doc.ViewHost()->RefreshViews();
                    }
                }
                return outcome;
            }
        }
    }
    // This is reached when there was no usable text, or it did not parse, or it had no columns.
    if (data->hasImage()) {
        const QImage picture = qvariant_cast<QImage>(data->imageData());
        if (!picture.isNull()) {
            outcome.kind = PasteOutcome::Kind::Picture;
            outcome.record = ArchivePicture(doc, picture, sizes);
            outcome.changed = outcome.record >= 0;
        }
    }
    return outcome;
}
