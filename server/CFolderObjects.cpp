#include "server/CFolderObjects.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The top folders the service uses; an emptied folder below them is removed with its last file.
constexpr const char* kTopFolders[] = {"users", "staging", "snapshots", "names", "work"};

} // namespace

CFolderObjects::CFolderObjects(const QString& dir)
    : m_dir(QDir(dir).absolutePath())
{
}

QString CFolderObjects::PathOf(const std::string& key) const
{
    return m_dir + u'/' + QString::fromStdString(key);
}

bool CFolderObjects::Prepare()
{
    QDir dir(m_dir);
    for (const char* sub : kTopFolders) {
        if (!dir.mkpath(QString::fromLatin1(sub))) {
            return false;
        }
    }
    // Tokens' hashes and uploaded knowledge bases are nobody else's business on this machine.
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

bool CFolderObjects::MakeParent(const QString& path) const { return QDir().mkpath(QFileInfo(path).path()); }

IPublishObjects::Got CFolderObjects::Get(const std::string& key, QByteArray& bytes, qint64 maxBytes)
{
    QFile file(PathOf(key));
    if (!file.open(QIODevice::ReadOnly)) {
        return file.exists() ? Got::Failed : Got::Missing;
    }
    if (file.size() > maxBytes) {
        return Got::Failed;
    }
    bytes = file.readAll();
    return Got::Found;
}

bool CFolderObjects::Put(const std::string& key, const QByteArray& bytes, bool durable)
{
    const QString path = PathOf(key);
    if (!MakeParent(path)) {
        return false;
    }
    if (durable) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(bytes);
        return file.commit();
    }
    // Staged parts are sent again when lost: replaced by rename, but not forced to the disk,
    // which would cost a wait for the disk per part.
    const QString temporary = path + u".tmp"_s;
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        file.remove();
        return false;
    }
    file.close();
    if (::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

bool CFolderObjects::PutFile(const std::string& key, const QString& path, const std::string& /*sha256Hex*/)
{
    const QString target = PathOf(key);
    if (!MakeParent(target)) {
        return false;
    }
    {
        // The snapshot is the one copy that must survive a crash once its name points at it.
        QFile file(path);
        if (!file.open(QIODevice::ReadWrite) || ::fsync(file.handle()) != 0) {
            return false;
        }
    }
    // Renamed over an existing copy of the same bytes too: its time then says it is in use again.
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0) {
        return false;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner);
    return true;
}

bool CFolderObjects::Remove(const std::string& key)
{
    const QString path = PathOf(key);
    QFile::remove(path);
    if (QFileInfo::exists(path)) {
        return false;
    }
    const QString parent = QFileInfo(path).path();
    if (QFileInfo(parent).path() != m_dir) {
        QDir().rmdir(parent);
    }
    return true;
}

std::optional<std::vector<IPublishObjects::Entry>> CFolderObjects::List(const std::string& prefix)
{
    // The prefixes the service lists are a top folder or a folder below one.
    const size_t slash = prefix.rfind('/');
    const QString folder = PathOf(slash == std::string::npos ? std::string() : prefix.substr(0, slash));
    std::vector<Entry> entries;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    const qsizetype skip = m_dir.size() + 1;
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        std::string key = info.filePath().mid(skip).toStdString();
        // A temporary file of a write in progress is no object.
        if (key.rfind(prefix, 0) != 0 || info.fileName().endsWith(u".tmp"_s) ||
            info.fileName().contains(u".kdb."_s)) {
            continue;
        }
        entries.push_back({std::move(key), info.size(), info.lastModified().toSecsSinceEpoch()});
    }
    return entries;
}

bool CFolderObjects::Fetch(const std::string& key, const QString& target, qint64 maxBytes)
{
    QFile source(PathOf(key));
    if (!source.exists() || source.size() > maxBytes) {
        return false;
    }
    QFile::remove(target);
    return source.copy(target) &&
           QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString CFolderObjects::LocalPath(const std::string& key) const { return PathOf(key); }

QString CFolderObjects::LocalWritablePath(const std::string& key) const { return PathOf(key); }
