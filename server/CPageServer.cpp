#include "server/CPageServer.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"
#include "server/HttpServer.h"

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
    , m_server(NewPageHttpServer(kWorkers))
{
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
