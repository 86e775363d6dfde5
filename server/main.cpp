/*
 * Entry point of trelvane-server, with three modes chosen by the first argument. "user" adds a
 * user to the online service's store and prints its token. "publish" runs the online service over
 * a folder or an S3-compatible store. "serve" opens one knowledge base, serves its page on a port
 * and saves it at exit. Both serving modes register their server in a file-level pointer before
 * installing the SIGINT and SIGTERM handlers, so that a signal stops whichever Serve call is
 * blocking, and they clear the pointer once Serve returns.
 */
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "server/CPageServer.h"
#include "server/CPublishService.h"
#include "server/CPublishStore.h"
#include "server/CS3Objects.h"
#include "store/CKnowledgeDB.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Each is set only while the matching Serve call runs; StopOnSignal reads them from the signal
// handler.
CPageServer* g_server = nullptr;
CPublishService* g_service = nullptr;

// Only one mode runs per process, so at most one of the two pointers is set when a signal arrives.
void StopOnSignal(int)
{
    if (g_server) {
        g_server->Stop();
    }
    if (g_service) {
        g_service->Stop();
    }
}

// Exit code 2 marks a bad command line, apart from 1 for failures after parsing.
int Usage(QTextStream& err)
{
    err << LoadString(IDS_SERVER_USAGE) << Qt::endl;
    err << LoadString(IDS_SERVICE_S3_USAGE) << Qt::endl;
    return 2;
}

// The options of the service's store and listening address, as given on the command line.
struct ServiceOptions
{
    QString data;
    QString listen;
    QString root = QString::fromUtf8(TRELVANE_PAGE_DIST_DIR);
    S3Settings s3;
    QString secretFile;
    // The local folder the object store's CPublishStore works in; empty until OpenStore fills it
    // with a temporary folder.
    QString cache;
    // In megabytes: OpenStore multiplies by 1024 * 1024, so the default gives 1073741824 bytes.
    qint64 cacheMegabytes = 1024;
    int refreshSeconds = 2;
};

// Options from `args[first]` on, each with its value; false on anything unknown.
bool ParseOptions(const QStringList& args, qsizetype first, ServiceOptions& options)
{
    // Steps by two because every option takes a value. A key left without one fails: for "publish
    // --data", i is 1, i + 1 is 2, the size is 2, so false comes back.
    for (qsizetype i = first; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            return false;
        }
        const QString& key = args[i];
        const QString& value = args[i + 1];
        bool ok = true;
        if (key == u"--data"_s) {
            options.data = value;
        } else if (key == u"--listen"_s) {
            options.listen = value;
        } else if (key == u"--root"_s) {
            options.root = value;
        } else if (key == u"--s3"_s) {
            options.s3.endpoint = value;
        } else if (key == u"--bucket"_s) {
            options.s3.bucket = value;
        } else if (key == u"--region"_s) {
            options.s3.region = value;
        } else if (key == u"--key-id"_s) {
            options.s3.keyId = value;
        } else if (key == u"--secret-file"_s) {
            options.secretFile = value;
        } else if (key == u"--cache"_s) {
            options.cache = value;
        } else if (key == u"--cache-mb"_s) {
            // Must be a positive whole number; "0" or "abc" fail.
            options.cacheMegabytes = value.toLongLong(&ok);
            ok = ok && options.cacheMegabytes > 0;
        } else if (key == u"--refresh"_s) {
            // Accepts 0 to 3600 seconds.
            options.refreshSeconds = value.toInt(&ok);
            ok = ok && options.refreshSeconds >= 0 && options.refreshSeconds <= 3600;
        } else {
            ok = false;
        }
        if (!ok) {
            return false;
        }
    }
    // One store: a folder or an object store, never both.
    return options.data.isEmpty() != options.s3.endpoint.isEmpty();
}

// The store the options name; null after telling why not. `cache` may be left empty for work
// that shows no snapshot (adding a user): a private temporary folder then serves.
std::unique_ptr<CPublishStore> OpenStore(ServiceOptions& options, QTextStream& err,
                                         std::unique_ptr<QTemporaryDir>& scratch)
{
    // A folder store needs no secret, so none of the object store's steps below run.
    if (!options.data.isEmpty()) {
        return std::make_unique<CPublishStore>(options.data);
    }
    // A named file wins over the environment. Only its first 4096 bytes are read, trimmed of
    // surrounding whitespace such as a final newline. A file that cannot be opened leaves the
    // secret empty, which is reported below.
    if (!options.secretFile.isEmpty()) {
        QFile file(options.secretFile);
        if (file.open(QIODevice::ReadOnly)) {
            options.s3.secret = file.read(4096).trimmed();
        }
    } else {
        options.s3.secret = qgetenv("TRELVANE_S3_SECRET");
        // No program this one starts inherits it.
        qunsetenv("TRELVANE_S3_SECRET");
    }
    if (options.s3.secret.isEmpty()) {
        err << LoadString(IDS_SERVICE_S3_NO_SECRET) << Qt::endl;
        return nullptr;
    }
    // Checked before any request is made; the text it returns never contains the secret.
    const QString problem = CS3Objects::Problem(options.s3);
    if (!problem.isEmpty()) {
        err << LoadString(IDS_SERVICE_S3_BAD_SETTING).arg(problem) << Qt::endl;
        return nullptr;
    }
    // Only AddUser gets here with an empty cache, because RunService refuses object-store options
    // without --cache. `scratch` is declared in the caller before the store, so the folder
    // outlives the store and is removed after it.
    if (options.cache.isEmpty()) {
        scratch = std::make_unique<QTemporaryDir>();
        options.cache = scratch->path();
    }
    auto store =
        std::make_unique<CPublishStore>(std::make_unique<CS3Objects>(options.s3), options.cache,
                                        options.cacheMegabytes * 1024 * 1024, options.refreshSeconds);
    // Prepare has to reach the bucket; the message names the endpoint, the bucket and the cache
    // folder.
    if (!store->Prepare()) {
        err << LoadString(IDS_SERVICE_S3_UNREACHABLE)
                   .arg(options.s3.endpoint, options.s3.bucket, options.cache)
            << Qt::endl;
        return nullptr;
    }
    return store;
}

// "user add NAME --data DIR" (or the object store's options): the token is shown once, as the
// last line, and only its hash kept.
int AddUser(const QStringList& args, QTextStream& err)
{
    ServiceOptions options;
    // args[0] is "user", args[1] "add", args[2] the name, and the options start at index 3. The
    // size check keeps args[2] in range.
    if (args.size() < 3 || args[1] != u"add"_s || !ParseOptions(args, 3, options)) {
        return Usage(err);
    }
    std::unique_ptr<QTemporaryDir> scratch;
    const auto store = OpenStore(options, err, scratch);
    if (!store) {
        return 1;
    }
    // An empty token means that the name was refused.
    const std::string token = store->AddUser(args[2]);
    if (token.empty()) {
        err << LoadString(IDS_SERVICE_BAD_USER)
                   .arg(args[2], options.data.isEmpty() ? options.s3.bucket : options.data)
            << Qt::endl;
        return 1;
    }
    // Both lines go to stdout, with the token last; errors go to stderr.
    QTextStream out(stdout);
    out << LoadString(IDS_SERVICE_USER_ADDED).arg(args[2]) << Qt::endl;
    out << QString::fromStdString(token) << Qt::endl;
    return 0;
}

// "publish --data DIR --listen ADDR:PORT [--root DIR]", or the object store's options instead of
// --data: the online service.
int RunService(const QStringList& args, QTextStream& err)
{
    ServiceOptions options;
    // Options start at index 1. Serving from the object store needs an explicit --cache, because
    // ParseOptions already requires exactly one of --data and --s3.
    if (!ParseOptions(args, 1, options) || (options.data.isEmpty() && options.cache.isEmpty())) {
        return Usage(err);
    }
    const QString& listen = options.listen;
    // The last colon separates the port, so colons inside an IPv6 address stay. For "[::1]:8080"
    // the colon is at 5, the port is 8080, and "[::1]" becomes "::1". `colon > 0` rejects ":8080",
    // which has no address.
    const qsizetype colon = listen.lastIndexOf(u':');
    bool portOk = false;
    const int port = colon > 0 ? listen.mid(colon + 1).toInt(&portOk) : 0;
    if (!portOk || port <= 0 || port > 65535) {
        return Usage(err);
    }
    QString address = listen.left(colon);
    if (address.startsWith(u'[') && address.endsWith(u']')) {
        address = address.mid(1, address.size() - 2);
    }
    std::unique_ptr<QTemporaryDir> scratch;
    const auto store = OpenStore(options, err, scratch);
    if (!store) {
        return 1;
    }
    CPublishService service(*store, options.root);
    // Set before the handlers are installed, so a signal always finds the service it has to stop.
    g_service = &service;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    if (options.data.isEmpty()) {
        err << LoadString(IDS_SERVICE_S3_LISTENING)
                   .arg(listen, options.s3.endpoint, options.s3.bucket, options.cache)
            << Qt::endl;
    } else {
        err << LoadString(IDS_SERVICE_LISTENING).arg(listen, store->DataDir()) << Qt::endl;
    }
    const bool listened = service.Serve(address, port);
    // Cleared while `service` still exists, so a late signal finds nothing to stop rather than a
    // destroyed object.
    g_service = nullptr;
    if (!listened) {
        err << LoadString(IDS_SERVICE_CANNOT_LISTEN).arg(listen, store->DataDir(), options.root) << Qt::endl;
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
    // The mode comes from the first argument; anything other than "user" or "publish" must be
    // "serve PATH".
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
    // The condition i + 1 < size means a key left without a value at the end ends the loop and is
    // passed over. In ParseOptions the same case is refused.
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
    // CheckFile only reads, so a file that is not a knowledge base is left untouched before
    // OnOpenDocument could open it.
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
    // Blocks until StopOnSignal calls Stop, or returns false when the port cannot be taken.
    const bool listened = server.Serve();
    g_server = nullptr;
    if (!listened) {
        err << LoadString(IDS_SERVER_CANNOT_LISTEN).arg(port).arg(root) << Qt::endl;
    }
    // Edits made through the page are kept: save at exit.
    const bool saved = server.Save();
    // Saving runs even when listening failed; the exit code is 0 only when both listening and
    // saving succeeded.
    if (!saved) {
        err << LoadString(IDS_CLI_CANNOT_SAVE).arg(path) << Qt::endl;
    }
    return listened && saved ? 0 : 1;
}
