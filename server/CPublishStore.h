#pragma once

#include "server/IPublishObjects.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

// The objects of the online service: users (only the hash of each token), staged uploads,
// immutable snapshots named by their hash and the published names that point at them, kept in
// a folder of this machine or in an S3-compatible store. No text a client sends ever becomes
// part of a key unless it passed the strict checks below (names, sessions and tokens are
// lower-case hexadecimal of a fixed length). Every method may be called from any thread.
//
//   users/<sha256 of token>          the user's name
//   staging/<session>/meta.json      owner, name, settings, start
//   staging/<session>/part-<index>   each part received
//   staging/<session>/length-<bytes> the length of the whole file, when the client sent it
// or, in a folder of this machine, which only one process writes:
//   staging/<session>/data           every part received at its place in the file
//   staging/<session>/parts          which parts are in "data", their lengths, the file's length
//   snapshots/<sha256>.kdb           never changed after it is written
//   names/<name>.json                owner, snapshot, settings, expiry; replaced in one write
//
// With a store that is not a local folder, any number of service processes may share it: each
// keeps the snapshots it shows in a private local cache, fetched once and checked by hash.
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
        Failed,       // the store could not be written or read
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

    // Everything in the folder `dataDir`.
    explicit CPublishStore(const QString& dataDir);
    // Everything in `objects`; `localDir` is a private folder of this process for the cached
    // snapshots (at most `cacheBytes` of them, beyond the one being shown) and for assembling
    // uploads. A name's pointer is read again at most every `pointerSeconds`.
    CPublishStore(std::unique_ptr<IPublishObjects> objects, const QString& localDir, qint64 cacheBytes,
                  int pointerSeconds);
    ~CPublishStore();

    // Creates the folders and checks the store; false when it cannot be written or reached.
    bool Prepare();

    // Seconds since the epoch; tests move time forward.
    void SetClock(std::function<qint64()> clock) { m_clock = std::move(clock); }

    // A new user with a random 256-bit token, returned in hexadecimal (the only time it exists
    // outside the user's hands). Empty when the name is not 1-64 of A-Z a-z 0-9 . _ - (not
    // starting with a dot) or the store cannot be written.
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

    // The snapshot a name shows now, as a local file; empty when the name is unknown, malformed
    // or expired, or its snapshot cannot be had.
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

    // Where the store's local files are: the data folder, or the cache folder.
    const QString& DataDir() const { return m_localDir; }

private:
    struct Pointer
    {
        QJsonObject entry;
        qint64 readAt = 0;
    };
    struct Staged;

    // Empty when missing or unreadable; `failed` tells a store that did not answer from those.
    std::optional<QJsonObject> ReadJson(const std::string& key, bool* failed = nullptr) const;
    bool WriteJson(const std::string& key, const QJsonObject& object) const;
    std::optional<Staged> ReadStaging(const std::string& session, qint64* allStagedBytes) const;
    // StorePart on a store that offers a writable local file per upload.
    Answer StoreLocalPart(const std::string& session, const QString& dataPath, int index,
                          const QByteArray& data, qint64 totalLength, const QJsonObject& meta);
    // All `parts` of the upload are there, as objects of their own: joined into one local file.
    Answer AssembleAndPublish(const std::string& session, qint64 parts, const QJsonObject& meta);
    // The whole upload is the local file `assembled`, whose SHA-256 is `hash` when known (empty:
    // not known yet).
    Answer Publish(const std::string& session, const QString& assembled, std::string hash,
                   const QJsonObject& meta);
    bool RemoveAll(const std::string& prefix) const;
    std::optional<QJsonObject> PointerOf(const std::string& name) const;
    QString LocalSnapshot(const std::string& hash) const;
    void TrimCache(const std::string& keep) const;

    std::unique_ptr<IPublishObjects> m_objects;
    QString m_localDir;
    qint64 m_cacheBytes = 0;
    int m_pointerSeconds = 0;
    std::function<qint64()> m_clock;
    // Staging and switching of names is short work; one at a time keeps this process's caps exact.
    mutable std::mutex m_mutex;
    // With a store only this process writes: the bytes of all uploads staged, counted once from
    // the store and then kept up to date; empty until counted, and after each expiry.
    std::optional<qint64> m_stagedBytes;
    // The digests of uploads whose parts came in order so far, by session.
    struct Digest;
    std::map<std::string, std::unique_ptr<Digest>> m_digests;
    // Names' pointers read lately.
    mutable std::mutex m_pointerMutex;
    mutable std::map<std::string, Pointer> m_pointers;
    // The cached snapshots with their last use, and those whose hash was checked by this process;
    // held while a snapshot is fetched, so that each is fetched once.
    mutable std::mutex m_cacheMutex;
    mutable std::map<std::string, qint64> m_cacheUse;
    mutable std::set<std::string> m_verified;
};
