/*
 * Tests archiving of files and folders into the repository. The folder run, picture storing, a
 * missing folder, cancelling through progress polls, streaming a large file and the text index
 * each use the ArchiveTest fixture. They import through ImportRecords or ImportFileTasks and then
 * read the records back by id or name. The properties JSON keys ap (absolute path), rp (relative
 * path), lm, ift and sp are checked per record. The rules test calls the mask, type, path, list
 * and size functions directly without a store.
 */
#include "import/archive/ArchiveRecords.h"
#include "import/archive/CArchiveTextIndex.h"
#include "store/JsonText.h"
#include "tests/import/archive/ArchiveFixture.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Names come back in the store's listing order, which the first and last checks below depend on.
QStringList NamesOf(CKnowledgeDB& db)
{
    QStringList names;
    for (const auto& entry : db.ListRepository()) {
        names.append(entry.name);
    }
    return names;
}

bool MentionsFile(const QStringList& failures, const QString& fileName)
{
    // Failure lines quote file names between „ and “, so matching with the marks finds the whole
    // name and not a part of a longer one.
    return std::any_of(failures.cbegin(), failures.cend(),
                       [&](const QString& line) { return line.contains(u"„"_s + fileName + u"“"_s); });
}

} // namespace

TEST_F(ArchiveTest, FolderRunArchivesEveryReadableFileAndReportsTheRest)
{
    ArchiveContext context = Context();
    // The trailing " | " leaves one folder once the list is split, and true lets the walk descend
    // into docs, docs/deeper and pictures.
    const ArchiveRunResult result = ImportRecords(context, Folder() + u" | "_s, u"*.*"_s, true);

    // Eight documents and pictures; the link to nothing, the pipe and README are reported by name.
    EXPECT_FALSE(result.Succeeded());
    EXPECT_FALSE(result.cancelled);
    // Seven documents (doc, docx, html, odt, pdf, rtf, txt) plus four pictures give 11 records;
    // the dangling link, the pipe and README give the three failures.
    EXPECT_EQ(result.records.size(), 11U) << result.failures.join(u'\n').toStdString();
    EXPECT_EQ(result.failures.size(), 3) << result.failures.join(u'\n').toStdString();
    EXPECT_TRUE(MentionsFile(result.failures, u"gone.pdf"_s));
    EXPECT_TRUE(MentionsFile(result.failures, u"pipe.pdf"_s));
    EXPECT_TRUE(MentionsFile(result.failures, u"README"_s));
    // lastRecord is the id of the final entry in records.
    EXPECT_EQ(result.lastRecord, result.records.back());
    // The loop back to "docs" was not followed: every file once.
    const QStringList names = NamesOf(*m_db);
    // Record names drop the extension, which is why four files share one name.
    EXPECT_EQ(names.count(u"raw_text"_s), 4); // doc, odt, pdf, rtf
    // Sorted walk: folders after files, names in order.
    EXPECT_EQ(names.first(), u"notiz"_s); // docs/ files before docs/deeper/
    // Pictures come after docs, and within pictures the sorted names alpha, large, opaque, photo
    // end with photo.
    EXPECT_EQ(names.last(), u"photo"_s);

    // Documents: bytes, text, previews, properties and the relevant-word summary.
    struct DocumentCase
    {
        const char* file;
        const char* dataType;
        const char* mimeType;
        const char* textPart;
    };

    // Each row gives a file below the fixture, its expected type and MIME type, and a word its
    // extracted text must contain; raw_text.doc is counted above but not checked here.
    const DocumentCase documents[] = {
        {"docs/raw_text.pdf", "pdf", "application/pdf", "lofi"},
        {"docs/paragraphs_and_tables.docx", "docx", "application/docx", "INNER TABLE"},
        {"docs/deeper/raw_text.odt", "odt", "application/odt", "OppenOffice"},
        {"docs/raw_text.rtf", "rtf", "application/rtf", "Semiotics"},
        {"docs/standardized_text.html", "html", "text/html", "lazy dog"},
        {"docs/notiz.txt", "txt", "application/txt", "Brücke"},
    };
    for (const DocumentCase& c : documents) {
        SCOPED_TRACE(c.file);
        const QString path = Folder() + u"/"_s + QString::fromUtf8(c.file);
        int id = -1;
        // The record is found by its absolute path, because names alone cannot tell the four
        // raw_text files apart.
        for (int record : result.records) {
            if (Properties(record)["ap"].asString() == path.toStdString()) {
                id = record;
            }
        }
        // A fatal assertion in the test body ends the whole test, not just this case.
        ASSERT_GE(id, 0);
        const StoredRecord record = Record(id);
        EXPECT_EQ(record.dataType, QString::fromUtf8(c.dataType));
        EXPECT_EQ(record.mimeType, QString::fromUtf8(c.mimeType));
        EXPECT_EQ(record.data, ReadAll(path));
        EXPECT_TRUE(record.content.contains(QString::fromUtf8(c.textPart)))
            << record.content.left(200).toStdString();
        EXPECT_FALSE(record.description.isEmpty());
        const Json::Value props = Properties(id);
        // The path is relative to the knowledge-base file in kb/, hence the leading "../fixture/".
        EXPECT_EQ(props["rp"].asString(), (u"../fixture/"_s + QString::fromUtf8(c.file)).toStdString());
        EXPECT_GT(props["lm"].asDouble(), 40000.0);
        EXPECT_TRUE(props["ift"].asBool());
        // The sp flag is true exactly when a large preview was stored.
        EXPECT_EQ(props["sp"].asBool(), !record.largePreview.isEmpty());
        // A document need not have a thumbnail, but one that exists fits in 125 x 125.
        if (!record.smallPreview.isEmpty()) {
            const QImage thumbnail = QImage::fromData(record.smallPreview, "PNG");
            EXPECT_LE(thumbnail.width(), 125);
            EXPECT_LE(thumbnail.height(), 125);
        }
    }
    // The PDF's page picture.
    const auto isPdf = [&](int id) { return Properties(id)["ap"].asString().ends_with("raw_text.pdf"); };
    const StoredRecord pdf = Record(*std::find_if(result.records.cbegin(), result.records.cend(), isPdf));
    EXPECT_EQ(pdf.dataType, u"pdf"_s);
    EXPECT_FALSE(pdf.smallPreview.isEmpty());
    EXPECT_FALSE(pdf.largePreview.isEmpty());
}

TEST_F(ArchiveTest, PicturesKeepJpegBytesOnlyWhereTheyFit)
{
    ArchiveContext context = Context();
    // Two masks separated by "|"; the pictures folder has no subfolders to walk.
    const ArchiveRunResult result =
        ImportRecords(context, Folder() + u"/pictures"_s, u"*.png|*.jpg"_s, false);
    ASSERT_TRUE(result.Succeeded()) << result.failures.join(u'\n').toStdString();
    ASSERT_EQ(result.records.size(), 4U);

    struct PictureCase
    {
        const char* name;
        const char* dataType;
        QSize stored;
        const char* description;
        bool ownBytes;
        bool frame;
        bool show;
    };

    // Each row gives the stored size, the description, and whether a JPEG keeps its file's own
    // bytes, plus the expected ift and sp flags. The 2400 x 1800 photo is stored at 1600 x 1200
    // with its 4:3 shape kept, and only the 640 x 480 photo keeps its bytes.
    const PictureCase pictures[] = {
        {"alpha", "png", {300, 200}, "300 x 200 px, 32 BPP", false, false, true},
        {"opaque", "png", {100, 80}, "100 x 80 px, 24 BPP", false, true, false},
        {"photo", "jpg", {640, 480}, "640 x 480 px, 24 BPP", true, true, true},
        {"large", "jpg", {1600, 1200}, "1600 x 1200 px, 24 BPP", false, true, true},
    };
    for (const PictureCase& c : pictures) {
        SCOPED_TRACE(c.name);
        const StoredRecord record = RecordNamed(QString::fromUtf8(c.name));
        EXPECT_EQ(record.dataType, QString::fromUtf8(c.dataType));
        EXPECT_EQ(record.mimeType, c.dataType == std::string("jpg") ? u"image/jpeg"_s : u"image/png"_s);
        EXPECT_EQ(record.description, QString::fromUtf8(c.description));
        const QString file =
            Folder() + u"/pictures/"_s + QString::fromUtf8(c.name) + u"."_s + record.dataType;
        // Only JPEGs are compared with the file; PNG bytes are not checked here.
        if (record.dataType == u"jpg"_s) {
            EXPECT_EQ(record.data == ReadAll(file), c.ownBytes);
        }
        EXPECT_EQ(QImage::fromData(record.data).size(), c.stored);
        EXPECT_TRUE(record.content.isEmpty());
        EXPECT_TRUE(record.largePreview.isEmpty());
        const QImage thumbnail = QImage::fromData(record.smallPreview, "PNG");
        // A thumbnail reaches 125 on one side unless the picture is already narrow: opaque is 100
        // wide and passes on that last test.
        EXPECT_TRUE(thumbnail.width() == 125 || thumbnail.height() == 125 || c.stored.width() <= 125);
        const Json::Value props = Properties(record.id);
        EXPECT_EQ(props["ift"].asBool(), c.frame);
        EXPECT_EQ(props["sp"].asBool(), c.show);
        EXPECT_EQ(props["ap"].asString(), file.toStdString());
    }
    // A re-encoded large photograph is a JPEG of quality 95, not a PNG in disguise.
    EXPECT_TRUE(RecordNamed(u"large"_s).data.startsWith("\xFF\xD8"));
}

TEST_F(ArchiveTest, MissingFolderArchivesNothingAtAll)
{
    ArchiveContext context = Context();
    // The second folder does not exist, so even the readable pictures folder before it is not
    // archived.
    const ArchiveRunResult result =
        ImportRecords(context, Folder() + u"/pictures|"_s + Folder() + u"/nowhere"_s, u"*.*"_s, true);
    EXPECT_TRUE(result.folderFailed);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.lastRecord, -1);
    EXPECT_TRUE(m_db->ListRepository().empty());
    // The run's description names the missing folder.
    EXPECT_TRUE(DescribeArchiveRun(result).contains(u"nowhere"_s));
}

TEST_F(ArchiveTest, CancelKeepsWhatWasArchivedAndCancelDuringTheWalkArchivesNothing)
{
    {
        // Polls: one per folder of the walk (pictures), then one per file; stop before the third.
        CStoppingProgress progress(3);
        ArchiveContext context = Context(&progress);
        // With 3 polls allowed, AbortRequested answers false for the folder and the first two
        // files and true on the fourth poll, so two records exist.
        const ArchiveRunResult result = ImportRecords(context, Folder() + u"/pictures"_s, u"*.*"_s, false);
        EXPECT_TRUE(result.cancelled);
        EXPECT_FALSE(result.Succeeded());
        EXPECT_EQ(result.records.size(), 2U);
        // What was archived before the stop stays in the store.
        EXPECT_EQ(m_db->ListRepository().size(), 2U);
        // EndProgress is still called when the run is cancelled.
        EXPECT_TRUE(progress.ended);
        EXPECT_TRUE(DescribeArchiveRun(result).contains(u"abgebrochen"_s));
    }
    {
        // One poll passes and the second, at the next folder, stops the run before any file is
        // archived.
        CStoppingProgress progress(1); // the second folder of the walk
        ArchiveContext context = Context(&progress);
        const ArchiveRunResult result = ImportRecords(context, Folder(), u"*.*"_s, true);
        EXPECT_TRUE(result.cancelled);
        EXPECT_TRUE(result.records.empty());
        // The two records are the ones left by the first block, which uses the same store.
        EXPECT_EQ(m_db->ListRepository().size(), 2U);
    }
}

TEST_F(ArchiveTest, LargeFilesGoInPiecesAndAreStoredWhole)
{
    // Binary, so that the test spends its time on storing, not on reading a text.
    const QString path = Folder() + u"/big.dat"_s;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // A 4096-byte pattern written 256 times is 1 MiB per write, repeated until the file is
        // larger than kStreamedFileBytes.
        QByteArray line(4096, '\0');
        for (qsizetype i = 0; i < line.size(); ++i) {
            line[i] = static_cast<char>((i * 7) & 0xFF);
        }
        // The loop runs while the size is at most the threshold, so the finished file is strictly
        // above it.
        while (file.size() <= kStreamedFileBytes) {
            file.write(line.repeated(256));
        }
    }
    ArchiveContext context = Context();
    const ArchiveRunResult result = ImportFileTasks(context, {path});
    ASSERT_TRUE(result.Succeeded()) << result.failures.join(u'\n').toStdString();
    const StoredRecord record = Record(result.lastRecord);
    // The stored bytes must match the whole file, not just the first piece.
    EXPECT_EQ(record.data.size(), QFileInfo(path).size());
    EXPECT_EQ(record.data, ReadAll(path));
    // The data type comes from the extension, even for an unknown binary type.
    EXPECT_EQ(record.dataType, u"dat"_s);
}

TEST_F(ArchiveTest, TextIndexFindsWordsOfArchivedTextsAcrossCaseAndUmlauts)
{
    ArchiveContext context = Context();
    // The result is ignored; the index is built from whatever the folder run stored.
    ImportRecords(context, Folder(), u"*.*"_s, true);
    CArchiveTextIndex index(*m_db);

    struct SearchCase
    {
        QString words;
        QStringList names;
    };

    const SearchCase cases[] = {
        {u"lofi"_s, {u"raw_text"_s}},      // only the PDF's text writes it so
        {u"BRÜCKE"_s, {u"notiz"_s}},       // case
        {u"bruecke"_s, {u"notiz"_s}},      // umlaut written out
        {u"Grösse Fluss"_s, {u"notiz"_s}}, // ß and ss, every word must occur
        {u"zaunk"_s, {u"notiz"_s}},        // prefix
        {u"Brücke lofi"_s, {}},            // no record has both
        {u"\"or\" NEAR(*"_s, {}},          // query syntax is never passed through
    };
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.words.toStdString());
        QStringList names;
        // Names are compared as an ordered list, so extra or repeated hits fail the case.
        for (const ArchiveHit& hit : index.Search(c.words)) {
            names.append(hit.name);
        }
        EXPECT_EQ(names, c.names);
    }
    const std::vector<ArchiveHit> hits = index.Search(u"brücke"_s);
    ASSERT_EQ(hits.size(), 1U);
    // hitStart and hitLength mark the word as written in the text, with its capital and umlaut,
    // even though the query was lowercase.
    EXPECT_EQ(hits[0].snippet.mid(hits[0].hitStart, hits[0].hitLength), u"Brücke"_s);
    // The snippet starts at the text's beginning, since the word occurs near its start.
    EXPECT_TRUE(hits[0].snippet.startsWith(u"Die Größe"_s));
}

TEST_F(ArchiveTest, TextIndexCatchesUpWithRecordsWrittenWithoutIt)
{
    CArchiveTextIndex index(*m_db);
    EXPECT_TRUE(index.Search(u"anything"_s).empty()); // creates the side tables
    // Another program (or an older build) writes records and changes a text without the index.
    const int first = m_db->InsertRepositoryRecord({}, u"txt"_s, u"text/plain"_s, u"eins"_s, {},
                                                   u"Kolibri im Garten"_s, {}, {}, {}, {});
    const int second = m_db->InsertRepositoryRecord({}, u"txt"_s, u"text/plain"_s, u"zwei"_s, {},
                                                    u"Amsel im Garten"_s, {}, {}, {}, {});
    const int item = m_db->InsertItem(-1, u"Vogelhaus"_s, {}, {}, {}, {});
    // Linking the first record to an item makes Search list that item, with its id and name,
    // beside the hit.
    m_db->InsertItemAttachment(item, first, 10, {}, {});
    auto names = [&](const QString& words) {
        QStringList found;
        for (const ArchiveHit& hit : index.Search(words)) {
            found.append(hit.name);
        }
        return found;
    };
    EXPECT_EQ(names(u"kolibri"_s), QStringList{u"eins"_s});
    // The first search after the direct writes caught up both new records.
    EXPECT_EQ(index.LastCatchUp(), 2);
    EXPECT_EQ(index.Search(u"kolibri"_s)[0].items,
              (std::vector<std::pair<int, QString>>{{item, u"Vogelhaus"_s}}));
    EXPECT_EQ(names(u"garten"_s).size(), 2);
    // A second search finds nothing new to catch up.
    EXPECT_EQ(index.LastCatchUp(), 0);
    m_db->UpdateRepositoryRecord(second, {}, u"txt"_s, u"text/plain"_s, u"zwei"_s, {}, u"Specht im Wald"_s,
                                 {});
    // After the update, the old text's words no longer find the record and the new text's words
    // do.
    EXPECT_EQ(names(u"amsel"_s), QStringList{});
    EXPECT_EQ(names(u"specht"_s), QStringList{u"zwei"_s});
    m_db->DeleteRepositoryRecord(first);
    // A deleted record leaves the index too.
    EXPECT_EQ(names(u"kolibri"_s), QStringList{});
}

TEST(ArchiveRules, MasksDataTypesMimeTypesAndRelativePaths)
{
    struct MaskCase
    {
        const char* name;
        const char* mask;
        bool matches;
    };

    // Masks ignore case, including umlauts. "?" matches one character or none ("ab" and "axb", not
    // "axyb"), "*.*" also matches a name without a dot, and an empty mask matches nothing.
    const MaskCase masks[] = {
        {"report.docx", "*.doc*", true},
        {"report.doc", "*.doc*", true},
        {"report.pdf", "*.doc*", false},
        {"README", "*.*", true},
        {"Photo.JPG", "*.jpg", true},
        {"ÄRGER.txt", "ärger.TXT", true},
        {"ab", "a?b", true},
        {"axb", "a?b", true},
        {"axyb", "a?b", false},
        {"a.b.c", "*.c", true},
        {"abc", "*.c", false},
        {"x", "", false},
    };
    for (const MaskCase& c : masks) {
        EXPECT_EQ(MatchesFileMask(QString::fromUtf8(c.name), QString::fromUtf8(c.mask)), c.matches)
            << c.name << " " << c.mask;
    }
    // A dot in a folder name does not count; the file itself has no extension, so the type is
    // empty.
    EXPECT_EQ(ArchiveDataType(u"/a.b/README"_s), QString());
    EXPECT_EQ(ArchiveDataType(u"/x/Report.PDF"_s), u"pdf"_s);
    // Only the last extension counts.
    EXPECT_EQ(ArchiveDataType(u"archive.tar.gz"_s), u"gz"_s);
    EXPECT_EQ(ArchiveMimeType(u"pdf"_s), u"application/pdf"_s);
    EXPECT_EQ(ArchiveMimeType(u"csv"_s), u"application/excel"_s);
    EXPECT_EQ(ArchiveMimeType(u"htm"_s), u"text/html"_s);
    EXPECT_EQ(ArchiveMimeType(u"docx"_s), u"application/docx"_s);
    // The path is taken from the knowledge-base file's folder; /home/anna/kb to /home/anna/docs
    // gives "../docs/a.pdf".
    EXPECT_EQ(RelativeRecordPath(u"/home/anna/kb/wissen.kdb"_s, u"/home/anna/docs/a.pdf"_s),
              u"../docs/a.pdf"_s);
    EXPECT_EQ(RelativeRecordPath(u"/home/anna/kb/wissen.kdb"_s, u"/home/anna/kb/sub/a.pdf"_s),
              u"sub/a.pdf"_s);
    // Without a knowledge-base path only the file name remains.
    EXPECT_EQ(RelativeRecordPath(QString(), u"/home/anna/docs/a.pdf"_s), u"a.pdf"_s);
    // Entries are trimmed, and empty ones between or after separators are dropped.
    EXPECT_EQ(SplitArchiveList(u" /a | |/b|"_s), (QStringList{u"/a"_s, u"/b"_s}));
    // Every width of 5 is raised to its minimum and every height of 20000 lowered to its maximum:
    // 100 x 10000 for documents, 20 x 10000 for images and 20 x 500 for thumbnails.
    const ArchiveSizes clamped = ArchiveSizes{{5, 20000}, {5, 20000}, {5, 20000}, {5, 20000}}.Clamped();
    EXPECT_EQ(clamped.documentSize, QSize(100, 10000));
    EXPECT_EQ(clamped.imageSize, QSize(20, 10000));
    EXPECT_EQ(clamped.thumbnailSize, QSize(20, 500));
    // The office suite converts only when the setting asks for it, and clamping the sizes keeps that.
    EXPECT_FALSE(clamped.allowOffice);
    ArchiveSizes office;
    office.allowOffice = true;
    EXPECT_TRUE(office.Clamped().allowOffice);
}

TEST_F(ArchiveTest, PastedPictureIsAPngNamedBildWithoutPaths)
{
    ImageRecordInput input;
    input.picture = Photo(800, 600);
    // An 800 x 600 picture fitted into 400 x 400 keeps its 4:3 shape and becomes 400 x 300.
    const int id = CreateImageRecord(*m_db, {}, input, {400, 400}, {125, 125});
    ASSERT_GE(id, 0);
    const StoredRecord record = Record(id);
    EXPECT_EQ(record.name, u"Bild"_s);
    EXPECT_EQ(record.dataType, u"png"_s);
    EXPECT_EQ(QImage::fromData(record.data, "PNG").size(), QSize(400, 300));
    const Json::Value props = Properties(id);
    // A pasted picture has no file, so it gets no absolute or relative path but still gets lm.
    EXPECT_FALSE(props.isMember("ap"));
    EXPECT_FALSE(props.isMember("rp"));
    EXPECT_TRUE(props.isMember("lm"));
    ImageRecordInput empty;
    // Input without a picture creates no record and returns -1.
    EXPECT_EQ(CreateImageRecord(*m_db, {}, empty, {400, 400}, {125, 125}), -1);
}

TEST_F(ArchiveTest, AJpegOfFewColoursIsStoredAgainAtItsFullSize)
{
    // Its colours are counted on the small picture read for the thumbnail; when it does not keep
    // its bytes, the stored picture must still be the whole one, not that small one.
    QImage flat(800, 600, QImage::Format_RGB32);
    flat.fill(qRgb(30, 90, 150));
    const QString path = Folder() + u"/flach.jpg"_s;
    // A single-colour JPEG has few colours, so it is re-encoded and does not keep its own bytes.
    ASSERT_TRUE(flat.save(path, "JPEG", 80));
    ArchiveContext context = Context();
    const ArchiveRunResult result = ImportFileTasks(context, {path});
    ASSERT_TRUE(result.Succeeded()) << result.failures.join(u'\n').toStdString();
    const StoredRecord record = Record(result.lastRecord);
    EXPECT_NE(record.data, ReadAll(path));
    // The stored picture keeps the full 800 x 600 size, not the smaller one read for the
    // thumbnail.
    EXPECT_EQ(QImage::fromData(record.data, "JPEG").size(), QSize(800, 600));
    EXPECT_EQ(record.description, u"800 x 600 px, 24 BPP"_s);
}
