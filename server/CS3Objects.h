#pragma once

#include "server/IPublishObjects.h"

#include <QByteArray>
#include <QString>

// Where an S3-compatible object store is and who may use it. The secret never comes from the
// command line (it would show in the process list); it is read from an environment variable or
// a file and is never written anywhere.
struct S3Settings
{
    QString endpoint; // scheme, host and port; plain HTTP only to the loopback address
    QString bucket;
    QString region = QStringLiteral("us-east-1");
    QString keyId;
    QByteArray secret;
};

// The service's objects in one bucket of an S3-compatible store, addressed by path
// ("<endpoint>/<bucket>/<name>", the name being the key with '_' for '/') and signed with AWS
// signature version 4 by libcurl. Every call is one request on a handle of its own, so any
// thread may call.
class CS3Objects : public IPublishObjects
{
public:
    explicit CS3Objects(S3Settings settings);

    // Empty when the settings are usable; else what is wrong with them (no secret in it).
    static QString Problem(const S3Settings& settings);

    bool Prepare() override;
    Got Get(const std::string& key, QByteArray& bytes, qint64 maxBytes) override;
    bool Put(const std::string& key, const QByteArray& bytes, bool durable) override;
    bool PutFile(const std::string& key, const QString& path, const std::string& sha256Hex) override;
    bool Remove(const std::string& key) override;
    std::optional<std::vector<Entry>> List(const std::string& prefix) override;
    bool Fetch(const std::string& key, const QString& target, qint64 maxBytes) override;
    QString LocalPath(const std::string& key) const override;

private:
    struct Body
    {
        const char* data = nullptr;
        qint64 size = 0;
        std::string sha256Hex;
    };
    struct Sink;

    // One signed request; the HTTP status, or 0 when no answer came.
    long Request(const char* method, const std::string& keyAndQuery, const Body& body, Sink& sink) const;
    // The request again after a failure that a second try may mend (no answer, 500, 503).
    long RequestWithRetry(const char* method, const std::string& keyAndQuery, const Body& body,
                          Sink& sink) const;

    S3Settings m_settings;
    std::string m_base;
    std::string m_sigv4;
};
