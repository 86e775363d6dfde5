#pragma once

#include "server/IPublishObjects.h"

// The service's objects as files below one private folder of this machine: one key, one file.
// A write goes to a temporary file that is renamed over the old one; only one service process
// should use a folder at a time (the caps of uploads are kept by one process's lock, and an
// upload's parts are written in place into one file of its own).
class CFolderObjects : public IPublishObjects
{
public:
    explicit CFolderObjects(const QString& dir);

    bool Prepare() override;
    Got Get(const std::string& key, QByteArray& bytes, qint64 maxBytes) override;
    bool Put(const std::string& key, const QByteArray& bytes, bool durable) override;
    bool PutFile(const std::string& key, const QString& path, const std::string& sha256Hex) override;
    bool Remove(const std::string& key) override;
    std::optional<std::vector<Entry>> List(const std::string& prefix) override;
    bool Fetch(const std::string& key, const QString& target, qint64 maxBytes) override;
    QString LocalPath(const std::string& key) const override;
    QString LocalWritablePath(const std::string& key) const override;

    const QString& Dir() const { return m_dir; }

private:
    QString PathOf(const std::string& key) const;
    bool MakeParent(const QString& path) const;

    QString m_dir;
};
