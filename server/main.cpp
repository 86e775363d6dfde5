#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "server/CPageServer.h"
#include "store/CKnowledgeDB.h"

#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

CPageServer* g_server = nullptr;

void StopOnSignal(int)
{
    if (g_server) {
        g_server->Stop();
    }
}

int Usage(QTextStream& err)
{
    err << LoadString(IDS_SERVER_USAGE) << Qt::endl;
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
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
