#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <string>
#include <vector>

// Where the online service keeps its objects: a folder of this machine or an S3-compatible
// object store. Keys are relative names such as "names/<name>.json" built only from the
// service's own checked parts (lower-case hexadecimal, fixed words, '/', '.', '-'). Writing an
// object replaces it in one step: a reader gets the old bytes or the new, never a mix. Every
// method may be called from any thread.
class IPublishObjects
{
public:
    struct Entry
    {
        std::string key;
        qint64 size = 0;
        // Seconds since the epoch, by the store's own clock.
        qint64 modified = 0;
    };

    enum class Got {
        Found,
        Missing,
        Failed, // the store did not answer; nothing may be concluded
    };

    virtual ~IPublishObjects() = default;

    // Creates what the store needs and checks that it can be reached; false otherwise.
    virtual bool Prepare() = 0;
    // An object of at most `maxBytes`: a larger one counts as Failed.
    virtual Got Get(const std::string& key, QByteArray& bytes, qint64 maxBytes) = 0;
    // `durable` asks for the object to survive a crash of this machine before the call returns.
    virtual bool Put(const std::string& key, const QByteArray& bytes, bool durable) = 0;
    // Stores the local file `path`, whose SHA-256 is `sha256Hex`; the file may be moved away.
    virtual bool PutFile(const std::string& key, const QString& path, const std::string& sha256Hex) = 0;
    // True also when there was nothing to remove.
    virtual bool Remove(const std::string& key) = 0;
    // Every object whose key starts with `prefix`; empty when the store did not answer.
    virtual std::optional<std::vector<Entry>> List(const std::string& prefix) = 0;
    // Copies an object of at most `maxBytes` into the local file `target` (created, mode 0600).
    virtual bool Fetch(const std::string& key, const QString& target, qint64 maxBytes) = 0;
    // The object as a file of this machine that can be opened in place; empty when the store
    // is not local and the object must be fetched.
    virtual QString LocalPath(const std::string& key) const = 0;

    // A file of this machine that the caller may write in place, at any offset, for the object
    // `key`: a store that only one process writes offers it for uploads, whose parts then go to
    // their places in one file. Empty for a store that several processes share.
    virtual QString LocalWritablePath(const std::string& /*key*/) const { return {}; }
};
