#pragma once

#include "server/CHeadlessDiagramHost.h"
#include "server/CPublishStore.h"

#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <mutex>
#include <string>

class CTrvDoc;
class CDiagramDispatcher;

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The online service: takes registrations and parts of uploads from users with a token, and
// shows each published knowledge base as the diagram page under "diagram.php?n=NAME", answering
// the page's requests read-only from the snapshot the name points at. Every address lies below
// kBasePath. Snapshots are opened read-only and kept open; the dispatcher calls run on the
// thread calling Serve(), the uploads on the workers.
class CPublishService : public CHeadlessDiagramHost
{
public:
    static constexpr const char* kBasePath = "/userupload1/";

    CPublishService(CPublishStore& store, QString pageRoot);
    ~CPublishService() override;

    // Runs until Stop(); false when the address cannot be bound or the page folder is missing.
    bool Serve(const QString& address, int port);
    void Stop();

    // The actions a reader may send: they only read.
    static bool IsReadingAction(const std::string& action);

private:
    struct SnapshotReader;

    void Route();
    void Register(const httplib::Request& req, httplib::Response& res);
    void StorePart(const httplib::Request& req, httplib::Response& res);
    void ProcessAction(const httplib::Request& req, httplib::Response& res);
    void DiagramPage(const httplib::Request& req, httplib::Response& res);
    void StartScript(const httplib::Request& req, httplib::Response& res);
    // An archived record of a published knowledge base, answered under the service's address
    // with a policy that keeps it from running anything or reaching anywhere.
    void Record(const httplib::Request& req, httplib::Response& res);
    QString UserOf(const httplib::Request& req) const;

    // What a record shows: its bytes with their type, or the address it stands for.
    struct RecordView
    {
        bool found = false;
        QByteArray bytes;
        std::string type;
        std::string url;
    };

    // Document thread only.
    std::string Answer(const CPublishStore::Published& published, const QString& request);
    RecordView ReadRecord(const CPublishStore::Published& published, int recordId, bool preview);
    SnapshotReader* ReaderOf(const CPublishStore::Published& published);

    CPublishStore& m_store;
    QString m_pageRoot;
    std::string m_refusal;
    std::map<std::string, std::unique_ptr<SnapshotReader>> m_readers;
    std::mutex m_registrationsMutex;
    std::map<std::string, std::pair<qint64, int>> m_registrations;
    // Lives on the thread that constructs the service and owns the readers' documents.
    std::unique_ptr<QObject> m_context;
    std::unique_ptr<httplib::Server> m_server;
};
