#include "cli/CCliCommands.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/FileMasks.h"
#include "import/publish/CPublishClient.h"
#include "import/publish/CPublishKeyring.h"
#include "store/CKnowledgeDB.h"
#include "store/IAccessNotifier.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace {

class CQuietAccessNotifier : public IAccessNotifier
{
public:
    explicit CQuietAccessNotifier(QTextStream& err)
        : m_err(err)
    {
    }

    void OnDatabaseNotAccessible(int) override { m_err << LoadString(IDS_DB_NOT_ACCESSIBLE) << Qt::endl; }

private:
    QTextStream& m_err;
};

} // namespace

// publish FILE.kdb --service URL [--days N] [--download]: the token comes from TRELVANE_TOKEN,
// else from the desktop's keyring under the service's address; never from the command line,
// where every user of the machine could read it.
int CCliCommands::Publish(const QStringList& args)
{
    if (args.isEmpty()) {
        return Usage();
    }
    QString service;
    PublishSettings settings;
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == u"--service"_s && i + 1 < args.size()) {
            service = args[++i];
        } else if (args[i] == u"--days"_s && i + 1 < args.size()) {
            settings.days = args[++i];
        } else if (args[i] == u"--download"_s) {
            settings.downloadButton = true;
        } else {
            return Usage();
        }
    }
    if (service.isEmpty()) {
        return Usage();
    }
    QString token = qEnvironmentVariable("TRELVANE_TOKEN");
    if (token.isEmpty()) {
        if (!CPublishKeyring::IsAvailable()) {
            m_err << LoadString(IDS_PUBLISH_NO_TOKEN_NO_KEYRING) << Qt::endl;
            return 1;
        }
        token =
            QString::fromStdString(CPublishKeyring::Lookup(CPublishClient::ServiceKey(service).toStdString())
                                       .value_or(std::string()));
        if (token.isEmpty()) {
            m_err << LoadString(IDS_PUBLISH_NO_TOKEN_KEYRING).arg(service) << Qt::endl;
            return 1;
        }
    }
    if (!CPublishClient::IsSecureService(service)) {
        m_err << LoadString(IDS_PUBLISH_NOT_SECURE).arg(service) << Qt::endl;
        return 1;
    }
    CQuietAccessNotifier notifier(m_err);
    CTrvDoc doc;
    if (!OpenDocument(doc, notifier, args[0])) {
        return 1;
    }
    // The copy lives in a folder only this user may enter, and goes with it.
    QTemporaryDir folder;
    if (!folder.isValid()) {
        m_err << LoadString(IDS_CLI_EXPORT_FAILED).arg(folder.path()) << Qt::endl;
        return 1;
    }
    const QString copy = folder.filePath(QUuid::createUuid().toString(QUuid::Id128).toUpper() + u".kdb"_s);
    if (!doc.ExportFile(copy, kExportKnowledgeBase) ||
        !QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        !CPublishClient::AnonymizeCopy(copy)) {
        m_err << LoadString(IDS_CLI_EXPORT_FAILED).arg(copy) << Qt::endl;
        return 1;
    }
    QString lastName;
    doc.Store()->GetProperty(u"onlinedbname"_s, lastName);
    CPublishClient client(service, token);
    const CPublishClient::Result result = client.Publish(copy, settings, lastName, nullptr);
    if (!result.name.isEmpty() && result.name != lastName) {
        doc.Store()->SetProperty(u"onlinedbname"_s, result.name, true);
        if (!SaveDocument(doc, args[0])) {
            return 1;
        }
    }
    if (!result.published) {
        m_err << result.error << Qt::endl;
        return 1;
    }
    m_out << result.diagramUrl << Qt::endl;
    return 0;
}

// token set --service URL: the token is read from standard input (never from the command line,
// where every user of the machine could read it) and kept in the keyring under the service's
// address. token forget --service URL removes it.
int CCliCommands::Token(const QStringList& args)
{
    if (args.size() != 3 || (args[0] != u"set"_s && args[0] != u"forget"_s) || args[1] != u"--service"_s) {
        return Usage();
    }
    const QString& service = args[2];
    if (!CPublishClient::IsSecureService(service)) {
        m_err << LoadString(IDS_PUBLISH_NOT_SECURE).arg(service) << Qt::endl;
        return 1;
    }
    if (!CPublishKeyring::IsAvailable()) {
        m_err << LoadString(IDS_TOKEN_CLI_NO_KEYRING) << Qt::endl;
        return 1;
    }
    const std::string key = CPublishClient::ServiceKey(service).toStdString();
    if (args[0] == u"forget"_s) {
        if (!CPublishKeyring::Clear(key)) {
            m_err << LoadString(IDS_TOKEN_CLI_NOT_KEPT) << Qt::endl;
            return 1;
        }
        m_out << LoadString(IDS_TOKEN_CLI_FORGOTTEN).arg(service) << Qt::endl;
        return 0;
    }
    // One line, as a terminal or a pipe gives it; the token is 64 hexadecimal digits.
    QFile input;
    if (!input.open(stdin, QIODevice::ReadOnly)) {
        return 1;
    }
    const QByteArray line = input.readLine(1024).trimmed();
    static const QRegularExpression kToken(u"^[0-9a-f]{64}$"_s);
    if (!kToken.match(QString::fromLatin1(line)).hasMatch()) {
        m_err << LoadString(IDS_TOKEN_CLI_BAD_TOKEN) << Qt::endl;
        return 1;
    }
    if (!CPublishKeyring::Store(key, line.toStdString())) {
        m_err << LoadString(IDS_TOKEN_CLI_NOT_KEPT) << Qt::endl;
        return 1;
    }
    m_out << LoadString(IDS_TOKEN_CLI_KEPT).arg(service) << Qt::endl;
    return 0;
}
