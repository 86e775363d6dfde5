#pragma once

#include <QLockFile>
#include <QString>

#include <memory>

// The private folder of one dump's working stores under the user's cache folder: named by the
// dump's identity (path, size, modification time and a hash of its first and last MiB), created
// with mode 0700, checked to be a real folder of this user that nobody else can enter, and locked
// while an import works in it. Throws CWikiError with the reason when any of that fails.
class CWikiWorkFolder
{
public:
    // `cacheRoot` empty means the user's cache folder.
    CWikiWorkFolder(const QString& dumpPath, const QString& cacheRoot = QString());

    const QString& Path() const { return m_path; }

    // The dump's identity as a hexadecimal text; the folder's name.
    static QString Identity(const QString& dumpPath);

    // Removes everything in the folder but the lock: a fresh start, and the end of a finished import.
    void Clear();
    // Throws CWikiError when less than `bytes` are free where the folder is.
    void RequireFreeSpace(qint64 bytes) const;

private:
    static void MakePrivateDirectory(const QString& path);

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};
