// Publishing a 50 MB knowledge base to the online service on loopback, beside the floor: 100
// sequential multipart POSTs of 500 KB of the same bytes to the same service, which reads and
// parses each body and answers. Both run against a trelvane-server process of this build.
#include "document/CTrvDoc.h"
#include "document/FileMasks.h"
#include "import/publish/CPublishClient.h"
#include "store/CKnowledgeDB.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <curl/curl.h>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

struct Service
{
    QTemporaryDir dir;
    QProcess process;
    QString url;
    QString token;
    QString kdb;

    Service()
    {
        QProcess add;
        add.start(QString::fromUtf8(TRELVANE_SERVER_BIN),
                  {u"user"_s, u"add"_s, u"bench"_s, u"--data"_s, dir.filePath(u"data"_s)});
        add.waitForFinished();
        token = QString::fromUtf8(add.readAllStandardOutput()).trimmed().split(u'\n').last();
        const int port = 30000 + static_cast<int>(QCoreApplication::applicationPid() % 20000);
        url = u"http://127.0.0.1:%1"_s.arg(port);
        process.start(
            QString::fromUtf8(TRELVANE_SERVER_BIN),
            {u"publish"_s, u"--data"_s, dir.filePath(u"data"_s), u"--listen"_s, u"127.0.0.1:%1"_s.arg(port)});
        process.waitForStarted();
        // The service takes a while to load its libraries on a busy machine: wait until it answers.
        for (int attempt = 0; attempt < 200; ++attempt) {
            const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const bool answered =
                ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            ::close(probe);
            if (answered) {
                break;
            }
            QThread::msleep(50);
        }
        // About 50 MB: the part the service checks, a knowledge base, and incompressible padding.
        kdb = dir.filePath(u"big.kdb"_s);
        CKnowledgeDB db;
        db.Open(kdb, true);
        db.Execute("CREATE TABLE Padding(b);");
        for (int i = 0; i < 50; ++i) {
            db.Execute("INSERT INTO Padding VALUES(randomblob(1000000));");
        }
        db.Close();
    }

    ~Service()
    {
        process.terminate();
        process.waitForFinished();
    }
};

Service& TheService()
{
    static Service service;
    return service;
}

// The processor time the service has used so far, in ms: on a loaded machine the wall time is
// mostly waiting for other processes, and the benchmark's own processor time leaves the
// service out.
double ServiceCpuMs(const Service& service)
{
    QFile stat(u"/proc/%1/stat"_s.arg(service.process.processId()));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // The fields after the command's name in parentheses: utime and stime are the 12th and 13th.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) {
        return 0;
    }
    return (fields[11].toDouble() + fields[12].toDouble()) * 1000.0 /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Reports the service's processor time per iteration beside the benchmark's own.
class CServiceCpu
{
public:
    CServiceCpu(const Service& service, benchmark::State& state)
        : m_service(service)
        , m_state(state)
        , m_start(ServiceCpuMs(service))
    {
    }

    ~CServiceCpu()
    {
        m_state.counters["service_cpu_ms"] = benchmark::Counter((ServiceCpuMs(m_service) - m_start) /
                                                                static_cast<double>(m_state.iterations()));
    }

    CServiceCpu(const CServiceCpu&) = delete;
    CServiceCpu& operator=(const CServiceCpu&) = delete;

private:
    const Service& m_service;
    benchmark::State& m_state;
    double m_start;
};

void BM_FloorHundredMultipartPosts(benchmark::State& state)
{
    Service& service = TheService();
    QFile file(service.kdb);
    file.open(QIODevice::ReadOnly);
    const QByteArray data = file.read(CPublishClient::kPartSize);
    const QByteArray boundary = CPublishClient::NewBoundary();
    QByteArray body = CPublishClient::MultipartHead(boundary, u"0123456789abcdef0123456789abcdef"_s,
                                                    u"0123456789abcdef0123456789abcdef"_s, 0, u"big.kdb"_s);
    body += data;
    body += CPublishClient::MultipartTail(boundary);
    const QByteArray endpoint = (service.url + u"/userupload1/upload.php"_s).toUtf8();
    const QByteArray auth = "Authorization: Bearer " + service.token.toLatin1();
    const QByteArray type = "Content-Type: multipart/form-data; boundary=" + boundary;
    const CServiceCpu cpu(service, state);
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            CURL* curl = curl_easy_init();
            curl_slist* headers = curl_slist_append(nullptr, auth.constData());
            headers = curl_slist_append(headers, type.constData());
            headers = curl_slist_append(headers, "Expect:");
            curl_easy_setopt(curl, CURLOPT_URL, endpoint.constData());
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            curl_easy_setopt(
                curl, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
            curl_easy_perform(curl);
            curl_slist_free_all(headers);
            curl_easy_cleanup(curl);
        }
    }
}

void BM_PublishFiftyMegabytes(benchmark::State& state)
{
    Service& service = TheService();
    state.counters["bytes"] = static_cast<double>(QFile(service.kdb).size());
    const CServiceCpu cpu(service, state);
    for (auto _ : state) {
        CPublishClient client(service.url, service.token);
        const auto result = client.Publish(service.kdb, PublishSettings{}, {}, nullptr);
        if (!result.published) {
            state.SkipWithError(result.error.toStdString().c_str());
            break;
        }
    }
}

void BM_ExportCopy(benchmark::State& state)
{
    Service& service = TheService();
    CTrvDoc doc;
    doc.OnOpenDocument(service.kdb);
    const QString copy = service.dir.filePath(u"copy.kdb"_s);
    for (auto _ : state) {
        QFile::remove(copy);
        doc.ExportFile(copy, kExportKnowledgeBase);
    }
}

} // namespace

BENCHMARK(BM_FloorHundredMultipartPosts)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PublishFiftyMegabytes)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportCopy)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
