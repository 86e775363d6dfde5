/*
 * Serves the publish store's objects from an S3-compatible service over HTTP, using libcurl with
 * AWS SigV4 signing. Every operation goes through Request, which builds one signed request on a
 * fresh handle, and RequestWithRetry, which repeats it once after no answer, a 500 or a 503. Keys
 * become object names by turning '/' into '_', and List turns them back. Answers land in a Sink,
 * either in memory up to a cap or in a file. Problem checks the settings, and Prepare also lists
 * "users/" to confirm that the bucket answers.
 */
#include "server/CS3Objects.h"

#include "server/CPublishStore.h"

#include <QDateTime>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QUrl>
#include <QXmlStreamReader>

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcObjects, "trelvane.service.objects")

namespace {

// Deleters for unique_ptr, so the handle and the header list are freed on every return path of
// Request.
struct CurlFree
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

struct SlistFree
{
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

constexpr long kConnectSeconds = 10;
// A transfer that moves nothing for this long has stalled.
constexpr long kStallSeconds = 30;
// A listing page, a name's pointer or a user's record: far below this.
constexpr qint64 kMaxSmallAnswer = qint64{4} * 1024 * 1024;

// The signed content hash of a request that has no body, as used by GET and DELETE.
std::string EmptySha256() { return CPublishStore::Sha256Hex(QByteArrayView()); }

// The only hosts that Problem lets use plain http; QUrl::host gives IPv6 without brackets, hence
// "::1".
bool IsLoopback(const QString& host)
{
    return host == u"127.0.0.1"_s || host == u"localhost"_s || host == u"::1"_s;
}

// The store's name of an object: the key with '_' for '/'. Our keys hold no '_', and the names
// then hold only characters that need no encoding, in the path or in a listing's query, where
// signers and stores differ on how '/' is written (moto_server refuses botocore's own "%2F").
std::string ObjectName(std::string key)
{
    std::replace(key.begin(), key.end(), '/', '_');
    return key;
}

// The exact inverse of ObjectName, which holds only because keys contain no '_'.
std::string KeyOf(std::string name)
{
    std::replace(name.begin(), name.end(), '_', '/');
    return name;
}

} // namespace

// Where an answer goes: into memory up to a limit, or into a file with its hash.
struct CS3Objects::Sink
{
    QByteArray* bytes = nullptr;
    // When set, this is used instead of `bytes`.
    QFile* file = nullptr;
    qint64 maxBytes = kMaxSmallAnswer;
    // Counts every byte offered, including the chunk that crossed the limit.
    qint64 received = 0;
    bool tooLarge = false;

    // The libcurl write callback; returning less than `bytes` makes libcurl abort the transfer
    // with an error. With maxBytes 4 MiB and 16 KiB chunks, the chunk that takes `received` past
    // 4194304 returns 0 and sets tooLarge, so Request does not log the error as a failure.
    static size_t Write(char* data, size_t size, size_t count, void* target)
    {
        auto* sink = static_cast<Sink*>(target);
        const size_t bytes = size * count;
        const auto length = static_cast<qint64>(bytes);
        sink->received += length;
        if (sink->received > sink->maxBytes) {
            sink->tooLarge = true;
            return 0;
        }
        if (sink->file) {
            return sink->file->write(data, length) == length ? bytes : 0;
        }
        if (sink->bytes) {
            sink->bytes->append(data, length);
        }
        return bytes;
    }
};

CS3Objects::CS3Objects(S3Settings settings)
    : m_settings(std::move(settings))
{
    static std::once_flag once;
    // curl_global_init must run once before any easy handle is made; call_once also covers several
    // instances built on different threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    QString endpoint = m_settings.endpoint;
    // Without this, an endpoint ending in "//" would put an empty path segment before the bucket
    // in m_base.
    while (endpoint.endsWith(u'/')) {
        endpoint.chop(1);
    }
    m_base = (endpoint + u'/' + m_settings.bucket + u'/').toStdString();
    // The provider string CURLOPT_AWS_SIGV4 expects, "aws:amz:<region>:s3".
    m_sigv4 = "aws:amz:" + m_settings.region.toStdString() + ":s3";
}

// Returns the name of the first field that fails, or an empty string when all pass. The endpoint
// must be a strict URL with a host, no path other than slashes, no query and no user info.
QString CS3Objects::Problem(const S3Settings& settings)
{
    const QUrl url(settings.endpoint, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.path(QUrl::FullyEncoded).remove(u'/').isEmpty() ||
        url.hasQuery() || !url.userInfo().isEmpty()) {
        return u"endpoint"_s;
    }
    if (url.scheme() != u"https"_s && !(url.scheme() == u"http"_s && IsLoopback(url.host()))) {
        return u"endpoint"_s;
    }
    // Bucket names as the stores accept them; nothing that could change the path.
    static const QRegularExpression kBucket(u"^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$"_s);
    // The pattern itself lets ".." through, so it is refused separately.
    if (!kBucket.match(settings.bucket).hasMatch() || settings.bucket.contains(u".."_s)) {
        return u"bucket"_s;
    }
    static const QRegularExpression kRegion(u"^[a-z0-9-]{1,32}$"_s);
    if (!kRegion.match(settings.region).hasMatch()) {
        return u"region"_s;
    }
    static const QRegularExpression kKeyId(u"^[A-Za-z0-9_+/=.-]{1,128}$"_s);
    if (!kKeyId.match(settings.keyId).hasMatch()) {
        return u"key id"_s;
    }
    if (settings.secret.isEmpty() || settings.secret.contains('\n') || settings.secret.contains('\0')) {
        return u"secret"_s;
    }
    return {};
}

// Returns the HTTP status, or 0 when no handle could be made or the transfer failed for a reason
// other than the sink's limit. Over the limit the status is still returned, so callers must check
// tooLarge themselves.
long CS3Objects::Request(const char* method, const std::string& keyAndQuery, const Body& body,
                         Sink& sink) const
{
    std::unique_ptr<CURL, CurlFree> curl(curl_easy_init());
    if (!curl) {
        return 0;
    }
    const std::string url = m_base + keyAndQuery;
    const std::string keyId = m_settings.keyId.toStdString();
    const std::string secret = m_settings.secret.toStdString();
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    // Redirects are not followed, so a signed request is never replayed to another host.
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Needed for timeouts when several threads use libcurl at once.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    // Aborts the transfer once it stays below 1 byte per second for kStallSeconds.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(handle, CURLOPT_AWS_SIGV4, m_sigv4.c_str());
    curl_easy_setopt(handle, CURLOPT_USERNAME, keyId.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, secret.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Sink::Write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
    // The body's hash is signed; libcurl hashes the same bytes, newer ones take this header.
    const std::string hash = "x-amz-content-sha256: " + (body.data ? body.sha256Hex : EmptySha256());
    // The list head stays the same when more headers are appended, so `headers` frees all of them.
    curl_slist* list = curl_slist_append(nullptr, hash.c_str());
    std::unique_ptr<curl_slist, SlistFree> headers(list);
    if (body.data) {
        curl_slist_append(list, "Content-Type: application/octet-stream");
        // No "Expect:" to switch off "100 Continue": libcurl would sign that header without sending it.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.data);
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size));
    }
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, list);
    // Any other method goes through CUSTOMREQUEST, which sends the POSTFIELDS body under that
    // method, for example PUT.
    if (std::string_view(method) != "GET") {
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method);
    }
    const CURLcode result = curl_easy_perform(handle);
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK && !sink.tooLarge) {
        // The key and libcurl's word only: the request's signature stays out of any log.
        qCWarning(lcObjects) << method << keyAndQuery.c_str() << curl_easy_strerror(result);
        return 0;
    }
    // A 404 is expected for missing objects and is not logged.
    if (status >= 300 && status != 404) {
        qCWarning(lcObjects) << method << keyAndQuery.c_str() << "answered" << status;
    }
    return status;
}

// Tries at most twice. Before the second try the sink is put back as it was, so no bytes from the
// failed attempt stay in the answer. Emptying the file assumes it started empty, which Fetch
// ensures. No retry happens when tooLarge is set, since the answer would exceed the limit again.
long CS3Objects::RequestWithRetry(const char* method, const std::string& keyAndQuery, const Body& body,
                                  Sink& sink) const
{
    const qint64 received = sink.received;
    const qsizetype held = sink.bytes ? sink.bytes->size() : 0;
    long status = Request(method, keyAndQuery, body, sink);
    if ((status == 0 || status == 500 || status == 503) && !sink.tooLarge) {
        sink.received = received;
        if (sink.bytes) {
            sink.bytes->truncate(held);
        }
        if (sink.file) {
            sink.file->seek(0);
            sink.file->resize(0);
        }
        status = Request(method, keyAndQuery, body, sink);
    }
    return status;
}

bool CS3Objects::Prepare() { return Problem(m_settings).isEmpty() && List("users/").has_value(); }

// `bytes` is left untouched unless the object is Found.
IPublishObjects::Got CS3Objects::Get(const std::string& key, QByteArray& bytes, qint64 maxBytes)
{
    QByteArray answer;
    Sink sink;
    sink.bytes = &answer;
    sink.maxBytes = maxBytes;
    const long status = RequestWithRetry("GET", ObjectName(key), {}, sink);
    if (status == 404) {
        return Got::Missing;
    }
    if (status != 200 || sink.tooLarge) {
        return Got::Failed;
    }
    bytes = std::move(answer);
    return Got::Found;
}

bool CS3Objects::Put(const std::string& key, const QByteArray& bytes, bool /*durable*/)
{
    // The store answers a write only once it is kept: every write is durable here.
    static const char kNothing = 0;
    // A non-null pointer, even for an empty value, keeps Request on its body path: the
    // Content-Type is sent and the body has size 0.
    Body body{bytes.isEmpty() ? &kNothing : bytes.constData(), bytes.size(), CPublishStore::Sha256Hex(bytes)};
    Sink sink;
    return RequestWithRetry("PUT", ObjectName(key), body, sink) == 200;
}

bool CS3Objects::PutFile(const std::string& key, const QString& path, const std::string& sha256Hex)
{
    QFile file(path);
    // An empty or unreadable file is refused before anything is sent.
    if (!file.open(QIODevice::ReadOnly) || file.size() <= 0) {
        return false;
    }
    // Mapped, not read: a snapshot of 50 MB does not become 50 MB of the service's memory.
    uchar* mapped = file.map(0, file.size());
    if (!mapped) {
        return false;
    }
    // The mapping must outlive the request because POSTFIELDS points into it. The caller's hash is
    // signed, so it must match the file's bytes.
    Body body{reinterpret_cast<const char*>(mapped), file.size(), sha256Hex};
    Sink sink;
    const bool stored = RequestWithRetry("PUT", ObjectName(key), body, sink) == 200;
    file.unmap(mapped);
    return stored;
}

bool CS3Objects::Remove(const std::string& key)
{
    Sink sink;
    const long status = RequestWithRetry("DELETE", ObjectName(key), {}, sink);
    // A 404 counts as removed, so removing a missing or already removed key succeeds.
    return status == 204 || status == 200 || status == 404;
}

// Returns nullopt if any page fails. Otherwise it returns all entries under `prefix`, with their
// keys turned back from object names.
std::optional<std::vector<IPublishObjects::Entry>> CS3Objects::List(const std::string& prefix)
{
    std::vector<Entry> entries;
    // Pages follow each other by the last name seen: names need no encoding, continuation
    // tokens might.
    std::string after;
    for (;;) {
        // The query's keys in their signing order.
        std::string query = "?list-type=2&prefix=" + ObjectName(prefix);
        if (!after.empty()) {
            query += "&start-after=" + after;
        }
        QByteArray page;
        Sink sink;
        sink.bytes = &page;
        if (RequestWithRetry("GET", query, {}, sink) != 200 || sink.tooLarge) {
            return std::nullopt;
        }
        bool truncated = false;
        const size_t before = entries.size();
        QXmlStreamReader xml(page);
        Entry entry;
        while (!xml.atEnd()) {
            xml.readNext();
            if (!xml.isStartElement()) {
                // An entry is kept only at the end of its Contents element, and only if that
                // element had a Key.
                if (xml.isEndElement() && xml.name() == u"Contents"_s && !entry.key.empty()) {
                    entries.push_back(std::move(entry));
                    entry = {};
                }
                continue;
            }
            const auto name = xml.name();
            if (name == u"Key"_s) {
                entry.key = xml.readElementText().toStdString();
            } else if (name == u"Size"_s) {
                entry.size = xml.readElementText().toLongLong();
            } else if (name == u"LastModified"_s) {
                entry.modified =
                    QDateTime::fromString(xml.readElementText(), Qt::ISODateWithMs).toSecsSinceEpoch();
            } else if (name == u"IsTruncated"_s) {
                truncated = xml.readElementText() == u"true"_s;
            }
        }
        // A truncated page that adds no entries would request the same start-after again forever.
        if (xml.hasError() || (truncated && entries.size() == before)) {
            return std::nullopt;
        }
        if (!truncated) {
            break;
        }
        // Still an object name here, because keys are only converted after the loop.
        after = entries.back().key;
    }
    for (Entry& entry : entries) {
        entry.key = KeyOf(std::move(entry.key));
    }
    return entries;
}

bool CS3Objects::Fetch(const std::string& key, const QString& target, qint64 maxBytes)
{
    // NewOnly below needs the old file gone. It also guarantees the file starts empty, which the
    // retry's resize relies on.
    QFile::remove(target);
    QFile file(target);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Sink sink;
    sink.file = &file;
    sink.maxBytes = maxBytes;
    const bool fetched =
        RequestWithRetry("GET", ObjectName(key), {}, sink) == 200 && !sink.tooLarge && file.flush();
    file.close();
    if (!fetched) {
        // A partial or oversized answer is not left behind as the target file.
        file.remove();
    }
    return fetched;
}

// Returns empty for every key: this store has no local file for an object.
QString CS3Objects::LocalPath(const std::string& /*key*/) const { return {}; }
