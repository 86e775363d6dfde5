/*
 * Accepts uploads of knowledge bases and serves their published snapshots read-only over HTTP.
 * Route installs a filter that runs before any handler, then maps upload.php, processaction.php,
 * diagram.php, record.php and start.php under kBasePath to member handlers. The handlers run on
 * the server's worker threads, but each read of a snapshot is posted with a blocking queued call
 * to m_context, so the documents in m_readers are opened, read and dropped on m_context's thread.
 * Serve prepares the store, binds and runs an event loop that takes those calls until Stop; the
 * readers are cleared only after the listener has finished.
 */
#include "server/CPublishService.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramDispatcher.h"
#include "document/CTrvDoc.h"
#include "server/CRequestGuard.h"
#include "server/HttpServer.h"
#include "store/CKnowledgeDB.h"

#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>

#include <cstdlib>
#include <httplib.h>
#include <set>
#include <sys/socket.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";
constexpr size_t kWorkers = 8;
// Open snapshots kept; the oldest opened goes first beyond that.
constexpr size_t kMaxReaders = 32;
// Registrations one address may make in an hour.
constexpr int kMaxRegistrationsPerHour = 60;
// A multipart head around a part is a few hundred bytes; more is no part of ours.
constexpr size_t kMaxBody = CPublishStore::kMaxPartBytes + 4096;

// Builds the compact JSON answer; "n" and "s" appear only when non-empty, so AnswerJson(1) gives
// {"r":1} and AnswerJson(0, "ab", "cd") gives {"r":0,"n":"ab","s":"cd"}.
std::string AnswerJson(int r, const std::string& name = {}, const std::string& session = {})
{
    QJsonObject answer;
    answer[u"r"_s] = r;
    if (!name.empty()) {
        answer[u"n"_s] = QString::fromStdString(name);
    }
    if (!session.empty()) {
        answer[u"s"_s] = QString::fromStdString(session);
    }
    return QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString();
}

// The answer code "r" and the HTTP status of each outcome; "r" 0 is the only success.
std::pair<int, int> CodeOf(CPublishStore::Answer answer)
{
    // Incomplete shares r 0 and status 200 with Ok, so a part that is not the last still counts as
    // success; StorePart tells the two apart by its "complete" field. Failed, and any value not
    // listed here, ends as r 6 with status 500.
    switch (answer) {
    case CPublishStore::Answer::Ok:
    case CPublishStore::Answer::Incomplete:
        return {0, 200};
    case CPublishStore::Answer::Unauthorized:
        return {1, 401};
    case CPublishStore::Answer::Forbidden:
        return {2, 403};
    case CPublishStore::Answer::Invalid:
        return {3, 400};
    case CPublishStore::Answer::TooMany:
        return {4, 429};
    case CPublishStore::Answer::Broken:
        return {5, 422};
    case CPublishStore::Answer::Failed:
        break;
    }
    return {6, 500};
}

constexpr const char* kRecordPolicy =
    "sandbox; default-src 'none'; img-src data:; style-src 'unsafe-inline'; "
    "frame-ancestors 'self'; form-action 'none'; base-uri 'none'";

// A stored type is sent only when it looks like one; anything else goes as bytes.
std::string SafeMimeType(const QString& mimeType)
{
    // The type is trimmed and lowered before the match, so " Text/HTML " is sent as "text/html;
    // charset=utf-8"; a type with parameters such as "text/plain;x=1" does not match and goes as
    // application/octet-stream.
    static const QRegularExpression kType(u"^[a-z]+/[a-z0-9][a-z0-9.+-]{0,100}$"_s);
    const QString type = mimeType.trimmed().toLower();
    if (!kType.match(type).hasMatch()) {
        return "application/octet-stream";
    }
    return type.startsWith(u"text/"_s) ? type.toStdString() + "; charset=utf-8" : type.toStdString();
}

// The scheme and host under which the reader reached this service, from its Host header: plain
// HTTP only on the loopback address, HTTPS elsewhere (behind whatever ends TLS). Empty when the
// header is no host name or address.
std::string ServiceBase(const httplib::Request& req)
{
    const std::string host = req.get_header_value("Host");
    static const QRegularExpression kHost(uR"(^(\[[0-9a-fA-F:.]+\]|[A-Za-z0-9.-]{1,253})(:[0-9]{1,5})?$)"_s);
    const QRegularExpressionMatch match = kHost.match(QString::fromStdString(host));
    if (!match.hasMatch()) {
        return {};
    }
    const QString name = match.captured(1);
    const bool loopback = name == u"127.0.0.1"_s || name == u"localhost"_s || name == u"[::1]"_s;
    return (loopback ? "http://" : "https://") + host;
}

// Gives fallback both when the parameter is absent and when it is not a whole integer; "12abc"
// yields fallback, not 12.
int IntOf(const httplib::Request& req, const char* key, int fallback)
{
    if (!req.has_param(key)) {
        return fallback;
    }
    bool ok = false;
    const int value = QString::fromStdString(req.get_param_value(key)).toInt(&ok);
    return ok ? value : fallback;
}

// Gives 1.0 for an absent parameter, text that is no number, or a value outside the open range 0
// to 100: "2.5" stays 2.5, while "0" and "150" both become 1.0.
double RealOf(const httplib::Request& req, const char* key)
{
    bool ok = false;
    const double value = QString::fromStdString(req.get_param_value(key)).toDouble(&ok);
    return ok && value > 0 && value < 100 ? value : 1.0;
}

} // namespace

// One opened snapshot and its dispatcher. The dispatcher is declared after the document so it is
// destroyed first, while the document it was built on still exists; opened is a time in
// milliseconds used only to pick which reader to drop.
struct CPublishService::SnapshotReader
{
    std::unique_ptr<CTrvDoc> doc;
    std::unique_ptr<CDiagramDispatcher> dispatcher;
    qint64 opened = 0;
};

CPublishService::CPublishService(CPublishStore& store, QString pageRoot)
    : m_store(store)
    , m_pageRoot(std::move(pageRoot))
    , m_refusal(LoadString(IDS_SERVICE_REFUSED_ACTION).toStdString())
    , m_context(std::make_unique<QObject>())
    , m_server(NewPageHttpServer(kWorkers))
{
    // Any body longer than one part plus its multipart head is refused by cpp-httplib, which
    // answers such a request itself.
    m_server->set_payload_max_length(kMaxBody);
    Route();
}

CPublishService::~CPublishService() = default;

bool CPublishService::IsReadingAction(const std::string& action)
{
    // "repository" is left out: it writes the archived document to a file of the host.
    static const std::set<std::string> kReading = {
        "map",         "tooltip", "reltip",      "search", "searchtemplate", "getitemsincategory",
        "attachments", "getitem", "getrelation",
    };
    // Only an exact action name counts; ProcessAction answers every other action, apart from the
    // two it handles itself, with a refusal.
    return kReading.contains(action);
}

QString CPublishService::UserOf(const httplib::Request& req) const
{
    const std::string header = req.get_header_value("Authorization");
    static constexpr std::string_view kBearer = "Bearer ";
    // The header must start with "Bearer ", case as written, and carry at least one more
    // character; only the text after the prefix goes to the store.
    if (header.size() <= kBearer.size() || std::string_view(header).substr(0, kBearer.size()) != kBearer) {
        return {};
    }
    return m_store.UserOfToken(std::string_view(header).substr(kBearer.size()));
}

void CPublishService::Route()
{
    // Before the body is read: cpp-httplib reads a chunked body past its payload limit, so such a
    // request is refused here, and so is any body longer than one part can be.
    m_server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // The checks run in this order, so a request with Transfer-Encoding gets 411 whatever its
        // length. A missing or non-numeric Content-Length parses as 0 and passes, while kMaxBody +
        // 1 gets 413.
        if (req.has_header("Transfer-Encoding")) {
            res.status = 411;
        } else if (std::strtoull(req.get_header_value("Content-Length").c_str(), nullptr, 10) > kMaxBody) {
            res.status = 413;
        } else if (req.method == "OPTIONS") {
            res.status = 403;
        } else {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        // The connection is closed after a refusal so that nothing left of the request is read
        // from it afterwards.
        res.set_header("Connection", "close");
        res.set_content(m_refusal, "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });
    // Every route sits under kBasePath; Serve mounts the page folder at that path without its last
    // character, so the static files are served beside these handlers.
    const std::string base = kBasePath;
    m_server->Get(base + "upload.php",
                  [this](const httplib::Request& req, httplib::Response& res) { Register(req, res); });
    m_server->Post(base + "upload.php",
                   [this](const httplib::Request& req, httplib::Response& res) { StorePart(req, res); });
    m_server->Get(base + "processaction.php",
                  [this](const httplib::Request& req, httplib::Response& res) { ProcessAction(req, res); });
    m_server->Post(base + "processaction.php",
                   [this](const httplib::Request& req, httplib::Response& res) { ProcessAction(req, res); });
    m_server->Get(base + "diagram.php",
                  [this](const httplib::Request& req, httplib::Response& res) { DiagramPage(req, res); });
    m_server->Get(base + "record.php",
                  [this](const httplib::Request& req, httplib::Response& res) { Record(req, res); });
    m_server->Get(base + "start.php",
                  [this](const httplib::Request& req, httplib::Response& res) { StartScript(req, res); });
}

void CPublishService::Register(const httplib::Request& req, httplib::Response& res)
{
    const QString user = UserOf(req);
    if (user.isEmpty()) {
        const auto [r, status] = CodeOf(CPublishStore::Answer::Unauthorized);
        res.status = status;
        res.set_content(AnswerJson(r), kJsonType);
        return;
    }
    {
        // The counter for each remote address is kept per hour number (seconds since the epoch
        // divided by 3600); the first request in a new hour resets it. A refused request is
        // counted too, so the sixty-first request in one hour and every later one in it get r 4
        // with status 429.
        std::lock_guard lock(m_registrationsMutex);
        auto& [hour, count] = m_registrations[req.remote_addr];
        const qint64 now = QDateTime::currentSecsSinceEpoch() / 3600;
        if (hour != now) {
            hour = now;
            count = 0;
        }
        if (++count > kMaxRegistrationsPerHour) {
            const auto [r, status] = CodeOf(CPublishStore::Answer::TooMany);
            res.status = status;
            res.set_content(AnswerJson(r), kJsonType);
            return;
        }
    }
    // The stored settings: rid defaults to -1, each flag is true only when given as a nonzero
    // integer, and zf and sf fall back to 1.0 through RealOf; oa defaults to 10 when absent or not
    // an integer.
    QJsonObject settings;
    settings[u"rid"_s] = IntOf(req, "rid", -1);
    for (const char* flag : {"cl", "hi", "cat", "nt", "dt", "mr", "hr", "em", "dld"}) {
        settings[QString::fromLatin1(flag)] = IntOf(req, flag, 0) != 0;
    }
    settings[u"zf"_s] = RealOf(req, "zf");
    settings[u"sf"_s] = RealOf(req, "sf");
    const auto registration =
        m_store.Register(user, req.get_param_value("dbname"), settings, IntOf(req, "oa", 10));
    const auto [r, status] = CodeOf(registration.answer);
    res.status = status;
    res.set_content(AnswerJson(r, registration.name, registration.session), kJsonType);
}

void CPublishService::StorePart(const httplib::Request& req, httplib::Response& res)
{
    const QString user = UserOf(req);
    // The answer tightens step by step: Unauthorized without a user, then Invalid until the part
    // number, any length header and the file part are all usable.
    auto answer = CPublishStore::Answer::Unauthorized;
    if (!user.isEmpty()) {
        answer = CPublishStore::Answer::Invalid;
        bool indexOk = false;
        const int index = QString::fromStdString(req.get_file_value("part").content).toInt(&indexOk);
        qint64 total = -1;
        // X-Trelvane-Length is optional; when absent the store gets -1, when present it must be a
        // positive integer or the part is refused as Invalid.
        if (req.has_header("X-Trelvane-Length")) {
            bool totalOk = false;
            total = QString::fromStdString(req.get_header_value("X-Trelvane-Length")).toLongLong(&totalOk);
            indexOk = indexOk && totalOk && total > 0;
        }
        // Taken where the request keeps it: get_file_value would copy the part.
        const auto upload = req.files.find("filename");
        if (indexOk && upload != req.files.end()) {
            const std::string& content = upload->second.content;
            // The part is written before the request ends: no copy of it is needed.
            answer = m_store.StorePart(
                user, req.get_file_value("dbname").content, req.get_file_value("sessionid").content, index,
                QByteArray::fromRawData(content.data(), static_cast<qsizetype>(content.size())), total);
        }
    }
    const auto [r, status] = CodeOf(answer);
    res.status = status;
    QJsonObject body;
    body[u"r"_s] = r;
    // "complete" is true only for Ok; an Incomplete part also gets r 0 but complete false.
    body[u"complete"_s] = answer == CPublishStore::Answer::Ok;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
}

CPublishService::SnapshotReader* CPublishService::ReaderOf(const CPublishStore::Published& published)
{
    // Readers are cached by snapshot hash, so every published name with the same snapshot shares
    // one opened document. The opening time is not renewed on use, so the reader dropped at 32 is
    // the one opened first, found by a linear scan.
    auto found = m_readers.find(published.snapshotHash);
    if (found == m_readers.end()) {
        if (m_readers.size() >= kMaxReaders) {
            auto oldest = m_readers.begin();
            for (auto it = m_readers.begin(); it != m_readers.end(); ++it) {
                if (it->second->opened < oldest->second->opened) {
                    oldest = it;
                }
            }
            m_readers.erase(oldest);
        }
        auto reader = std::make_unique<SnapshotReader>();
        reader->doc = std::make_unique<CTrvDoc>();
        // Read-only: a snapshot is never changed, whatever a reader sends.
        reader->doc->SetPresentationMode(true);
        // When the snapshot cannot be opened, nothing is cached and the caller gets null.
        if (!reader->doc->OnOpenDocument(published.snapshotPath)) {
            return nullptr;
        }
        reader->dispatcher = std::make_unique<CDiagramDispatcher>(*reader->doc, this);
        reader->opened = QDateTime::currentMSecsSinceEpoch();
        found = m_readers.emplace(published.snapshotHash, std::move(reader)).first;
    }
    return found->second.get();
}

std::string CPublishService::Answer(const CPublishStore::Published& published, const QString& request)
{
    SnapshotReader* reader = ReaderOf(published);
    // A snapshot that cannot be opened answers with the JSON literal null.
    return reader ? reader->dispatcher->Invoke(request).toStdString() : std::string("null");
}

CPublishService::RecordView CPublishService::ReadRecord(const CPublishStore::Published& published,
                                                        int recordId, bool preview)
{
    RecordView view;
    SnapshotReader* reader = ReaderOf(published);
    CKnowledgeDB* store = reader ? reader->doc->Store() : nullptr;
    QString mimeType;
    QString properties;
    QByteArray data;
    QString content;
    QByteArray largePreview;
    // found stays false and bytes stay empty when the snapshot cannot be opened, the id is
    // negative or the record cannot be read.
    if (!store || recordId < 0 ||
        !store->GetRepositoryRecord(recordId, nullptr, nullptr, nullptr, &mimeType, nullptr, &properties,
                                    &data, &content, &largePreview)) {
        return view;
    }
    view.found = true;
    // The same choice as the desktop makes: the picture itself, else its large preview, else its text.
    view.bytes = data;
    view.type = SafeMimeType(mimeType);
    // A preview of a picture with data keeps its bytes; a preview of anything else takes the large
    // preview as PNG, else the record's text: a document with a large preview yields its PNG, one
    // without yields its content as plain text.
    if (preview && !(mimeType.startsWith(u"image/"_s) && !data.isEmpty())) {
        if (!largePreview.isEmpty()) {
            view.bytes = largePreview;
            view.type = "image/png";
        } else {
            view.bytes = content.toUtf8();
            view.type = "text/plain; charset=utf-8";
        }
    }
    // An address from the record's properties is read only when there are no bytes to send;
    // properties that are not a JSON object give no address.
    if (view.bytes.isEmpty()) {
        const QJsonObject parsed = QJsonDocument::fromJson(properties.toUtf8()).object();
        view.url = parsed.value(u"url"_s).toString().toStdString();
    }
    return view;
}

void CPublishService::ProcessAction(const httplib::Request& req, httplib::Response& res)
{
    // A GET carries the request as JSON in the q parameter, a POST in its body; text that is not a
    // JSON object yields empty action and database values.
    const std::string text = req.method == "POST" ? req.body : req.get_param_value("q");
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    const std::string action = request.value(u"action"_s).toString().toStdString();
    const std::string name = request.value(u"database"_s).toString().toStdString();
    const auto published = m_store.Lookup(name);
    if (!published) {
        res.status = 404;
        res.set_content("null", kJsonType);
        return;
    }
    // The page's identity of the knowledge base is its published name; nothing is written for it.
    if (action == "getdatabaseid") {
        res.set_content("\"" + name + "\"", kJsonType);
        return;
    }
    // An archived record is not written to a file of the host: the page gets the address under
    // which this service answers it.
    if (action == "repository") {
        const int recordId = request.value(u"id"_s).toInt(-1);
        const bool preview = request.value(u"preview"_s).toInt(0) != 0;
        RecordView view;
        QMetaObject::invokeMethod(
            m_context.get(), [&] { view = ReadRecord(*published, recordId, preview); },
            Qt::BlockingQueuedConnection);
        // r stays -1 unless there is something to point at. With bytes and a usable Host, name N,
        // id 7 and a preview, the page gets base + kBasePath + "record.php?n=N&id=7&p=1"; with no
        // bytes it gets the record's stored address instead.
        const std::string base = ServiceBase(req);
        QJsonObject answer;
        answer[u"r"_s] = -1;
        if (!view.bytes.isEmpty() && !base.empty()) {
            answer[u"r"_s] = 0;
            answer[u"f"_s] = QString::fromStdString(base + kBasePath + "record.php?n=" + name + "&id=" +
                                                    std::to_string(recordId) + "&p=" + (preview ? "1" : "0"));
        } else if (!view.url.empty()) {
            answer[u"r"_s] = 0;
            answer[u"f"_s] = QString::fromStdString(view.url);
        }
        res.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
        return;
    }
    if (!IsReadingAction(action)) {
        QJsonObject refused;
        refused[u"refused"_s] = true;
        refused[u"message"_s] = QString::fromStdString(m_refusal);
        res.set_content(QJsonDocument(refused).toJson(QJsonDocument::Compact).toStdString(), kJsonType);
        return;
    }
    const QString requestText = QString::fromStdString(text);
    std::string answer;
    // The snapshots' documents belong to the thread that serves; the workers wait for it.
    QMetaObject::invokeMethod(
        m_context.get(), [&] { answer = Answer(*published, requestText); }, Qt::BlockingQueuedConnection);
    res.set_content(answer, kJsonType);
}

void CPublishService::Record(const httplib::Request& req, httplib::Response& res)
{
    const std::string name = req.get_param_value("n");
    const auto published = m_store.Lookup(name);
    const int recordId = IntOf(req, "id", -1);
    const bool preview = IntOf(req, "p", 0) != 0;
    RecordView view;
    // A name that is not published or a negative id skips the read and leaves view empty, which
    // the check below answers with 404.
    if (published && recordId >= 0) {
        QMetaObject::invokeMethod(
            m_context.get(), [&] { view = ReadRecord(*published, recordId, preview); },
            Qt::BlockingQueuedConnection);
    }
    // A record with only a stored address and no bytes also ends here, since there is nothing of
    // its own to send.
    if (view.bytes.isEmpty()) {
        res.status = 404;
        res.set_content(m_refusal, "text/plain; charset=utf-8");
        return;
    }
    // Whatever the record holds (a page with scripts, a picture that claims to be one) is shown
    // in a sandbox of its own: no script, no request anywhere, no form, only its own styles and
    // embedded pictures; only the service's own page may frame it.
    res.headers.erase("Content-Security-Policy");
    res.set_header("Content-Security-Policy", kRecordPolicy);
    // The file name carries only the id, e.g. "record-7", whatever the record's own name or type.
    res.set_header("Content-Disposition", "inline; filename=\"record-" + std::to_string(recordId) + "\"");
    res.set_header("Cache-Control", "private, max-age=3600");
    res.set_content(view.bytes.toStdString(), view.type);
}

void CPublishService::DiagramPage(const httplib::Request& req, httplib::Response& res)
{
    const std::string name = req.get_param_value("n");
    if (!m_store.Lookup(name)) {
        res.status = 404;
        res.set_content(m_refusal, "text/plain; charset=utf-8");
        return;
    }
    // The page is read from the folder on every request; if it cannot be opened the answer is 500
    // with no body.
    QFile page(QDir(m_pageRoot).filePath(u"diagram.htm"_s));
    if (!page.open(QIODevice::ReadOnly)) {
        res.status = 500;
        return;
    }
    // The name is 32 hexadecimal digits (Lookup checked it), so it needs no escaping.
    QByteArray html = page.readAll();
    // The page's start script is swapped for start.php with this name, so the page loads this
    // knowledge base's options; if the exact tag is missing, the page is sent unchanged and that
    // script is not requested.
    html.replace("<script src=\"start.js\"></script>",
                 "<script src=\"start.php?n=" + QByteArray::fromStdString(name) + "\"></script>");
    res.set_header("Cache-Control", "no-store");
    res.set_content(html.toStdString(), "text/html; charset=utf-8");
}

void CPublishService::StartScript(const httplib::Request& req, httplib::Response& res)
{
    const std::string name = req.get_param_value("n");
    const auto published = m_store.Lookup(name);
    if (!published) {
        res.status = 404;
        // An unknown name gets an empty script with 404, so the page starts no diagram.
        res.set_content("", "application/javascript; charset=utf-8");
        return;
    }
    // Settings missing from the stored object take defaults here: cl, cat, nt, dt, mr and hr true,
    // hi and dld false, rid -1, zf and sf 1.
    const QJsonObject& s = published->settings;
    QJsonObject options;
    options[u"fullscreen"_s] = true;
    // Online the knowledge base is only read: the page offers no editing.
    options[u"editmode"_s] = false;
    options[u"downloadbutton"_s] = s.value(u"dld"_s).toBool();
    options[u"language"_s] = u"de"_s;
    options[u"imagesdir"_s] = u""_s;
    options[u"htmldir"_s] = u""_s;
    options[u"scriptextension"_s] = u".php"_s;
    options[u"database"_s] = QString::fromStdString(name);
    options[u"rootitemid"_s] = s.value(u"rid"_s).toInt(-1);
    options[u"withcrosslinks"_s] = s.value(u"cl"_s).toBool(true);
    options[u"hierarchical"_s] = s.value(u"hi"_s).toBool();
    options[u"showcategories"_s] = s.value(u"cat"_s).toBool(true);
    options[u"shownotetag"_s] = s.value(u"nt"_s).toBool(true);
    options[u"showdescriptiontag"_s] = s.value(u"dt"_s).toBool(true);
    options[u"showmorerelationcount"_s] = s.value(u"mr"_s).toBool(true);
    options[u"showhiddenrelationcount"_s] = s.value(u"hr"_s).toBool(true);
    options[u"zoomfact"_s] = s.value(u"zf"_s).toDouble(1);
    options[u"stretchfact"_s] = s.value(u"sf"_s).toDouble(1);
    // The options go as compact JSON into a script that starts the diagram on the element with id
    // "diagram" once the page is ready.
    const std::string script = "jQuery(function ($) {\n    $(\"#diagram\").kmap(" +
                               QJsonDocument(options).toJson(QJsonDocument::Compact).toStdString() +
                               ");\n});\n";
    res.set_header("Cache-Control", "no-store");
    res.set_content(script, "application/javascript; charset=utf-8");
}

bool CPublishService::Serve(const QString& address, int port)
{
    // Each step must succeed before the next: page present and store prepared, then the names
    // already due are expired, the folder mounted and the port bound; any failure returns false
    // before the loop is run.
    if (!QDir(m_pageRoot).exists(u"diagram.htm"_s) || !m_store.Prepare()) {
        return false;
    }
    m_store.Expire();
    // The mount point is kBasePath without its last character, so a base of "/x/" mounts the
    // folder at "/x".
    if (!m_server->set_mount_point(std::string(kBasePath).substr(0, std::string(kBasePath).size() - 1),
                                   QDir(m_pageRoot).absolutePath().toStdString())) {
        return false;
    }
    if (!m_server->bind_to_port(address.toStdString(), port)) {
        return false;
    }
    QEventLoop loop;
    std::thread listener([this, &loop] {
        m_server->listen_after_bind();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    // Names run out while the service runs, not only at its start.
    QTimer expiry;
    QObject::connect(&expiry, &QTimer::timeout, [this] { m_store.Expire(); });
    // The store expires names every hour while the loop runs.
    expiry.start(3600 * 1000);
    loop.exec();
    listener.join();
    // Cleared only after the listener has joined, so no worker is still waiting on a reader, and
    // on the thread that opened them.
    m_readers.clear();
    return true;
}

// listen_after_bind then returns in the listener thread, which queues the quit of Serve's loop.
void CPublishService::Stop() { m_server->stop(); }
