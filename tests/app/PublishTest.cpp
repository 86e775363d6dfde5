// Publishing from the window: the dialog with and without a keyring, the links it opens, and the
// publication as a long job against a service on loopback, including a refusal and a cancel.
#include "RunnerWindowTest.h"
#include "app/CommandIds.h"
#include "app/PublishCommand.h"
#include "app/dialogs/CUploadDialog.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "store/CKnowledgeDB.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// These are the name and session the service hands out on registration; the name is later looked
// for in the stored property, the opened page and the mail.
const std::string kName = "0123456789abcdef0123456789abcdef";
const std::string kSession = "fedcba9876543210fedcba9876543210";

// A service on loopback: answers the registration as told and puts the parts together.
class CLoopbackService
{
public:
    CLoopbackService()
    {
        // The registration is a GET. It sleeps for the configured delay before taking the lock, so
        // a test can press Escape while the request is pending. It then records the query and the
        // Authorization header and answers with registrationAnswer.
        m_server.Get("/userupload1/upload.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(registrationDelayMs.load()));
            std::lock_guard lock(m_mutex);
            registration = req.target;
            authorization = req.get_header_value("Authorization");
            res.set_content(registrationAnswer, "application/json");
        });
        // Each upload part is a multipart POST carrying the file and its part index. Parts are
        // stored in a map by index, and the answer reports completion once the sizes of all parts
        // received add up to the length header.
        m_server.Post("/userupload1/upload.php", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const auto& file = req.get_file_value("filename");
            fileName = file.filename;
            parts[std::stoi(req.get_file_value("part").content)] = file.content;
            size_t have = 0;
            for (const auto& [index, bytes] : parts) {
                have += bytes.size();
            }
            const bool complete = have == std::stoul(req.get_header_value("X-Trelvane-Length"));
            res.set_content(complete ? R"({"r":0,"complete":true})" : R"({"r":0,"complete":false})",
                            "application/json");
        });
        // Binds to a free port on loopback only, then serves on its own thread until the
        // destructor stops it. Stop must come before join, or join would wait forever.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    ~CLoopbackService()
    {
        m_server.stop();
        m_thread.join();
    }

    CLoopbackService(const CLoopbackService&) = delete;
    CLoopbackService& operator=(const CLoopbackService&) = delete;

    QString Url() const { return u"http://127.0.0.1:%1"_s.arg(m_port); }

    // Joins the parts in index order, because the map sorts by key whatever order they arrived in.
    std::string Assembled()
    {
        std::lock_guard lock(m_mutex);
        std::string all;
        for (const auto& [index, bytes] : parts) {
            all += bytes;
        }
        return all;
    }

    // These fields are public so a test can change the answer or the delay before publishing and
    // read what the service received afterwards. The delay is atomic because the server thread
    // reads it.
    std::string registrationAnswer = R"({"r":0,"n":")" + kName + R"(","s":")" + kSession + R"("})";
    std::atomic<int> registrationDelayMs{0};
    std::string registration;
    std::string authorization;
    std::string fileName;
    std::map<int, std::string> parts;

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    int m_port = 0;
};

class PublishWindowTest : public RunnerWindowTest
{
protected:
    // Edit mode and three days show up in the registration query as em=1 and oa=3.
    UploadChoice Choice() const
    {
        UploadChoice choice;
        choice.service = m_service.Url();
        choice.token = u"geheim-1234"_s;
        choice.editMode = true;
        choice.days = u"3"_s;
        return choice;
    }

    PublishRun Publish(const UploadChoice& choice)
    {
        // The opener records each address instead of handing it to the desktop, and reports
        // success.
        return PublishInWindow(m_doc, *m_frame, *m_runner, choice, [this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }

    // The name given by the service is kept in the knowledge base under onlinedbname.
    QString OnlineName() const
    {
        QString name;
        m_doc.Store()->GetProperty(u"onlinedbname"_s, name);
        return name;
    }

    CLoopbackService m_service;
    QList<QUrl> m_opened;
};

bool AnyFileNamed(const QString& folder, const QString& name)
{
    // Searches the folder and its subfolders, hidden files included, and is true as soon as one
    // match exists.
    QDirIterator it(folder, {name}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    return it.hasNext();
}

} // namespace

TEST(UploadDialogTest, DaysOfferedUpToTheMaximum)
{
    const struct
    {
        int maxDays;
        QStringList days;
    } kCases[] = {
        {10, {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s}},
        {4, {u"1"_s, u"2"_s, u"3"_s, u"4"_s}},
        {30,
         {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s, u"9"_s, u"10"_s, u"20"_s, u"30"_s}},
        {0, {}},
    };

    for (const auto& c : kCases) {
        // Days run from 1 to 10 and then in tens up to the maximum; a maximum of 0 offers nothing.
        EXPECT_EQ(CUploadDialog::DayChoices(c.maxDays), c.days) << c.maxDays;
    }
}

TEST(UploadDialogTest, WithoutAKeyringItSaysSoAndAsksForTheTokenEachTime)
{
    TestApp();
    // The third argument says whether a keyring is available, and the last names the service a
    // token is kept for; here there is neither.
    CUploadDialog dialog(nullptr, CUploadDialog::kMaxDays, false, u"https://dienst.example"_s, QString());
    EXPECT_EQ(dialog.findChild<QCheckBox*>(u"KeepToken"_s), nullptr) << "nowhere to keep it";
    auto* none = dialog.findChild<QLabel*>(u"NoKeyring"_s);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->text(), LoadString(IDS_UPLOAD_DLG_NO_KEYRING));
    EXPECT_EQ(dialog.findChild<QComboBox*>(u"OnlineAvailable"_s)->currentText(), u"10"_s);
    auto* token = dialog.findChild<QLineEdit*>(u"Token"_s);
    EXPECT_EQ(token->echoMode(), QLineEdit::Password);

    // Accepting without a token must fail and show the missing-input message.
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "no token, none kept";
    EXPECT_EQ(dialog.findChild<QLabel*>(u"Error"_s)->text(), LoadString(IDS_UPLOAD_DLG_MISSING));

    token->setText(u"abc"_s);
    // Plain http to an address off the machine is refused even with a token.
    dialog.findChild<QLineEdit*>(u"Service"_s)->setText(u"http://192.0.2.1:8080/"_s);
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "plain http leaves the machine";

    // A trailing slash is accepted and dropped from the chosen service, as the choice below shows.
    dialog.findChild<QLineEdit*>(u"Service"_s)->setText(u"https://dienst.example/"_s);
    // The service shows read-only, so editing online is not offered; the flag still travels.
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(u"EditMode"_s)->isEnabled());
    EXPECT_FALSE(dialog.findChild<QCheckBox*>(u"EditMode"_s)->isChecked());
    dialog.findChild<QCheckBox*>(u"EditMode"_s)->setChecked(true);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Without a keyring the token travels in the choice and is not kept.
    const UploadChoice choice = dialog.Choice();
    EXPECT_EQ(choice.service, u"https://dienst.example"_s);
    EXPECT_EQ(choice.token, u"abc"_s);
    EXPECT_TRUE(choice.editMode);
    EXPECT_FALSE(choice.downloadButton);
    EXPECT_FALSE(choice.keepToken);
}

TEST(UploadDialogTest, AKeptTokenServesOnlyItsOwnService)
{
    TestApp();
    // The token is kept for exactly this service, so the placeholder says so.
    CUploadDialog dialog(nullptr, CUploadDialog::kMaxDays, true, u"https://dienst.example"_s,
                         u"https://dienst.example"_s);
    ASSERT_NE(dialog.findChild<QCheckBox*>(u"KeepToken"_s), nullptr);
    EXPECT_EQ(dialog.findChild<QLabel*>(u"NoKeyring"_s), nullptr);
    auto* service = dialog.findChild<QLineEdit*>(u"Service"_s);
    EXPECT_EQ(dialog.findChild<QLineEdit*>(u"Token"_s)->placeholderText(),
              LoadString(IDS_UPLOAD_DLG_TOKEN_KEPT));
    // Another service has no kept token: the placeholder empties, and accepting with an empty
    // token fails.
    service->setText(u"https://anderer.example"_s);
    EXPECT_TRUE(dialog.findChild<QLineEdit*>(u"Token"_s)->placeholderText().isEmpty());
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << "another service has no kept token";
    service->setText(u"https://dienst.example/"_s);
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // Back on the kept service, even written with a trailing slash, an empty token is accepted,
    // which means the kept one is used.
    EXPECT_TRUE(dialog.Choice().token.isEmpty()) << "the kept one is used";
}

TEST(PublishLinksTest, TheMailCarriesTheEscapedAddress)
{
    TestApp();
    // In the percent-encoded body the address sits between blank lines made of CRLF pairs, and
    // non-ASCII letters are escaped as UTF-8.
    const QUrl mail = PublishMailLink(u"https://dienst.example/userupload1/diagram.php?n=abc"_s);
    EXPECT_EQ(mail.scheme(), u"mailto"_s);
    const QByteArray encoded = mail.toEncoded();
    EXPECT_TRUE(
        encoded.startsWith("mailto:?subject=Neues%20Wissensnetz&body=Das%20Wissensnetz%20kann%20%C3%BCber"))
        << encoded.constData();
    EXPECT_TRUE(
        encoded.contains("%0D%0A%0D%0Ahttps://dienst.example/userupload1/diagram.php?n=abc%0D%0A%0D%0A"))
        << encoded.constData();
    EXPECT_TRUE(encoded.endsWith("aufgerufen%20werden.")) << encoded.constData();
}

TEST(PublishLinksTest, OnlyWebAddressesGoToTheDesktop)
{
    const struct
    {
        QString address;
        bool openable;
    } kCases[] = {
        {u"https://dienst.example/userupload1/diagram.php?n=abc"_s, true},
        {u"http://127.0.0.1:8080/userupload1/diagram.php?n=abc"_s, true},
        {u"file:///etc/passwd"_s, false},
        {u"javascript:alert(1)"_s, false},
        {u"mailto:someone@example.org"_s, false},
        {u"https:///nohost"_s, false},
        {QString(), false},
    };

    for (const auto& c : kCases) {
        // Only http and https addresses with a host are opened; other schemes, a missing host and
        // an empty string are not.
        EXPECT_EQ(IsOpenableDiagramAddress(c.address), c.openable) << c.address.toStdString();
    }
}

TEST_F(PublishWindowTest, APublicationKeepsItsNameOpensThePageAndTheMailAndLeavesNoCopy)
{
    // The first publication sends no dbname, stores the name the service gave and so marks the
    // document modified.
    const PublishRun run = Publish(Choice());
    ASSERT_TRUE(run.result.published) << run.result.error.toStdString();
    EXPECT_EQ(OnlineName(), QString::fromStdString(kName));
    EXPECT_TRUE(m_doc.IsModified());
    EXPECT_EQ(m_service.authorization, "Bearer geheim-1234");
    EXPECT_NE(m_service.registration.find("em=1"), std::string::npos) << m_service.registration;
    EXPECT_NE(m_service.registration.find("oa=3"), std::string::npos) << m_service.registration;
    EXPECT_EQ(m_service.registration.find("dbname="), std::string::npos) << "never published before";
    // The first 16 bytes of the assembled upload must be the SQLite file header; the explicit
    // length keeps its terminating NUL byte in the compared string.
    EXPECT_EQ(m_service.Assembled().substr(0, 16), std::string("SQLite format 3\0", 16));

    // Exactly two addresses are opened: first the diagram page with the name as n, then the mail
    // carrying it.
    ASSERT_EQ(m_opened.size(), 2);
    EXPECT_EQ(m_opened[0].toString(),
              m_service.Url() + u"/userupload1/diagram.php?n="_s + QString::fromStdString(kName));
    EXPECT_EQ(m_opened[1].scheme(), u"mailto"_s);
    EXPECT_TRUE(m_opened[1].toEncoded().contains(QByteArray::fromStdString(kName)));

    ASSERT_FALSE(m_service.fileName.empty());
    // The temporary copy sent under this file name must be gone from the temp folder, and the
    // long-operation flag must be cleared.
    EXPECT_FALSE(AnyFileNamed(QDir::tempPath(), QString::fromStdString(m_service.fileName)))
        << "the copy is removed";
    EXPECT_FALSE(AppFlags::Get().longOperationRunning);

    // Publishing again asks the service to keep the name.
    m_opened.clear();
    // Now that the name is known, the registration asks for it to be kept.
    ASSERT_TRUE(Publish(Choice()).result.published);
    EXPECT_NE(m_service.registration.find("dbname=" + kName), std::string::npos) << m_service.registration;
}

TEST_F(PublishWindowTest, TheCommandIsOfferedWithAKnowledgeBaseOpen)
{
    // Commands are updated before their enabled state is checked.
    m_frame->UpdateCommands();
    EXPECT_TRUE(m_frame->Action(cmd::kPublish)->isEnabled());
}

TEST_F(PublishWindowTest, ARefusalOpensNothingAndKeepsTheKnowledgeBaseAsItWas)
{
    // A nonzero r refuses the registration. The modified flag is reset first so the test can see
    // that nothing was written back.
    m_service.registrationAnswer = R"({"r":1})";
    m_doc.SetModifiedFlag(false);
    const PublishRun run = Publish(Choice());
    // The copy is written before the service is asked, but the refusal leaves an error, opens
    // nothing and stores no name.
    EXPECT_TRUE(run.copyWritten);
    EXPECT_FALSE(run.result.published);
    EXPECT_FALSE(run.result.error.isEmpty());
    EXPECT_TRUE(m_opened.isEmpty());
    EXPECT_TRUE(OnlineName().isEmpty());
    EXPECT_FALSE(m_doc.IsModified());
}

TEST_F(PublishWindowTest, EscapeWhileTheServiceIsAskedStopsThePublication)
{
    // The registration answer is held back 1500 ms, and Escape reaches the window after 100 ms,
    // well inside that wait.
    m_service.registrationDelayMs = 1500;
    QTimer::singleShot(100, m_frame.get(), [this] { QTest::keyClick(m_frame.get(), Qt::Key_Escape); });
    const PublishRun run = Publish(Choice());
    EXPECT_TRUE(run.result.cancelled) << run.result.error.toStdString();
    EXPECT_FALSE(run.result.published);
    EXPECT_TRUE(m_opened.isEmpty()) << "a cancelled publication opens no page";
    // No part was uploaded, and the long-operation flag is cleared after the cancel as well.
    EXPECT_TRUE(m_service.parts.empty());
    EXPECT_FALSE(AppFlags::Get().longOperationRunning);
}

TEST_F(PublishWindowTest, TheTokenIsWrittenNeitherToTheKnowledgeBaseNorToTheCopyNorToTheSettings)
{
    ASSERT_TRUE(Publish(Choice()).result.published);
    // The token must appear neither in the uploaded bytes, nor in the saved file, nor in any
    // settings value.
    EXPECT_EQ(m_service.Assembled().find("geheim-1234"), std::string::npos);
    QTemporaryDir dir;
    const QString saved = dir.filePath(u"gespeichert.kdb"_s);
    ASSERT_TRUE(m_doc.OnSaveDocument(saved));
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("geheim-1234"));
    QSettings settings;
    for (const QString& key : settings.allKeys()) {
        EXPECT_FALSE(settings.value(key).toString().contains(u"geheim-1234"_s)) << key.toStdString();
    }
}

TEST(UploadDialogTest, Screenshots)
{
    // Runs only when the environment names a folder for the pictures, and is skipped otherwise.
    const QString folder = qEnvironmentVariable("TRELVANE_SCREENSHOTS");
    if (folder.isEmpty()) {
        GTEST_SKIP();
    }
    TestApp();
    CUploadDialog withKeyring(nullptr, CUploadDialog::kMaxDays, true, u"https://dienst.example"_s,
                              u"https://dienst.example"_s);
    CUploadDialog withoutKeyring(nullptr, CUploadDialog::kMaxDays, false, u"https://dienst.example"_s,
                                 QString());
    const std::pair<QDialog*, const char*> kDialogs[] = {{&withKeyring, "upload-keyring"},
                                                         {&withoutKeyring, "upload-no-keyring"}};
    for (const auto& [dialog, name] : kDialogs) {
        dialog->show();
        // A short wait lets each dialog lay out and paint before it is grabbed to a PNG named
        // after it.
        QTest::qWait(50);
        dialog->grab().save(folder + u'/' + QString::fromLatin1(name) + u".png"_s);
        dialog->hide();
    }
}
