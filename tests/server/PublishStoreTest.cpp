/*
 * Tests the publish store from its outside. Users get tokens, a registration gives a name and an
 * upload session, and a knowledge base file is stored in fixed-size parts. The tests check that a
 * snapshot is published only once every part is there and the file checks out. The local fixture
 * builds a store on a data folder inside a temporary folder, with a clock that returns m_now, so
 * tests drive expiry by moving that field. A second fixture runs two stores on one S3-compatible
 * object store with separate caches, and skips when the environment names no endpoint.
 */
#include "server/CPublishStore.h"
#include "server/CS3Objects.h"
#include "store/CKnowledgeDB.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// A data folder inside a folder of its own, so that anything written beside it shows.
class PublishStoreTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_outer.isValid());
        m_store = std::make_unique<CPublishStore>(m_outer.filePath(u"data"_s));
        // The lambda reads m_now on each call, so a test that advances m_now moves the store's
        // time too.
        m_store->SetClock([this] { return m_now; });
        // Prepare must succeed before any other call; every test relies on it.
        ASSERT_TRUE(m_store->Prepare());
        m_aliceToken = m_store->AddUser(u"alice"_s);
        m_bobToken = m_store->AddUser(u"bob"_s);
        ASSERT_FALSE(m_aliceToken.empty());
        ASSERT_FALSE(m_bobToken.empty());
    }

    // A knowledge base of a little over two parts.
    QByteArray KnowledgeBase(const QString& padding = u"1200000"_s)
    {
        // Removed first so each call builds a fresh database rather than adding to the last one.
        const QString path = m_outer.filePath(u"source.kdb"_s);
        QFile::remove(path);
        {
            CKnowledgeDB db;
            EXPECT_TRUE(db.Open(path, true));
            EXPECT_TRUE(db.Execute("CREATE TABLE Padding(b);"));
            // The blob length sets the file size. With the default, the file spans three parts,
            // which tests assert through Parts().
            EXPECT_TRUE(db.Execute(u"INSERT INTO Padding VALUES(randomblob(%1));"_s.arg(padding)));
            // Closed inside the scope so the file on disk is complete before it is read back.
            db.Close();
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    static QByteArray Part(const QByteArray& file, int index)
    {
        // mid clips the last part short and gives an empty array past the end.
        return file.mid(index * CPublishStore::kPartSize, CPublishStore::kPartSize);
    }

    static int Parts(const QByteArray& file)
    {
        // Ceiling division: with part size P, a file of 2P+1 bytes gives (2P+1+P-1)/P = 3 parts.
        return static_cast<int>((file.size() + CPublishStore::kPartSize - 1) / CPublishStore::kPartSize);
    }

    CPublishStore::Registration Register(const std::string& token, std::string_view name = {})
    {
        // Resolves the token to its user first. An empty name asks for a new one, and every
        // registration lasts 10 days.
        return m_store->Register(m_store->UserOfToken(token), name, QJsonObject{}, 10);
    }

    // The snapshot `name` shows, which must have exactly the bytes of `file`; empty when none.
    QString ExpectPublished(std::string_view name, const QByteArray& file) const
    {
        // Checks both the recorded hash and the bytes actually on disk, so a wrong file under a
        // right hash also fails.
        const auto published = m_store->Lookup(name);
        if (!published) {
            ADD_FAILURE() << "not published";
            return {};
        }
        EXPECT_EQ(published->snapshotHash, CPublishStore::Sha256Hex(file));
        QFile snapshot(published->snapshotPath);
        EXPECT_TRUE(snapshot.open(QIODevice::ReadOnly));
        EXPECT_EQ(snapshot.readAll(), file);
        return published->snapshotPath;
    }

    // Every file below the outer folder, with its content's hash.
    std::map<QString, QByteArray> Files() const
    {
        std::map<QString, QByteArray> files;
        // Hidden and System are included so dot files and special files also count. Hashes keep
        // the map small when two scans are compared.
        QDirIterator it(m_outer.path(), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            files[path] = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
        }
        return files;
    }

    QTemporaryDir m_outer;
    std::unique_ptr<CPublishStore> m_store;
    std::string m_aliceToken;
    std::string m_bobToken;
    qint64 m_now = 1'000'000;
};

} // namespace

TEST_F(PublishStoreTest, TokensAreRandomAndOnlyTheirHashIsStored)
{
    // Tokens are 64 hex characters.
    EXPECT_TRUE(CPublishStore::IsHex(m_aliceToken, 64));
    EXPECT_NE(m_aliceToken, m_bobToken);
    EXPECT_EQ(m_store->UserOfToken(m_aliceToken), u"alice"_s);
    EXPECT_EQ(m_store->UserOfToken(m_bobToken), u"bob"_s);
    // The raw token must appear in no file under the data folder.
    for (const auto& [path, hash] : Files()) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        EXPECT_FALSE(file.readAll().contains(QByteArray::fromStdString(m_aliceToken))) << path.toStdString();
    }
    std::string wrong = m_aliceToken;
    // Flipping the first character gives a token of the right length that matches no user.
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    // Empty, wrong, path-like, one character short and one character long: none may resolve to a
    // user.
    for (const std::string& token :
         {std::string(), wrong, std::string("../users/x"), m_aliceToken.substr(1), m_aliceToken + "0"}) {
        EXPECT_TRUE(m_store->UserOfToken(token).isEmpty()) << token;
    }
    // Names that are empty, climb or split paths, start with a dot, run to 65 characters or hold a
    // space are refused with an empty token.
    for (const QString& bad :
         {u""_s, u"../x"_s, u".hidden"_s, u"a/b"_s, u"a\\b"_s, QString(65, u'a'), u"a b"_s}) {
        EXPECT_TRUE(m_store->AddUser(bad).empty()) << bad.toStdString();
    }
}

TEST_F(PublishStoreTest, PartsInAnyOrderAndRepeatedArePublishedOnlyWhenComplete)
{
    const QByteArray file = KnowledgeBase();
    ASSERT_EQ(Parts(file), 3);
    const auto reg = Register(m_aliceToken);
    ASSERT_EQ(reg.answer, CPublishStore::Answer::Ok);
    EXPECT_TRUE(CPublishStore::IsHex(reg.name, 32));
    EXPECT_TRUE(CPublishStore::IsHex(reg.session, 32));
    const QString alice = u"alice"_s;
    // Parts arrive as 2, 0 (garbled), 0, 1. Only the call that completes the set answers Ok.
    EXPECT_EQ(m_store->StorePart(alice, reg.name, reg.session, 2, Part(file, 2), file.size()),
              CPublishStore::Answer::Incomplete);
    // A garbled first try of part 0 is replaced by the repeated part.
    EXPECT_EQ(m_store->StorePart(alice, reg.name, reg.session, 0, QByteArray(500000, 'x'), file.size()),
              CPublishStore::Answer::Incomplete);
    EXPECT_EQ(m_store->StorePart(alice, reg.name, reg.session, 0, Part(file, 0), file.size()),
              CPublishStore::Answer::Incomplete);
    // Two of three parts are stored, so nothing may be visible yet.
    EXPECT_FALSE(m_store->Lookup(reg.name));
    EXPECT_EQ(m_store->StorePart(alice, reg.name, reg.session, 1, Part(file, 1), file.size()),
              CPublishStore::Answer::Ok);
    const QString published = ExpectPublished(reg.name, file);
    ASSERT_FALSE(published.isEmpty());
    // The published snapshot carries no write permission for anyone.
    EXPECT_EQ(QFileInfo(published).permissions() &
                  (QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions{});
    // Publishing clears the upload's staging.
    EXPECT_TRUE(QDir(m_outer.filePath(u"data/staging"_s)).isEmpty());
}

TEST_F(PublishStoreTest, WithoutTheLengthAShortPartIsTheLast)
{
    const QByteArray file = KnowledgeBase();
    const auto reg = Register(m_aliceToken);
    // A length of -1 means the size is unknown. Part 2 is shorter than a full part, which tells
    // the store there are three, so the set completes when part 1 arrives.
    EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, 2, Part(file, 2), -1),
              CPublishStore::Answer::Incomplete);
    EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, 0, Part(file, 0), -1),
              CPublishStore::Answer::Incomplete);
    EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, 1, Part(file, 1), -1),
              CPublishStore::Answer::Ok);
    EXPECT_TRUE(m_store->Lookup(reg.name));
}

TEST_F(PublishStoreTest, AMissingPartOrACorruptFileIsNeverPublished)
{
    const QByteArray file = KnowledgeBase();
    const auto missing = Register(m_aliceToken);
    // Part 1 is never sent, so the upload stays Incomplete and unpublished.
    EXPECT_EQ(m_store->StorePart(u"alice"_s, missing.name, missing.session, 0, Part(file, 0), file.size()),
              CPublishStore::Answer::Incomplete);
    EXPECT_EQ(m_store->StorePart(u"alice"_s, missing.name, missing.session, 2, Part(file, 2), file.size()),
              CPublishStore::Answer::Incomplete);
    EXPECT_FALSE(m_store->Lookup(missing.name));

    QByteArray corrupt = file;
    // Flips two bytes in each 4096-byte page after the first, so the start of the file stays
    // intact and only a deeper check can find the damage.
    for (qsizetype i = 4096; i < corrupt.size(); i += 4096) {
        corrupt[i + 100] = static_cast<char>(corrupt[i + 100] ^ 0x5a);
        corrupt[i + 3000] = static_cast<char>(corrupt[i + 3000] ^ 0x5a);
    }
    QByteArray notKdb = file;
    // Overwrites the first 16 bytes, the start of the file.
    notKdb.replace(0, 16, "not a database!!");
    for (const QByteArray& bad : {corrupt, notKdb}) {
        const auto reg = Register(m_aliceToken);
        // Starts at Failed so the assertion cannot pass if the loop stored nothing.
        CPublishStore::Answer last = CPublishStore::Answer::Failed;
        for (int i = 0; i < Parts(bad); ++i) {
            last = m_store->StorePart(u"alice"_s, reg.name, reg.session, i, Part(bad, i), bad.size());
        }
        EXPECT_EQ(last, CPublishStore::Answer::Broken);
        EXPECT_FALSE(m_store->Lookup(reg.name));
    }
    // Neither bad upload left a snapshot behind.
    EXPECT_TRUE(QDir(m_outer.filePath(u"data/snapshots"_s)).isEmpty());
}

TEST_F(PublishStoreTest, ANameIsReplacedOnlyByItsOwnerAndSwitchesToTheNewSnapshot)
{
    const QByteArray first = KnowledgeBase(u"600000"_s);
    auto reg = Register(m_aliceToken);
    for (int i = 0; i < Parts(first); ++i) {
        m_store->StorePart(u"alice"_s, reg.name, reg.session, i, Part(first, i), first.size());
    }
    ASSERT_TRUE(m_store->Lookup(reg.name));
    const std::string name = reg.name;

    // Another user may not register a name that is already owned.
    EXPECT_EQ(Register(m_bobToken, name).answer, CPublishStore::Answer::Forbidden);
    // Bob cannot put parts into Alice's upload either.
    const auto again = Register(m_aliceToken, name);
    ASSERT_EQ(again.answer, CPublishStore::Answer::Ok);
    EXPECT_EQ(again.name, name);
    EXPECT_EQ(m_store->StorePart(u"bob"_s, name, again.session, 0, Part(first, 0), first.size()),
              CPublishStore::Answer::Forbidden);
    // An empty user answers Unauthorized, a different answer from a wrong user's Forbidden.
    EXPECT_EQ(m_store->StorePart(QString(), name, again.session, 0, Part(first, 0), first.size()),
              CPublishStore::Answer::Unauthorized);

    const QByteArray second = KnowledgeBase(u"700000"_s);
    for (int i = 0; i < Parts(second); ++i) {
        m_store->StorePart(u"alice"_s, name, again.session, i, Part(second, i), second.size());
    }
    const auto published = m_store->Lookup(name);
    ASSERT_TRUE(published);
    // Lookup now gives the second snapshot's hash.
    EXPECT_EQ(published->snapshotHash, CPublishStore::Sha256Hex(second));
}

TEST_F(PublishStoreTest, HostileFieldsWriteNothingOutsideTheDataFolder)
{
    const auto reg = Register(m_aliceToken);
    const auto before = Files();
    // Each field is used as name, session and token. The third entry is a 31-character string with
    // an embedded NUL, and the fifth is 32 uppercase hex characters.
    const std::string hostile[] = {
        "../../x",
        "%2e%2e%2fx",
        std::string("0123456789abcdef\0"
                    "123456789abcde",
                    31),
        "..\\..\\x",
        "0123456789ABCDEF0123456789ABCDEF",
        "/etc/passwd",
        "",
        std::string(32, '.'),
    };
    for (const std::string& field : hostile) {
        EXPECT_EQ(m_store->StorePart(u"alice"_s, field, reg.session, 0, "x", 1),
                  CPublishStore::Answer::Invalid);
        EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, field, 0, "x", 1), CPublishStore::Answer::Invalid);
        EXPECT_FALSE(m_store->Lookup(field));
        // An empty name is skipped here because Register takes it as a request for a new name.
        if (!field.empty()) {
            EXPECT_EQ(Register(m_aliceToken, field).answer, CPublishStore::Answer::Invalid);
        }
        EXPECT_TRUE(m_store->UserOfToken(field).isEmpty());
    }
    // -1, 105 and 1 << 30 are all refused as part indices.
    for (const int index : {-1, 105, 1 << 30}) {
        EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, index, "x", 1),
                  CPublishStore::Answer::Invalid);
    }
    // A part one byte longer than the 500000 sent elsewhere is refused when the length is unknown.
    EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, 0, QByteArray(500001, 'x'), -1),
              CPublishStore::Answer::Invalid);
    // The outer folder's files, hashes included, are unchanged after every refused call.
    EXPECT_EQ(Files(), before);
}

TEST_F(PublishStoreTest, UnfinishedUploadsPerUserAreCapped)
{
    // Each user may hold kMaxOpenUploads unfinished registrations.
    for (int i = 0; i < CPublishStore::kMaxOpenUploads; ++i) {
        EXPECT_EQ(Register(m_aliceToken).answer, CPublishStore::Answer::Ok);
    }
    // One more is refused for that user, while another user is unaffected.
    EXPECT_EQ(Register(m_aliceToken).answer, CPublishStore::Answer::TooMany);
    EXPECT_EQ(Register(m_bobToken).answer, CPublishStore::Answer::Ok);
    // A day later the stale uploads are given up.
    m_now += 24 * 3600 + 1;
    // After a day and a second, Expire frees the stale uploads, so the first user may register
    // again.
    m_store->Expire();
    EXPECT_EQ(Register(m_aliceToken).answer, CPublishStore::Answer::Ok);
}

TEST_F(PublishStoreTest, ANameExpiresAfterItsDays)
{
    const QByteArray file = KnowledgeBase(u"1000"_s);
    // A two-day registration of a one-part file.
    const auto reg = m_store->Register(u"alice"_s, {}, QJsonObject{}, 2);
    ASSERT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, 0, file, file.size()),
              CPublishStore::Answer::Ok);
    m_now += 2 * 24 * 3600 - 1;
    // One second before two days the name still shows; at exactly two days it does not. Lookup
    // checks the time itself before Expire runs.
    EXPECT_TRUE(m_store->Lookup(reg.name));
    m_now += 1;
    EXPECT_FALSE(m_store->Lookup(reg.name));
    // Expire then removes the files of the expired name.
    m_store->Expire();
    EXPECT_TRUE(QDir(m_outer.filePath(u"data/snapshots"_s)).isEmpty());
    EXPECT_TRUE(QDir(m_outer.filePath(u"data/names"_s)).isEmpty());
    // An expired name is not handed out again: a new registration gets a new one.
    EXPECT_NE(Register(m_aliceToken, reg.name).name, reg.name);
}

TEST_F(PublishStoreTest, PartsInEveryOrderPublishExactlyTheFile)
{
    const QByteArray file = KnowledgeBase();
    ASSERT_EQ(Parts(file), 3);
    // A step's part is sent right, garbled (same length: replaced before the last part comes) or
    // cut short.
    enum class Sent { Right, Garbled, Short };

    struct Step
    {
        int index;
        Sent sent;
    };

    // Each order ends with the step that completes the file. A garbled or short part is always
    // sent right again before that step, and a repeated right part is harmless.
    const std::vector<std::vector<Step>> orders = {
        {{0, Sent::Right}, {1, Sent::Right}, {2, Sent::Right}},
        {{2, Sent::Right}, {1, Sent::Right}, {0, Sent::Right}},
        {{1, Sent::Right}, {0, Sent::Right}, {2, Sent::Right}},
        {{1, Sent::Garbled}, {0, Sent::Right}, {1, Sent::Right}, {2, Sent::Right}},
        {{0, Sent::Garbled}, {1, Sent::Right}, {0, Sent::Right}, {2, Sent::Right}},
        {{0, Sent::Right}, {1, Sent::Right}, {0, Sent::Right}, {2, Sent::Right}},
        {{0, Sent::Short}, {1, Sent::Right}, {2, Sent::Right}, {0, Sent::Right}},
        {{2, Sent::Short}, {0, Sent::Right}, {1, Sent::Right}, {2, Sent::Right}},
    };
    for (size_t order = 0; order < orders.size(); ++order) {
        // Failures name the index of the order.
        SCOPED_TRACE(order);
        const auto reg = Register(m_aliceToken);
        for (size_t step = 0; step < orders[order].size(); ++step) {
            const auto [index, sent] = orders[order][step];
            QByteArray part = Part(file, index);
            if (sent == Sent::Garbled) {
                // Garbled keeps the length and fills it with 'x'.
                part.fill('x');
            } else if (sent == Sent::Short) {
                // Short cuts the part to 1000 bytes.
                part.truncate(1000);
            }
            // Only the last step of an order answers Ok; every earlier step answers Incomplete.
            const bool last = step + 1 == orders[order].size();
            EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, index, part, file.size()),
                      last ? CPublishStore::Answer::Ok : CPublishStore::Answer::Incomplete)
                << "step " << step;
        }
        ExpectPublished(reg.name, file);
    }
    EXPECT_TRUE(QDir(m_outer.filePath(u"data/staging"_s)).isEmpty());
}

TEST_F(PublishStoreTest, StagedPartsOutliveTheServiceButNotTheMachineOrTheirFile)
{
    const QByteArray file = KnowledgeBase();
    ASSERT_EQ(Parts(file), 3);

    struct Case
    {
        const char* what;
        std::function<void(const QString& staging)> happen;
        bool partsKept;
    };

    const Case cases[] = {
        {"the service starts again",
         [this](const QString&) {
             // Simulates a restart with a new store on the same data folder. Its clock and Prepare
             // are set up as SetUp does.
             m_store = std::make_unique<CPublishStore>(m_outer.filePath(u"data"_s));
             m_store->SetClock([this] { return m_now; });
             ASSERT_TRUE(m_store->Prepare());
         },
         true},
        {"the machine started again (records of another boot)",
         [](const QString& staging) {
             // Changes the first byte of the staging records, which this case calls records of
             // another boot.
             QFile records(staging + u"/parts"_s);
             ASSERT_TRUE(records.open(QIODevice::ReadWrite));
             const QByteArray boot = records.read(1);
             ASSERT_EQ(boot.size(), 1);
             records.seek(0);
             records.write(QByteArray(1, static_cast<char>(boot[0] ^ 1)));
         },
         false},
        {"the staged file is gone", [](const QString& staging) { QFile::remove(staging + u"/data"_s); },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reg = Register(m_aliceToken);
        // Parts 0 and 1 are staged before each case happens.
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, i, Part(file, i), file.size()),
                      CPublishStore::Answer::Incomplete);
        }
        // The staging folder of the session is data/staging/ followed by the session string.
        c.happen(m_outer.filePath(u"data/staging/"_s + QString::fromStdString(reg.session)));
        const auto last =
            m_store->StorePart(u"alice"_s, reg.name, reg.session, 2, Part(file, 2), file.size());
        if (!c.partsKept) {
            // What may have been lost is sent again; nothing half there is ever published.
            EXPECT_EQ(last, CPublishStore::Answer::Incomplete);
            EXPECT_FALSE(m_store->Lookup(reg.name));
            // Part 2, sent after the loss, is kept: sending 0 and 1 again completes the file.
            EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, 0, Part(file, 0), file.size()),
                      CPublishStore::Answer::Incomplete);
            EXPECT_EQ(m_store->StorePart(u"alice"_s, reg.name, reg.session, 1, Part(file, 1), file.size()),
                      CPublishStore::Answer::Ok);
        } else {
            EXPECT_EQ(last, CPublishStore::Answer::Ok);
        }
        ExpectPublished(reg.name, file);
    }
}

namespace {

// The store on an S3-compatible object store, when the test is given one (the readers' script
// starts moto_server for it); two stores with caches of their own stand for two service processes.
class PublishStoreS3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Without an endpoint in the environment the whole fixture is skipped.
        const QString endpoint = qEnvironmentVariable("TRELVANE_TEST_S3_ENDPOINT");
        if (endpoint.isEmpty()) {
            GTEST_SKIP() << "no object store given";
        }
        ASSERT_TRUE(m_outer.isValid());
        m_settings.endpoint = endpoint;
        m_settings.bucket = qEnvironmentVariable("TRELVANE_TEST_S3_BUCKET");
        m_settings.keyId = qEnvironmentVariable("TRELVANE_TEST_S3_KEY_ID");
        m_settings.secret = qgetenv("TRELVANE_S3_SECRET");
        // An empty Problem means the settings were accepted.
        ASSERT_TRUE(CS3Objects::Problem(m_settings).isEmpty());
        m_one = Open(u"one"_s);
        m_two = Open(u"two"_s);
    }

    std::unique_ptr<CPublishStore> Open(const QString& cache)
    {
        // Each store has its own cache folder, so one store's cached snapshot is not seen by the
        // other. Reopening a name reuses that folder's cache.
        auto store = std::make_unique<CPublishStore>(std::make_unique<CS3Objects>(m_settings),
                                                     m_outer.filePath(cache), 64 * 1024 * 1024, 0);
        store->SetClock([this] { return m_now; });
        EXPECT_TRUE(store->Prepare());
        return store;
    }

    QByteArray KnowledgeBase(const QString& padding)
    {
        const QString path = m_outer.filePath(u"source-%1.kdb"_s.arg(padding));
        {
            CKnowledgeDB db;
            EXPECT_TRUE(db.Open(path, true));
            EXPECT_TRUE(db.Execute("CREATE TABLE Padding(b);"));
            EXPECT_TRUE(db.Execute(u"INSERT INTO Padding VALUES(randomblob(%1));"_s.arg(padding)));
            db.Close();
        }
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    }

    // Parts alternate between the two stores, as a balancer hands them out; the last answer.
    CPublishStore::Answer Upload(const CPublishStore::Registration& reg, const QString& user,
                                 const QByteArray& file)
    {
        const int parts =
            static_cast<int>((file.size() + CPublishStore::kPartSize - 1) / CPublishStore::kPartSize);
        CPublishStore::Answer last = CPublishStore::Answer::Failed;
        // Parts go last to first, even indices to one store and odd indices to the other. With
        // three parts: 2 to one, 1 to two, 0 to one.
        for (int i = parts - 1; i >= 0; --i) {
            CPublishStore& store = i % 2 == 0 ? *m_one : *m_two;
            last = store.StorePart(user, reg.name, reg.session, i,
                                   file.mid(i * CPublishStore::kPartSize, CPublishStore::kPartSize),
                                   file.size());
        }
        return last;
    }

    std::vector<std::string> Keys(const std::string& prefix)
    {
        std::vector<std::string> keys;
        // A failed listing gives no keys.
        for (const auto& entry :
             CS3Objects(m_settings).List(prefix).value_or(std::vector<IPublishObjects::Entry>{})) {
            keys.push_back(entry.key);
        }
        return keys;
    }

    QTemporaryDir m_outer;
    S3Settings m_settings;
    std::unique_ptr<CPublishStore> m_one;
    std::unique_ptr<CPublishStore> m_two;
    // Real time, because the two stores share objects on the object store.
    qint64 m_now = QDateTime::currentSecsSinceEpoch();
};

} // namespace

TEST_F(PublishStoreS3Test, TwoProcessesShareUsersUploadsNamesAndExpiry)
{
    const std::string alice = m_one->AddUser(u"s3alice"_s);
    const std::string bob = m_two->AddUser(u"s3bob"_s);
    // A user added through one store is known to the other.
    ASSERT_EQ(m_two->UserOfToken(alice), u"s3alice"_s);
    for (const std::string& key : Keys("users/")) {
        // No user key contains the raw token.
        EXPECT_EQ(key.find(alice), std::string::npos) << "only the token's hash is a key";
    }

    const QByteArray first = KnowledgeBase(u"600000"_s);
    const auto reg = m_one->Register(u"s3alice"_s, {}, QJsonObject{}, 1);
    ASSERT_EQ(reg.answer, CPublishStore::Answer::Ok);
    ASSERT_EQ(Upload(reg, u"s3alice"_s, first), CPublishStore::Answer::Ok);
    const auto shown = m_two->Lookup(reg.name);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->snapshotHash, CPublishStore::Sha256Hex(first));
    QFile cached(shown->snapshotPath);
    ASSERT_TRUE(cached.open(QIODevice::ReadOnly));
    // The other store fetches the snapshot into its own cache.
    EXPECT_EQ(cached.readAll(), first) << "fetched once into the reader's own cache";
    // The cached copy has no owner write and no read for others.
    EXPECT_EQ(cached.permissions() & (QFileDevice::WriteOwner | QFileDevice::ReadOther),
              QFileDevice::Permissions{});
    EXPECT_TRUE(Keys("staging/").empty()) << "staging is removed once published";

    EXPECT_EQ(m_two->Register(u"s3bob"_s, reg.name, QJsonObject{}, 1).answer,
              CPublishStore::Answer::Forbidden);
    EXPECT_TRUE(m_one->UserOfToken(bob + "0").isEmpty());

    // A cached copy that lost its bytes is fetched again by the next process on that cache.
    cached.close();
    // Made writable only so the test can spoil it.
    QFile::setPermissions(shown->snapshotPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QFile spoiled(shown->snapshotPath);
        ASSERT_TRUE(spoiled.open(QIODevice::ReadWrite));
        spoiled.write("spoiled");
    }
    // A fresh store on cache "two" fetches the snapshot again because the cached bytes no longer
    // match the hash.
    const auto again = Open(u"two"_s)->Lookup(reg.name);
    ASSERT_TRUE(again);
    QFile refetched(again->snapshotPath);
    ASSERT_TRUE(refetched.open(QIODevice::ReadOnly));
    EXPECT_EQ(CPublishStore::Sha256Hex(refetched.readAll()), shown->snapshotHash);

    // The owner publishes again: the other process sees the new snapshot.
    const QByteArray second = KnowledgeBase(u"700000"_s);
    // The owner keeps the name when registering through the other store.
    const auto next = m_two->Register(u"s3alice"_s, reg.name, QJsonObject{}, 1);
    ASSERT_EQ(next.name, reg.name);
    ASSERT_EQ(Upload(next, u"s3alice"_s, second), CPublishStore::Answer::Ok);
    ASSERT_TRUE(m_one->Lookup(reg.name));
    EXPECT_EQ(m_one->Lookup(reg.name)->snapshotHash, CPublishStore::Sha256Hex(second));

    // A day later the name is gone, and with it the snapshots no name points at.
    m_now += qint64{24} * 3600;
    EXPECT_FALSE(m_one->Lookup(reg.name));
    m_two->Expire();
    const auto names = Keys("names/");
    // Expire removed the name's key and the snapshot that no name points at any more.
    EXPECT_EQ(std::count(names.begin(), names.end(), "names/" + reg.name + ".json"), 0);
    const auto snapshots = Keys("snapshots/");
    EXPECT_EQ(std::count(snapshots.begin(), snapshots.end(),
                         "snapshots/" + CPublishStore::Sha256Hex(second) + ".kdb"),
              0);
}
