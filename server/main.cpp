#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "server/CPageServer.h"
#include "server/CPublishService.h"
#include "server/CPublishStore.h"
#include "store/CKnowledgeDB.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

CPageServer* g_server = nullptr;
CPublishService* g_service = nullptr;

void StopOnSignal(int)
{
    if (g_server) {
        g_server->Stop();
    }
    if (g_service) {
        g_service->Stop();
    }
}

int Usage(QTextStream& err)
{
    err << LoadString(IDS_SERVER_USAGE) << Qt::endl;
    return 2;
}

// "user add NAME --data DIR": the token is shown once, as the last line, and only its hash kept.
int AddUser(const QStringList& args, QTextStream& err)
{
    if (args.size() != 5 || args[1] != u"add"_s || args[3] != u"--data"_s) {
        return Usage(err);
    }
    CPublishStore store(args[4]);
    const std::string token = store.AddUser(args[2]);
    if (token.empty()) {
        err << LoadString(IDS_SERVICE_BAD_USER).arg(args[2], args[4]) << Qt::endl;
        return 1;
    }
    QTextStream out(stdout);
    out << LoadString(IDS_SERVICE_USER_ADDED).arg(args[2]) << Qt::endl;
    out << QString::fromStdString(token) << Qt::endl;
    return 0;
}

// "publish --data DIR --listen ADDR:PORT [--root DIR]": the online service.
int RunService(const QStringList& args, QTextStream& err)
{
    QString data;
    QString listen;
    QString root = QString::fromUtf8(TRELVANE_PAGE_DIST_DIR);
    for (qsizetype i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return Usage(err);
        }
        if (args[i] == u"--data"_s) {
            data = args[i + 1];
        } else if (args[i] == u"--listen"_s) {
            listen = args[i + 1];
        } else if (args[i] == u"--root"_s) {
            root = args[i + 1];
        } else {
            return Usage(err);
        }
    }
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    if (data.isEmpty() || !portOk || port <= 0 || port > 65535) {
        return Usage(err);
    }
    QString address = listen.left(colon);
    if (address.startsWith(u'[') && address.endsWith(u']')) {
        address = address.mid(1, address.size() - 2);
    }
    CPublishStore store(data);
    CPublishService service(store, root);
    g_service = &service;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    err << LoadString(IDS_SERVICE_LISTENING).arg(listen, store.DataDir()) << Qt::endl;
    const bool listened = service.Serve(address, port);
    g_service = nullptr;
    if (!listened) {
        err << LoadString(IDS_SERVICE_CANNOT_LISTEN).arg(listen, data, root) << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (!args.isEmpty() && args[0] == u"user"_s) {
        return AddUser(args, err);
    }
    if (!args.isEmpty() && args[0] == u"publish"_s) {
        return RunService(args, err);
    }
    if (args.size() < 2 || args[0] != u"serve"_s) {
        return Usage(err);
    }
    const QString path = args[1];
    int port = 8080;
    QString root = QString::fromUtf8(TRELVANE_PAGE_DIST_DIR);
    for (qsizetype i = 2; i + 1 < args.size(); i += 2) {
        bool ok = true;
        if (args[i] == u"--port"_s) {
            port = args[i + 1].toInt(&ok);
        } else if (args[i] == u"--root"_s) {
            root = args[i + 1];
        } else {
            ok = false;
        }
        if (!ok) {
            return Usage(err);
        }
    }
    if (CKnowledgeDB::CheckFile(path) != CKnowledgeDB::FileCheck::KnowledgeBase) {
        err << LoadString(IDS_CLI_NOT_KNOWLEDGE_BASE).arg(path) << Qt::endl;
        return 1;
    }
    CTrvDoc doc;
    if (!doc.OnOpenDocument(path)) {
        err << LoadString(IDS_CLI_CANNOT_OPEN).arg(path, QString()) << Qt::endl;
        return 1;
    }
    CPageServer server(doc, path, root, port);
    g_server = &server;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    err << LoadString(IDS_SERVER_LISTENING).arg(server.PageAddress()) << Qt::endl;
    const bool listened = server.Serve();
    g_server = nullptr;
    if (!listened) {
        err << LoadString(IDS_SERVER_CANNOT_LISTEN).arg(port).arg(root) << Qt::endl;
    }
    // Edits made through the page are kept: save at exit.
    const bool saved = server.Save();
    if (!saved) {
        err << LoadString(IDS_CLI_CANNOT_SAVE).arg(path) << Qt::endl;
    }
    return listened && saved ? 0 : 1;
}
