#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

// The files of the online service under one data folder: users (only the hash of each token),
// staged uploads, immutable snapshots named by their hash and the published names that point at
// them. No text a client sends ever becomes part of a path unless it passed the strict checks
// below (names, sessions and tokens are lower-case hexadecimal of a fixed length). Every method
// may be called from any thread.
//
//   users/<sha256 of token>        the user's name
//   staging/<session>/meta.json    owner, name, settings; part-<index> for each part received
//   snapshots/<sha256>.kdb         read-only, never changed after it is written
//   names/<name>.json              owner, snapshot, settings, expiry; replaced by rename
class CPublishStore
{
public:
    static constexpr qint64 kPartSize = 500000;
    // A part of the client is at most kPartSize; a little room for a longer multipart head.
    static constexpr qint64 kMaxPartBytes = 600000;
    static constexpr qint64 kMaxFileBytes = 52428799;
    static constexpr int kMaxDays = 30;
    // Unfinished uploads one user may have open at a time.
    static constexpr int kMaxOpenUploads = 4;
    // All staged bytes of the service together.
    static constexpr qint64 kMaxStagingBytes = 512LL * 1024 * 1024;

    enum class Answer {
        Ok,
        Unauthorized, // no user for the token
        Forbidden,    // the name belongs to another user, or the session to another upload
        Invalid,      // a field does not have its form
        TooMany,      // caps on uploads or staged bytes
        Incomplete,   // part stored, more to come
        Broken,       // all parts there, but the file is no sound knowledge base: not published
        Failed,       // the data folder could not be written
    };

    struct Registration
    {
        Answer answer = Answer::Failed;
        std::string name;
        std::string session;
    };

    struct Published
    {
        QString snapshotPath;
        std::string snapshotHash;
        QJsonObject settings;
    };

    explicit CPublishStore(const QString& dataDir);

    // Creates the folders; false when the data folder cannot be written.
    bool Prepare();

    // Seconds since the epoch; tests move time forward.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // A new user with a random 256-bit token, returned in hexadecimal (the only time it exists
    // outside the user's hands). Empty when the name is not 1-64 of A-Z a-z 0-9 . _ - (not
    // starting with a dot) or the folder cannot be written.
    std::string AddUser(const QString& userName);
    // The user a token belongs to; empty when none.
    QString UserOfToken(std::string_view token) const;

    // A registration: a new random name, or `wantedName` again when it belongs to `user` and is
    // still published (a name that has expired or was never given gets a new one). `settings`
    // are the diagram settings the client sent; `days` is clamped to 1..kMaxDays.
    Registration Register(const QString& user, std::string_view wantedName, const QJsonObject& settings,
                          int days);
    // Stores part `index` of an upload; parts come in any order, a repeated one replaces the
    // earlier. `totalLength`, when known (>= 0), says how many parts make the file; without it a
    // part shorter than kPartSize is the last one. When every part is there the file is
    // assembled, checked and published: Ok. Incomplete while parts are missing.
    Answer StorePart(const QString& user, std::string_view name, std::string_view session, int index,
                     const QByteArray& data, qint64 totalLength);

    // The snapshot a name shows now; empty when the name is unknown, malformed or expired.
    std::optional<Published> Lookup(std::string_view name) const;
    // Removes expired names, the snapshots no name points at any more and stale staging.
    void Expire();

    // 32 or 64 lower-case hexadecimal digits: the forms of names, sessions and tokens.
    static bool IsHex(std::string_view text, size_t length);
    static std::string Sha256Hex(QByteArrayView data);
    // A random text of `bytes` random bytes in lower-case hexadecimal.
    static std::string RandomHex(int bytes);
    // PRAGMA quick_check and the knowledge base check, on a file opened read-only.
    static bool IsSoundKnowledgeBase(const QString& path);

    const QString& DataDir() const { return m_dir; }

private:
    QString Path(const QString& relative) const;
    bool WriteAtomically(const QString& path, const QByteArray& data, bool durable = true) const;
    std::optional<QJsonObject> ReadJson(const QString& path) const;
    qint64 StagingBytes() const;
    Answer Publish(const QString& stagingDir, const QJsonObject& meta, int parts);

    QString m_dir;
    std::function<qint64()> m_clock;
    // Staging and switching of names is short file work; one at a time keeps the caps exact.
    mutable std::mutex m_mutex;
};
