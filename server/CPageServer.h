#pragma once

#include "diagram/IDiagramHost.h"

#include <QString>

#include <memory>
#include <mutex>

class CTrvDoc;
class CDiagramDispatcher;

namespace httplib {
class Server;
}

// Serves the diagram page from a folder and answers GET and POST of "processaction" with the
// dispatcher, on 127.0.0.1 only. Requests are handled one at a time: the document is not
// shared between threads. There is no window, so notices are dropped and the save dialog counts
// as cancelled.
class CPageServer : public IDiagramHost
{
public:
    CPageServer(CTrvDoc& doc, QString documentPath, QString pageRoot);
    ~CPageServer() override;

    // Blocks until Stop(); false when the port could not be bound or the page folder is missing.
    bool Listen(int port);
    void Stop();
    // Commits the document to its file; true when saved.
    bool Save();
    QString Answer(const QString& requestText);

    void PostNotice(DiagramNotice, Json::Value) override {}

    void ChangeSettings(const DiagramSettingsChange&) override {}

    void SetEditMode(bool) override {}

    void DiagramReady(int, int) override {}

    void OpenExternally(const QString&) override {}

    QString AskSaveFileName(const SaveFileDialogRequest&) override { return {}; }

    void RefreshViews(unsigned, int) override {}

private:
    void Route();

    CTrvDoc& m_doc;
    QString m_documentPath;
    QString m_pageRoot;
    std::unique_ptr<CDiagramDispatcher> m_dispatcher;
    std::unique_ptr<httplib::Server> m_server;
    std::mutex m_mutex;
};
