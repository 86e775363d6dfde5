/*
 * Tests the publishing client against an HTTP service run in-process on loopback. The fake service
 * answers the registration GET with a name and a session, records each multipart POST as one part,
 * and reports completion once the received bytes add up to the total the client sends in a header.
 * The first tests call the static helpers directly. The later tests run whole Publish calls to
 * check part splitting, retries through a part hook, refused registrations and cancelling through
 * a progress object, each with a fresh service and a fresh temporary file.
 */
#include "common/IProgress.h"
#include "import/publish/CPublishClient.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// The fake registration answers with these two values, and the tests compare the uploaded dbname
// and session fields and the diagram address against them.
const QString kName = u"0123456789abcdef0123456789abcdef"_s;
const QString kSession = u"fedcba9876543210fedcba9876543210"_s;

// A service on loopback that takes registrations and parts and keeps what arrived.
class CFakeService
{
public:
    // One POST as the server saw it, taken from its headers and its multipart form fields.
    struct Part
    {
        std::string contentType;
        size_t contentLength = 0;
        std::string authorization;
        std::string dbname, session, filename, data;
        // Stays -1 only until the part field is parsed; std::stoi throws if that field is not
        // numeric.
        int index = -1;
    };

    CFakeService()
    {
        m_server.Get("/userupload1/upload.php", [this](const httplib::Request& req, httplib::Response& res) {
            // The lock is needed because handlers run on the server's worker threads rather than
            // on the test thread.
            std::lock_guard lock(m_mutex);
            ++registrations;
            // The target keeps the path together with the query string that the client built.
            registrationTarget = req.target;
            res.status = registrationStatus;
            res.set_content(registrationAnswer, "application/json");
        });
        m_server.Post("/userupload1/upload.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            Part part;
            part.contentType = req.get_header_value("Content-Type");
            part.contentLength = std::stoul(req.get_header_value("Content-Length"));
            part.authorization = req.get_header_value("Authorization");
            part.dbname = req.get_file_value("dbname").content;
            part.session = req.get_file_value("sessionid").content;
            part.index = std::stoi(req.get_file_value("part").content);
            part.filename = req.get_file_value("filename").filename;
            part.data = req.get_file_value("filename").content;
            parts.push_back(part);
            // Keyed by index, so a part sent again replaces its earlier bytes instead of being
            // counted twice.
            received[part.index] = part.data;
            // Completion compares the summed part sizes with the announced length; for a
            // 500001-byte file, part 0 gives 500000 and answers false, and part 1 brings 500001
            // and answers true.
            const size_t total = std::stoul(req.get_header_value("X-Trelvane-Length"));
            size_t have = 0;
            for (const auto& [i, bytes] : received) {
                have += bytes.size();
            }
            res.set_content(have == total ? R"({"r":0,"complete":true})" : R"({"r":0,"complete":false})",
                            "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    // stop makes listen_after_bind return, which lets join finish instead of blocking.
    ~CFakeService()
    {
        m_server.stop();
        m_thread.join();
    }

    QString Url() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

    // std::map iterates indexes in ascending order, so parts that arrive out of order still join
    // in file order.
    std::string Assembled() const
    {
        std::string file;
        for (const auto& [i, bytes] : received) {
            file += bytes;
        }
        return file;
    }

    // Tests set registrationStatus and registrationAnswer before Publish and read the other fields
    // after it returns.
    int registrations = 0;
    std::string registrationTarget;
    int registrationStatus = 200;
    std::string registrationAnswer =
        R"({"r":0,"n":")" + kName.toStdString() + R"(","s":")" + kSession.toStdString() + R"("})";
    std::vector<Part> parts;
    std::map<int, std::string> received;

private:
    httplib::Server m_server;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
};

// Byte i is (i * 7919) % 251, so values run from 0 to 250 and vary along the file; for example,
// byte 1 is 138. A swapped or shifted chunk therefore changes the assembled content.
QString WriteFile(const QTemporaryDir& dir, qint64 size)
{
    const QString path = dir.filePath(u"ABCDEF0123456789ABCDEF0123456789.kdb"_s);
    QFile file(path);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions that return
    // void.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7919) % 251);
    }
    file.write(bytes);
    return path;
}

// Sixty-four 'a' characters; each part must carry it as "Bearer " followed by the token.
const std::string kToken(64, 'a');

} // namespace

// The head holds the dbname, sessionid and part fields, then opens the file field; the tail closes
// the file data, adds an empty submitted field and the final boundary. Every line ends in CRLF.
TEST(PublishClientTest, MultipartHeadAndTailAreByteExact)
{
    const QByteArray boundary = "0123456789ABCDEF0123456789ABCDEF";
    EXPECT_EQ(CPublishClient::MultipartHead(boundary, u"name1"_s, u"sess1"_s, 12, u"F.kdb"_s).toStdString(),
              "--0123456789ABCDEF0123456789ABCDEF\r\n"
              "Content-Disposition: form-data; name=\"dbname\"\r\n\r\nname1\r\n"
              "--0123456789ABCDEF0123456789ABCDEF\r\n"
              "Content-Disposition: form-data; name=\"sessionid\"\r\n\r\nsess1\r\n"
              "--0123456789ABCDEF0123456789ABCDEF\r\n"
              "Content-Disposition: form-data; name=\"part\"\r\n\r\n12\r\n"
              "--0123456789ABCDEF0123456789ABCDEF\r\n"
              "Content-Disposition: form-data; name=\"filename\"; filename=\"F.kdb\"\r\n"
              "Content-Type: application/x-binary\r\n"
              "Content-Transfer-Encoding: binary\r\n\r\n");
    EXPECT_EQ(CPublishClient::MultipartTail(boundary).toStdString(),
              "\r\n--0123456789ABCDEF0123456789ABCDEF\r\n"
              "Content-Disposition: form-data; name=\"submitted\"\r\n\r\n\r\n"
              "--0123456789ABCDEF0123456789ABCDEF--\r\n");
}

TEST(PublishClientTest, BoundariesAreRandomUpperCaseHex)
{
    // Two calls must differ, and each must be exactly 32 upper-case hex characters.
    const QByteArray a = CPublishClient::NewBoundary();
    const QByteArray b = CPublishClient::NewBoundary();
    EXPECT_NE(a, b);
    EXPECT_TRUE(QRegularExpression(u"^[0-9A-F]{32}$"_s).match(QString::fromLatin1(a)).hasMatch())
        << a.constData();
}

TEST(PublishClientTest, EscapeUrl)
{
    const std::pair<QString, QString> cases[] = {
        {u"a b"_s, u"a%20b"_s},          {u"x\r\ny"_s, u"x%0D%0Ay"_s},
        {u"über"_s, u"%C3%BCber"_s},     {u"https://h/p?a=1&b=2#f"_s, u"https://h/p?a=1&b=2#f"_s},
        {u"<\"'>"_s, u"%3C%22%27%3E"_s}, {u"+-._|\\%"_s, u"+-._|\\%"_s},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(CPublishClient::EscapeUrl(text), escaped) << text.toStdString();
    }
}

TEST(PublishClientTest, RegistrationAddressSendsTheLastNameOnlyWhenItHasTheServicesForm)
{
    PublishSettings s;
    s.rootItemId = 7;
    s.hierarchical = true;
    const QString base = u"http://127.0.0.1:1/userupload1/upload.php"_s;
    // With an empty name the query is only the fixed list built from the settings, here rid=7 and
    // hi=1.
    EXPECT_EQ(
        CPublishClient::RegistrationAddress(base, s, {}),
        base +
            u"?rid=7&cl=1&hi=1&cat=1&nt=1&dt=1&mr=1&hr=1&zf=1.000000&sf=1.000000&lang=de&em=0&dld=0&oa=10"_s);
    // A name of the service's form is placed between lang and em.
    EXPECT_TRUE(CPublishClient::RegistrationAddress(base, s, kName)
                    .contains(u"&lang=de&dbname="_s + kName + u"&em=0"_s));
    // Path steps, query separators, percent escapes, spaces and a 65-character name all make the
    // address leave dbname out.
    for (const QString& hostile : {u"../x"_s, u"a&rid=1"_s, u"%2e%2e"_s, u"a b"_s, QString(65, u'a')}) {
        EXPECT_FALSE(CPublishClient::RegistrationAddress(base, s, hostile).contains(u"dbname"_s))
            << hostile.toStdString();
    }
}

TEST(PublishClientTest, OnlyHttpsOrLoopbackServices)
{
    const std::pair<QString, bool> cases[] = {
        {u"https://example.org"_s, true},
        {u"http://127.0.0.1:8080"_s, true},
        {u"http://localhost:1"_s, true},
        {u"http://[::1]:1"_s, true},
        {u"http://example.org"_s, false},
        {u"ftp://127.0.0.1"_s, false},
        {u"http://127.0.0.1.evil.org"_s, false},
        {u"https://u:p@example.org"_s, false},
        {u"not a url"_s, false},
    };
    for (const auto& [url, secure] : cases) {
        EXPECT_EQ(CPublishClient::IsSecureService(url), secure) << url.toStdString();
    }
}

TEST(PublishClientTest, PartsOfExactlyAndJustOverOnePartSize)
{
    // The two sizes pin the part size at 500000 bytes: the first gives one part, the second gives
    // two, with a 1-byte part at index 1.
    for (const qint64 size : {qint64{500000}, qint64{500001}}) {
        CFakeService service;
        QTemporaryDir dir;
        const QString path = WriteFile(dir, size);
        CPublishClient client(service.Url(), QString::fromStdString(kToken));
        const auto result = client.Publish(path, PublishSettings{}, {}, nullptr);
        ASSERT_TRUE(result.published) << result.error.toStdString();
        // The diagram address is the service base, a fixed path and the name from the
        // registration.
        EXPECT_EQ(result.diagramUrl, service.Url() + u"/userupload1/diagram.php?n="_s + kName);
        ASSERT_EQ(service.parts.size(), size == 500000 ? 1u : 2u);
        if (size == 500001) {
            EXPECT_EQ(service.parts[1].index, 1);
            EXPECT_EQ(service.parts[1].data.size(), 1u);
        }
        EXPECT_EQ(service.Assembled().size(), static_cast<size_t>(size));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(service.Assembled(), file.readAll().toStdString());
        // Each part must use its own boundary, so the set ends up with exactly as many entries as
        // there are parts.
        std::set<std::string> boundaries;
        for (const auto& part : service.parts) {
            EXPECT_EQ(part.authorization, "Bearer " + kToken);
            EXPECT_EQ(part.dbname, kName.toStdString());
            EXPECT_EQ(part.session, kSession.toStdString());
            EXPECT_EQ(part.filename, "ABCDEF0123456789ABCDEF0123456789.kdb");
            const std::string prefix = "multipart/form-data; boundary=";
            ASSERT_EQ(part.contentType.substr(0, prefix.size()), prefix);
            const QByteArray boundary = QByteArray::fromStdString(part.contentType.substr(prefix.size()));
            boundaries.insert(boundary.toStdString());
            // Content-Length must equal head plus data plus tail exactly, rebuilt from the part's
            // own boundary and index.
            const size_t expected = CPublishClient::MultipartHead(boundary, kName, kSession, part.index,
                                                                  u"ABCDEF0123456789ABCDEF0123456789.kdb"_s)
                                        .size() +
                                    part.data.size() + CPublishClient::MultipartTail(boundary).size();
            EXPECT_EQ(part.contentLength, expected);
        }
        EXPECT_EQ(boundaries.size(), service.parts.size());
    }
}

TEST(PublishClientTest, AFailedPartIsSentAgainAndTheTransferGoesOn)
{
    CFakeService service;
    QTemporaryDir dir;
    // 1200000 bytes split into three parts of 500000, 500000 and 200000.
    const QString path = WriteFile(dir, 1200000);
    CPublishClient client(service.Url(), QString::fromStdString(kToken));
    // The hook fails index 1 on attempts 0 and 1 and lets attempt 2 through. The server still
    // counts three parts, so failed attempts never reach it.
    client.SetPartHook([](int index, int attempt) { return !(index == 1 && attempt < 2); });
    const auto result = client.Publish(path, PublishSettings{}, {}, nullptr);
    ASSERT_TRUE(result.published) << result.error.toStdString();
    EXPECT_EQ(service.parts.size(), 3u);
    EXPECT_EQ(service.Assembled().size(), 1200000u);
}

TEST(PublishClientTest, APartThatKeepsFailingEndsTheTransferUnpublished)
{
    CFakeService service;
    QTemporaryDir dir;
    const QString path = WriteFile(dir, 1200000);
    CPublishClient client(service.Url(), QString::fromStdString(kToken));
    // Index 1 always fails, so only part 0 arrives. The result keeps the registered name, and its
    // error names the failed part.
    client.SetPartHook([](int index, int) { return index != 1; });
    const auto result = client.Publish(path, PublishSettings{}, {}, nullptr);
    EXPECT_FALSE(result.published);
    EXPECT_EQ(result.name, kName);
    EXPECT_TRUE(result.error.contains(u"Teil 1"_s)) << result.error.toStdString();
    EXPECT_EQ(service.parts.size(), 1u);
}

TEST(PublishClientTest, RefusedOrMalformedRegistrationSendsNoPart)
{
    // A refused status, a nonzero r, an empty name, a path-like name, a name carrying CRLF, and a
    // body that is not JSON. In each case exactly one registration happens and no part is sent.
    const std::pair<int, std::string> answers[] = {
        {401, R"({"r":1})"},
        {200, R"({"r":1,"n":"abc","s":"def"})"},
        {200, R"({"r":0,"n":"","s":"def"})"},
        {200, R"({"r":0,"n":"../../etc","s":"def"})"},
        {200, R"({"r":0,"n":"abc\r\nX: y","s":"def"})"},
        {200, "not json"},
    };
    for (const auto& [status, answer] : answers) {
        CFakeService service;
        service.registrationStatus = status;
        service.registrationAnswer = answer;
        QTemporaryDir dir;
        CPublishClient client(service.Url(), QString::fromStdString(kToken));
        const auto result = client.Publish(WriteFile(dir, 1000), PublishSettings{}, {}, nullptr);
        EXPECT_FALSE(result.published) << answer;
        EXPECT_TRUE(result.diagramUrl.isEmpty()) << answer;
        EXPECT_TRUE(service.parts.empty()) << answer;
        EXPECT_EQ(service.registrations, 1) << answer;
    }
}

TEST(PublishClientTest, PlainHttpToAnotherHostSendsNothing)
{
    QTemporaryDir dir;
    // Plain http to a host that is not loopback; the empty name shows that no registration was
    // accepted.
    CPublishClient client(u"http://192.0.2.1:9"_s, QString::fromStdString(kToken));
    const auto result = client.Publish(WriteFile(dir, 1000), PublishSettings{}, {}, nullptr);
    EXPECT_FALSE(result.published);
    EXPECT_TRUE(result.name.isEmpty());
}

namespace {

// Asks to stop once the transfer has reached `stopAt` percent, and records the positions.
class CStoppingProgress : public IProgress
{
public:
    // stopAt is a progress position in percent.
    explicit CStoppingProgress(qint64 stopAt)
        : m_stopAt(stopAt)
    {
    }

    void BeginProgress(const QString&, qint64) override {}

    void SetProgress(qint64 position) override
    {
        // Positions must never decrease.
        EXPECT_GE(position, last);
        last = position;
    }

    void SetProgressText(const QString&) override {}

    void EndProgress() override {}

    // A stopAt of 101 never triggers, because positions top out at 100.
    bool AbortRequested() override { return last >= m_stopAt; }

    qint64 last = 0;

private:
    qint64 m_stopAt;
};

} // namespace

TEST(PublishClientTest, ProgressRisesAndCancelStopsTheTransfer)
{
    CFakeService service;
    QTemporaryDir dir;
    // 2400000 bytes make five parts of 500000 bytes.
    const QString path = WriteFile(dir, 2400000);
    CPublishClient client(service.Url(), QString::fromStdString(kToken));
    CStoppingProgress whole(101);
    ASSERT_TRUE(client.Publish(path, PublishSettings{}, {}, &whole).published);
    // A finished run reports exactly 100, so progress is measured on a 0 to 100 scale.
    EXPECT_EQ(whole.last, 100);

    CFakeService second;
    CPublishClient stopped(second.Url(), QString::fromStdString(kToken));
    // Stopping at 50 percent must end the run before all five parts arrive, and the result still
    // carries the registered name.
    CStoppingProgress half(50);
    const auto result = stopped.Publish(path, PublishSettings{}, {}, &half);
    EXPECT_FALSE(result.published);
    EXPECT_EQ(result.name, kName);
    EXPECT_LT(second.parts.size(), 5u);
}
