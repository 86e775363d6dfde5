// Two programs on one knowledge base file. The first holds the file for writing until it saves
// or closes; the second may read, but every change it tries is refused and nothing of it reaches
// the file, until it can take its own transaction.
#include "DocumentFixture.h"
#include "common/StringIds.h"

using namespace Qt::StringLiterals;

class HeldFileTest : public DocumentTest
{
protected:
    void SetUp() override
    {
        m_path = SavedFile("shared.kdb");
        ASSERT_TRUE(m_doc->OnOpenDocument(m_path));
        ASSERT_TRUE(HoldsTransaction(*m_doc));
        m_second = Doc(&m_secondNotifier);
        ASSERT_TRUE(m_second->OnOpenDocument(m_path)) << "a held file still opens for reading";
    }

    // Tries one change in the second program as the views would.
    bool TryChange(const QString& name) { return AddItem(*m_second, name) >= 0; }

    QString m_path;
    CCountingNotifier m_secondNotifier;
    std::unique_ptr<CTrvDoc> m_second;
};

TEST_F(HeldFileTest, TheSecondProgramReadsButCannotBeginItsTransaction)
{
    EXPECT_EQ(m_secondNotifier.calls, 1);
    EXPECT_FALSE(HoldsTransaction(*m_second));
    EXPECT_EQ(m_second->Store()->TransactionDepth(), 1);
    QString name;
    EXPECT_TRUE(m_second->Read(&CKnowledgeDB::GetItemName, m_second->Store()->FindItemByURI(u"A"_s), name));
    EXPECT_EQ(name, u"A"_s);
    EXPECT_EQ(m_second->DatabaseId(), m_doc->DatabaseId());
}

TEST_F(HeldFileTest, AChangeIsRefusedWithOneMessageAndNothingWritten)
{
    {
        CUndoBracket step(*m_second, IDS_UNDO_ITEM_NEW);
        EXPECT_FALSE(step.CanWrite());
        EXPECT_EQ(m_secondNotifier.calls, 2) << "one more try to take the transaction, one message";
        EXPECT_EQ(m_second->Change(&CKnowledgeDB::InsertItem, -1, u"x"_s, u""_s, u""_s, u""_s, u""_s), -1);
        EXPECT_FALSE(m_second->Change(&CKnowledgeDB::SetItemName, 1, u"y"_s));
        EXPECT_EQ(m_secondNotifier.calls, 2) << "the refused change asks the file no more";
        EXPECT_FALSE(step.Commit());
    }
    EXPECT_FALSE(m_second->IsModified());
    EXPECT_EQ(m_second->Store()->TransactionDepth(), 1);
    EXPECT_EQ(m_second->UndoSteps(1), 0) << "undo is a change too";
    EXPECT_EQ(m_secondNotifier.calls, 3);

    m_doc->OnCloseDocument();
    EXPECT_EQ(CommittedItems(m_path), 1);
    EXPECT_EQ(QueryInt(*m_second->Store(), "SELECT COUNT(*) FROM UndoStack;"), 1)
        << "only the first program's step";
}

TEST_F(HeldFileTest, OnceTheFileIsFreeTheNextChangeTakesTheTransactionAndCanStillBeDiscarded)
{
    EXPECT_FALSE(TryChange(u"abgelehnt"_s));
    m_doc->OnCloseDocument();

    ASSERT_TRUE(TryChange(u"B"_s));
    EXPECT_TRUE(HoldsTransaction(*m_second));
    EXPECT_EQ(m_second->Store()->TransactionDepth(), 1);
    EXPECT_EQ(CommittedItems(m_path), 1) << "written inside the transaction, not into the file";
    m_second->OnCloseDocument();
    EXPECT_EQ(CommittedItems(m_path), 1);
}

TEST_F(HeldFileTest, OnceTheFileIsFreeSaveWritesTheChanges)
{
    m_doc->OnCloseDocument();
    ASSERT_TRUE(TryChange(u"B"_s));
    ASSERT_TRUE(TryChange(u"C"_s));
    EXPECT_TRUE(m_second->IsModified());
    ASSERT_TRUE(m_second->OnSaveDocument(m_path));
    EXPECT_EQ(CommittedItems(m_path), 3);
    EXPECT_FALSE(m_second->IsModified());
}

TEST_F(HeldFileTest, ForwardersOutsideABracketAreRefusedToo)
{
    EXPECT_EQ(m_second->Change(&CKnowledgeDB::InsertItem, -1, u"x"_s, u""_s, u""_s, u""_s, u""_s), -1);
    EXPECT_FALSE(m_second->IsModified());
    m_doc->OnCloseDocument();
    EXPECT_EQ(CommittedItems(m_path), 1);
}

// The file is saved while another program reads it: the commit is refused as busy. Save must say
// so and keep the changes pending, not report them as saved.
TEST_F(DocumentTest, ASaveRefusedAsBusyKeepsTheChangesPending)
{
    const QString path = SavedFile("read.kdb");
    ASSERT_TRUE(m_doc->OnOpenDocument(path));
    ASSERT_GE(AddItem(*m_doc, u"B"_s), 0);

    CSQLiteDB reader;
    reader.SetBusyTimeout(0);
    ASSERT_TRUE(reader.Open(path, false));
    Statement reading;
    ASSERT_TRUE(reader.Prepare(reading, "SELECT Name FROM Items;"));
    ASSERT_EQ(reader.Step(reading.get()), SQLITE_ROW);

    EXPECT_FALSE(m_doc->OnSaveDocument(path));
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_TRUE(HoldsTransaction(*m_doc));
    EXPECT_EQ(m_doc->Store()->TransactionDepth(), 1);

    reading.reset();
    ASSERT_TRUE(m_doc->OnSaveDocument(path));
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_EQ(CommittedItems(path), 2);
}
