/*
 * Archives files from folders as records of the knowledge base. CollectArchiveFiles gathers the
 * paths that match the masks; ImportFileTasks then passes each path to CFileArchiver. The archiver
 * opens the file as a regular file, has the extraction helper read it, and stores it as a picture
 * record or a document record, giving each new document's text to the text index. Document texts
 * also go into a CDocMan, and once every file is in, each document's summary of relevant words
 * becomes its record's description. Failures and a cancel are gathered in one ArchiveRunResult; a
 * failed file does not stop the run.
 */
#include "import/archive/ArchiveRun.h"

#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "extract/CExtractClient.h"
#include "import/archive/CArchiveTextIndex.h"
#include "store/CKnowledgeDB.h"
#include "store/OleDate.h"
#include "text/CDocMan.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Pieces of 1 MiB: a 40 MiB file takes 40 calls to sqlite3_blob_write, and the last piece is
// shorter when the size is no multiple of it.
constexpr qint64 kBlobChunk = qint64{1024} * 1024;

// The file's name alone, without its folder, fills the first argument of the failure text.
QString Message(int id, const QString& path) { return LoadString(id).arg(QFileInfo(path).fileName()); }

bool Aborted(IProgress* progress) { return progress && progress->AbortRequested(); }

void Report(IProgress* progress, int percent, const QString& path)
{
    if (progress) {
        progress->SetProgress(percent);
        // Unlike Message, this puts the full path into the text in place of "%s".
        progress->SetProgressText(LoadString(IDS_STATUS_IMPORTING_FILE).replace(u"%s"_s, path));
    }
}

// Opens a file for reading only when it is a regular file: a pipe or a device would block the
// program or never end. Opened without blocking and checked on the open descriptor, so a file
// swapped for a pipe after the walk is caught too. -1 when it is not one.
int OpenRegularFile(const QString& path, qint64* size, bool* notRegular)
{
    *notRegular = false;
    // O_CLOEXEC keeps the descriptor out of any child process started while it is open.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }

    struct stat info
    {
    };

    // A failing fstat also counts as not regular, so the message calls the file not regular rather
    // than unreadable.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *notRegular = true;
        ::close(fd);
        return -1;
    }
    *size = static_cast<qint64>(info.st_size);
    return fd;
}

// The file's bytes, or false when it cannot be read whole.
bool ReadAll(int fd, qint64 size, QByteArray* bytes)
{
    QFile file;
    // The QFile only borrows the descriptor (DontCloseHandle); the closer in Archive closes it
    // once.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        return false;
    }
    *bytes = file.read(size);
    // Fewer bytes than fstat reported is a failure, so a cut file is never stored.
    return bytes->size() == size;
}

// Writes a large file into a new BigBlob row in pieces, so it never lies in memory whole. The new
// BigBlobID, or -1.
int StoreBlobInPieces(CKnowledgeDB& db, int fd, qint64 size)
{
    Statement insert;
    // zeroblob reserves the full size first, because SQLite's incremental blob I/O writes in place
    // and cannot grow a blob.
    if (!db.Prepare(insert, "INSERT INTO BigBlob VALUES(NULL, zeroblob(?));")) {
        return -1;
    }
    sqlite3_bind_int64(insert.get(), 1, size);
    if (db.Step(insert.get()) != SQLITE_DONE) {
        return -1;
    }
    const sqlite3_int64 rowId = sqlite3_last_insert_rowid(db.Handle());
    sqlite3_blob* blob = nullptr;
    // The flag 1 opens the blob for writing, on the row that was just inserted.
    if (sqlite3_blob_open(db.Handle(), "main", "BigBlob", "Data", rowId, 1, &blob) != SQLITE_OK) {
        sqlite3_blob_close(blob);
        return -1;
    }
    QFile file;
    // The seek to 0 does not rely on where the descriptor stands. A failed open or seek skips the
    // loop.
    bool ok = file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle) && file.seek(0);
    QByteArray chunk;
    // The offset grows by what was read. An empty read before the size is reached ends the loop
    // with a failure. The int casts hold because Archive refuses files above SQLite's length
    // limit, which cannot exceed 2^31-1.
    for (qint64 offset = 0; ok && offset < size; offset += chunk.size()) {
        chunk = file.read(std::min(kBlobChunk, size - offset));
        ok = !chunk.isEmpty() && sqlite3_blob_write(blob, chunk.constData(), static_cast<int>(chunk.size()),
                                                    static_cast<int>(offset)) == SQLITE_OK;
    }
    // The blob is closed whether or not the writes worked, and a failing close fails the store
    // too.
    ok = sqlite3_blob_close(blob) == SQLITE_OK && ok;
    return ok ? static_cast<int>(rowId) : -1;
}

// Sets the record's DataID to the BigBlob row that was streamed; true only when the update ran to
// completion.
bool PointRecordAtBlob(CKnowledgeDB& db, int recordId, int blobId)
{
    Statement update;
    if (!db.Prepare(update, "UPDATE Repository SET DataID=? WHERE RecordID=?;")) {
        return false;
    }
    CSQLiteDB::BindInt(update.get(), 1, blobId);
    CSQLiteDB::BindInt(update.get(), 2, recordId);
    return db.Step(update.get()) == SQLITE_DONE;
}

// One file's outcome: its record (-1 when it was not archived) and its document index in the
// CDocMan (-1 when it gave no text). Descriptions are set from these after all texts are known.
struct FileTask
{
    QString path;
    int record = -1;
    int document = -1;
};

// Turns one file into one record. It appends every failure to the run's result itself, so callers
// only test for -1.
class CFileArchiver
{
public:
    // Passing -1 to sqlite3_limit reads SQLite's current maximum length of a string or blob
    // without changing it.
    CFileArchiver(ArchiveContext& context, ArchiveRunResult& result, CArchiveTextIndex& index)
        : m_context(context)
        , m_result(result)
        , m_index(index)
        , m_sizeLimit(sqlite3_limit(context.db.Handle(), SQLITE_LIMIT_LENGTH, -1))
    {
    }

    // The record made of one file; failures are added to the result.
    int Archive(const QString& path, QString* text);

private:
    // keepableJpegSize is the file's size when its own JPEG bytes may be kept, and invalid
    // otherwise.
    int ArchivePicture(const QString& path, int fd, qint64 size, const ExtractResult& extracted,
                       QSize keepableJpegSize);
    int ArchiveDocument(const QString& path, int fd, qint64 size, ExtractResult& extracted);

    void Fail(const QString& message) { m_result.failures.append(message); }

    ArchiveContext& m_context;
    ArchiveRunResult& m_result;
    CArchiveTextIndex& m_index;
    qint64 m_sizeLimit;
};

int CFileArchiver::Archive(const QString& path, QString* text)
{
    qint64 size = 0;
    bool notRegular = false;
    const int fd = OpenRegularFile(path, &size, &notRegular);
    if (fd < 0) {
        Fail(Message(notRegular ? IDS_ARCHIVE_NOT_REGULAR : IDS_EXTRACT_UNREADABLE, path));
        return -1;
    }

    // Closes the descriptor on every return below, after the picture or document path has finished
    // reading from it.
    struct FdCloser
    {
        int fd;

        ~FdCloser() { ::close(fd); }
    } closer{fd};

    if (size > m_sizeLimit) {
        // The limit is shown in MiB, rounded down: a limit of 1,000,000,000 bytes reads as 953.
        Fail(LoadString(IDS_ARCHIVE_TOO_LARGE)
                 .arg(QFileInfo(path).fileName())
                 .arg(m_sizeLimit / (qint64{1024} * 1024)));
        return -1;
    }
    // A JPEG that fits the stored size keeps its own bytes, so the helper need only read it at the
    // thumbnail's size (its header alone is read here).
    QImageReader header(path);
    // The format comes from the bytes, so a JPEG with another extension still counts, and a file
    // named .jpg that is no JPEG does not.
    header.setDecideFormatFromContent(true);
    const QSize fileSize = header.size();
    const QSize maxSize = m_context.sizes.maxImageSize;
    // With the default sizes, a 1200×900 JPEG is keepable and the helper is asked for a 125×125
    // picture. A 3000×2000 JPEG is not keepable and is read to fit 1280×1600.
    const bool keepableJpeg = header.format() == "jpeg" && fileSize.isValid() &&
                              fileSize.width() <= maxSize.width() && fileSize.height() <= maxSize.height();
    ExtractRequest request{path, m_context.sizes.documentSize,
                           keepableJpeg ? m_context.sizes.thumbnailSize : m_context.sizes.imageSize,
                           m_context.allowOffice};
    ExtractResult extracted = m_context.extractor.Extract(request);
    if (!extracted.Ok()) {
        // An error text from the helper is used as it is; without one, the generic unreadable
        // message is used.
        Fail(extracted.error.isEmpty() ? Message(IDS_EXTRACT_UNREADABLE, path) : extracted.error);
        return -1;
    }
    if (extracted.isPicture) {
        return ArchivePicture(path, fd, size, extracted, keepableJpeg ? fileSize : QSize());
    }
    *text = extracted.text;
    return ArchiveDocument(path, fd, size, extracted);
}

int CFileArchiver::ArchivePicture(const QString& path, int fd, qint64 size, const ExtractResult& extracted,
                                  QSize keepableJpegSize)
{
    const QSize maxSize = m_context.sizes.maxImageSize;
    QImage picture = extracted.Preview();
    const bool jpeg = extracted.mimeType == u"image/jpeg"_s;
    // The file's own bytes are kept for a JPEG of many colours that fits; its colours are counted
    // on the small picture read for the thumbnail.
    const bool keepBytes = keepableJpegSize.isValid() && jpeg && !picture.isNull() &&
                           !picture.hasAlphaChannel() && HasManyColours(picture);
    // The file's full size is the header size when the file was keepable, and is read again here
    // otherwise. It is invalid when no reader knows the format, which skips the second read.
    const QSize fileSize = keepableJpegSize.isValid() ? keepableJpegSize : QImageReader(path).size();
    // Otherwise the stored picture is the original up to the max image size: one read smaller
    // than that is read again at that size.
    if (!keepBytes && !picture.isNull() && fileSize.isValid() &&
        (fileSize.width() > picture.width() || fileSize.height() > picture.height()) &&
        (maxSize.width() > picture.width() && maxSize.height() > picture.height())) {
        // A 3000×2000 PNG read to fit 1280×1600 is smaller than the file and below 1600 in both
        // directions, so it is asked for again at 1600×1600. So is a keepable JPEG whose bytes are
        // not kept, since it was read only at thumbnail size. When the second read fails, the
        // first picture stays.
        ExtractRequest again{path, m_context.sizes.documentSize, maxSize, m_context.allowOffice};
        const ExtractResult larger = m_context.extractor.Extract(again);
        if (larger.Ok() && larger.isPicture) {
            picture = larger.Preview();
        }
    }
    // Checked after the second read, which only replaces the picture when that read succeeded.
    if (picture.isNull() || picture.width() <= 0 || picture.height() <= 0) {
        Fail(Message(IDS_ARCHIVE_EMPTY_PICTURE, path));
        return -1;
    }
    ImageRecordInput input;
    input.path = path;
    input.picture = picture;
    // Anything but a JPEG is stored as PNG; Tiff is not chosen here.
    input.type = jpeg ? StoredPictureType::Jpeg : StoredPictureType::Png;
    input.fileSize = fileSize;
    input.lm = ToOleDate(QFileInfo(path).lastModified());
    // The whole file is read only when its bytes may be kept. CreateImageRecord weighs them
    // against maxSize using fileSize.
    if (keepBytes && !ReadAll(fd, size, &input.fileBytes)) {
        Fail(Message(IDS_EXTRACT_UNREADABLE, path));
        return -1;
    }
    const int record = CreateImageRecord(m_context.db, m_context.knowledgeBasePath, input, maxSize,
                                         m_context.sizes.thumbnailSize);
    if (record < 0) {
        Fail(Message(IDS_ARCHIVE_NOT_STORED, path));
    }
    return record;
}

int CFileArchiver::ArchiveDocument(const QString& path, int fd, qint64 size, ExtractResult& extracted)
{
    DocumentRecordInput input;
    input.dataType = ArchiveDataType(path);
    // Documents are typed by extension only, so a file without one is refused before any bytes are
    // read.
    if (input.dataType.isEmpty()) {
        Fail(Message(IDS_ARCHIVE_NO_EXTENSION, path));
        return -1;
    }
    // A 20 MiB file is over the 16 MiB threshold: its record is made without data and the bytes
    // are streamed in afterwards. A 2 MiB file is read whole into input.data.
    const bool inPieces = size > kStreamedFileBytes;
    if (!inPieces && !ReadAll(fd, size, &input.data)) {
        Fail(Message(IDS_EXTRACT_UNREADABLE, path));
        return -1;
    }
    input.mimeType = ArchiveMimeType(input.dataType);
    input.name = QFileInfo(path).completeBaseName();
    input.text = std::move(extracted.text);
    input.preview = extracted.Preview();
    input.previewPng = std::move(extracted.previewPng);
    // The "sp" flag is set only when the helper gave a preview to keep.
    input.keepLargePreview = !input.preview.isNull();
    input.sourcePath = path;
    input.lm = ToOleDate(QFileInfo(path).lastModified());
    const int record =
        CreateDocumentRecord(m_context.db, m_context.knowledgeBasePath, input, m_context.sizes.thumbnailSize);
    if (record < 0) {
        Fail(Message(IDS_ARCHIVE_NOT_STORED, path));
        return -1;
    }
    // Streaming needs the record first. If streaming or linking fails, the record is deleted
    // again, so the file is not left as a record without its bytes.
    if (inPieces) {
        const int blob = StoreBlobInPieces(m_context.db, fd, size);
        if (blob < 0 || !PointRecordAtBlob(m_context.db, record, blob)) {
            m_context.db.DeleteRepositoryRecord(record);
            Fail(Message(IDS_EXTRACT_UNREADABLE, path));
            return -1;
        }
    }
    // Add does nothing until the index tables exist; the record is then picked up by their first
    // catch-up. The result is not checked, so an index failure does not fail the file.
    m_index.Add(record, input.text);
    extracted.text = std::move(input.text);
    return record;
}

// Walks depth-first, with a folder's files before its subfolders (DirsLast), hidden and system
// entries included. Links to files and special entries such as FIFOs can be collected here;
// OpenRegularFile sorts them out later.
bool WalkFolder(const QString& folder, const QStringList& masks, bool withSubfolders, IProgress* progress,
                QStringList* files, bool* cancelled)
{
    if (progress) {
        progress->SetProgressText(LoadString(IDS_STATUS_SCANNING_FOLDER).replace(u"%s"_s, folder));
    }
    // A cancel is checked once per folder, before the folder is listed.
    if (Aborted(progress)) {
        *cancelled = true;
        return true;
    }
    const QDir dir(folder);
    // Sorted by name, so that two runs over the same folder archive in the same order.
    const QFileInfoList entries = dir.entryInfoList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name | QDir::DirsLast);
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            // A link to a folder may lead back up the tree; it is never followed.
            if (withSubfolders && !entry.isSymLink()) {
                WalkFolder(entry.absoluteFilePath(), masks, withSubfolders, progress, files, cancelled);
                if (*cancelled) {
                    return true;
                }
            }
            continue;
        }
        const QString name = entry.fileName();
        // A name that matches several masks is added once.
        for (const QString& mask : masks) {
            if (MatchesFileMask(name, mask)) {
                files->append(entry.absoluteFilePath());
                break;
            }
        }
    }
    return true;
}

} // namespace

// "*.pdf| *.doc ||" gives "*.pdf" and "*.doc"; a list of blanks gives nothing.
QStringList SplitArchiveList(const QString& list)
{
    QStringList entries;
    for (const QString& entry : list.split(u'|')) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty()) {
            entries.append(trimmed);
        }
    }
    return entries;
}

ArchiveRunResult CollectArchiveFiles(const QStringList& folders, const QStringList& masks,
                                     bool withSubfolders, IProgress* progress, QStringList* files)
{
    ArchiveRunResult result;
    // Every folder is checked before any is walked: one missing folder archives nothing.
    for (const QString& folder : folders) {
        const QFileInfo info(folder);
        // A folder must be executable as well as readable before its entries can be reached.
        if (!info.isDir() || !info.isReadable() || !info.isExecutable()) {
            result.folderFailed = true;
            // Only this message is returned, and DescribeArchiveRun shows it alone.
            result.failures.append(LoadString(IDS_ARCHIVE_FOLDER_FAILED).arg(folder));
            return result;
        }
    }
    // The paths are collected apart and handed over only at the end, so a cancel leaves `files` as
    // it was.
    QStringList collected;
    for (const QString& folder : folders) {
        WalkFolder(QFileInfo(folder).absoluteFilePath(), masks, withSubfolders, progress, &collected,
                   &result.cancelled);
        if (result.cancelled) {
            return result;
        }
    }
    *files = std::move(collected);
    return result;
}

ArchiveRunResult ImportFileTasks(ArchiveContext& context, const QStringList& files)
{
    ArchiveRunResult result;
    // No open database or no files gives an empty result, which Succeeded() counts as a success.
    if (!context.db.IsOpen() || files.isEmpty()) {
        return result;
    }
    IProgress* progress = context.progress;
    CProgressScope scope(progress, LoadString(IDS_STATUS_IMPORTING_FILE).replace(u"%s"_s, files.front()),
                         100);
    CArchiveTextIndex index(context.db);
    // The archiver writes failures straight into `result`, and it feeds each new document's text
    // to the index.
    CFileArchiver archiver(context, result, index);
    CDocMan words;
    std::vector<FileTask> tasks;
    tasks.reserve(static_cast<size_t>(files.size()));
    const qsizetype n = files.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (Aborted(progress)) {
            result.cancelled = true;
            break;
        }
        // Archiving fills 5% to 80% of the bar: with 3 files, the third (i = 2) shows 5 + 150/4 =
        // 42%.
        Report(progress, static_cast<int>(5 + i * 75 / (n + 1)), files[i]);
        FileTask task{files[i]};
        QString text;
        task.record = archiver.Archive(task.path, &text);
        if (task.record >= 0) {
            result.records.push_back(task.record);
            result.lastRecord = task.record;
            if (!text.isEmpty()) {
                // Keyed by the file's name without its last extension.
                task.document = words.AddDocument(text, QFileInfo(task.path).completeBaseName());
            }
        }
        // A failed file keeps its task too, with record -1; the second pass skips it.
        tasks.push_back(std::move(task));
    }
    // Without any document text there is nothing to summarise, so a run of pictures alone ends
    // here.
    if (result.cancelled || words.DocumentCount() == 0) {
        return result;
    }
    // A false from either step counts as a cancel: the records stay, but none gets a description.
    if (!words.SummariseWords(progress, 80, 85) || !words.Correlate(progress, 85, 90)) {
        result.cancelled = true;
        return result;
    }
    const auto count = static_cast<qsizetype>(tasks.size());
    for (qsizetype i = 0; i < count; ++i) {
        const FileTask& task = tasks[static_cast<size_t>(i)];
        if (Aborted(progress)) {
            result.cancelled = true;
            break;
        }
        // The last 10% of the bar: with 4 tasks, the fourth shows 90 + 30/5 = 96%.
        Report(progress, static_cast<int>(90 + i * 10 / (count + 1)), task.path);
        if (task.document >= 0 && task.record >= 0) {
            const DocSummary summary = words.Evaluate(task.document);
            // An empty summary leaves the description as the record was created.
            if (!summary.summary.isEmpty()) {
                context.db.SetRepositoryDescription(task.record, summary.summary);
            }
        }
    }
    return result;
}

ArchiveRunResult ImportRecords(ArchiveContext& context, const QString& folders, const QString& masks,
                               bool withSubfolders)
{
    QStringList files;
    ArchiveRunResult walk = CollectArchiveFiles(SplitArchiveList(folders), SplitArchiveList(masks),
                                                withSubfolders, context.progress, &files);
    // A walk failure or a cancel ends the run before any record is made. A walk that succeeds
    // carries no failures, so its result can be dropped.
    if (walk.folderFailed || walk.cancelled) {
        return walk;
    }
    return ImportFileTasks(context, files);
}

QString DescribeArchiveRun(const ArchiveRunResult& result)
{
    if (result.folderFailed) {
        // The folder message stands alone, without counts.
        return result.failures.join(u'\n');
    }
    QStringList lines;
    if (result.cancelled) {
        lines.append(LoadString(IDS_ARCHIVE_CANCELLED).arg(result.records.size()));
    }
    // Both parts can appear: a run cancelled after failures shows the cancel line, then the
    // counts, then each failure.
    if (!result.failures.isEmpty()) {
        lines.append(
            LoadString(IDS_ARCHIVE_SUMMARY_FAILURES).arg(result.records.size()).arg(result.failures.size()));
        lines.append(result.failures);
    }
    return lines.join(u'\n');
}
