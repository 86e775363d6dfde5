#pragma once

#include "server/CHeadlessDiagramHost.h"
#include "server/CRequestGuard.h"

#include <QString>

#include <memory>
#include <string>

class CTrvDoc;
class CDiagramDispatcher;

namespace httplib {
class Server;
}

// Serves the diagram page from a folder and answers POST of "processaction" with the
// dispatcher, on 127.0.0.1 only, and only to the page opened with the address PageAddress()
// names (see CRequestGuard). Connections are read by a pool of worker threads, but every
// dispatcher call and every save runs on the thread that owns the document (the one calling
// Serve()), one after another. There is no window, so notices are dropped and the save dialog
// counts as cancelled.
class CPageServer : public CHeadlessDiagramHost
{
public:
    // port: the one Serve() listens on, which the requests' Host header must name.
    CPageServer(CTrvDoc& doc, QString documentPath, QString pageRoot, int port);
    ~CPageServer() override;

    // The page's address with the token of this start; only a page opened with it is answered.
    QString PageAddress() const;

    // Runs an event loop on the calling thread, which must own the document, until Stop().
    // False when the port could not be bound or the page folder is missing.
    bool Serve();
    // May be called from any thread and from a signal handler.
    void Stop();
    // Commits the document to its file; true when saved. Document thread only.
    bool Save();

private:
    void Route();
    // Runs fn on the document's thread and waits for it; called by the workers.
    template <typename Fn> auto OnDocumentThread(Fn fn);

    CTrvDoc& m_doc;
    QString m_documentPath;
    QString m_pageRoot;
    int m_port;
    CRequestGuard m_guard;
    // The body of every refused answer; read once, since the workers answer on other threads.
    std::string m_refusal;
    std::unique_ptr<CDiagramDispatcher> m_dispatcher;
    std::unique_ptr<httplib::Server> m_server;
};
