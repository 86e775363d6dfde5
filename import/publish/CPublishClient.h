#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class IProgress;

// The diagram settings sent with a registration (the workspace's, else the diagram's current ones)
// and the choices of the publish dialog.
struct PublishSettings
{
    int rootItemId = -1;
    bool crossLinks = true;
    bool hierarchical = false;
    bool categories = true;
    bool noteTag = true;
    bool descriptionTag = true;
    bool moreCount = true;
    bool hiddenCount = true;
    double zoom = 1.0;
    double stretch = 1.0;
    bool editMode = false;
    bool downloadButton = false;
    QString days = QStringLiteral("10");
};

// Sends a copy of a knowledge base to the online service: a registration that answers a name
// and a session, then the copy in parts of kPartSize bytes as multipart POSTs, each with a new
// random boundary and the user's token in the Authorization header. A part that fails is sent
// again; the transfer stops on a refusal, when the person cancels, or when a part stalls.
class CPublishClient
{
public:
    static constexpr qint64 kPartSize = 500000;
    static constexpr qint64 kMaxFileSize = 52428799;
    static constexpr const char* kUploadPath = "/userupload1/upload.php";
    static constexpr const char* kDiagramPath = "/userupload1/diagram.php";
    static constexpr int kRegistrationAttempts = 5;
    static constexpr int kPartAttempts = 4;

    struct Result
    {
        bool published = false;
        QString name;       // the online name, also after a failed transfer when one was given
        QString diagramUrl; // the diagram page's address
        QString error;      // German text for the person; empty when published
        // Why it was not published, where the window answers it with a message of its own.
        bool unavailable = false; // the service did not answer the registration
        bool tooLarge = false;    // the copy was empty, unreadable or too large
        bool cancelled = false;   // the person asked to stop
    };

    // serviceUrl: scheme, host and port of the service ("https://host" or "http://127.0.0.1:N").
    CPublishClient(const QString& serviceUrl, QString token);

    // Registers and uploads the file at `copyPath`. `onlineName` is the name of the last
    // publication ("onlinedbname"), empty when none.
    Result Publish(const QString& copyPath, const PublishSettings& settings, const QString& onlineName,
                   IProgress* progress);

    // Tests make parts fail: called before each attempt of a part with its index and attempt
    // number; false makes the attempt fail as a network error would.
    void SetPartHook(std::function<bool(int, int)> hook) { m_partHook = std::move(hook); }

    // Seconds without progress after which a request is given up.
    void SetStallSeconds(long seconds) { m_stallSeconds = seconds; }

    // --- the pieces, each checked on its own ---
    // Percent escaping of every address built here: UTF-8 bytes, letters, digits and
    // # % & + - . / : = ? \ _ | kept, everything else %XX.
    static QString EscapeUrl(const QString& text);
    static QString RegistrationAddress(const QString& endpoint, const PublishSettings& settings,
                                       const QString& onlineName);
    // 32 upper-case hexadecimal digits from the system's random source.
    static QByteArray NewBoundary();
    static QByteArray MultipartHead(const QByteArray& boundary, const QString& name, const QString& session,
                                    int index, const QString& fileName);
    static QByteArray MultipartTail(const QByteArray& boundary);

    // The parts a file of `length` bytes is sent in.
    static qint64 PartCount(qint64 length) { return (length + kPartSize - 1) / kPartSize; }

    // Replaces the users' login names and passwords in a copy to publish with neutral names,
    // since the copy is published anonymously. False when the copy cannot be changed.
    static bool AnonymizeCopy(const QString& copyPath);

    // The service's name before it goes into a request or an address: 1 to 64 letters, digits,
    // "_" and "-".
    static bool IsValidName(const QString& name);
    // HTTPS, or HTTP to the loopback address only.
    static bool IsSecureService(const QString& serviceUrl);
    // The service's address as it is kept: the address without trailing "/", so that both
    // spellings find the same token.
    static QString ServiceKey(const QString& serviceUrl);

private:
    struct Response
    {
        bool sent = false; // an answer arrived at all
        long status = 0;
        QByteArray body;
        QString error;
    };

    Response Get(const QString& url, IProgress* progress);
    Response Post(const QString& url, const QByteArray& contentType, const QByteArray& body,
                  qint64 totalLength, IProgress* progress, qint64 sentBefore, qint64 fileLength);

    QString m_service;
    QString m_token;
    long m_stallSeconds = 30;
    std::function<bool(int, int)> m_partHook;
};
