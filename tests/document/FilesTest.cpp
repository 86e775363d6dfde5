// Import and export of files of other formats through the document: which reader or writer the
// ending and the mask choose, one undo step per import, and failures that change nothing.
#include "DocumentFixture.h"
#include "common/StringIds.h"
#include "document/FileMasks.h"

#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {

// Fixture files are read from the source tree's data folder, not from the temporary one.
QString Data(const char* name)
{
    return QStringLiteral(TRELVANE_TEST_SOURCE_DIR "/data/") + QString::fromUtf8(name);
}

} // namespace

// Every test begins with a new document holding one committed item, vorher, which the export tests
// write out and find again.
class FilesTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        // The wiki reader keeps its working stores in the cache folder.
        QStandardPaths::setTestModeEnabled(true);
        ASSERT_TRUE(m_doc->OnNewDocument());
        ASSERT_GE(AddItem(*m_doc, u"vorher"_s), 0);
    }

    // A copy of a data file under another name, for the endings no fixture has.
    QString CopyAs(const char* data, const char* name)
    {
        // QFile::copy refuses to overwrite an existing file, so a copy left by an earlier case is
        // removed first.
        QFile::remove(PathOf(name));
        EXPECT_TRUE(QFile::copy(Data(data), PathOf(name)));
        return PathOf(name);
    }

    CKnowledgeDB& Store() { return *m_doc->Store(); }

    // The wiki dump comes from a separate test-data folder rather than the source tree's data
    // folder.
    static QString WikiDump() { return QStringLiteral(TRELVANE_TESTDATA_DIR "/mediawiki/mwxml-dump.xml"); }
};

// Each case starts a new document, so Items, the undo stack and the modified flag show only what
// the import did: one step and a root for a success, nothing for a refusal, depth 1 either way.
// The mask can refuse a file whose ending fits, as CSV and GEDCOM under the RDF mask show, and XML
// goes by content: CSV text named dump.xml fails.
TEST_F(FilesTest, TheEndingAndTheMaskChooseTheReader)
{
    const struct
    {
        const char* name;
        QString path;
        int mask;
        bool imported;
    } kCases[] = {
        {"CSV opened as a file", Data("small.csv"), kImportAll, true},
        {"CSV with its own bit, upper-case ending", CopyAs("small.csv", "SMALL.CSV"), kImportCsv, true},
        {"CSV with the RDF command's mask", Data("small.csv"), kImportFromDialog | kImportRdf, false},
        {"GEDCOM with the RDF command's mask", Data("family.ged"), kImportFromDialog | kImportRdf, false},
        {"GEDCOM with its own bit", Data("family.ged"), kImportFromDialog | kImportGedcom, true},
        {"XML that is no XML at all opened as a file", CopyAs("small.csv", "dump.xml"), kImportAll, false},
        {"classification XML opened as a file goes by its root", Data("classification.xml"), kImportAll,
         true},
        {"classification XML with the XML command's mask", Data("classification.xml"),
         kImportFromDialog | kImportXml, true},
        {"wiki dump opened as a file goes by its root", WikiDump(), kImportAll, true},
        {"wiki dump with the wiki command's mask", WikiDump(), kImportFromDialog | kImportWikiDump, true},
        {"packed wiki dump opened as a file", Data("dewiki.xml.bz2"), kImportAll, true},
        {"a text file is no import", CopyAs("small.csv", "small.txt"), kImportAll, false},
        {"no ending at all", u"x.c"_s, kImportAll, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_doc->OnNewDocument());
        int root = -1;
        int record = -1;
        EXPECT_EQ(m_doc->ImportFile(c.path, c.mask, QString(), true, true, root, record), c.imported);
        EXPECT_EQ(Store().CountRows("Items") > 0, c.imported);
        EXPECT_EQ(root >= 0, c.imported);
        // No case here is expected to produce a repository record.
        EXPECT_EQ(record, -1);
        EXPECT_EQ(m_doc->IsModified(), c.imported);
        EXPECT_EQ(Store().CountRows("UndoStack"), c.imported ? 1 : 0);
        EXPECT_EQ(Store().TransactionDepth(), 1);
    }
}

// An undone step is put on the redo stack first; an import that fails must leave that redo row,
// the one item, the cleared modified flag and the views untouched.
TEST_F(FilesTest, AFailedImportLeavesEverythingAsItWasAndKeepsTheRedoSteps)
{
    ASSERT_GE(AddItem(*m_doc, u"rückgängig"_s), 0);
    ASSERT_EQ(m_doc->UndoSteps(1), 1);
    {
        QFile file(PathOf("binary.csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The explicit length of 7 keeps the bytes after the embedded zero, which the char-pointer
        // constructor would cut off.
        file.write(QByteArray("A;B\0\x01\x02", 7));
    }
    m_doc->SetModifiedFlag(false);
    int root = -1;
    EXPECT_FALSE(m_doc->ImportFile(PathOf("binary.csv"), kImportAll, root));
    EXPECT_EQ(root, -1);
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_EQ(Store().CountRows("Items"), 1);
    EXPECT_EQ(Store().CountRows("RedoStack"), 1);
    EXPECT_EQ(m_views.refreshes, 0);
}

// A CSV bit writes even under .TXT; the knowledge-base mask refuses a .csv name; the picture
// export refuses while the fake host's bitmap is still empty; a mask of -1 with .doc writes
// nothing. The written export.csv is then imported into a second document, whose root must be
// vorher.
TEST_F(FilesTest, TheEndingAndTheMaskChooseTheWriter)
{
    const struct
    {
        const char* file;
        int mask;
        bool written;
    } kCases[] = {
        {"export.csv", kExportFromDialog | kExportCsv, true},
        {"export.TXT", kExportCsv, true},
        {"export2.csv", kExportKnowledgeBase, false},
        {"picture.png", kExportFromDialog | kExportPicture, false},
        {"export.doc", -1, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(m_doc->ExportFile(PathOf(c.file), c.mask), c.written);
        EXPECT_EQ(QFile::exists(PathOf(c.file)), c.written);
    }
    auto other = Doc();
    ASSERT_TRUE(other->OnNewDocument());
    int root = -1;
    ASSERT_TRUE(other->ImportFile(PathOf("export.csv"), kImportAll, root));
    EXPECT_EQ(other->Store()->FindItemByURI(u"vorher"_s), root);
}

// The document holds A from the saved file plus one unsaved item and one repository record. Each
// copy must show both items and no undo tables, keep the record's data unless kExportWithoutData
// is set, and leave the document modified and still inside its transaction.
TEST_F(FilesTest, APublishingCopyHoldsTheUnsavedChangesWithoutJournal)
{
    const QString path = SavedFile("open.kdb");
    ASSERT_TRUE(m_doc->OnOpenDocument(path));
    ASSERT_GE(AddItem(*m_doc, u"ungespeichert"_s), 0);
    const int record =
        m_doc->Change(&CKnowledgeDB::InsertRepositoryRecord, QByteArray("Inhalt"), u"txt"_s, u"text/plain"_s,
                      u"Notiz"_s, u""_s, u"Inhalt"_s, QByteArray(), QByteArray(), u""_s, u""_s);
    ASSERT_GE(record, 0);

    const struct
    {
        const char* file;
        int mask;
        bool dataKept;
    } kCases[] = {
        {"internet.kdb", kExportFromDialog | kExportKnowledgeBase, true},
        {"published.kdb", kExportKnowledgeBase | kExportWithoutData, false},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(m_doc->ExportFile(PathOf(c.file), c.mask));
        EXPECT_TRUE(m_doc->IsModified());
        EXPECT_TRUE(HoldsTransaction(*m_doc));
        CKnowledgeDB copy;
        ASSERT_TRUE(copy.Open(PathOf(c.file), false));
        EXPECT_EQ(copy.CountRows("Items"), 2);
        EXPECT_EQ(copy.CountRows("UndoLog"), 0);
        EXPECT_EQ(copy.CountRows("UndoStack"), 0);
        // Only the data is requested when the record is read back from the copy.
        QByteArray data;
        EXPECT_TRUE(
            copy.GetRepositoryRecord(record, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &data));
        EXPECT_EQ(!data.isEmpty(), c.dataKept);
    }
    EXPECT_FALSE(m_doc->ExportFile(path, kExportKnowledgeBase)) << "never onto the open file";
    EXPECT_EQ(m_doc->Store()->CountRows("Items"), 2);
}

// Datei > Öffnen of an XML file: a classification is read as one, a wiki dump as a dump, and a
// dump that cannot be read says why.
TEST_F(FilesTest, AnXmlFileOpenedGoesToTheReaderOfItsRootElement)
{
    ASSERT_TRUE(m_doc->OnOpenDocument(Data("classification.xml")));
    // The classification's own root item, its two entries and their two relations.
    EXPECT_EQ(Store().CountRows("Items"), 3);
    EXPECT_EQ(Store().CountRows("Relations"), 2);

    ASSERT_TRUE(m_doc->OnOpenDocument(Data("dewiki.xml.bz2")));
    EXPECT_EQ(Store().CountRows("Items"), 5);
    EXPECT_EQ(Store().CountRows("Relations"), 3);

    // A stale cut.xml is removed first; the text written stops inside an unclosed element, so the
    // dump reader fails and the error must name the file.
    QFile::remove(PathOf("cut.xml"));
    QFile cut(PathOf("cut.xml"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    cut.write("<mediawiki><page><title>A</title><revision><text>A ist");
    cut.close();
    EXPECT_FALSE(m_doc->OnOpenDocument(PathOf("cut.xml")));
    EXPECT_TRUE(m_doc->LastImportError().contains(u"cut.xml"_s)) << m_doc->LastImportError().toStdString();
}

// A broken RDF, OWL, XMI, XSD or plain XML file: the message names the parser's reason with line
// and column, whichever way the file arrived, and the knowledge base stays as it was.
TEST_F(FilesTest, ABrokenMarkupFileSaysWhereItBreaks)
{
    const struct
    {
        const char* name;
        const char* file;
        int mask;
        const char* where;
    } kCases[] = {
        {"RDF through the import command", "kaputt.rdf", kImportFromDialog | kImportRdf, "Zeile 3, Spalte 8"},
        {"XSD opened as a file", "kaputt.xsd", kImportAll, "Zeile 3, Spalte 8"},
        {"plain XML through its command", "kaputt.xml", kImportFromDialog | kImportXml, "Zeile 3, Spalte 8"},
    };

    // All three cases write the same text, whose third line "  <a></b>" closes a tag it never
    // opened; column 8 is the b, so each message must give that place and the file's name while
    // the item count stays as before.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QFile file(PathOf(c.file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            "<?xml version=\"1.0\"?>\n<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
            "  <a></b>\n</rdf:RDF>\n");
        file.close();
        const int before = Store().CountRows("Items");
        int root = -1;
        int record = -1;
        EXPECT_FALSE(m_doc->ImportFile(PathOf(c.file), c.mask, QString(), true, true, root, record));
        EXPECT_TRUE(m_doc->LastImportError().contains(QString::fromUtf8(c.where)))
            << m_doc->LastImportError().toStdString();
        EXPECT_TRUE(m_doc->LastImportError().contains(QString::fromUtf8(c.file)));
        EXPECT_EQ(Store().CountRows("Items"), before);
    }
}

// The picture export encodes the diagram host's drawing by the file's ending; without a drawing
// nothing is written.
TEST_F(FilesTest, APictureExportWritesTheDrawingInTheFormatOfItsEnding)
{
    // The fake host hands out a white 320 by 200 drawing for every picture export below.
    QImage drawing(320, 200, QImage::Format_ARGB32_Premultiplied);
    drawing.fill(Qt::white);
    m_views.bitmap = drawing;

    const struct
    {
        const char* file;
        const char* format;
    } kCases[] = {{"plan.png", "png"}, {"plan.JPG", "jpg"}, {"plan.tif", "tif"}, {"plan.bmp", "bmp"}};

    // QImageReader names jpg and tif as jpeg and tiff, hence the mapping; the size check shows the
    // drawing was written unscaled.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(m_doc->ExportFile(PathOf(c.file), kExportFromDialog | kExportPicture));
        QImageReader reader(PathOf(c.file));
        EXPECT_EQ(reader.format(), QByteArray(c.format) == "jpg"   ? QByteArray("jpeg")
                                   : QByteArray(c.format) == "tif" ? QByteArray("tiff")
                                                                   : QByteArray(c.format));
        EXPECT_EQ(reader.size(), QSize(320, 200));
    }
    // With the bitmap emptied again there is nothing to encode, and no file may appear.
    m_views.bitmap = QImage();
    EXPECT_FALSE(m_doc->ExportFile(PathOf("leer.png"), kExportPicture));
    EXPECT_FALSE(QFile::exists(PathOf("leer.png")));
}
