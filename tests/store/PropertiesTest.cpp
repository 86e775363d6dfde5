/*
 * Tests the named properties of CKnowledgeDB and the counter stored under "duc", which property
 * writes and item inserts raise. It also covers user rows, workspace settings, and change
 * detection between two connections on one file, including rollback of counter raises.
 * PropertiesTest opens one in-memory store per test as "anna". SharedFileTest uses files from
 * FileStoreTest, so a second CKnowledgeDB can open the same file under another login and poll
 * HasExternalChanges. Parsing of deeply nested JSON text is checked on its own.
 */
#include "StoreFixture.h"
#include "store/JsonText.h"

using namespace Qt::StringLiterals;

namespace {

class PropertiesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_db.SetLoginName(u"anna"_s);
        ASSERT_TRUE(m_db.Open(u":memory:"_s, true));
    }

    int Duc()
    {
        int value = -1;
        m_db.GetIntProperty(u"duc"_s, value);
        return value;
    }

    CKnowledgeDB m_db;
};

} // namespace

TEST_F(PropertiesTest, SetPropertyOverwritesOnlyWhenAskedAndAlwaysRaisesTheCounter)
{
    // The first write creates the row, so the counter reads 1 after it.
    ASSERT_TRUE(m_db.SetProperty(u"name"_s, u"first"_s, false));
    EXPECT_EQ(Duc(), 1);
    // With overwrite false this call still returns true, while the stored text stays "first".
    ASSERT_TRUE(m_db.SetProperty(u"name"_s, u"second"_s, false));
    QString value;
    ASSERT_TRUE(m_db.GetProperty(u"name"_s, value));
    EXPECT_EQ(value, u"first"_s);
    EXPECT_EQ(Duc(), 2) << "a kept value still counts as a change";
    ASSERT_TRUE(m_db.SetProperty(u"name"_s, u"third"_s, true));
    ASSERT_TRUE(m_db.GetProperty(u"name"_s, value));
    EXPECT_EQ(value, u"third"_s);
    EXPECT_EQ(Duc(), 3);
    // Setting duc directly replaces the counter and is not followed by a raise, so it reads 10 and
    // not 11.
    ASSERT_TRUE(m_db.SetProperty(u"duc"_s, u"10"_s, true));
    EXPECT_EQ(Duc(), 10) << "writing duc itself does not raise it";
    EXPECT_FALSE(m_db.GetProperty(u"missing"_s, value));
}

TEST_F(PropertiesTest, IntegerPropertiesReadLikeTheCLibrary)
{
    const struct
    {
        const char* name;
        QString text;
        bool ok;
        int value;
    } kCases[] = {
        {"plain number", u"42"_s, true, 42},
        {"leading blanks and sign", u"  -7"_s, true, -7},
        {"digits then text", u"12abc"_s, true, 12},
        {"no digits", u"abc"_s, true, 0},
        {"empty", QString(), true, 0},
        {"beyond 32 bits", u"99999999999"_s, false, 0},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Every case overwrites the same property "n", so no case depends on rows left by another.
        ASSERT_TRUE(m_db.SetProperty(u"n"_s, c.text, true));
        int value = -99;
        // The value is compared only when the read succeeded. "12abc" stops at the first letter
        // and gives 12, while "99999999999" exceeds a 32-bit int and returns false.
        EXPECT_EQ(m_db.GetIntProperty(u"n"_s, value), c.ok);
        if (c.ok) {
            EXPECT_EQ(value, c.value);
        }
    }
    int value = 0;
    // A name that was never stored makes the read return false.
    EXPECT_FALSE(m_db.GetIntProperty(u"not there"_s, value));
}

TEST_F(PropertiesTest, UnreadableCounterCountsAsZero)
{
    // The unparsable counter counts as 0 when the next write raises it, so that write stores 1.
    ASSERT_TRUE(m_db.SetProperty(u"duc"_s, u"kaputt"_s, true));
    ASSERT_TRUE(m_db.SetProperty(u"x"_s, u"y"_s, true));
    EXPECT_EQ(Duc(), 1);
}

TEST_F(PropertiesTest, DiagramPropertiesKeepOneRowPerNameAndLeaveTheCounter)
{
    // The counter is sampled before the diagram writes, so the test checks that it is unchanged
    // rather than comparing it with a fixed number.
    const int duc = Duc();
    ASSERT_TRUE(m_db.SetDiagramProperty(u"bookmarks"_s, u"[1]"_s));
    ASSERT_TRUE(m_db.SetDiagramProperty(u"bookmarks"_s, u"[1,2]"_s));
    // Two writes to one name leave a single row, with the second text replacing the first.
    EXPECT_EQ(QueryInt(m_db, "SELECT COUNT(*) FROM DiagramProperties;"), 1);
    QString value;
    ASSERT_TRUE(m_db.GetDiagramProperty(u"bookmarks"_s, value));
    EXPECT_EQ(value, u"[1,2]"_s);
    EXPECT_EQ(Duc(), duc);
    EXPECT_FALSE(m_db.GetDiagramProperty(u"dp"_s, value));
}

TEST_F(PropertiesTest, LoginNamesDifferingInCaseShareOneUser)
{
    // Opening with "anna" makes her user 1, and "ANNA" maps to the same row because names match
    // regardless of case.
    EXPECT_EQ(m_db.CurrentUser(), 1);
    EXPECT_EQ(m_db.GetOrCreateUser(u"ANNA"_s), 1);
    EXPECT_EQ(m_db.GetOrCreateUser(u"Bernd"_s), 2);
    EXPECT_EQ(m_db.GetOrCreateUser(u"bernd"_s), 2);
    // Case folding also covers non-ASCII letters, so "Ärger" and "äRGER" are the same user 3.
    EXPECT_EQ(m_db.GetOrCreateUser(u"Ärger"_s), 3);
    EXPECT_EQ(m_db.GetOrCreateUser(u"äRGER"_s), 3);
    // An empty name yields -1 instead of creating a row.
    EXPECT_EQ(m_db.GetOrCreateUser(QString()), -1);
    EXPECT_EQ(m_db.GetUserName(2), u"Bernd"_s) << "the first spelling seen is kept";
    EXPECT_EQ(m_db.GetUserName(99), QString());
    EXPECT_EQ(
        QueryText(m_db, "SELECT Password||WorkspaceProperties||UserProperties FROM Users WHERE UserID=2;"),
        QString());
}

TEST_F(PropertiesTest, WorkspaceSettingsFallBackToTheLastSavedByAnyone)
{
    Json::Value value;
    // Before anything is saved, the read returns false.
    EXPECT_FALSE(m_db.GetWorkspaceProperty(u"zoomfact"_s, value));
    ASSERT_TRUE(m_db.SetWorkspaceProperty(u"zoomfact"_s, Json::Value(1.5)));
    ASSERT_TRUE(m_db.SetWorkspaceProperty(u"rootitemid"_s, Json::Value(7)));
    ASSERT_TRUE(m_db.GetWorkspaceProperty(u"zoomfact"_s, value));
    EXPECT_DOUBLE_EQ(value.asDouble(), 1.5);
    // The raw column is compared, which pins the stored layout: styled JSON with keys in sorted
    // order and a three-space indent.
    EXPECT_EQ(QueryText(m_db, "SELECT WorkspaceProperties FROM Users WHERE UserID=1;"),
              u"{\n   \"rootitemid\" : 7,\n   \"zoomfact\" : 1.5\n}"_s);

    // Another person on the same file, without own settings, sees Anna's last ones.
    ASSERT_EQ(m_db.GetOrCreateUser(u"bernd"_s), 2);
    CKnowledgeDB* db = &m_db;
    // Anna's own zoomfact is overwritten with null by plain SQL, so 1.5 must come from the value
    // kept as the last one saved by anyone.
    ASSERT_TRUE(db->Execute("UPDATE Users SET WorkspaceProperties='{\"zoomfact\":null}' WHERE UserID=1;"));
    ASSERT_TRUE(m_db.GetWorkspaceProperty(u"zoomfact"_s, value)) << "a null own value falls back";
    EXPECT_DOUBLE_EQ(value.asDouble(), 1.5);
}

TEST_F(PropertiesTest, WorkspaceSettingWithoutUserRowStillSetsTheDefault)
{
    // With every user row gone, SetWorkspaceProperty returns false. The read afterwards still
    // finds 3, so the fallback value was written anyway.
    ASSERT_TRUE(m_db.Execute("DELETE FROM Users;"));
    EXPECT_FALSE(m_db.SetWorkspaceProperty(u"maxlevel"_s, Json::Value(3)));
    Json::Value value;
    ASSERT_TRUE(m_db.GetWorkspaceProperty(u"maxlevel"_s, value));
    EXPECT_EQ(value.asInt(), 3);
}

// CreateFile and PathOf come from FileStoreTest, which lets two connections share one file.
class SharedFileTest : public FileStoreTest
{
};

TEST_F(SharedFileTest, ExternalChangesAreSeenExactlyOnce)
{
    auto anna = CreateFile("shared.kdb", u"anna"_s);
    CKnowledgeDB bernd;
    bernd.SetLoginName(u"bernd"_s);
    ASSERT_TRUE(bernd.Open(PathOf("shared.kdb"), false));
    // Different logins on the same file get different user ids.
    EXPECT_NE(anna->CurrentUser(), bernd.CurrentUser());

    ASSERT_TRUE(anna->SetProperty(u"a"_s, u"1"_s, true));
    EXPECT_FALSE(anna->HasExternalChanges()) << "own changes are not news";
    // Each external change is reported once, and the second poll returns false until something
    // changes elsewhere again.
    EXPECT_TRUE(bernd.HasExternalChanges());
    EXPECT_FALSE(bernd.HasExternalChanges());

    // A change elsewhere followed by a local one: the local raise notices it, the poll reports it.
    ASSERT_TRUE(anna->SetProperty(u"b"_s, u"2"_s, true));
    ASSERT_TRUE(bernd.SetProperty(u"c"_s, u"3"_s, true));
    // Bernd's own raise noticed that anna had moved the counter, yet the poll still reports that
    // change once afterwards.
    EXPECT_TRUE(bernd.HasExternalChanges());
    EXPECT_FALSE(bernd.HasExternalChanges());
    EXPECT_TRUE(anna->HasExternalChanges());

    // Two local changes after a change elsewhere still leave it for the poll to report.
    ASSERT_TRUE(anna->SetProperty(u"d"_s, u"4"_s, true));
    ASSERT_TRUE(bernd.SetProperty(u"e"_s, u"5"_s, true));
    ASSERT_TRUE(bernd.SetProperty(u"f"_s, u"6"_s, true));
    EXPECT_TRUE(bernd.HasExternalChanges());
    EXPECT_FALSE(bernd.HasExternalChanges());
}

TEST_F(SharedFileTest, OpenLoadsTheCounterOfTheFile)
{
    {
        auto db = CreateFile("counter.kdb");
        ASSERT_TRUE(db->SetProperty(u"a"_s, u"1"_s, true));
        // Two writes raise the counter to 2, and the scope closes this connection before the file
        // is reopened.
        ASSERT_TRUE(db->SetProperty(u"a"_s, u"2"_s, true));
    }
    CKnowledgeDB db;
    db.SetLoginName(u"anna"_s);
    ASSERT_TRUE(db.Open(PathOf("counter.kdb"), false));
    // Open loads the stored counter as the known value, so a fresh connection has nothing to
    // report.
    EXPECT_EQ(db.KnownUpdateCounter(), 2);
    EXPECT_FALSE(db.HasExternalChanges());
}

TEST(JsonTextTest, DeeplyNestedTextReadsAsUnparsedInsteadOfThrowing)
{
    // This builds 5000 nested arrays, each "[" closed by a matching "]".
    const QString deep = QString(5000, u'[') + QString(5000, u']');
    bool ok = true;
    // ParseJsonText gives a null value and sets ok to false instead of throwing, and
    // ParseJsonObject still returns an object for the same text.
    EXPECT_TRUE(ParseJsonText(deep, &ok).isNull());
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ParseJsonObject(deep).isObject());
}

// A job rolled back takes its raises of the counter back with it: the next local change must not
// look like one made elsewhere, while a real change elsewhere is still reported.
TEST_F(SharedFileTest, RolledBackRaisesLeaveTheKnownCounterAtTheFile)
{
    // Each value picks one way to take a job's raises back: the whole transaction, a savepoint
    // inside one, a savepoint on its own, or the inner of two nested savepoints that share the
    // name "job".
    enum class Undo { OutermostRollback, SavepointInTransaction, SavepointAlone, NestedSavepoints };

    const struct
    {
        const char* name;
        Undo undo;
        bool changeElsewhereFirst;
    } kCases[] = {
        {"rollback of the outermost transaction", Undo::OutermostRollback, false},
        {"savepoint rolled back inside a transaction that stays", Undo::SavepointInTransaction, false},
        {"savepoint without a transaction around it", Undo::SavepointAlone, false},
        {"inner savepoint rolled back, outer released", Undo::NestedSavepoints, false},
        {"outermost rollback after a change elsewhere", Undo::OutermostRollback, true},
        {"savepoint rollback after a change elsewhere", Undo::SavepointInTransaction, true},
    };

    int file = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own file, rollback1.kdb, rollback2.kdb and so on, so counters from
        // earlier cases do not carry over.
        const QByteArray name = "rollback" + QByteArray::number(++file) + ".kdb";
        auto anna = CreateFile(name.constData(), u"anna"_s);
        CKnowledgeDB bernd;
        bernd.SetLoginName(u"bernd"_s);
        ASSERT_TRUE(bernd.Open(PathOf(name.constData()), false));
        ASSERT_TRUE(anna->SetProperty(u"a"_s, u"1"_s, true));
        ASSERT_FALSE(anna->HasExternalChanges());
        if (c.changeElsewhereFirst) {
            ASSERT_TRUE(bernd.SetProperty(u"b"_s, u"1"_s, true));
        }
        // Each of the three item inserts raises the counter. ASSERT_NE inside the lambda returns
        // only from the lambda, not from the test body.
        const auto raise = [&anna] {
            for (int i = 0; i < 3; ++i) {
                ASSERT_NE(anna->InsertItem(-1, u"Haus am See"_s, {}, {}, {}, {}), -1);
            }
        };
        switch (c.undo) {
        // The scope ends without Commit, so the case relies on its destructor rolling back the
        // three inserts.
        case Undo::OutermostRollback: {
            CTransactionScope tx(*anna);
            raise();
            break;
        }
        // Only the savepoint's three inserts are undone, and the six around it are committed.
        case Undo::SavepointInTransaction: {
            CTransactionScope tx(*anna);
            raise();
            {
                CSavepointScope job(*anna, "job");
                raise();
            }
            raise();
            EXPECT_TRUE(tx.Commit());
            break;
        }
        case Undo::SavepointAlone: {
            CSavepointScope job(*anna, "job");
            raise();
            break;
        }
        case Undo::NestedSavepoints: {
            // The inner scope ends without Release and is undone, while the outer one is released
            // and keeps its own three inserts.
            CSavepointScope outer(*anna, "job");
            raise();
            {
                CSavepointScope inner(*anna, "job");
                raise();
            }
            EXPECT_TRUE(outer.Release());
            break;
        }
        }
        int stored = -1;
        ASSERT_TRUE(anna->GetIntProperty(u"duc"_s, stored));
        // After bernd's raise, anna's known counter need not equal the stored one, so this
        // comparison runs only when nothing changed elsewhere.
        if (!c.changeElsewhereFirst) {
            EXPECT_EQ(anna->KnownUpdateCounter(), stored);
        }
        ASSERT_TRUE(anna->SetProperty(u"c"_s, u"1"_s, true));
        // The next local change reports news only when bernd wrote first, so the rolled-back
        // raises on their own never count as news.
        EXPECT_EQ(anna->HasExternalChanges(), c.changeElsewhereFirst);
        EXPECT_FALSE(anna->HasExternalChanges());
        // Bernd sees anna's writes in every case.
        EXPECT_TRUE(bernd.HasExternalChanges());
    }
}

// Inside a transaction the counter is read once; a change elsewhere between two transactions
// must still be noticed by the first raise of the next one.
TEST_F(SharedFileTest, EachTransactionReadsTheCounterAgain)
{
    auto anna = CreateFile("twice.kdb", u"anna"_s);
    CKnowledgeDB bernd;
    bernd.SetLoginName(u"bernd"_s);
    ASSERT_TRUE(bernd.Open(PathOf("twice.kdb"), false));
    // The second round checks that every later transaction rereads the counter, not only the first
    // one after opening.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            CTransactionScope tx(*anna);
            for (int i = 0; i < 3; ++i) {
                ASSERT_TRUE(anna->SetProperty(u"a"_s, QString::number(i), true));
            }
            ASSERT_TRUE(tx.Commit());
        }
        // Three raises inside one transaction are all anna's own, so nothing is reported.
        EXPECT_FALSE(anna->HasExternalChanges());
        ASSERT_TRUE(bernd.SetProperty(u"b"_s, u"1"_s, true));
        {
            CTransactionScope tx(*anna);
            ASSERT_TRUE(anna->SetProperty(u"a"_s, u"x"_s, true));
            ASSERT_TRUE(tx.Commit());
        }
        int stored = -1;
        ASSERT_TRUE(anna->GetIntProperty(u"duc"_s, stored));
        EXPECT_EQ(stored, anna->KnownUpdateCounter()) << "the raise counted on top of bernd's";
        EXPECT_EQ(QueryText(*anna, "SELECT typeof(Value) || ':' || Value FROM Properties WHERE Name='duc';"),
                  u"text:"_s + QString::number(stored))
            << "the counter is stored as text, as it always was";
        // The raise on top of bernd's change did not consume the news, so anna's poll still
        // reports it, and bernd sees anna's commit.
        EXPECT_TRUE(anna->HasExternalChanges());
        EXPECT_TRUE(bernd.HasExternalChanges());
    }
}
