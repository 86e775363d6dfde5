// Long jobs in the window: an Escape pressed earlier does not stop the next job, the window is
// closed to commands and page requests while a job holds the store, and a knowledge base held
// by a second program gives the access message once per action with nothing written.
#include "RunnerWindowTest.h"
#include "app/AppFlags.h"
#include "app/CAccessMessage.h"
#include "app/CBrowserView.h"
#include "app/CLongOperation.h"
#include "app/CMainFrame.h"
#include "app/CommandIds.h"
#include "common/StringIds.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"

#include <QAction>
#include <QDockWidget>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kRdf = R"(<?xml version="1.0"?>
<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#" xmlns:ex="http://example.org/terms#">
  <rdf:Description rdf:about="http://example.org/plan">
    <ex:teil rdf:resource="http://example.org/bau"/>
  </rdf:Description>
</rdf:RDF>
)";

bool Write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class LongOperationTest : public RunnerWindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        RunnerWindowTest::SetUp();
    }

    QString Path(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(LongOperationTest, AnEscapePressedBeforeDoesNotStopOpeningAFileOfAnotherFormat)
{
    const QString rdf = Path(u"plan.rdf"_s);
    ASSERT_TRUE(Write(rdf, kRdf));
    // Leaving a dialog or the presentation with Escape leaves the request behind.
    QTest::keyClick(m_frame.get(), Qt::Key_Escape);
    ASSERT_TRUE(AppFlags::Get().abortRequested);
    // Run bare, the reader sees that request after its first chunk and gives up.
    EXPECT_FALSE(m_doc.OnOpenDocument(rdf));

    QTest::keyClick(m_frame.get(), Qt::Key_Escape);
    bool insideBusy = false;
    const bool opened = m_runner->Run([&] {
        const AppFlags& flags = AppFlags::Get();
        insideBusy = flags.longOperationRunning && !flags.abortRequested &&
                     !m_frame->Action(cmd::kFileOpen)->isEnabled() &&
                     !m_frame->Pane(pane::kItems)->widget()->isEnabled() && m_frame->IsBusy() &&
                     m_dispatcher.Invoke(u"{\"action\":\"map\",\"root\":1}"_s).contains(u"\"busy\""_s);
        return m_doc.OnOpenDocument(rdf);
    });
    EXPECT_TRUE(opened);
    EXPECT_TRUE(insideBusy);
    EXPECT_GE(m_doc.Store()->CountRows("Items"), 2);
    EXPECT_FALSE(AppFlags::Get().longOperationRunning);
    EXPECT_FALSE(m_dispatcher.Invoke(u"{\"action\":\"map\",\"root\":1}"_s).contains(u"\"busy\""_s));
    EXPECT_TRUE(m_frame->Action(cmd::kFileOpen)->isEnabled());
    EXPECT_TRUE(m_frame->Pane(pane::kItems)->widget()->isEnabled());
}

TEST_F(LongOperationTest, EscapeDuringTheJobStopsItAndTheKnowledgeBaseStaysAsItWas)
{
    const QString rdf = Path(u"plan.rdf"_s);
    ASSERT_TRUE(Write(rdf, kRdf));
    const int before = m_doc.Store()->CountRows("Items");
    int root = -1;
    const bool imported = m_runner->Run([&] {
        // The person presses Escape while the job runs: the pumped events deliver it.
        QTimer::singleShot(0, m_frame.get(), [this] { QTest::keyClick(m_frame.get(), Qt::Key_Escape); });
        QTest::qWait(60);
        return m_doc.ImportFile(rdf, -1, root);
    });
    EXPECT_FALSE(imported);
    EXPECT_EQ(m_doc.Store()->CountRows("Items"), before);
    EXPECT_TRUE(m_doc.LastImportError().isEmpty()) << "a cancel is no failure to explain";
}

TEST_F(LongOperationTest, JobsInsideAJobKeepTheOuterState)
{
    bool innerRan = false;
    m_runner->Run([&] {
        m_runner->Run([&] { return innerRan = true; });
        EXPECT_TRUE(AppFlags::Get().longOperationRunning) << "the inner end is not the outer one";
        EXPECT_TRUE(m_frame->IsBusy());
        return true;
    });
    EXPECT_TRUE(innerRan);
    EXPECT_FALSE(m_frame->IsBusy());
}

TEST_F(LongOperationTest, AFileHeldByASecondProgramGivesTheMessageOncePerActionAndNothingIsWritten)
{
    if (QStandardPaths::findExecutable(u"sqlite3"_s).isEmpty()) {
        GTEST_SKIP() << "the sqlite3 program plays the second program";
    }
    const QString kdb = Path(u"geteilt.kdb"_s);
    {
        CTrvDoc first;
        ASSERT_TRUE(first.OnNewDocument());
        CUndoBracket step(first, IDS_UNDO_ITEM_NEW);
        first.Change(&CKnowledgeDB::InsertItem, -1, u"Vorher"_s, u""_s, u""_s, u""_s, u""_s);
        ASSERT_TRUE(step.Commit());
        ASSERT_TRUE(first.OnSaveDocument(kdb));
    }
    QProcess holder;
    holder.start(u"sqlite3"_s, {kdb});
    ASSERT_TRUE(holder.waitForStarted());
    holder.write("BEGIN IMMEDIATE;\nSELECT 'gehalten';\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.readAllStandardOutput().contains("gehalten"); }, 10000));

    int shown = 0;
    CAccessMessage message(m_frame.get(), m_runner.get());
    message.SetShow([&] { ++shown; });
    m_doc.SetAccessNotifier(&message);
    m_doc.SetBusyTimeout(20);

    // One action: opening the file, whose outer transaction cannot be taken.
    ASSERT_TRUE(m_doc.OnOpenDocument(kdb));
    QTest::qWait(20);
    EXPECT_EQ(shown, 1);

    // The next action: an edit, refused after several failing steps, one message.
    {
        CUndoBracket step(m_doc, IDS_UNDO_ITEM_NEW);
        m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Nachher"_s, u""_s, u""_s, u""_s, u""_s);
        m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Noch eins"_s, u""_s, u""_s, u""_s, u""_s);
        EXPECT_FALSE(step.Commit());
    }
    QTest::qWait(20);
    EXPECT_EQ(shown, 2);

    // Inside a long job the message waits for the end of the job.
    m_runner->Run([&] {
        CUndoBracket step(m_doc, IDS_UNDO_ITEM_NEW);
        m_doc.Change(&CKnowledgeDB::InsertItem, -1, u"Im Lauf"_s, u""_s, u""_s, u""_s, u""_s);
        QTest::qWait(50);
        EXPECT_EQ(shown, 2);
        return step.Commit();
    });
    QTest::qWait(20);
    EXPECT_EQ(shown, 3);

    m_doc.SetAccessNotifier(nullptr);
    m_doc.OnCloseDocument();
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(10000));
    CKnowledgeDB check;
    ASSERT_TRUE(check.Open(kdb, false));
    EXPECT_EQ(check.CountRows("Items"), 1);
}
