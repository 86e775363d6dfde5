/*
 * Tests the connection layer: how Open treats missing, empty, existing and memory paths, how
 * nested transactions and CTransactionScope reach SQLite, and how Prepare, text and blob binding,
 * backup, presentation mode, busy handling and CheckFile behave. Most tests open files in the
 * fixture's folder through CreateFile and PathOf, and read results back with QueryInt and
 * QueryText. Connections are scoped in blocks where a file must be closed before another
 * connection opens it again.
 */
#include "StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

// Writes raw bytes so a test can plant non-database content. An ASSERT here returns only from this
// helper, but the test still fails. The QFile closes at scope end, so the bytes are flushed before
// any open that follows.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

int ItemCount(CKnowledgeDB& db) { return QueryInt(db, "SELECT COUNT(*) FROM Items;"); }

} // namespace

class ConnectionTest : public FileStoreTest
{
};

TEST_F(ConnectionTest, OpenDecidesBetweenNewExistingAndMissingFiles)
{
    {
        // The block closes this connection, so each case below opens the file anew.
        auto db = CreateFile("existing.kdb");
        ASSERT_TRUE(db->Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
    }
    WriteFile(PathOf("empty.kdb"), QByteArray());

    const struct
    {
        const char* name;
        QString path;
        bool create;
        bool opens;
        int items; // items afterwards; -1 when the open failed
    } kCases[] = {
        {"missing file without create", PathOf("missing.kdb"), false, false, -1},
        {"missing file with create", PathOf("created.kdb"), true, true, 0},
        {"zero-length file counts as new", PathOf("empty.kdb"), false, true, 0},
        {"existing file opens in place", PathOf("existing.kdb"), false, true, 1},
        {"memory name in mixed case", u":MeMoRy:"_s, true, true, 0},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CKnowledgeDB db;
        db.SetLoginName(u"anna"_s);
        EXPECT_EQ(db.Open(c.path, c.create), c.opens);
        if (c.opens) {
            EXPECT_EQ(ItemCount(db), c.items);
            // Every case that opens, the zero-length file included, has the version property set
            // to 3, so a new or empty file gets the schema.
            EXPECT_EQ(QueryText(db, "SELECT Value FROM Properties WHERE Name='dbvers';"), u"3"_s);
        }
    }
    // The failed open without create leaves no file behind.
    EXPECT_FALSE(QFileInfo::exists(PathOf("missing.kdb")));
}

TEST_F(ConnectionTest, FailedOpenKeepsTheCurrentConnection)
{
    auto db = CreateFile("kept.kdb");
    ASSERT_TRUE(db->Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
    // A failed open of another path must not drop the connection already held: the row inserted
    // above is still counted.
    EXPECT_FALSE(db->Open(PathOf("nowhere.kdb"), false));
    EXPECT_TRUE(db->IsOpen());
    EXPECT_EQ(ItemCount(*db), 1);
}

TEST_F(ConnectionTest, CreateReplacesAnExistingKnowledgeBase)
{
    {
        auto db = CreateFile("replace.kdb");
        ASSERT_TRUE(db->Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
    }
    // Creating over an existing file starts from scratch: one item before, zero after.
    auto db = CreateFile("replace.kdb");
    EXPECT_EQ(ItemCount(*db), 0);
}

TEST_F(ConnectionTest, MemoryNameTouchesNoFile)
{
    // Qt reads a leading colon as a resource path, so the file is named from the folder.
    const QString onDisk = m_dir.path() + u"/:memory:"_s;
    WriteFile(onDisk, QByteArrayLiteral("keep me"));
    const QString previous = QDir::currentPath();
    // With the folder as the current directory, a relative ":Memory:" taken as a file name would
    // land on the decoy written above.
    QDir::setCurrent(m_dir.path());
    CKnowledgeDB db;
    ASSERT_TRUE(db.Open(u":Memory:"_s, true));
    EXPECT_TRUE(db.IsInMemory());
    QDir::setCurrent(previous);
    QFile file(onDisk);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Unchanged bytes show the open wrote nothing to the decoy.
    EXPECT_EQ(file.readAll(), QByteArrayLiteral("keep me"));
}

TEST_F(ConnectionTest, NestedTransactionsReachSqliteOnlyAtTheOutermostLevel)
{
    auto db = CreateFile("nested.kdb");
    ASSERT_TRUE(db->BeginTransaction());
    ASSERT_TRUE(db->Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
    // Depth goes from 1 to 3 here; only the first BeginTransaction started a SQLite transaction.
    EXPECT_TRUE(db->BeginTransaction());
    EXPECT_TRUE(db->BeginTransaction());
    // A rollback at depth 3 only lowers the depth to 2 and keeps the insert, so the count stays 1.
    EXPECT_TRUE(db->RollbackTransaction());
    EXPECT_EQ(db->TransactionDepth(), 2);
    EXPECT_EQ(ItemCount(*db), 1);
    EXPECT_TRUE(db->CommitTransaction());
    // At depth 1 the rollback reaches SQLite and undoes the insert: depth 0, count 0.
    EXPECT_TRUE(db->RollbackTransaction());
    EXPECT_EQ(db->TransactionDepth(), 0);
    EXPECT_EQ(ItemCount(*db), 0);
}

TEST_F(ConnectionTest, CommitWithoutTransactionFailsAndKeepsDepthAtZero)
{
    auto db = CreateFile("commit.kdb");
    // With no open transaction, commit and rollback both fail, and the depth never goes below
    // zero.
    EXPECT_FALSE(db->CommitTransaction());
    EXPECT_EQ(db->TransactionDepth(), 0);
    EXPECT_FALSE(db->RollbackTransaction());
    EXPECT_EQ(db->TransactionDepth(), 0);
}

TEST_F(ConnectionTest, TransactionScopeRollsBackWhenLeftEarly)
{
    auto db = CreateFile("scope.kdb");
    {
        CTransactionScope tx(*db);
        ASSERT_TRUE(tx.Begun());
        ASSERT_TRUE(db->Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
    }
    // The scope was left without Commit, so its insert was rolled back.
    EXPECT_EQ(ItemCount(*db), 0);
    {
        CTransactionScope tx(*db);
        ASSERT_TRUE(db->Execute("INSERT INTO Items VALUES(NULL, -1, 'b', '', '', 'u', '');"));
        EXPECT_TRUE(tx.Commit());
    }
    EXPECT_EQ(ItemCount(*db), 1);
    EXPECT_EQ(db->TransactionDepth(), 0);
}

TEST_F(ConnectionTest, PrepareRefusesATailOfFurtherStatements)
{
    auto db = CreateFile("tail.kdb");
    Statement stmt;
    // Text holding a second statement after the first is refused, and the handle stays empty.
    EXPECT_FALSE(db->Prepare(stmt, "SELECT 1; DROP TABLE Items;"));
    EXPECT_FALSE(stmt);
    EXPECT_FALSE(db->Execute("SELECT 1; DROP TABLE Items;"));
    // The count query still works, so the DROP never ran.
    EXPECT_EQ(ItemCount(*db), 0);
    // Only whitespace after the semicolon counts as no further statement.
    EXPECT_TRUE(db->Prepare(stmt, "SELECT 1;  \n"));
}

TEST_F(ConnectionTest, TextRoundTripsAsUtf8)
{
    auto db = CreateFile("text.kdb");
    Statement insert;
    ASSERT_TRUE(db->Prepare(insert, "INSERT INTO Items VALUES(NULL, -1, ?, '', '', 'u', '');"));
    const QString name = u"Fahrt über Land – ∑ 😀"_s;
    ASSERT_TRUE(CSQLiteDB::BindText(insert.get(), 1, name));
    ASSERT_EQ(db->Step(insert.get()), SQLITE_DONE);
    EXPECT_EQ(QueryText(*db, "SELECT Name FROM Items;"), name);
    // SQLite's length() counts characters, so the emoji counts once: 21, where QString::size()
    // would give 22 for its surrogate pair. This shows the text was stored as UTF-8 characters.
    EXPECT_EQ(QueryInt(*db, "SELECT length(Name) FROM Items;"), 21);
}

TEST_F(ConnectionTest, StepBlobCopiesColumnZero)
{
    auto db = CreateFile("blob.kdb");
    Statement insert;
    ASSERT_TRUE(db->Prepare(insert, "INSERT INTO BigBlob VALUES(NULL, ?);"));
    // The length 11 is given explicitly (three raw bytes, a space, seven letters) so that the
    // leading zero byte does not cut the array short.
    const QByteArray bytes("\x00\x01\xff payload", 11);
    ASSERT_TRUE(CSQLiteDB::BindBlob(insert.get(), 1, bytes));
    ASSERT_EQ(db->Step(insert.get()), SQLITE_DONE);
    Statement read;
    ASSERT_TRUE(db->Prepare(read, "SELECT Data FROM BigBlob;"));
    QByteArray data;
    ASSERT_TRUE(db->StepBlob(read.get(), data));
    EXPECT_EQ(data, bytes);
    // After the only row, StepBlob reports no further row.
    EXPECT_FALSE(db->StepBlob(read.get(), data));
}

TEST_F(ConnectionTest, BackupReplacesTheTargetWithAFullCopy)
{
    auto source = CreateFile("source.kdb");
    ASSERT_TRUE(source->Execute("INSERT INTO Items VALUES(NULL, -1, 'copied', '', '', 'u', '');"));
    WriteFile(PathOf("target.kdb"), QByteArrayLiteral("an old file that is not a database"));
    // The target held non-database text; BackupTo overwrites it with a full copy of the source.
    ASSERT_TRUE(CSQLiteDB::BackupTo(PathOf("target.kdb"), *source));
    CKnowledgeDB target;
    target.SetLoginName(u"anna"_s);
    ASSERT_TRUE(target.Open(PathOf("target.kdb"), false));
    EXPECT_EQ(QueryText(target, "SELECT Name FROM Items;"), u"copied"_s);

    CKnowledgeDB closed;
    // A connection that was never opened cannot be a backup source.
    EXPECT_FALSE(CSQLiteDB::BackupTo(PathOf("other.kdb"), closed));
}

TEST_F(ConnectionTest, BackupOfAnInMemoryKnowledgeBaseIncludesCommittedRows)
{
    CKnowledgeDB memory;
    memory.SetLoginName(u"anna"_s);
    ASSERT_TRUE(memory.Open(u":memory:"_s, true));
    ASSERT_TRUE(memory.BeginTransaction());
    ASSERT_TRUE(memory.Execute("INSERT INTO Items VALUES(NULL, -1, 'neu', '', '', 'u', '');"));
    ASSERT_TRUE(memory.CommitTransaction());
    ASSERT_TRUE(CSQLiteDB::BackupTo(PathOf("saved.kdb"), memory));
    CKnowledgeDB saved;
    saved.SetLoginName(u"anna"_s);
    ASSERT_TRUE(saved.Open(PathOf("saved.kdb"), false));
    EXPECT_EQ(QueryInt(saved, "SELECT COUNT(*) FROM Items;"), 1);
    // The saved file gives the same current user, so the users' rows are copied along with the
    // items.
    EXPECT_EQ(saved.CurrentUser(), memory.CurrentUser());
}

TEST_F(ConnectionTest, PresentationModeOpensReadOnly)
{
    CreateFile("show.kdb", u"anna"_s);
    CKnowledgeDB db;
    db.SetPresentationMode(true);
    db.SetLoginName(u"bernd"_s);
    ASSERT_TRUE(db.Open(PathOf("show.kdb"), false));
    // An unknown login would need a new user row, which read-only mode cannot write.
    EXPECT_EQ(db.CurrentUser(), -1) << "a new user row cannot be written";
    EXPECT_FALSE(db.Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
    EXPECT_FALSE(db.SetProperty(u"x"_s, u"y"_s, true));
    EXPECT_EQ(QueryInt(db, "SELECT COUNT(*) FROM Items;"), 0);

    CKnowledgeDB known;
    known.SetPresentationMode(true);
    known.SetLoginName(u"ANNA"_s);
    ASSERT_TRUE(known.Open(PathOf("show.kdb"), false));
    // "ANNA" finds the user created as "anna", so the login lookup here ignores case.
    EXPECT_EQ(known.CurrentUser(), 1);
}

TEST_F(ConnectionTest, PresentationModeStillCreatesNewKnowledgeBases)
{
    CKnowledgeDB db;
    db.SetPresentationMode(true);
    db.SetLoginName(u"anna"_s);
    // Read-only presentation mode does not stop a new file from being created and written.
    ASSERT_TRUE(db.Open(PathOf("fresh.kdb"), true));
    EXPECT_TRUE(db.Execute("INSERT INTO Items VALUES(NULL, -1, 'a', '', '', 'u', '');"));
}

TEST_F(ConnectionTest, SecondWriterWaitsOutTheBusyTimeoutAndReportsAccessOnce)
{
    auto holder = CreateFile("shared.kdb", u"anna"_s);
    // The open transaction with a write keeps the file locked for other writers.
    ASSERT_TRUE(holder->BeginTransaction());
    ASSERT_TRUE(holder->Execute("INSERT INTO Items VALUES(NULL, -1, 'held', '', '', 'u', '');"));

    CKnowledgeDB other;
    CCountingNotifier notifier;
    other.SetAccessNotifier(&notifier);
    other.SetBusyTimeout(30);
    other.SetLoginName(u"anna"_s);
    ASSERT_TRUE(other.Open(PathOf("shared.kdb"), false));
    // The known user is found without a write, so opening succeeds despite the lock.
    EXPECT_EQ(other.CurrentUser(), 1);
    const int before = notifier.calls;
    // BEGIN itself fails with SQLITE_BUSY after the 30 ms timeout, so the transaction claims the
    // write lock when it starts; the notifier is told exactly once.
    EXPECT_FALSE(other.BeginTransaction());
    EXPECT_EQ(notifier.calls, before + 1);
    EXPECT_EQ(notifier.lastCode, SQLITE_BUSY);
    EXPECT_EQ(other.TransactionDepth(), 1) << "a failed BEGIN still counts its level";
    // The rollback of the failed level fails too, but it still brings the depth back to 0.
    EXPECT_FALSE(other.RollbackTransaction());
    EXPECT_EQ(other.TransactionDepth(), 0);

    ASSERT_TRUE(holder->CommitTransaction());
    EXPECT_EQ(QueryInt(other, "SELECT COUNT(*) FROM Items;"), 1);
    // Once the holder commits, the other connection sees its row and the file passes the integrity
    // check.
    EXPECT_EQ(QueryText(other, "PRAGMA integrity_check;"), u"ok"_s);
}

TEST_F(ConnectionTest, UserOfSecondOpenerIsCreatedOnlyWhenTheFileIsFree)
{
    auto holder = CreateFile("busyuser.kdb", u"anna"_s);
    ASSERT_TRUE(holder->BeginTransaction());
    CKnowledgeDB other;
    CCountingNotifier notifier;
    other.SetAccessNotifier(&notifier);
    other.SetBusyTimeout(20);
    other.SetLoginName(u"bernd"_s);
    ASSERT_TRUE(other.Open(PathOf("busyuser.kdb"), false));
    // The new user "bernd" needs a row written while the holder's transaction locks the file, so
    // no user is set, yet Open still succeeds.
    EXPECT_EQ(other.CurrentUser(), -1);
    EXPECT_GE(notifier.calls, 1);
    // Releases the lock taken by BeginTransaction above.
    ASSERT_TRUE(holder->RollbackTransaction());
}

TEST_F(ConnectionTest, CheckFileTellsKnowledgeBasesFromOtherFiles)
{
    CreateFile("real.kdb");
    WriteFile(PathOf("empty.kdb"), QByteArray());
    WriteFile(PathOf("text.kdb"), QByteArrayLiteral("Name;Beschreibung\nA;B\n"));
    {
        CSQLiteDB plain;
        ASSERT_TRUE(plain.Open(PathOf("plain.db"), true));
        ASSERT_TRUE(plain.Execute("CREATE TABLE Other(x);"));
    }

    const struct
    {
        const char* name;
        const char* file;
        CKnowledgeDB::FileCheck expected;
    } kCases[] = {
        {"knowledge base", "real.kdb", CKnowledgeDB::FileCheck::KnowledgeBase},
        {"missing", "none.kdb", CKnowledgeDB::FileCheck::Missing},
        {"zero length", "empty.kdb", CKnowledgeDB::FileCheck::Empty},
        {"text file", "text.kdb", CKnowledgeDB::FileCheck::NotDatabase},
        {"other database", "plain.db", CKnowledgeDB::FileCheck::NotKnowledgeBase},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const QString path = PathOf(c.file);
        const qint64 sizeBefore = QFileInfo(path).size();
        EXPECT_EQ(CKnowledgeDB::CheckFile(path), c.expected);
        // Checking never changes a file's size, so CheckFile does not write.
        EXPECT_EQ(QFileInfo(path).size(), sizeBefore);
    }
}

TEST_F(ConnectionTest, OpeningAFileThatIsNoDatabaseWritesNothing)
{
    const QByteArray content = QByteArrayLiteral("kein SQLite, nur Text\n");
    WriteFile(PathOf("notes.kdb"), content);
    {
        CKnowledgeDB db;
        db.SetLoginName(u"anna"_s);
        // Open reports success on a text file, but the connection has no user, counter 0, and
        // refuses writes.
        EXPECT_TRUE(db.Open(PathOf("notes.kdb"), false));
        EXPECT_EQ(db.CurrentUser(), -1);
        EXPECT_EQ(db.KnownUpdateCounter(), 0);
        EXPECT_FALSE(db.SetProperty(u"a"_s, u"b"_s, true));
    }
    QFile file(PathOf("notes.kdb"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file's bytes are untouched after the connection closes.
    EXPECT_EQ(file.readAll(), content);
}

TEST(GuidTest, GuidTextsAreUpperCaseWithHyphensAndDiffer)
{
    const QString a = CreateGuidString();
    const QString b = CreateGuidString();
    // 36 characters: 32 hex digits plus four hyphens.
    EXPECT_EQ(a.size(), 36);
    EXPECT_NE(a, b);
    const QRegularExpression shape(u"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"_s);
    EXPECT_TRUE(shape.match(a).hasMatch()) << a.toStdString();
}
