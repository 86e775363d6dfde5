// New, open, save, save as and close: which store the document holds, what reaches the file, and
// what is discarded.
#include "DocumentFixture.h"
#include "common/StringIds.h"
#include "document/FileMasks.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// A new document gets an in-memory store with exactly one open transaction and one view reset, and
// it cannot be saved while nothing has changed; this differs from an import, which can be saved at
// once.
TEST_F(DocumentTest, NewIsUntitledInMemoryWithAFreshIdentity)
{
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_NE(m_doc->Store(), nullptr);
    EXPECT_TRUE(m_doc->Store()->IsInMemory());
    EXPECT_TRUE(m_doc->PathName().isEmpty());
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_FALSE(m_doc->CanSave());
    EXPECT_TRUE(HoldsTransaction(*m_doc));
    EXPECT_EQ(m_doc->Store()->TransactionDepth(), 1);
    EXPECT_EQ(m_views.resets, 1);

    const QString id = m_doc->DatabaseId();
    // The identity has a fixed length of 36 characters and is also written to the store as the
    // property _database_id, so the accessor and the stored value must agree.
    EXPECT_EQ(id.size(), 36);
    QString stored;
    EXPECT_TRUE(m_doc->Store()->GetProperty(u"_database_id"_s, stored));
    EXPECT_EQ(stored, id);
    // A second OnNewDocument on a document that already holds a store replaces it and generates
    // another identity.
    ASSERT_TRUE(m_doc->OnNewDocument());
    EXPECT_NE(m_doc->DatabaseId(), id);
}

TEST_F(DocumentTest, AKnowledgeBaseOpensInPlaceAndKeepsItsIdentity)
{
    {
        // The scoped CKnowledgeDB creates an empty plain.KDB and closes it when the block ends,
        // before the document opens the file; the upper-case ending is still accepted as a
        // knowledge base.
        CKnowledgeDB plain;
        ASSERT_TRUE(plain.Open(PathOf("plain.KDB"), true));
    }
    QStringList opened;
    // Every emitted path is collected, so the later check proves that the signal fired exactly
    // once, with the opened path.
    QObject::connect(m_doc.get(), &CTrvDoc::knowledgeBaseOpened,
                     [&opened](const QString& path) { opened << path; });
    ASSERT_TRUE(m_doc->OnOpenDocument(PathOf("plain.KDB")));
    EXPECT_FALSE(m_doc->Store()->IsInMemory());
    EXPECT_EQ(m_doc->PathName(), PathOf("plain.KDB"));
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_TRUE(HoldsTransaction(*m_doc));
    EXPECT_EQ(opened, QStringList{PathOf("plain.KDB")});
    const QString id = m_doc->DatabaseId();
    ASSERT_EQ(id.size(), 36);

    // The new identity reached the file at once, although nothing was saved.
    m_doc->OnCloseDocument();
    // A second document from the fixture reopens the file, so the identity it reads can only come
    // from what the first open wrote.
    auto again = Doc();
    ASSERT_TRUE(again->OnOpenDocument(PathOf("plain.KDB")));
    EXPECT_EQ(again->DatabaseId(), id);
    EXPECT_EQ(again->GetDatabaseId(false), id);
}

TEST_F(DocumentTest, AFileThatCannotBeOpenedLeavesTheDocumentAsItWas)
{
    ASSERT_TRUE(m_doc->OnNewDocument());
    // The added item leaves the document modified; the checks after the failed opens show that
    // this unsaved state survived them.
    ASSERT_GE(AddItem(*m_doc, u"bleibt"_s), 0);
    const CKnowledgeDB* store = m_doc->Store();
    {
        QFile text(PathOf("text.kdb"));
        ASSERT_TRUE(text.open(QIODevice::WriteOnly));
        text.write("Name;Beschreibung\n");
        CSQLiteDB foreign;
        ASSERT_TRUE(foreign.Open(PathOf("foreign.kdb"), true));
        ASSERT_TRUE(foreign.Execute("CREATE TABLE Other(x);"));
    }
    // The four failures are a missing knowledge base, a missing import file, a text file with a
    // .kdb ending and an SQLite file without the knowledge base tables.
    for (const char* name : {"missing.kdb", "missing.csv", "text.kdb", "foreign.kdb"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(m_doc->OnOpenDocument(PathOf(name)));
    }
    // The failed open of text.kdb left its bytes unchanged, so nothing was written into a file
    // that was not a knowledge base.
    EXPECT_EQ(ReadAll(PathOf("text.kdb")), "Name;Beschreibung\n");
    EXPECT_EQ(m_doc->Store(), store);
    EXPECT_EQ(m_doc->Store()->CountRows("Items"), 1);
    EXPECT_TRUE(m_doc->IsModified());
}

TEST_F(DocumentTest, OtherFilesAreImportedIntoAnUntitledKnowledgeBase)
{
    {
        QFile file(PathOf("list.csv"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // One line of three fields separated by semicolons becomes exactly one relation.
        file.write("A;kennt;B\n");
    }
    ASSERT_TRUE(m_doc->OnOpenDocument(PathOf("list.csv")));
    EXPECT_TRUE(m_doc->Store()->IsInMemory());
    EXPECT_TRUE(m_doc->PathName().isEmpty());
    EXPECT_TRUE(m_doc->CanSave()) << "an import asks for a file name on save";
    EXPECT_EQ(m_doc->Store()->CountRows("Relations"), 1);
    EXPECT_TRUE(HoldsTransaction(*m_doc));
    EXPECT_EQ(m_doc->Store()->TransactionDepth(), 1);

    // ".kdb" alone has no ending: it is read as an import, which no reader takes.
    {
        QFile file(PathOf(".kdb"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The bare name ".kdb" is relative, so the current folder is moved into the test folder for
    // this one open; the check is an EXPECT so the folder is restored even when it fails.
    const QString workingFolder = QDir::currentPath();
    QDir::setCurrent(m_dir.path());
    EXPECT_FALSE(m_doc->OnOpenDocument(u".kdb"_s));
    QDir::setCurrent(workingFolder);
    // After the failed import the document still holds an in-memory store with one open
    // transaction, no items and no unsaved changes.
    ASSERT_NE(m_doc->Store(), nullptr);
    EXPECT_TRUE(m_doc->Store()->IsInMemory());
    EXPECT_EQ(m_doc->Store()->CountRows("Items"), 0);
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_EQ(m_doc->Store()->TransactionDepth(), 1);
}

TEST_F(DocumentTest, SaveToTheOwnPathCommitsAndKeepsTheStore)
{
    // The saved file starts with one committed item; the added item lives only in the open
    // transaction, which is why the file still counts 1 before the save.
    const QString path = SavedFile("own.kdb");
    ASSERT_TRUE(m_doc->OnOpenDocument(path));
    ASSERT_GE(AddItem(*m_doc, u"B"_s), 0);
    EXPECT_EQ(CommittedItems(path), 1);
    const CKnowledgeDB* store = m_doc->Store();
    // Saving to the document's own path commits (the file now counts 2) and keeps the same store
    // object, with a new transaction open afterwards.
    ASSERT_TRUE(m_doc->OnSaveDocument(path));
    EXPECT_EQ(m_doc->Store(), store);
    EXPECT_EQ(CommittedItems(path), 2);
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_TRUE(HoldsTransaction(*m_doc));
}

TEST_F(DocumentTest, SaveAsCommitsIntoTheOldFileAndContinuesOnTheCopy)
{
    const QString old = SavedFile("old.kdb");
    ASSERT_TRUE(m_doc->OnOpenDocument(old));
    ASSERT_GE(AddItem(*m_doc, u"B"_s), 0);
    const CKnowledgeDB* store = m_doc->Store();
    // Save as first commits into the old file (both files count 2), then the document continues on
    // a different store opened on the copy.
    ASSERT_TRUE(m_doc->OnSaveDocument(PathOf("new.kdb")));
    EXPECT_NE(m_doc->Store(), store);
    EXPECT_EQ(m_doc->PathName(), PathOf("new.kdb"));
    EXPECT_EQ(CommittedItems(PathOf("new.kdb")), 2);
    EXPECT_EQ(CommittedItems(old), 2);
    EXPECT_FALSE(m_doc->IsModified());
    EXPECT_TRUE(HoldsTransaction(*m_doc));

    // A name differing only in case is another file here.
    ASSERT_TRUE(m_doc->OnSaveDocument(PathOf("NEW.kdb")));
    EXPECT_EQ(CommittedItems(PathOf("NEW.kdb")), 2);
    EXPECT_EQ(m_doc->PathName(), PathOf("NEW.kdb"));
}

TEST_F(DocumentTest, SavingAnUntitledKnowledgeBaseGivesItItsFile)
{
    ASSERT_TRUE(m_doc->OnNewDocument());
    // The item's id is kept so the check after saving can show that the copy holds the same row
    // under the same id.
    const int id = AddItem(*m_doc, u"A"_s);
    ASSERT_TRUE(m_doc->OnSaveDocument(PathOf("first.kdb")));
    EXPECT_FALSE(m_doc->Store()->IsInMemory());
    EXPECT_EQ(m_doc->PathName(), PathOf("first.kdb"));
    EXPECT_EQ(m_doc->Store()->FindItemByURI(u"A"_s), id);
    EXPECT_EQ(m_doc->Store()->CountRows("UndoStack"), 1) << "the journal goes with the copy";
}

TEST_F(DocumentTest, SaveRefusesNamesThatAreNoKnowledgeBase)
{
    ASSERT_TRUE(m_doc->OnNewDocument());
    ASSERT_GE(AddItem(*m_doc, u"A"_s), 0);
    const CKnowledgeDB* store = m_doc->Store();
    // A .csv name is refused before anything is written: no file appears, and the store, the
    // modified flag and the transaction depth of 1 stay as they were.
    EXPECT_FALSE(m_doc->OnSaveDocument(PathOf("export.csv")));
    EXPECT_FALSE(QFile::exists(PathOf("export.csv")));
    EXPECT_EQ(m_doc->Store(), store);
    EXPECT_TRUE(m_doc->IsModified());
    EXPECT_EQ(m_doc->Store()->TransactionDepth(), 1);
}

TEST_F(DocumentTest, AFailedCopyKeepsTheKnowledgeBaseOpenWithItsTransaction)
{
    const QString path = SavedFile("kept.kdb");
    ASSERT_TRUE(m_doc->OnOpenDocument(path));
    ASSERT_GE(AddItem(*m_doc, u"B"_s), 0);
    const CKnowledgeDB* store = m_doc->Store();
    // The copy into a folder that does not exist fails after the commit, so the old file already
    // holds both items while the document keeps its store and path and opens a new transaction on
    // it.
    EXPECT_FALSE(m_doc->OnSaveDocument(PathOf("no/such/folder/x.kdb")));
    EXPECT_EQ(m_doc->Store(), store);
    EXPECT_EQ(m_doc->PathName(), path);
    EXPECT_EQ(CommittedItems(path), 2) << "its changes were committed before the copy";
    EXPECT_TRUE(HoldsTransaction(*m_doc));
    EXPECT_EQ(m_doc->Store()->TransactionDepth(), 1);
}

TEST_F(DocumentTest, CloseNewAndOpenDiscardTheUnsavedChanges)
{
    const QString path = SavedFile("discard.kdb");

    const struct
    {
        const char* name;
        // Captureless lambdas convert to this function pointer; each returns whether leaving the
        // document succeeded.
        bool (*leave)(CTrvDoc&, const QString& other);
    } kCases[] = {
        {"close",
         [](CTrvDoc& doc, const QString&) {
             doc.OnCloseDocument();
             // Closing counts as success only when the document no longer holds a store.
             return doc.Store() == nullptr;
         }},
        {"new", [](CTrvDoc& doc, const QString&) { return doc.OnNewDocument(); }},
        {"open another", [](CTrvDoc& doc, const QString& other) { return doc.OnOpenDocument(other); }},
    };

    const QString other = SavedFile("other.kdb");
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each round reopens the same file, so it also proves that the previous round's unsaved
        // item never reached it: the file always counts the single saved item.
        ASSERT_TRUE(m_doc->OnOpenDocument(path));
        ASSERT_GE(AddItem(*m_doc, u"ungespeichert"_s), 0);
        ASSERT_TRUE(c.leave(*m_doc, other));
        EXPECT_FALSE(m_doc->IsModified());
        EXPECT_EQ(CommittedItems(path), 1);
    }
}

TEST_F(DocumentTest, ThePathNameIsTakenOnlyForAKnowledgeBaseFile)
{
    ASSERT_TRUE(m_doc->OnNewDocument());
    // A path set on an in-memory store is ignored, and for an opened file a name that does not end
    // in .kdb, or is only the ending, leaves the old path in place.
    m_doc->SetPathName(PathOf("x.kdb"));
    EXPECT_TRUE(m_doc->PathName().isEmpty()) << "an in-memory knowledge base stays untitled";
    ASSERT_TRUE(m_doc->OnOpenDocument(SavedFile("y.kdb")));
    m_doc->SetPathName(PathOf("y.csv"));
    m_doc->SetPathName(u".kdb"_s);
    EXPECT_EQ(m_doc->PathName(), PathOf("y.kdb"));
}
