/*
 * Publishes a database copy to a web service through libcurl. Publish first checks that the
 * address is HTTPS or plain HTTP to the local machine. It then registers with a GET that carries
 * the settings as query parameters and reads an online name and a session from the JSON answer.
 * Next it posts the file in parts of kPartSize bytes, each as a multipart form. Every request goes
 * through Post, which builds one easy handle, sends the bearer token, collects at most 1 MiB of
 * answer and reports upload progress from 20 to 100 percent while polling for a stop.
 * AnonymizeCopy rewrites the user names and clears the passwords of such a copy.
 */
#include "import/publish/CPublishClient.h"

#include "common/IProgress.h"
#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QUrl>

#include <curl/curl.h>
#include <sqlite3.h>

#include <array>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// Runs curl_global_init at most once per process, on the first request and before any easy handle
// is made.
void InitCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's write callback appends each chunk to the QByteArray given as WRITEDATA. Returning
// fewer bytes than were handed over, here 0, makes libcurl end the transfer with a write error, so
// an answer larger than 1 MiB fails the request.
size_t Collect(char* data, size_t size, size_t count, void* target)
{
    auto* body = static_cast<QByteArray*>(target);
    const size_t bytes = size * count;
    // The answers are small; a service that sends more is not trusted with memory.
    if (static_cast<size_t>(body->size()) + bytes > size_t{1024} * 1024) {
        return 0;
    }
    body->append(data, static_cast<qsizetype>(bytes));
    return bytes;
}

// What the progress callback needs for one request: the file bytes sent in earlier parts, the
// file's length and this request's body length, which is 0 for a GET. Post clamps fileLength to at
// least 1, so the division below never divides by zero.
struct TransferProgress
{
    IProgress* progress = nullptr;
    qint64 sentBefore = 0;
    qint64 fileLength = 1;
    qint64 bodyLength = 1;
};

// Only the last argument, the bytes of this request uploaded so far, is used. A nonzero return
// makes libcurl abort the transfer.
int OnTransfer(void* target, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded)
{
    auto* state = static_cast<TransferProgress*>(target);
    if (!state->progress) {
        return 0;
    }
    // The registration sends nothing; it is only asked whether the person wants to stop.
    if (state->bodyLength > 0) {
        // The upload also counts the multipart head and tail, so it is capped at one part.
        // Example: two parts sent, half of the third uploaded, four parts in all: 20 + 80 * 2.5 /
        // 4 = 70 percent.
        const qint64 ofPart = std::min<qint64>(uploaded, CPublishClient::kPartSize);
        state->progress->SetProgress(20 + 80 * std::min(state->sentBefore + ofPart, state->fileLength) /
                                              state->fileLength);
    }
    return state->progress->AbortRequested() ? 1 : 0;
}

} // namespace

// The address is kept in the form ServiceKey gives, trimmed and without trailing slashes, and both
// the security check and every address are built from that form.
CPublishClient::CPublishClient(const QString& serviceUrl, QString token)
    : m_service(ServiceKey(serviceUrl))
    , m_token(std::move(token))
{
}

QString CPublishClient::ServiceKey(const QString& serviceUrl)
{
    QString key = serviceUrl.trimmed();
    while (key.endsWith(u'/')) {
        key.chop(1);
    }
    return key;
}

// Percent-encodes the UTF-8 bytes of `text`. ASCII letters, digits and the characters of kKept are
// kept, so the "?", "&" and "=" of a query survive. Example: a blank becomes %20, and "ä" (bytes
// C3 A4) becomes %C3%A4.
QString CPublishClient::EscapeUrl(const QString& text)
{
    static constexpr std::string_view kKept = "#%&+-./:=?\\_|";
    QString escaped;
    for (const char byte : text.toUtf8()) {
        const auto c = static_cast<unsigned char>(byte);
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          (c < 0x80 && kKept.find(static_cast<char>(c)) != std::string_view::npos);
        if (kept) {
            escaped += QLatin1Char(static_cast<char>(c));
        } else {
            escaped += u"%%1"_s.arg(static_cast<uint>(c), 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return escaped;
}

// Each parameter is escaped on its own. Flags are sent as 0 or 1, and zoom and stretch with six
// decimals.
QString CPublishClient::RegistrationAddress(const QString& endpoint, const PublishSettings& s,
                                            const QString& onlineName)
{
    const auto flag = [](bool on) { return on ? 1 : 0; };
    QString address = endpoint;
    address += EscapeUrl(u"?rid=%1"_s.arg(s.rootItemId));
    address += EscapeUrl(u"&cl=%1"_s.arg(flag(s.crossLinks)));
    address += EscapeUrl(u"&hi=%1"_s.arg(flag(s.hierarchical)));
    address += EscapeUrl(u"&cat=%1"_s.arg(flag(s.categories)));
    address += EscapeUrl(u"&nt=%1"_s.arg(flag(s.noteTag)));
    address += EscapeUrl(u"&dt=%1"_s.arg(flag(s.descriptionTag)));
    address += EscapeUrl(u"&mr=%1"_s.arg(flag(s.moreCount)));
    address += EscapeUrl(u"&hr=%1"_s.arg(flag(s.hiddenCount)));
    address += EscapeUrl(u"&zf=%1"_s.arg(s.zoom, 0, 'f', 6));
    address += EscapeUrl(u"&sf=%1"_s.arg(s.stretch, 0, 'f', 6));
    address += EscapeUrl(u"&lang=de"_s);
    // A name that is not of the service's form is not sent: the service gives a new one.
    if (IsValidName(onlineName)) {
        address += EscapeUrl(u"&dbname="_s + onlineName);
    }
    address += EscapeUrl(u"&em=%1"_s.arg(flag(s.editMode)));
    address += EscapeUrl(u"&dld=%1"_s.arg(flag(s.downloadButton)));
    bool daysOk = false;
    const int days = s.days.toInt(&daysOk);
    // A days value that is not a positive whole number is sent as 10: "", "abc" and "0" all give
    // oa=10.
    address += EscapeUrl(u"&oa=%1"_s.arg(daysOk && days > 0 ? days : 10));
    return address;
}

// Sixteen bytes from the system random generator, written as 32 upper-case hex characters.
QByteArray CPublishClient::NewBoundary()
{
    std::array<quint32, 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toHex().toUpper();
}

// The form fields that come before the file's bytes. Each field begins with "--" and the boundary,
// and the file field's headers end with the blank line after which the raw data follows. In
// Publish, name and session have passed IsValidName, so toLatin1 changes nothing for them.
QByteArray CPublishClient::MultipartHead(const QByteArray& boundary, const QString& name,
                                         const QString& session, int index, const QString& fileName)
{
    const QByteArray dash = "--" + boundary + "\r\n";
    QByteArray head;
    head += dash;
    head += "Content-Disposition: form-data; name=\"dbname\"\r\n\r\n" + name.toLatin1() + "\r\n";
    head += dash;
    head += "Content-Disposition: form-data; name=\"sessionid\"\r\n\r\n" + session.toLatin1() + "\r\n";
    head += dash;
    head += "Content-Disposition: form-data; name=\"part\"\r\n\r\n" + QByteArray::number(index) + "\r\n";
    head += dash;
    head += "Content-Disposition: form-data; name=\"filename\"; filename=\"" + fileName.toLatin1() + "\"\r\n";
    head += "Content-Type: application/x-binary\r\n";
    head += "Content-Transfer-Encoding: binary\r\n\r\n";
    return head;
}

// Closes the file field with CRLF, adds an empty "submitted" field and ends the form with "--"
// plus the boundary plus "--".
QByteArray CPublishClient::MultipartTail(const QByteArray& boundary)
{
    return "\r\n--" + boundary + "\r\nContent-Disposition: form-data; name=\"submitted\"\r\n\r\n\r\n--" +
           boundary + "--\r\n";
}

// Applied to the name sent at registration and to the name and session the service returns.
bool CPublishClient::IsValidName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64) {
        return false;
    }
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' ||
              u == u'-')) {
            return false;
        }
    }
    return true;
}

// Opens an existing copy without creating one and gives every user the name "Benutzer " plus the
// user's ID, with a matching lower-case column, and no password. The && skips the update when
// opening failed. sqlite3_close still runs, as sqlite3_open_v2 can hand out a handle even on
// failure, and closing a null handle does nothing.
bool CPublishClient::AnonymizeCopy(const QString& copyPath)
{
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(QFile::encodeName(copyPath).constData(), &db, SQLITE_OPEN_READWRITE,
                                nullptr) == SQLITE_OK;
    done = done && sqlite3_exec(db,
                                "UPDATE Users SET UserName='Benutzer ' || UserID, "
                                "UserNameLC=lower('Benutzer ' || UserID), Password=NULL;",
                                nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// StrictMode refuses malformed addresses, and an address with user info is refused as well. Plain
// http is accepted only for the loopback host names.
bool CPublishClient::IsSecureService(const QString& serviceUrl)
{
    const QUrl url(serviceUrl, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) {
        return false;
    }
    if (url.scheme() == u"https"_s) {
        return true;
    }
    return url.scheme() == u"http"_s &&
           (url.host() == u"127.0.0.1"_s || url.host() == u"::1"_s || url.host() == u"localhost"_s);
}

// sentBefore 0 and file length 1 keep the progress arithmetic defined. The empty body makes the
// callback only poll for a stop.
CPublishClient::Response CPublishClient::Get(const QString& url, IProgress* progress)
{
    return Post(url, {}, {}, -1, progress, 0, 1);
}

// A GET when contentType is empty, else a POST of `body`.
CPublishClient::Response CPublishClient::Post(const QString& url, const QByteArray& contentType,
                                              const QByteArray& body, qint64 totalLength, IProgress* progress,
                                              qint64 sentBefore, qint64 fileLength)
{
    InitCurlOnce();
    Response response;
    CURL* curl = curl_easy_init();
    if (!curl) {
        response.error = u"curl"_s;
        return response;
    }
    const QByteArray address = url.toUtf8();
    curl_easy_setopt(curl, CURLOPT_URL, address.constData());
    // No redirects are followed: a redirect comes back as the answer's status.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // Keeps libcurl from using signals for its timeouts, as requests may run off the main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // A stall, not a slow line, ends a request: under one byte a second for the stall time.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_stallSeconds);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    TransferProgress state{progress, sentBefore, std::max<qint64>(fileLength, 1), body.size()};
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnTransfer);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &state);
    // With NOPROGRESS left at its default, libcurl would never call OnTransfer.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_slist* headers = nullptr;
    const QByteArray authorization = "Authorization: Bearer " + m_token.toLatin1();
    headers = curl_slist_append(headers, authorization.constData());
    // libcurl would wait for a "100 Continue" first, a round trip per part.
    headers = curl_slist_append(headers, "Expect:");
    QByteArray typeHeader;
    QByteArray lengthHeader;
    if (!contentType.isEmpty()) {
        typeHeader = "Content-Type: " + contentType;
        headers = curl_slist_append(headers, typeHeader.constData());
        // Carries the whole file's length, the same for every part.
        lengthHeader = "X-Trelvane-Length: " + QByteArray::number(totalLength);
        headers = curl_slist_append(headers, lengthHeader.constData());
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // libcurl does not copy POSTFIELDS, so `body` has to live until curl_easy_perform returns,
        // which it does as the caller holds it.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    const CURLcode code = curl_easy_perform(curl);
    // sent is true whenever an answer came back, whatever its HTTP status; the caller judges the
    // status.
    if (code == CURLE_OK) {
        response.sent = true;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    } else {
        // An abort from OnTransfer ends here too, with sent left false.
        response.error = QString::fromUtf8(curl_easy_strerror(code));
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return response;
}

// Returns at the first failure, with an error text and at most one of cancelled, unavailable and
// tooLarge set. Once registration succeeds, name and diagramUrl are filled even when the upload
// fails later.
CPublishClient::Result CPublishClient::Publish(const QString& copyPath, const PublishSettings& settings,
                                               const QString& onlineName, IProgress* progress)
{
    Result result;
    if (!IsSecureService(m_service)) {
        result.error = LoadString(IDS_PUBLISH_NOT_SECURE).arg(m_service);
        return result;
    }
    const QString endpoint = m_service + QString::fromLatin1(kUploadPath);
    if (progress) {
        progress->SetProgress(10);
        progress->SetProgressText(LoadString(IDS_UPLOAD_CONNECTING));
    }
    Response registration;
    for (int attempt = 0; attempt < kRegistrationAttempts; ++attempt) {
        if (progress && progress->AbortRequested()) {
            result.error = LoadString(IDS_PUBLISH_CANCELLED);
            result.cancelled = true;
            return result;
        }
        registration = Get(RegistrationAddress(endpoint, settings, onlineName), progress);
        // Only a service that does not answer, or fails inside, is asked again.
        if (registration.sent && registration.status < 500) {
            break;
        }
    }
    // A try that failed while a stop was asked counts as cancelled, not as an unavailable service.
    if (!registration.sent && progress && progress->AbortRequested()) {
        result.error = LoadString(IDS_PUBLISH_CANCELLED);
        result.cancelled = true;
        return result;
    }
    // No try got any answer at all. A 5xx answer on the last try has sent set and is refused
    // below.
    if (!registration.sent) {
        result.error = LoadString(IDS_UPLOAD_SERVER_UNAVAILABLE_HEADING) + u": "_s + registration.error;
        result.unavailable = true;
        return result;
    }
    // A missing or non-numeric "r" reads as -1 and so refuses, as do a status other than 200 and a
    // name or session outside IsValidName.
    const QJsonObject answer = QJsonDocument::fromJson(registration.body).object();
    const int r = answer.value(u"r"_s).toInt(-1);
    const QString name = answer.value(u"n"_s).toString();
    const QString session = answer.value(u"s"_s).toString();
    if (registration.status != 200 || r != 0 || !IsValidName(name) || !IsValidName(session)) {
        result.error =
            LoadString(IDS_PUBLISH_REFUSED).arg(u"HTTP %1, r=%2"_s.arg(registration.status).arg(r));
        return result;
    }
    result.name = name;
    result.diagramUrl = m_service + QString::fromLatin1(kDiagramPath) + u"?n="_s + name;
    QFile file(copyPath);
    // A file that cannot be opened reads as length -1 and is reported like an empty one or one
    // above kMaxFileSize.
    const qint64 length = file.open(QIODevice::ReadOnly) ? file.size() : -1;
    if (length < 1 || length > kMaxFileSize) {
        result.error = LoadString(IDS_UPLOAD_TOO_LARGE_TEXT);
        result.tooLarge = true;
        return result;
    }
    if (progress) {
        progress->SetProgress(15);
        progress->SetProgressText(LoadString(IDS_UPLOAD_TRANSFERRING));
    }
    const QString fileName = QFileInfo(copyPath).fileName();
    bool complete = false;
    // Each part starts at index * kPartSize; with a kPartSize of 4 and a 10-byte file, the parts
    // would hold 4, 4 and 2 bytes.
    for (qint64 index = 0; index < PartCount(length); ++index) {
        if (!file.seek(index * kPartSize)) {
            result.error = LoadString(IDS_PUBLISH_PART_FAILED).arg(index).arg(file.errorString());
            return result;
        }
        const QByteArray data = file.read(kPartSize);
        // Each part must read kPartSize bytes, or for the last one what remains. A short read
        // fails the part with the file's error text.
        if (data.size() != std::min(kPartSize, length - index * kPartSize)) {
            result.error = LoadString(IDS_PUBLISH_PART_FAILED).arg(index).arg(file.errorString());
            return result;
        }
        Response part;
        for (int attempt = 0; attempt < kPartAttempts; ++attempt) {
            if (progress && progress->AbortRequested()) {
                result.error = LoadString(IDS_PUBLISH_CANCELLED);
                result.cancelled = true;
                return result;
            }
            // A boundary that occurs in the data would end the part early: another one is drawn.
            QByteArray boundary = NewBoundary();
            while (data.contains(boundary)) {
                boundary = NewBoundary();
            }
            QByteArray body = MultipartHead(boundary, name, session, static_cast<int>(index), fileName);
            body += data;
            body += MultipartTail(boundary);
            // When m_partHook is set and answers false, that attempt counts as unsent and the loop
            // goes on to the next one.
            if (m_partHook && !m_partHook(static_cast<int>(index), attempt)) {
                part = Response{false, 0, {}, u"test"_s};
                continue;
            }
            // The progress base is the bytes of the earlier parts, so the bar moves through the
            // whole file across all parts.
            part = Post(endpoint, "multipart/form-data; boundary=" + boundary, body, length, progress,
                        index * kPartSize, length);
            // Like no answer, 429 and 5xx are tried again; any other status ends the tries and is
            // judged below.
            if (part.sent && part.status < 500 && part.status != 429) {
                break;
            }
        }
        if (!part.sent) {
            result.error = LoadString(IDS_PUBLISH_PART_FAILED).arg(index).arg(part.error);
            return result;
        }
        const QJsonObject partAnswer = QJsonDocument::fromJson(part.body).object();
        // A 422 gets the not-published text, any other failure the status and the answer's r.
        if (part.status != 200 || partAnswer.value(u"r"_s).toInt(-1) != 0) {
            result.error =
                part.status == 422
                    ? LoadString(IDS_PUBLISH_NOT_PUBLISHED)
                    : LoadString(IDS_PUBLISH_REFUSED)
                          .arg(u"HTTP %1, r=%2"_s.arg(part.status).arg(partAnswer.value(u"r"_s).toInt(-1)));
            return result;
        }
        // Each part overwrites the flag, so only the last part's answer decides whether the upload
        // counts as published.
        complete = partAnswer.value(u"complete"_s).toBool();
    }
    if (!complete) {
        result.error = LoadString(IDS_PUBLISH_NOT_PUBLISHED);
        return result;
    }
    result.published = true;
    return result;
}
