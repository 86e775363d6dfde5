/*
 * Exercises the repository side of CKnowledgeDB against an in-memory store that is opened fresh
 * for each test. The tests cover records with their blobs, texts and previews, extraction to
 * temporary files, attachments on items and relations, compaction, icon classes and undo. Insert
 * fills the parameters a test does not care about with a fixed name and description. Column reads
 * one integer column of a record straight from the Repository table. Extract wraps
 * ExtractRecordToTempFile so a test sees either a file path with its bytes or an empty path.
 */
#include "StoreFixture.h"
#include "store/JsonText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kData = QByteArrayLiteral("%PDF-1.4 body");
const QByteArray kSmall = QByteArrayLiteral("small preview");
const QByteArray kLarge = QByteArrayLiteral("large preview");

class RepositoryTest : public ::testing::Test
{
protected:
    // The login name is set before Open. SQLite's in-memory name gives each test an empty database
    // that is gone when the fixture is destroyed.
    void SetUp() override
    {
        m_db.SetLoginName(u"anna"_s);
        ASSERT_TRUE(m_db.Open(u":memory:"_s, true));
    }

    // Forwards to InsertRepositoryRecord with a fixed name and description and an empty URI, so
    // any URI read back was made by the store. The defaults leave content, both previews and
    // properties empty. It returns the new RecordID, negative on failure, which tests check with
    // ASSERT_GE(id, 0).
    int Insert(const QByteArray& data, const QString& dataType, const QString& mimeType,
               const QString& content = {}, const QByteArray& large = {}, const QByteArray& small = {},
               const QString& properties = {})
    {
        return m_db.InsertRepositoryRecord(data, dataType, mimeType, u"Name"_s, u"Description"_s, content,
                                           large, small, QString(), properties);
    }

    // Column names cannot be bound as parameters, so the name is spliced into the SQL text and
    // only the record id is bound; every caller passes a literal from this file.
    int Column(const char* column, int recordId)
    {
        Statement stmt;
        const QByteArray sql = QByteArray("SELECT ") + column + " FROM Repository WHERE RecordID=?;";
        // -99 marks a failed prepare, a failed bind or a missing row, and stays distinct from the
        // -1 the store writes into unused ID columns.
        int value = -99;
        if (m_db.Prepare(stmt, sql.constData()) && CSQLiteDB::BindInt(stmt.get(), 1, recordId)) {
            m_db.StepInt(stmt.get(), value);
        }
        return value;
    }

    // Opens the record and reads the file the answer names; empty when nothing was written.
    QString Extract(int recordId, bool preview, QByteArray* bytes = nullptr)
    {
        Json::Value answer;
        const bool ok = m_db.ExtractRecordToTempFile(recordId, preview, answer);
        // The return value and the answer's r code must agree: true goes with r == 0, false with
        // any other r.
        EXPECT_EQ(ok, answer["r"].asInt() == 0);
        if (!ok) {
            return {};
        }
        // On success f holds the path of the written file. When bytes are requested and the file
        // cannot be opened, they come back empty rather than failing the call.
        QString path = QString::fromStdString(answer["f"].asString());
        if (bytes) {
            QFile file(path);
            *bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        }
        return path;
    }

    CKnowledgeDB m_db;
};

// The canonical form resolves symbolic links in the temp path, so it compares equal with the
// canonicalPath of a file written there.
QString TempFolder() { return QFileInfo(QDir::tempPath()).canonicalFilePath(); }

} // namespace

// A record given only a data type and a MIME type writes no BigBlob or BigText row and leaves
// every reference column at -1.
TEST_F(RepositoryTest, RecordWithoutLargeValuesStoresNoBlobsAndGetsItsStamps)
{
    const int id = Insert({}, u"txt"_s, u"text/plain"_s);
    ASSERT_GE(id, 0);
    for (const char* column : {"DataID", "ContentID", "SmallPreviewImgID", "LargePreviewImgID"}) {
        SCOPED_TRACE(column);
        EXPECT_EQ(Column(column, id), -1);
    }
    EXPECT_EQ(m_db.CountRows("BigBlob"), 0);
    EXPECT_EQ(m_db.CountRows("BigText"), 0);
    // Insert passed an empty URI, yet the store fills one in; 36 characters is the length of a
    // hyphenated GUID text.
    QString uri;
    ASSERT_TRUE(m_db.GetRepositoryRecord(id, nullptr, nullptr, nullptr, nullptr, &uri));
    EXPECT_EQ(uri.size(), 36);
    Json::Value properties;
    ASSERT_TRUE(m_db.GetRepositoryProperties(id, properties));
    // Creation stamps the current user as both creator and last modifier and puts the same date in
    // crd and lmd. The date is only checked to exceed 40000, not against a clock.
    EXPECT_EQ(properties["cru"].asInt(), m_db.CurrentUser());
    EXPECT_EQ(properties["lmu"].asInt(), m_db.CurrentUser());
    EXPECT_GT(properties["crd"].asDouble(), 40000.0);
    EXPECT_EQ(properties["crd"].asDouble(), properties["lmd"].asDouble());
}

TEST_F(RepositoryTest, RecordReadsBackEveryPartItWasGiven)
{
    const int id = m_db.InsertRepositoryRecord(kData, u"pdf"_s, u"application/pdf"_s, u"Bericht"_s, u"Jahr"_s,
                                               u"Inhalt äöü"_s, kLarge, kSmall, u"urn:x"_s, u"{\"k\": 1}"_s);
    ASSERT_GE(id, 0);
    QString name, description, dataType, mimeType, uri, properties, content;
    QByteArray data, large;
    ASSERT_TRUE(m_db.GetRepositoryRecord(id, &name, &description, &dataType, &mimeType, &uri, &properties,
                                         &data, &content, &large));
    EXPECT_EQ(name, u"Bericht"_s);
    EXPECT_EQ(description, u"Jahr"_s);
    EXPECT_EQ(dataType, u"pdf"_s);
    EXPECT_EQ(mimeType, u"application/pdf"_s);
    EXPECT_EQ(uri, u"urn:x"_s);
    // The stored text also carries the creation stamps, so only the k key is parsed out and
    // checked instead of comparing the whole string.
    EXPECT_EQ(ParseJsonText(properties)["k"].asInt(), 1);
    EXPECT_EQ(data, kData);
    // QByteArray keeps a zero byte after its last element; this checks that the data handed back
    // keeps that terminator too.
    EXPECT_EQ(data.constData()[data.size()], '\0');
    EXPECT_EQ(content, u"Inhalt äöü"_s);
    EXPECT_EQ(large, kLarge);
    EXPECT_EQ(m_db.GetRecordSmallPreview(id), kSmall);

    // A lookup of an id with no record fails without writing through any output pointer, so the
    // caller's value survives.
    QString untouched = u"keep"_s;
    EXPECT_FALSE(m_db.GetRepositoryRecord(id + 1, &untouched));
    EXPECT_EQ(untouched, u"keep"_s);
}

TEST_F(RepositoryTest, UpdatingDataTwiceKeepsEveryBlobButReferencesTheLastAndDropsPreviews)
{
    const int id = Insert(kData, u"pdf"_s, u"application/pdf"_s, u"eins"_s, kLarge, kSmall);
    // The count is read here rather than assumed, so the later check counts only the blobs the two
    // updates add.
    const int blobsBefore = m_db.CountRows("BigBlob");
    ASSERT_TRUE(m_db.UpdateRepositoryRecord(id, "zwei", u"txt"_s, u"text/plain"_s, u"N2"_s, u"D2"_s,
                                            u"zwei"_s, QString()));
    ASSERT_TRUE(m_db.UpdateRepositoryRecord(id, "drei", u"txt"_s, u"text/plain"_s, u"N3"_s, u"D3"_s,
                                            QString(), QString()));
    // An update does not delete old blobs: two updates with data add exactly two rows. BigText
    // holds the insert's content plus the first update's content.
    EXPECT_EQ(m_db.CountRows("BigBlob"), blobsBefore + 2);
    EXPECT_EQ(m_db.CountRows("BigText"), 2);
    // Exactly one BigBlob row equals this literal, so the last update's data was written once.
    EXPECT_EQ(QueryInt(m_db, "SELECT COUNT(*) FROM BigBlob WHERE Data=x'64726569';"), 1);
    QByteArray data;
    // Preset to a non-empty value so the check proves the call clears it.
    QString content = u"stale"_s;
    ASSERT_TRUE(
        m_db.GetRepositoryRecord(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, &content));
    EXPECT_EQ(data, QByteArrayLiteral("drei"));
    EXPECT_TRUE(content.isEmpty()) << "an update without content leaves none";
    // Replacing the data also drops the content reference and both preview references, although
    // neither update supplied previews.
    EXPECT_EQ(Column("ContentID", id), -1);
    EXPECT_EQ(Column("SmallPreviewImgID", id), -1);
    EXPECT_EQ(Column("LargePreviewImgID", id), -1);
    EXPECT_TRUE(m_db.GetRecordSmallPreview(id).isEmpty());
    Json::Value properties;
    ASSERT_TRUE(m_db.GetRepositoryProperties(id, properties));
    EXPECT_EQ(properties["lmu"].asInt(), m_db.CurrentUser())
        << "the update stamps an emptied Properties text";
}

TEST_F(RepositoryTest, PreviewFlagChoosesWhatBestShowsTheRecord)
{
    const struct
    {
        const char* name;
        QByteArray data;
        QString dataType;
        QString mimeType;
        QString content;
        QByteArray large;
        bool preview;
        QString suffix;
        QByteArray bytes;
    } kCases[] = {
        {"image with data opens itself",
         "jpegbytes",
         u"jpg"_s,
         u"image/jpeg"_s,
         {},
         kLarge,
         true,
         u"jpg"_s,
         "jpegbytes"},
        {"pdf with a large preview opens a png", kData, u"pdf"_s, u"application/pdf"_s, u"text"_s, kLarge,
         true, u"png"_s, kLarge},
        {"image without data falls back to the large preview",
         {},
         u"jpg"_s,
         u"image/jpeg"_s,
         {},
         kLarge,
         true,
         u"png"_s,
         kLarge},
        {"only content opens a txt",
         {},
         u"html"_s,
         u"text/html"_s,
         u"Grüße"_s,
         {},
         true,
         u"txt"_s,
         u"Grüße"_s.toUtf8()},
        {"without the flag the data opens", kData, u"pdf"_s, u"application/pdf"_s, u"text"_s, kLarge, false,
         u"pdf"_s, kData},
    };

    // With the flag set, each case picks a different source. An image opens its own data before
    // its large preview. A non-image with a large preview opens that preview as png. An image
    // without data falls back to the preview. A record with only content opens that text as UTF-8
    // txt. Without the flag the data opens under its data type.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int id = Insert(c.data, c.dataType, c.mimeType, c.content, c.large);
        QByteArray bytes;
        const QString path = Extract(id, c.preview, &bytes);
        ASSERT_FALSE(path.isEmpty());
        // Every case writes directly into the canonical temp folder, whichever part supplied the
        // content.
        const QFileInfo info(path);
        EXPECT_EQ(info.suffix(), c.suffix);
        EXPECT_EQ(info.completeBaseName().size(), 32) << "a GUID without hyphens";
        EXPECT_EQ(info.canonicalPath(), TempFolder());
        EXPECT_EQ(bytes, c.bytes);
    }
}

TEST_F(RepositoryTest, RecordWithNothingToWriteAnswersItsAddressOrFails)
{
    // A record with nothing to write except a url property answers with the url itself in f, r 0
    // and a true return, instead of a file path.
    const int withUrl =
        Insert({}, u"html"_s, u"text/html"_s, {}, {}, {}, u"{\"url\": \"https://x.example/a\"}"_s);
    Json::Value answer;
    ASSERT_TRUE(m_db.ExtractRecordToTempFile(withUrl, true, answer));
    EXPECT_EQ(answer["r"].asInt(), 0);
    EXPECT_EQ(answer["f"].asString(), "https://x.example/a");

    // Each failure returns false, sets r to -1 and leaves f absent. The cases are a missing id, a
    // content-only record asked for its data without the flag, an empty url and a url that is a
    // number. The records are inserted while the array is being initialized, in declaration order.
    const struct
    {
        const char* name;
        int recordId;
        bool preview;
    } kFailures[] = {
        {"missing record", 999, false},
        {"data of a record with only content, without the flag", Insert({}, u"pdf"_s, u"x"_s, u"text"_s),
         false},
        {"empty url", Insert({}, u"pdf"_s, u"x"_s, {}, {}, {}, u"{\"url\": \"\"}"_s), true},
        {"url that is not text", Insert({}, u"pdf"_s, u"x"_s, {}, {}, {}, u"{\"url\": 5}"_s), true},
    };

    for (const auto& c : kFailures) {
        SCOPED_TRACE(c.name);
        Json::Value failed;
        EXPECT_FALSE(m_db.ExtractRecordToTempFile(c.recordId, c.preview, failed));
        EXPECT_EQ(failed["r"].asInt(), -1);
        EXPECT_FALSE(failed.isMember("f"));
    }
}

TEST_F(RepositoryTest, StoredDataTypeNeverMovesTheFileOutOfTheTemporaryFolder)
{
    // In these cases only the plain docx survives as the suffix. Every other value becomes bin:
    // one with a slash or backslash, two dots, a blank, a non-ASCII letter, an inner dot, or
    // nothing at all.
    const struct
    {
        const char* name;
        QString dataType;
        QString suffix;
    } kCases[] = {
        {"plain", u"docx"_s, u"docx"_s},         {"climbing up", u"/../../../home/x/.bashrc"_s, u"bin"_s},
        {"parent folder", u".."_s, u"bin"_s},    {"separator", u"a/b"_s, u"bin"_s},
        {"backslash", u"a\\b"_s, u"bin"_s},      {"blank", u"tx t"_s, u"bin"_s},
        {"non-ASCII letter", u"dö"_s, u"bin"_s}, {"empty", QString(), u"bin"_s},
        {"second dot", u"tar.gz"_s, u"bin"_s},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const int id = Insert(kData, c.dataType, u"application/octet-stream"_s);
        const QString path = Extract(id, false);
        ASSERT_FALSE(path.isEmpty());
        const QFileInfo info(path);
        // The file must sit in the temp folder itself, and its name must be the base name, one dot
        // and the expected suffix, so no part of the data type reaches the path.
        EXPECT_EQ(info.canonicalPath(), TempFolder());
        EXPECT_EQ(info.fileName(), info.completeBaseName() + u'.' + c.suffix);
    }
}

TEST_F(RepositoryTest, OnlyTheLastTemporaryFileLivesAndTheStoreDeletesItAtTheEnd)
{
    // A store of its own, held by unique_ptr, lets the test destroy it midway and then watch its
    // temporary file disappear.
    auto db = std::make_unique<CKnowledgeDB>();
    db->SetLoginName(u"anna"_s);
    ASSERT_TRUE(db->Open(u":memory:"_s, true));
    const int first =
        db->InsertRepositoryRecord(kData, u"pdf"_s, u"application/pdf"_s, {}, {}, {}, {}, {}, {}, {});
    const int second =
        db->InsertRepositoryRecord(kData, u"doc"_s, u"application/doc"_s, {}, {}, {}, {}, {}, {}, {});
    Json::Value answer;
    ASSERT_TRUE(db->ExtractRecordToTempFile(first, false, answer));
    const QString firstPath = QString::fromStdString(answer["f"].asString());
    // Extracting the second record removes the first record's file, so only the latest
    // extraction's file remains.
    ASSERT_TRUE(db->ExtractRecordToTempFile(second, false, answer));
    const QString secondPath = QString::fromStdString(answer["f"].asString());
    EXPECT_FALSE(QFile::exists(firstPath));
    EXPECT_TRUE(QFile::exists(secondPath));

    Json::Value failed;
    // 12345 is just an id that no record in this store has.
    EXPECT_FALSE(db->ExtractRecordToTempFile(12345, false, failed));
    EXPECT_TRUE(QFile::exists(secondPath)) << "a failed open keeps the file already shown";

    // Destroying the store deletes the temporary file it still owns.
    db.reset();
    EXPECT_FALSE(QFile::exists(secondPath));
}

TEST_F(RepositoryTest, AttachmentsKeepTheirOrderAndCopiesGoLast)
{
    const int record = Insert(kData, u"pdf"_s, u"application/pdf"_s, {}, {}, kSmall);
    // All three attachments use item 7 and sequence 0, so their order can only come from
    // SetItemAttachmentOrder. The ids rise with insertion order.
    const int a = m_db.InsertItemAttachment(7, record, 0, QString(), u"{\"sp\": 1}"_s);
    const int b = m_db.InsertItemAttachment(7, record, 0, u"urn:b"_s, QString());
    const int c = m_db.InsertItemAttachment(7, record, 0, QString(), QString());
    ASSERT_TRUE(a >= 0 && b > a && c > b);
    // List positions become sequences in steps of ten: c, b and a get 10, 20 and 30, and
    // ListItemAttachments returns them in that order.
    ASSERT_TRUE(m_db.SetItemAttachmentOrder({c, b, a}));
    // The prepare and bind results are ignored here; a missing row leaves the -1 default.
    const auto sequence = [this](int id) {
        Statement stmt;
        m_db.Prepare(stmt, "SELECT Sequence FROM ItemAttachments WHERE AttachmentID=?;");
        CSQLiteDB::BindInt(stmt.get(), 1, id);
        int value = -1;
        m_db.StepInt(stmt.get(), value);
        return value;
    };
    EXPECT_EQ(sequence(c), 10);
    EXPECT_EQ(sequence(b), 20);
    EXPECT_EQ(sequence(a), 30);
    const auto listed = m_db.ListItemAttachments(7);
    ASSERT_EQ(listed.size(), 3u);
    EXPECT_EQ(listed[0].attachmentId, c);
    EXPECT_EQ(listed[2].attachmentId, a);

    // Copying an item attachment to relation 3 keeps its record and its exact Properties text. The
    // copy gets kCopiedAttachmentSequence instead of the source's sequence.
    const int toRelation =
        m_db.CopyAttachment(CKnowledgeDB::AttachmentKind::Item, a, CKnowledgeDB::AttachmentKind::Relation, 3);
    ASSERT_GE(toRelation, 0);
    EXPECT_EQ(m_db.GetRelationAttachmentRecord(toRelation), record);
    EXPECT_EQ(QueryInt(m_db, "SELECT Sequence FROM RelationAttachments;"),
              CKnowledgeDB::kCopiedAttachmentSequence);
    EXPECT_EQ(QueryText(m_db, "SELECT Properties FROM RelationAttachments;"), u"{\"sp\": 1}"_s);
    // Four distinct URIs over three item attachments and one copy means all four differ. The two
    // attachments inserted with an empty URI got generated ones, and the copy got its own rather
    // than the source's.
    EXPECT_EQ(QueryInt(m_db, "SELECT COUNT(DISTINCT URI) FROM (SELECT URI FROM ItemAttachments UNION ALL "
                             "SELECT URI FROM RelationAttachments);"),
              4);
    // Copying from a missing source returns -1.
    EXPECT_EQ(m_db.CopyAttachment(CKnowledgeDB::AttachmentKind::Relation, 999,
                                  CKnowledgeDB::AttachmentKind::Item, 7),
              -1);

    // Moving re-parents b to item 8 without changing its record; asking for the record of a
    // missing attachment id answers -1.
    ASSERT_TRUE(m_db.MoveItemAttachment(b, 8));
    EXPECT_EQ(m_db.ListItemAttachments(8).size(), 1u);
    EXPECT_EQ(m_db.GetItemAttachmentRecord(b), record);
    EXPECT_EQ(m_db.GetItemAttachmentRecord(999), -1);
}

TEST_F(RepositoryTest, DeletingARecordTakesItsAttachmentsButNotTheOtherWayRound)
{
    const int kept = Insert(kData, u"pdf"_s, u"application/pdf"_s);
    const int gone = Insert(kData, u"pdf"_s, u"application/pdf"_s);
    // Deleting an attachment leaves its record in place. Deleting a record removes its attachments
    // of both kinds, so both attachment tables end up empty.
    const int attachment = m_db.InsertItemAttachment(1, kept, 10, {}, {});
    m_db.InsertItemAttachment(1, gone, 20, {}, {});
    m_db.InsertRelationAttachment(2, gone, 10, {}, {});
    ASSERT_TRUE(m_db.DeleteItemAttachment(attachment));
    EXPECT_EQ(m_db.CountRows("Repository"), 2) << "the record of a deleted attachment stays";
    ASSERT_TRUE(m_db.DeleteRepositoryRecord(gone));
    EXPECT_EQ(m_db.CountRows("Repository"), 1);
    EXPECT_EQ(m_db.CountRows("ItemAttachments"), 0);
    EXPECT_EQ(m_db.CountRows("RelationAttachments"), 0);
    EXPECT_EQ(m_db.CountRows("BigBlob"), 2) << "blobs are written once and stay for undo";
}

TEST_F(RepositoryTest, TextNoteIsTheFirstHtmlAttachmentInOrder)
{
    const int pdf = Insert(kData, u"pdf"_s, u"application/pdf"_s);
    // The MIME type of this record is in capitals; the text note search still finds it, unlike
    // IconClassOfMimeType, which matches case-sensitively.
    const int upper = Insert("<p>a</p>", u"html"_s, u"TEXT/HTML"_s);
    const int lower = Insert("<p>b</p>", u"html"_s, u"text/html"_s);
    EXPECT_EQ(m_db.FindItemTextNoteRecord(5), -1);
    // Attachments are inserted out of sequence order and the search follows Sequence. The pdf at
    // 10 is passed over as not HTML, and upper at 20 wins over lower at 30.
    m_db.InsertItemAttachment(5, lower, 30, {}, {});
    m_db.InsertItemAttachment(5, pdf, 10, {}, {});
    const int first = m_db.InsertItemAttachment(5, upper, 20, {}, {});
    EXPECT_EQ(m_db.FindItemTextNoteRecord(5), upper);
    EXPECT_EQ(m_db.FindItemTextNoteAttachment(5), first);
    // An item without attachments answers -1.
    EXPECT_EQ(m_db.FindItemTextNoteAttachment(6), -1);
}

TEST_F(RepositoryTest, PreviewsFollowTheAttachmentsAndMayBeMissing)
{
    const int withPreview = Insert(kData, u"png"_s, u"image/png"_s, {}, {}, kSmall, u"{\"ift\": 1}"_s);
    const int without = Insert(kData, u"pdf"_s, u"application/pdf"_s);
    // second is inserted first but has the higher sequence, so every listing puts it last.
    const int second = m_db.InsertItemAttachment(4, without, 20, {}, {});
    const int first = m_db.InsertItemAttachment(4, withPreview, 10, {}, {});
    const int onRelation = m_db.InsertRelationAttachment(9, withPreview, 10, {}, {});

    // Previews come in sequence order. A record without a small preview still yields an entry,
    // with an empty preview.
    const auto previews = m_db.GetItemPreviews(4);
    ASSERT_EQ(previews.size(), 2u);
    EXPECT_EQ(previews[0].smallPreview, kSmall);
    // The record's Properties text travels with each preview.
    EXPECT_EQ(ParseJsonText(previews[0].properties)["ift"].asInt(), 1);
    EXPECT_TRUE(previews[1].smallPreview.isEmpty());
    EXPECT_EQ(m_db.GetItemAttachmentPreview(first), kSmall);
    EXPECT_TRUE(m_db.GetItemAttachmentPreview(second).isEmpty());
    EXPECT_EQ(m_db.GetRelationAttachmentPreview(onRelation), kSmall);

    // Details also carry the record's DataID, which is non-negative here because the record has
    // data.
    const auto details = m_db.GetItemAttachmentDetails(4);
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0].attachmentId, first);
    EXPECT_EQ(details[0].recordId, withPreview);
    EXPECT_GE(details[0].dataId, 0);
    EXPECT_EQ(details[0].mimeType, u"image/png"_s);
    EXPECT_EQ(details[1].smallPreview, QByteArray());
    // Relation tips read the same record through relation 9's attachment, small preview included.
    const auto tips = m_db.GetRelationTipAttachments(9);
    ASSERT_EQ(tips.size(), 1u);
    EXPECT_EQ(tips[0].recordId, withPreview);
    EXPECT_EQ(tips[0].smallPreview, kSmall);
}

TEST_F(RepositoryTest, CompactDropsDataAndLargePreviewsButKeepsTheList)
{
    const int id = Insert(kData, u"pdf"_s, u"application/pdf"_s, u"Inhalt"_s, kLarge, kSmall);
    // The rename is journalled, so UndoLog has rows before compacting.
    ASSERT_TRUE(m_db.SetRepositoryName(id, u"Umbenannt"_s));
    EXPECT_GT(m_db.CountRows("UndoLog"), 0);

    // Compact(true) keeps the listed record with its new name, its small preview and its content,
    // yet removes its data, and leaves one BigBlob row of the three the insert wrote.
    ASSERT_TRUE(m_db.Compact(true));
    const auto list = m_db.ListRepository();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].recordId, id);
    EXPECT_EQ(list[0].name, u"Umbenannt"_s);
    EXPECT_EQ(m_db.GetRecordSmallPreview(id), kSmall);
    EXPECT_EQ(m_db.CountRows("BigBlob"), 1);
    QString content;
    // Preset so the check proves the data output is cleared. The call still succeeds for a record
    // whose data is gone.
    QByteArray data = "stale";
    ASSERT_TRUE(
        m_db.GetRepositoryRecord(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, &content));
    EXPECT_TRUE(data.isEmpty());
    EXPECT_EQ(content, u"Inhalt"_s);
    // Every undo and redo table is emptied as well.
    for (const char* table : {"UndoLog", "UndoStack", "RedoStack", "UndoPos", "RedoPos"}) {
        SCOPED_TRACE(table);
        EXPECT_EQ(m_db.CountRows(table), 0);
    }
}

TEST_F(RepositoryTest, CompactWithoutTheFlagOnlyEmptiesTheJournal)
{
    const int id = Insert(kData, u"pdf"_s, u"application/pdf"_s, {}, kLarge, kSmall);
    // The step id is taken before the change, so CloseUndoStep can gather everything logged since
    // then into one undo step.
    const qint64 first = m_db.GetNextStepID();
    m_db.SetRepositoryDescription(id, u"neu"_s);
    ASSERT_TRUE(m_db.CloseUndoStep(u"Beschreibung"_s, first, {}));
    // Without the flag no blob is removed: data, large preview and small preview remain as three
    // BigBlob rows. The journal and its undo steps are cleared.
    ASSERT_TRUE(m_db.Compact(false));
    EXPECT_EQ(m_db.CountRows("BigBlob"), 3);
    EXPECT_FALSE(m_db.HasSteps(JournalDirection::Undo));
    EXPECT_EQ(m_db.CountRows("UndoLog"), 0);
}

TEST_F(RepositoryTest, NamesDescriptionsAndPropertiesAreStampedChanges)
{
    const int id = Insert({}, u"txt"_s, u"text/plain"_s);
    ASSERT_TRUE(m_db.SetRepositoryName(id, u"Neu"_s));
    ASSERT_TRUE(m_db.SetRepositoryDescription(id, u"Beschreibung"_s));
    // SetRepositoryProperty merges one key and stamps lmd; it fails for an id without a record.
    ASSERT_TRUE(m_db.SetRepositoryProperty(id, u"url"_s, Json::Value("https://x.example")));
    QString name, description;
    ASSERT_TRUE(m_db.GetRepositoryRecord(id, &name, &description));
    EXPECT_EQ(name, u"Neu"_s);
    EXPECT_EQ(description, u"Beschreibung"_s);
    Json::Value properties;
    ASSERT_TRUE(m_db.GetRepositoryProperties(id, properties));
    EXPECT_EQ(properties["url"].asString(), "https://x.example");
    EXPECT_TRUE(properties.isMember("lmd"));
    EXPECT_FALSE(m_db.SetRepositoryProperty(id + 1, u"url"_s, Json::Value("x")));

    // SetRepositoryProperties stores the object as given: an empty object becomes the exact text
    // {} with no stamps added.
    ASSERT_TRUE(m_db.SetRepositoryProperties(id, Json::Value(Json::objectValue)));
    EXPECT_EQ(QueryText(m_db, "SELECT Properties FROM Repository;"), u"{}"_s);
}

TEST_F(RepositoryTest, IconClassFollowsTheMimeType)
{
    // Matching is exact and case-sensitive: Text/HTML and IMAGE/png fall to 5, together with
    // text/plain and an empty type.
    const struct
    {
        QString mimeType;
        int iconClass;
    } kCases[] = {
        {u"image/png"_s, 6},        {u"application/doc"_s, 7},
        {u"application/docx"_s, 7}, {u"application/excel"_s, 8},
        {u"application/pdf"_s, 9},  {u"text/html"_s, 11},
        {u"Text/HTML"_s, 5},        {u"IMAGE/png"_s, 5},
        {u"text/plain"_s, 5},       {QString(), 5},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mimeType.toStdString());
        EXPECT_EQ(CKnowledgeDB::IconClassOfMimeType(c.mimeType), c.iconClass);
    }
}

TEST_F(RepositoryTest, UndoOfARecordFindsItsDataAgain)
{
    // Taking the next step id first lets CloseUndoStep fold the insert and the attachment into one
    // step.
    const qint64 first = m_db.GetNextStepID();
    const int id = Insert(kData, u"pdf"_s, u"application/pdf"_s, u"Inhalt"_s);
    m_db.InsertItemAttachment(1, id, 10, {}, {});
    ASSERT_TRUE(m_db.CloseUndoStep(u"Archivieren"_s, first, {}));
    QString out;
    // Undo deletes the record and its attachment, but the BigBlob row stays because blob tables
    // are not journalled. Redo restores the record with its old references, so data and content
    // read back unchanged.
    ASSERT_TRUE(m_db.UndoRedoStep({}, out, JournalDirection::Undo));
    EXPECT_EQ(m_db.CountRows("Repository"), 0);
    EXPECT_EQ(m_db.CountRows("ItemAttachments"), 0);
    EXPECT_EQ(m_db.CountRows("BigBlob"), 1);
    ASSERT_TRUE(m_db.UndoRedoStep({}, out, JournalDirection::Redo));
    QByteArray data;
    QString content;
    ASSERT_TRUE(
        m_db.GetRepositoryRecord(id, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data, &content));
    EXPECT_EQ(data, kData);
    EXPECT_EQ(content, u"Inhalt"_s);
    EXPECT_EQ(m_db.ListItemAttachments(1).size(), 1u);
}
