/*
 * Tests the archive actions on a document: importing folders or files into the repository, pasting
 * from the clipboard and dropping files. SetUp writes a folder with a PDF, a text note and a PNG.
 * The tests then check the repository records, the archive search, the undo stack and how each run
 * is undone and redone. A progress that asks to stop at a chosen poll, handed out by a replaced
 * view host, drives the cancelled run.
 */
#include "document/ArchiveActions.h"

#include "tests/document/DocumentFixture.h"

#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A progress that asks to stop at its n-th poll.
class CStopAt : public IProgress
{
public:
    // Counts down with each poll, and AbortRequested answers true only when the count reaches
    // zero. With 3, the third poll answers true; later polls go below zero and answer false again.
    explicit CStopAt(int polls)
        : m_polls(polls)
    {
    }

    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64) override {}

    void SetProgressText(const QString&) override {}

    void EndProgress() override {}

    bool AbortRequested() override { return --m_polls == 0; }

private:
    int m_polls;
};

// Returns the chosen progress object instead of the fake host's own; progress stays null until a
// test sets it.
class CStoppingViewHost : public CFakeViewHost
{
public:
    IProgress* Progress() override { return progress; }

    IProgress* progress = nullptr;
};

// Names of the repository records, in the order ListRepository returns them.
QStringList RecordNames(CTrvDoc& doc)
{
    QStringList names;
    for (const auto& entry : doc.Store()->ListRepository()) {
        names.append(entry.name);
    }
    return names;
}

QStringList HitNames(CTrvDoc& doc, const QString& words)
{
    QStringList names;
    for (const ArchiveHit& hit : SearchArchive(doc, words)) {
        names.append(hit.name);
    }
    return names;
}

} // namespace

class ArchiveActionsTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        // The helper path must be set before any run that extracts text.
        qputenv("TRELVANE_EXTRACT_HELPER", TRELVANE_EXTRACT_HELPER_PATH);
        ASSERT_TRUE(m_doc->OnNewDocument());
        m_folder = PathOf("files");
        QDir().mkpath(m_folder);
        // The folder holds three files: a PDF with text, a UTF-8 note with umlauts and a 40 × 30
        // PNG.
        ASSERT_TRUE(QFile::copy(QStringLiteral(TRELVANE_TESTDATA_DIR "/textextract/pdf/raw_text.pdf"),
                                m_folder + u"/bericht.pdf"_s));
        QFile note(m_folder + u"/notiz.txt"_s);
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write(u"Über die Brücke gehen wir morgen.\n"_s.toUtf8());
        note.close();
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkGreen);
        ASSERT_TRUE(picture.save(m_folder + u"/bild.png"_s));
    }

    QString m_folder;
};

TEST_F(ArchiveActionsTest, FolderRunIsOneUndoStepAndSearchFollowsUndoAndRedo)
{
    const ArchiveRunResult result = ArchiveFolders(*m_doc, m_folder, u"*.pdf|*.txt|*.png"_s, true, {});
    ASSERT_TRUE(result.Succeeded()) << result.failures.join(u'\n').toStdString();
    // Records are named after the files without their extensions.
    EXPECT_EQ(RecordNames(*m_doc), (QStringList{u"bericht"_s, u"bild"_s, u"notiz"_s}));
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(QueryText(*m_doc->Store(), "SELECT Description FROM UndoStack;"),
              u"Dateien in das Archiv importieren"_s);
    // The whole folder run is a single undo step.
    EXPECT_EQ(QueryInt(*m_doc->Store(), "SELECT COUNT(*) FROM UndoStack;"), 1);
    EXPECT_EQ(HitNames(*m_doc, u"lofi"_s), QStringList{u"bericht"_s});
    // "bruecke" finds the note's "Brücke".
    EXPECT_EQ(HitNames(*m_doc, u"bruecke"_s), QStringList{u"notiz"_s});

    // Undoing the step also removes the records from the archive search, and redoing brings back
    // both the records and their search text.
    EXPECT_EQ(m_doc->UndoSteps(1), 1);
    EXPECT_TRUE(RecordNames(*m_doc).isEmpty());
    EXPECT_TRUE(HitNames(*m_doc, u"lofi"_s).isEmpty());
    EXPECT_EQ(m_doc->RedoSteps(1), 1);
    EXPECT_EQ(RecordNames(*m_doc).size(), 3);
    EXPECT_EQ(HitNames(*m_doc, u"lofi"_s), QStringList{u"bericht"_s});
    EXPECT_EQ(HitNames(*m_doc, u"Brü"_s), QStringList{u"notiz"_s});
}

TEST_F(ArchiveActionsTest, CancelledRunKeepsItsRecordsAsOneStepAndEmptyRunsLeaveNone)
{
    CStoppingViewHost views;
    CStopAt stop(3); // the walk's poll, the first file's, then stop before the second
    views.progress = &stop;
    m_doc->SetViewHost(&views);
    // The fixture's PNG is still in the folder, and the "*.*" filter takes every file.
    const ArchiveRunResult result = ArchiveFolders(*m_doc, m_folder, u"*.*"_s, true, {});
    EXPECT_TRUE(result.cancelled);
    // After the stop, the record already imported stays, as one undo step.
    EXPECT_EQ(RecordNames(*m_doc), QStringList{u"bericht"_s});
    EXPECT_EQ(QueryInt(*m_doc->Store(), "SELECT COUNT(*) FROM UndoStack;"), 1);
    // The fixture's host is restored so that later runs are not stopped.
    m_doc->SetViewHost(&m_views);

    // Nothing archived: no undo step, and the run says why.
    const ArchiveRunResult missing = ArchiveFiles(*m_doc, {m_folder + u"/fehlt.pdf"_s}, {});
    EXPECT_FALSE(missing.Succeeded());
    EXPECT_EQ(missing.failures.size(), 1);
    // A run that archives nothing adds no undo step, so the count stays at 1 and the next undo
    // removes the cancelled run's record.
    EXPECT_EQ(QueryInt(*m_doc->Store(), "SELECT COUNT(*) FROM UndoStack;"), 1);
    EXPECT_EQ(m_doc->UndoSteps(1), 1);
    EXPECT_TRUE(RecordNames(*m_doc).isEmpty());
}

TEST_F(ArchiveActionsTest, PasteTakesPicturesCsvTextAndWebAddressLists)
{
    {
        QMimeData data;
        QImage picture(500, 300, QImage::Format_ARGB32);
        picture.fill(qRgba(0, 0, 255, 128));
        data.setImageData(picture);
        // Image data on the clipboard is stored as a PNG record named "Bild".
        const PasteOutcome outcome = PasteFromClipboard(*m_doc, &data, {});
        EXPECT_EQ(outcome.kind, PasteOutcome::Kind::Picture);
        ASSERT_GE(outcome.record, 0);
        QString name;
        QString dataType;
        ASSERT_TRUE(m_doc->Store()->GetRepositoryRecord(outcome.record, &name, nullptr, &dataType));
        EXPECT_EQ(name, u"Bild"_s);
        EXPECT_EQ(dataType, u"png"_s);
        EXPECT_EQ(
            QueryText(*m_doc->Store(), "SELECT Description FROM UndoStack ORDER BY UndoStep DESC LIMIT 1;"),
            u"Bild einfügen"_s);
    }
    {
        QMimeData data;
        // Comma-separated lines become items; "Birne" is checked in the Items table.
        data.setText(u"Apfel,Obst\nBirne,Obst\n"_s);
        const PasteOutcome outcome = PasteFromClipboard(*m_doc, &data, {});
        EXPECT_EQ(outcome.kind, PasteOutcome::Kind::Csv);
        EXPECT_TRUE(outcome.changed);
        EXPECT_GE(outcome.firstItem, 0);
        EXPECT_GE(QueryInt(*m_doc->Store(), "SELECT COUNT(*) FROM Items WHERE Name='Birne';"), 1);
        EXPECT_EQ(
            QueryText(*m_doc->Store(), "SELECT Description FROM UndoStack ORDER BY UndoStep DESC LIMIT 1;"),
            u"Daten aus Zwischenablage einfügen"_s);
    }
    // Taken before the address paste, to show that the paste adds no step.
    const int steps = QueryInt(*m_doc->Store(), "SELECT COUNT(*) FROM UndoStack;");
    {
        QMimeData data;
        data.setText(u"https://eins.example/\nhttps://zwei.example/a\nhttp://drei.example/b\n"_s);
        const PasteOutcome outcome = PasteFromClipboard(*m_doc, &data, {});
        EXPECT_EQ(outcome.kind, PasteOutcome::Kind::WebAddresses);
        EXPECT_EQ(outcome.urls.size(), 3);
        // An address list is only handed back in urls; nothing is stored and no step is recorded.
        EXPECT_FALSE(outcome.changed);
        EXPECT_EQ(QueryInt(*m_doc->Store(), "SELECT COUNT(*) FROM UndoStack;"), steps);
    }
    {
        // Only http(s) addresses make a list to capture.
        QMimeData data;
        data.setText(u"javascript:alert(1)\nfile:///etc/passwd\n"_s);
        const PasteOutcome outcome = PasteFromClipboard(*m_doc, &data, {});
        // Addresses with other schemes produce neither a list nor the WebAddresses kind.
        EXPECT_NE(outcome.kind, PasteOutcome::Kind::WebAddresses);
        EXPECT_TRUE(outcome.urls.isEmpty());
    }
}

TEST_F(ArchiveActionsTest, DroppedKnowledgeBaseIsOpenedInsteadOfArchivingTheOthers)
{
    const PasteOutcome outcome =
        DropFiles(*m_doc, {m_folder + u"/notiz.txt"_s, PathOf("andere.kdb"), m_folder + u"/bild.png"_s}, {});
    // A knowledge base among the dropped paths is opened instead, and the other files are not
    // archived.
    EXPECT_EQ(outcome.kind, PasteOutcome::Kind::OpenKnowledgeBase);
    EXPECT_EQ(outcome.knowledgeBase, PathOf("andere.kdb"));
    EXPECT_TRUE(RecordNames(*m_doc).isEmpty());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(m_folder + u"/notiz.txt"_s)});
    const PasteOutcome pasted = PasteFromClipboard(*m_doc, &data, {});
    // A local file URL on the clipboard is imported as a file, under its own undo description.
    EXPECT_EQ(pasted.kind, PasteOutcome::Kind::Files);
    EXPECT_EQ(RecordNames(*m_doc), QStringList{u"notiz"_s});
    EXPECT_EQ(QueryText(*m_doc->Store(), "SELECT Description FROM UndoStack ORDER BY UndoStep DESC LIMIT 1;"),
              u"Dateien importieren"_s);
}
