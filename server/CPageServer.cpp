#include "server/CPageServer.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"

#include <QDir>
#include <QEventLoop>
#include <QThread>

#include <httplib.h>
#include <sys/socket.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
// A browser keeps up to six connections to one host open, some of them idle for seconds after
// a request or opened ahead of need. Each one holds a worker while it is open, so fewer
// workers than that would leave the page's requests queued behind idle connections.
constexpr size_t kWorkers = 8;

} // namespace

CPageServer::CPageServer(CTrvDoc& doc, QString documentPath, QString pageRoot, int port)
    : m_doc(doc)
    , m_documentPath(std::move(documentPath))
    , m_pageRoot(std::move(pageRoot))
    , m_port(port)
    , m_guard(port, CRequestGuard::NewToken())
    , m_refusal(LoadString(IDS_SERVER_REFUSED).toStdString())
    , m_dispatcher(std::make_unique<CDiagramDispatcher>(doc, this))
    , m_server(std::make_unique<httplib::Server>())
{
    m_server->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    // SO_REUSEADDR alone: a restart may bind while old connections linger, but a second server
    // on a port in use fails instead of taking turns with the first one over its connections
    // (httplib's default SO_REUSEPORT would allow that, each serving another knowledge base).
    m_server->set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    // Without it a small answer on a kept-alive connection waits for the browser's delayed ACK,
    // some 40 ms each. httplib sets it on the listening socket; Linux hands it on to every
    // socket accept() returns.
    m_server->set_tcp_nodelay(true);
    httplib::Headers headers;
    for (const auto& [name, value] : CRequestGuard::SecurityHeaders()) {
        headers.emplace(name, value);
    }
    m_server->set_default_headers(std::move(headers));
    // httplib compresses every response whose type is text/* or exactly "application/javascript"
    // when the browser accepts it, with brotli at its slowest setting: over a second for the page
    // bundle on each load, for a host on the same machine. Scripts get a type it leaves alone;
    // the answers' JSON type with its charset is left alone too. Style sheets and the page are small.
    m_server->set_file_extension_and_mimetype_mapping("js", "application/javascript; charset=utf-8");
    Route();
}

CPageServer::~CPageServer() = default;

QString CPageServer::PageAddress() const
{
    return QString::fromStdString(m_guard.PageAddress("diagram.htm"));
}

template <typename Fn> auto CPageServer::OnDocumentThread(Fn fn)
{
    if (QThread::currentThread() == m_doc.thread()) {
        return fn();
    }
    decltype(fn()) result{};
    // Blocking: the worker answers its connection only with the result, and the document
    // thread takes the calls one at a time in the order they arrive.
    QMetaObject::invokeMethod(
        &m_doc, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

bool CPageServer::Save() { return m_doc.OnSaveDocument(m_documentPath); }

void CPageServer::Route()
{
    // Checked before any route: files need the right Host only, what reaches the knowledge base
    // needs everything the guard asks. A preflight is never answered, so a page of another site
    // cannot send the token header at all.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const std::string host = req.get_header_value("Host");
        auto verdict =
            m_guard.HostAllowed(host) ? CRequestGuard::Verdict::Allow : CRequestGuard::Verdict::ForeignHost;
        // Only a page of another origin sends a preflight.
        if (verdict == CRequestGuard::Verdict::Allow && req.method == "OPTIONS") {
            verdict = CRequestGuard::Verdict::ForeignOrigin;
        }
        if (verdict == CRequestGuard::Verdict::Allow &&
            (req.path == "/processaction" || req.path == "/save")) {
            verdict = m_guard.CheckAction(req.method, host, req.get_header_value("Origin"),
                                          req.get_header_value("Sec-Fetch-Site"),
                                          req.get_header_value(CRequestGuard::kTokenHeader));
        }
        if (verdict == CRequestGuard::Verdict::Allow) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        if (verdict == CRequestGuard::Verdict::WrongMethod) {
            res.status = 405;
            res.set_header("Allow", "POST");
        } else {
            res.status = 403;
        }
        // A browser shows an answer without a body as its own error page, which explains nothing.
        res.set_content(m_refusal, "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    const auto answer = [this](std::string text) {
        return OnDocumentThread(
            [&] { return m_dispatcher->Invoke(QString::fromStdString(text)).toStdString(); });
    };
    m_server->Post("/processaction", [answer](const httplib::Request& req, httplib::Response& res) {
        res.set_content(answer(req.body), kJsonType);
    });
    m_server->Post("/save", [this](const httplib::Request&, httplib::Response& res) {
        const bool saved = OnDocumentThread([this] { return Save(); });
        res.status = saved ? 200 : 500;
        res.set_content(saved ? "true" : "false", kJsonType);
    });
    m_server->Get("/",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/diagram.htm"); });
}

bool CPageServer::Serve()
{
    Q_ASSERT(QThread::currentThread() == m_doc.thread());
    if (!QDir(m_pageRoot).exists(u"diagram.htm"_s)) {
        return false;
    }
    // Only files below the page folder are served; httplib refuses paths that climb out of it.
    if (!m_server->set_mount_point("/", QDir(m_pageRoot).absolutePath().toStdString())) {
        return false;
    }
    if (!m_server->bind_to_port("127.0.0.1", m_port)) {
        return false;
    }
    QEventLoop loop;
    // listen_after_bind() returns after Stop() once the workers have finished; they may be
    // waiting for this loop, so it quits only then.
    std::thread listener([this, &loop] {
        m_server->listen_after_bind();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    listener.join();
    return true;
}

void CPageServer::Stop() { m_server->stop(); }
