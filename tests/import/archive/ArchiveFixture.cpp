/*
 * Builds the material the archive tests run against. Each test gets an in-memory store under a
 * fixed login, and SetUp fills a folder in a temporary directory with copies of the shared
 * documents, a UTF-8 text, a file without extension and generated pictures. It also adds a
 * dangling link, a FIFO and a link back to its parent folder. Context points the run at a
 * knowledge-base path beside that folder, so relative record paths start with "../fixture/".
 * Record, RecordNamed and Properties read results back through the store.
 */
#include "tests/import/archive/ArchiveFixture.h"

#include "store/JsonText.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

void Copy(const QString& from, const QString& to)
{
    // QFile::copy fails if the target already exists, so any earlier copy is removed first.
    QFile::remove(to);
    // A fatal assertion in a void helper returns only from this helper, so SetUp carries on with
    // the next file.
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
    // The copy gets owner read and write whatever the source allowed, so the temporary folder can
    // still be written and cleaned up.
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

ArchiveTest::ArchiveTest()
{
    m_db = std::make_unique<CKnowledgeDB>();
    m_db->SetLoginName(u"anna"_s);
    EXPECT_TRUE(m_db->Open(u":memory:"_s, true));
}

void ArchiveTest::SetUp()
{

    const QString root = Folder();
    // mkpath also creates docs, and docs/deeper later holds both the ODT copy and the looping
    // link.
    QDir().mkpath(root + u"/docs/deeper"_s);
    QDir().mkpath(root + u"/pictures"_s);
    Copy(Shared("pdf/raw_text.pdf"), root + u"/docs/raw_text.pdf"_s);
    Copy(Shared("docx/paragraphs_and_tables.docx"), root + u"/docs/paragraphs_and_tables.docx"_s);
    Copy(Shared("odt/raw_text.odt"), root + u"/docs/deeper/raw_text.odt"_s);
    Copy(Shared("rtf/raw_text.rtf"), root + u"/docs/raw_text.rtf"_s);
    Copy(Shared("html/standardized_text.html"), root + u"/docs/standardized_text.html"_s);
    Copy(Shared("doc/raw_text.doc"), root + u"/docs/raw_text.doc"_s);
    // This text holds the umlauts and ß that the text-index test searches for, with and without
    // accents and in other cases.
    Write(
        root + u"/docs/notiz.txt"_s,
        u"Die Größe der Brücke über den Fluss überrascht. Zaunkönige nisten unter der Brücke.\n"_s.toUtf8());
    // A name without an extension; the folder run reports it as a failure.
    Write(root + u"/README"_s, "no extension\n");

    // ARGB32 with alpha 120 is stored as 32 BPP, while the RGB32 picture below is described as 24
    // BPP.
    QImage alpha(300, 200, QImage::Format_ARGB32);
    alpha.fill(qRgba(200, 30, 30, 120));
    ASSERT_TRUE(alpha.save(root + u"/pictures/alpha.png"_s, "PNG"));
    QImage opaque(100, 80, QImage::Format_RGB32);
    opaque.fill(qRgb(10, 120, 240));
    ASSERT_TRUE(opaque.save(root + u"/pictures/opaque.png"_s, "PNG"));
    ASSERT_TRUE(Photo(640, 480).save(root + u"/pictures/photo.jpg"_s, "JPEG", 90));
    // The large photo is bigger than the stored size, so the archive re-encodes it at 1600 x 1200.
    ASSERT_TRUE(Photo(2400, 1800).save(root + u"/pictures/large.jpg"_s, "JPEG", 90));

    // A link to nothing cannot be opened, also not by root; a pipe would block whoever opens it.
    ASSERT_EQ(::symlink("/nonexistent/trelvane/gone.pdf",
                        QFile::encodeName(root + u"/docs/gone.pdf"_s).constData()),
              0);
    ASSERT_EQ(::mkfifo(QFile::encodeName(root + u"/docs/pipe.pdf"_s).constData(), 0600), 0);
    // The link points to "..", which is docs itself; a walk that followed it would meet every file
    // twice.
    ASSERT_EQ(::symlink("..", QFile::encodeName(root + u"/docs/deeper/loop"_s).constData()), 0);
}

QString ArchiveTest::Shared(const char* relative)
{
    return QStringLiteral(TRELVANE_TESTDATA_DIR "/textextract/") + QString::fromUtf8(relative);
}

QImage ArchiveTest::Photo(int width, int height)
{
    QImage photo(width, height, QImage::Format_RGB32);
    // A fixed seed makes every run produce the same pixels and so the same JPEG bytes.
    QRandomGenerator random(42);
    for (int y = 0; y < height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const int noise = static_cast<int>(random.bounded(40));
            // Noise is 0 to 39 and each gradient term is at most 199 (for example 639 * 200 / 640
            // = 199), so red and green stay within 238 and blue within 139, inside a channel's
            // range.
            line[x] = qRgb((x * 200 / width) + noise, (y * 200 / height) + noise, 100 + noise);
        }
    }
    return photo;
}

ArchiveContext ArchiveTest::Context(IProgress* progress)
{
    // With the knowledge base at <dir>/kb/test.kdb and the files under <dir>/fixture, a record's
    // relative path reads "../fixture/docs/raw_text.pdf".
    return ArchiveContext{*m_db, m_dir.path() + u"/kb/test.kdb"_s, m_extractor, progress, {}, false};
}

StoredRecord ArchiveTest::Record(int id)
{
    StoredRecord record;
    record.id = id;
    // Every field except one is filled through the pointers; the nullptr skips that one, and a
    // failed read is reported but still returns the partly filled record.
    EXPECT_TRUE(m_db->GetRepositoryRecord(id, &record.name, &record.description, &record.dataType,
                                          &record.mimeType, nullptr, &record.properties, &record.data,
                                          &record.content, &record.largePreview));
    record.smallPreview = m_db->GetRecordSmallPreview(id);
    return record;
}

StoredRecord ArchiveTest::RecordNamed(const QString& name)
{
    // This is a linear scan that returns the first match, so a name shared by several records,
    // such as raw_text, yields only one of them.
    for (const auto& entry : m_db->ListRepository()) {
        if (entry.name == name) {
            return Record(entry.recordId);
        }
    }
    // When no record has the name, the test is marked failed and the caller gets a default record
    // with id -1.
    ADD_FAILURE() << "no record " << name.toStdString();
    return {};
}

Json::Value ArchiveTest::Properties(int id)
{
    Json::Value props;
    // The read's return value is not checked; callers judge only by the members they find.
    m_db->GetRepositoryProperties(id, props);
    return props;
}
