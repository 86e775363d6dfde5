/*
 * Creates and locks the working folder of one dump. The cache root comes first, then a private
 * "wikiimport" folder, then a folder named by Identity, the last two each made with mode 0700 and
 * checked. Identity hashes the canonical path, size, modification time and up to the first and
 * last MiB of content with SHA-256. Clear and RequireFreeSpace act on the locked folder.
 */
#include "import/wiki/CWikiWorkFolder.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "import/wiki/CDumpSource.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 kHashedBytes = 1 << 20;

} // namespace

CWikiWorkFolder::CWikiWorkFolder(const QString& dumpPath, const QString& cacheRoot)
{
    QString root =
        cacheRoot.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::CacheLocation) : cacheRoot;
    if (root.isEmpty()) {
        // Without a cache location, a temp folder named after the effective user id keeps users
        // apart.
        root = QDir::tempPath() + u"/trelvane-cache-"_s + QString::number(geteuid());
    }
    // Only the two levels below the root are checked for privacy; the root itself is made with
    // default permissions.
    QDir().mkpath(root);
    const QString base = root + u"/wikiimport"_s;
    MakePrivateDirectory(base);
    m_path = base + u'/' + Identity(dumpPath);
    MakePrivateDirectory(m_path);
    m_lock = std::make_unique<QLockFile>(m_path + u"/lock"_s);
    // Age never makes the lock stale, and tryLock(0) does not wait: a second import on the same
    // folder fails at once.
    m_lock->setStaleLockTime(0);
    if (!m_lock->tryLock(0)) {
        throw CWikiError(LoadString(IDS_WIKI_WORK_FOLDER_IN_USE).arg(m_path));
    }
}

QString CWikiWorkFolder::Identity(const QString& dumpPath)
{
    const QFileInfo info(dumpPath);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(info.canonicalFilePath().toUtf8());
    hash.addData(QByteArray::number(info.size()));
    hash.addData(QByteArray::number(info.lastModified().toMSecsSinceEpoch()));
    QFile file(dumpPath);
    if (file.open(QIODevice::ReadOnly)) {
        hash.addData(file.read(kHashedBytes));
        if (file.size() > kHashedBytes) {
            // The tail never overlaps the head. Example: in a 1.5 MiB file the seek goes to 1 MiB
            // and the last 0.5 MiB is read.
            file.seek(std::max(kHashedBytes, file.size() - kHashedBytes));
            hash.addData(file.read(kHashedBytes));
        }
    }
    // The first 32 hex digits of the digest.
    return QString::fromLatin1(hash.result().toHex().left(32));
}

// The cache folder is the user's own, but another account may have been first to create a name
// in it (a shared or badly set up home); a folder we did not make ourselves is refused, never used.
void CWikiWorkFolder::MakePrivateDirectory(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    // An existing entry is accepted here; lstat below decides whether it may be used.
    if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST) {
        throw CWikiError(LoadString(IDS_WIKI_WORK_FOLDER_UNSAFE).arg(path));
    }

    struct stat st
    {
    };

    // lstat does not follow links, so a symbolic link fails S_ISDIR. The folder must belong to
    // this effective user and allow nothing to group or others.
    if (::lstat(local.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 077) != 0) {
        throw CWikiError(LoadString(IDS_WIKI_WORK_FOLDER_UNSAFE).arg(path));
    }
}

void CWikiWorkFolder::Clear()
{
    QDir dir(m_path);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        if (entry.fileName() == u"lock"_s) {
            continue;
        }
        // A link is removed as a link; what it points at stays untouched.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.filePath()).removeRecursively();
        } else {
            QFile::remove(entry.filePath());
        }
    }
}

void CWikiWorkFolder::RequireFreeSpace(qint64 bytes) const
{
    const QStorageInfo storage(m_path);
    // An invalid volume or an unknown free size skips the check. The message gives MiB shifted
    // down plus one: 1.5 MiB shows as 2.
    if (storage.isValid() && storage.bytesAvailable() >= 0 && storage.bytesAvailable() < bytes) {
        throw CWikiError(LoadString(IDS_WIKI_NO_SPACE).arg(m_path).arg((bytes >> 20) + 1));
    }
}
