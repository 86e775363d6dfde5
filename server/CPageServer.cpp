#include "server/CPageServer.h"

#include "app/document/CTrvDoc.h"
#include "diagram/CDiagramDispatcher.h"

#include <QDir>

#include <httplib.h>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

} // namespace

CPageServer::CPageServer(CTrvDoc& doc, QString documentPath, QString pageRoot)
    : m_doc(doc)
    , m_documentPath(std::move(documentPath))
    , m_pageRoot(std::move(pageRoot))
    , m_dispatcher(std::make_unique<CDiagramDispatcher>(doc, this))
    , m_server(std::make_unique<httplib::Server>())
{
    // One worker: requests reach the document strictly one after another.
    m_server->new_task_queue = [] { return new httplib::ThreadPool(1); };
    Route();
}

CPageServer::~CPageServer() = default;

QString CPageServer::Answer(const QString& requestText)
{
    const std::lock_guard lock(m_mutex);
    return m_dispatcher->Invoke(requestText);
}

bool CPageServer::Save()
{
    const std::lock_guard lock(m_mutex);
    return m_doc.OnSaveDocument(m_documentPath);
}

void CPageServer::Route()
{
    m_server->Get("/processaction", [this](const httplib::Request& req, httplib::Response& res) {
        const QString request = QString::fromStdString(req.get_param_value("q"));
        res.set_content(Answer(request).toStdString(), kJsonType);
    });
    m_server->Post("/processaction", [this](const httplib::Request& req, httplib::Response& res) {
        res.set_content(Answer(QString::fromStdString(req.body)).toStdString(), kJsonType);
    });
    m_server->Post("/save", [this](const httplib::Request&, httplib::Response& res) {
        const bool saved = Save();
        res.status = saved ? 200 : 500;
        res.set_content(saved ? "true" : "false", kJsonType);
    });
    m_server->Get("/",
                  [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/diagram.htm"); });
}

bool CPageServer::Listen(int port)
{
    if (!QDir(m_pageRoot).exists(u"diagram.htm"_s)) {
        return false;
    }
    // Only files below the page folder are served; httplib refuses paths that climb out of it.
    if (!m_server->set_mount_point("/", QDir(m_pageRoot).absolutePath().toStdString())) {
        return false;
    }
    return m_server->listen("127.0.0.1", port);
}

void CPageServer::Stop() { m_server->stop(); }
