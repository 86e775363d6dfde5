#include "server/CPublishStore.h"

#include "server/CFolderObjects.h"
#include "store/CKnowledgeDB.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <openssl/evp.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// An upload that has not finished in a day is given up.
constexpr qint64 kStagingLifetime = qint64{24} * 3600;
// A snapshot no name points at is kept this long after it was written: another process may be
// between writing it and switching its name to it.
constexpr qint64 kSnapshotGrace = 3600;
// A user's record, a name's pointer or an upload's settings.
constexpr qint64 kMaxRecordBytes = qint64{64} * 1024;
// Names whose pointers are kept in memory at most; beyond, the memory starts again.
constexpr size_t kMaxPointers = 10000;

// SHA-256 through libcrypto, which uses the processor's SHA instructions: Qt's own digest took
// 330 ms of a 50 MB publication here, libcrypto's 50 ms.
class CSha256
{
public:
    CSha256()
        : m_context(EVP_MD_CTX_new())
    {
        m_sound = m_context && EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) == 1;
    }

    ~CSha256() { EVP_MD_CTX_free(m_context); }

    CSha256(const CSha256&) = delete;
    CSha256& operator=(const CSha256&) = delete;

    void Add(QByteArrayView data)
    {
        m_sound = m_sound && EVP_DigestUpdate(m_context, data.data(), static_cast<size_t>(data.size())) == 1;
    }

    // Empty when the digest could not be made, so that no name is ever made from a wrong hash.
    std::string HexResult()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (!m_sound || EVP_DigestFinal_ex(m_context, digest, &length) != 1) {
            return {};
        }
        return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length))
            .toHex()
            .toStdString();
    }

private:
    EVP_MD_CTX* m_context;
    bool m_sound = false;
};

bool IsUserName(const QString& name)
{
    if (name.isEmpty() || name.size() > 64 || name.startsWith(u'.')) {
        return false;
    }
    for (QChar c : name) {
        const char16_t u = c.unicode();
        const bool plain = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'.' || u == u'_' || u == u'-';
        if (!plain) {
            return false;
        }
    }
    return true;
}

qint64 PartsOf(qint64 length) { return (length + CPublishStore::kPartSize - 1) / CPublishStore::kPartSize; }

std::string StagingPrefix(std::string_view session) { return "staging/" + std::string(session) + "/"; }

std::string NameKey(std::string_view name) { return "names/" + std::string(name) + ".json"; }

std::string SnapshotKey(std::string_view hash) { return "snapshots/" + std::string(hash) + ".kdb"; }

// The part between `prefix` and `suffix` of a key, when the key has exactly that form.
std::optional<std::string> Between(const std::string& key, std::string_view prefix, std::string_view suffix)
{
    if (key.size() < prefix.size() + suffix.size() || key.compare(0, prefix.size(), prefix) != 0 ||
        key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    return key.substr(prefix.size(), key.size() - prefix.size() - suffix.size());
}

std::optional<qint64> NumberOf(const std::string& text)
{
    if (text.empty() || text.size() > 12 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return std::stoll(text);
}

std::string FileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    CSha256 hash;
    while (!file.atEnd()) {
        const QByteArray block = file.read(1 << 20);
        if (block.isEmpty()) {
            return {};
        }
        hash.Add(block);
    }
    return hash.HexResult();
}

} // namespace

// What the store holds of one upload.
struct CPublishStore::Staged
{
    std::map<qint64, qint64> parts; // index -> bytes
    qint64 length = -1;
};

CPublishStore::CPublishStore(const QString& dataDir)
    : CPublishStore(std::make_unique<CFolderObjects>(dataDir), dataDir, 0, 0)
{
}

CPublishStore::CPublishStore(std::unique_ptr<IPublishObjects> objects, const QString& localDir,
                             qint64 cacheBytes, int pointerSeconds)
    : m_objects(std::move(objects))
    , m_localDir(QDir(localDir).absolutePath())
    , m_cacheBytes(cacheBytes)
    , m_pointerSeconds(pointerSeconds)
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

CPublishStore::~CPublishStore() = default;

bool CPublishStore::Prepare()
{
    QDir dir(m_localDir);
    if (!dir.mkpath(u"work"_s) || !dir.mkpath(u"snapshots"_s)) {
        return false;
    }
    // Snapshots and uploads are nobody else's business on this machine.
    QFile::setPermissions(m_localDir,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return m_objects->Prepare();
}

bool CPublishStore::IsHex(std::string_view text, size_t length)
{
    if (text.size() != length) {
        return false;
    }
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string CPublishStore::Sha256Hex(QByteArrayView data)
{
    CSha256 hash;
    hash.Add(data);
    return hash.HexResult();
}

std::string CPublishStore::RandomHex(int bytes)
{
    std::vector<quint32> words(static_cast<size_t>((bytes + 3) / 4));
    QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
    const QByteArray raw(reinterpret_cast<const char*>(words.data()), bytes);
    return raw.toHex().toStdString();
}

std::optional<QJsonObject> CPublishStore::ReadJson(const std::string& key, bool* failed) const
{
    QByteArray bytes;
    const auto got = m_objects->Get(key, bytes, kMaxRecordBytes);
    if (failed) {
        *failed = got == IPublishObjects::Got::Failed;
    }
    if (got != IPublishObjects::Got::Found) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

bool CPublishStore::WriteJson(const std::string& key, const QJsonObject& object) const
{
    return m_objects->Put(key, QJsonDocument(object).toJson(QJsonDocument::Compact), true);
}

std::string CPublishStore::AddUser(const QString& userName)
{
    if (!IsUserName(userName) || !Prepare()) {
        return {};
    }
    std::string token = RandomHex(32);
    if (!m_objects->Put("users/" + Sha256Hex(token), userName.toUtf8(), true)) {
        return {};
    }
    return token;
}

QString CPublishStore::UserOfToken(std::string_view token) const
{
    if (!IsHex(token, 64)) {
        return {};
    }
    QByteArray bytes;
    if (m_objects->Get("users/" + Sha256Hex(token), bytes, 256) != IPublishObjects::Got::Found) {
        return {};
    }
    const QString name = QString::fromUtf8(bytes);
    return IsUserName(name) ? name : QString();
}

CPublishStore::Registration CPublishStore::Register(const QString& user, std::string_view wantedName,
                                                    const QJsonObject& settings, int days)
{
    Registration result;
    if (user.isEmpty()) {
        result.answer = Answer::Unauthorized;
        return result;
    }
    std::lock_guard lock(m_mutex);
    std::string name;
    if (!wantedName.empty()) {
        if (!IsHex(wantedName, 32)) {
            result.answer = Answer::Invalid;
            return result;
        }
        bool failed = false;
        const auto entry = ReadJson(NameKey(wantedName), &failed);
        if (failed) {
            return result;
        }
        if (entry) {
            if (entry->value(u"owner"_s).toString() != user) {
                result.answer = Answer::Forbidden;
                return result;
            }
            if (entry->value(u"expires"_s).toInteger() > m_clock()) {
                name = wantedName;
            }
        }
    }
    if (name.empty()) {
        name = RandomHex(16);
    }
    // Caps: unfinished uploads of this user, and a stale one no longer counts.
    const auto staged = m_objects->List("staging/");
    if (!staged) {
        return result;
    }
    int open = 0;
    for (const auto& entry : *staged) {
        if (!entry.key.ends_with("/meta.json")) {
            continue;
        }
        const auto meta = ReadJson(entry.key);
        if (meta && meta->value(u"owner"_s).toString() == user &&
            meta->value(u"started"_s).toInteger() + kStagingLifetime > m_clock()) {
            ++open;
        }
    }
    if (open >= kMaxOpenUploads) {
        result.answer = Answer::TooMany;
        return result;
    }
    const std::string session = RandomHex(16);
    QJsonObject meta;
    meta[u"owner"_s] = user;
    meta[u"name"_s] = QString::fromStdString(name);
    meta[u"settings"_s] = settings;
    meta[u"days"_s] = std::clamp(days, 1, kMaxDays);
    meta[u"started"_s] = m_clock();
    if (!WriteJson(StagingPrefix(session) + "meta.json", meta)) {
        return result;
    }
    result.answer = Answer::Ok;
    result.name = name;
    result.session = session;
    return result;
}

std::optional<CPublishStore::Staged> CPublishStore::ReadStaging(const std::string& session,
                                                                qint64* allStagedBytes) const
{
    const std::string prefix = StagingPrefix(session);
    const auto entries = m_objects->List(allStagedBytes ? std::string("staging/") : prefix);
    if (!entries) {
        return std::nullopt;
    }
    Staged staged;
    for (const auto& entry : *entries) {
        if (allStagedBytes) {
            *allStagedBytes += entry.size;
        }
        if (const auto index = Between(entry.key, prefix + "part-", "")) {
            if (const auto number = NumberOf(*index)) {
                staged.parts[*number] = entry.size;
            }
        } else if (const auto length = Between(entry.key, prefix + "length-", "")) {
            // Several lengths only when the client changed its mind: the longest is waited for.
            staged.length = std::max(staged.length, NumberOf(*length).value_or(-1));
        }
    }
    return staged;
}

CPublishStore::Answer CPublishStore::StorePart(const QString& user, std::string_view name,
                                               std::string_view session, int index, const QByteArray& data,
                                               qint64 totalLength)
{
    if (user.isEmpty()) {
        return Answer::Unauthorized;
    }
    if (!IsHex(name, 32) || !IsHex(session, 32) || index < 0 || index >= PartsOf(kMaxFileBytes) ||
        data.size() > kPartSize || totalLength > kMaxFileBytes) {
        return Answer::Invalid;
    }
    std::lock_guard lock(m_mutex);
    const std::string prefix = StagingPrefix(session);
    bool failed = false;
    const auto meta = ReadJson(prefix + "meta.json", &failed);
    if (!meta) {
        return failed ? Answer::Failed : Answer::Invalid;
    }
    if (meta->value(u"owner"_s).toString() != user ||
        meta->value(u"name"_s).toString().toStdString() != std::string(name)) {
        return Answer::Forbidden;
    }
    qint64 stagedBytes = 0;
    const auto before = ReadStaging(std::string(session), &stagedBytes);
    if (!before) {
        return Answer::Failed;
    }
    const auto replaced = before->parts.find(index);
    if (stagedBytes - (replaced == before->parts.end() ? 0 : replaced->second) + data.size() >
        kMaxStagingBytes) {
        return Answer::TooMany;
    }
    if (!m_objects->Put(prefix + "part-" + std::to_string(index), data, false)) {
        return Answer::Failed;
    }
    if (totalLength >= 0 && before->length != totalLength) {
        if (before->length >= 0) {
            m_objects->Remove(prefix + "length-" + std::to_string(before->length));
        }
        if (!m_objects->Put(prefix + "length-" + std::to_string(totalLength), {}, false)) {
            return Answer::Failed;
        }
    }
    // Read again after the write: of two processes storing the last two parts at once, the later
    // listing sees both, so the upload is never left complete but unpublished.
    const auto staged = ReadStaging(std::string(session), nullptr);
    if (!staged) {
        return Answer::Failed;
    }
    const qint64 length = totalLength >= 0 ? totalLength : staged->length;
    qint64 parts = -1;
    if (length >= 0) {
        parts = PartsOf(length);
    } else {
        // Without a length the first short part is the last.
        for (const auto& [i, size] : staged->parts) {
            if (size < kPartSize) {
                parts = i + 1;
                break;
            }
        }
    }
    if (parts <= 0) {
        return Answer::Incomplete;
    }
    for (qint64 i = 0; i < parts; ++i) {
        const auto part = staged->parts.find(i);
        if (part == staged->parts.end()) {
            return Answer::Incomplete;
        }
        const qint64 expected = length >= 0 ? std::min(kPartSize, length - i * kPartSize) : -1;
        if ((expected >= 0 && part->second != expected) ||
            (expected < 0 && i + 1 < parts && part->second != kPartSize)) {
            // A part of the wrong size is waiting to be sent again.
            return Answer::Incomplete;
        }
    }
    return Publish(std::string(session), parts, *meta);
}

bool CPublishStore::IsSoundKnowledgeBase(const QString& path)
{
    sqlite3* db = nullptr;
    bool sound = false;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* check = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &check, nullptr) == SQLITE_OK &&
            sqlite3_step(check) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check, 0));
            sound = text != nullptr && std::string_view(text) == "ok" && sqlite3_step(check) == SQLITE_DONE;
        }
        sqlite3_finalize(check);
    }
    sqlite3_close(db);
    return sound && CKnowledgeDB::CheckFile(path) == CKnowledgeDB::FileCheck::KnowledgeBase;
}

bool CPublishStore::RemoveAll(const std::string& prefix) const
{
    const auto entries = m_objects->List(prefix);
    bool removed = entries.has_value();
    for (const auto& entry : entries.value_or(std::vector<IPublishObjects::Entry>{})) {
        removed = m_objects->Remove(entry.key) && removed;
    }
    return removed;
}

CPublishStore::Answer CPublishStore::Publish(const std::string& session, qint64 parts,
                                             const QJsonObject& meta)
{
    const std::string prefix = StagingPrefix(session);
    const QString assembled = m_localDir + u"/work/"_s + QString::fromStdString(session) + u".kdb"_s;
    CSha256 hash;
    {
        QFile out(assembled);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return Answer::Failed;
        }
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (qint64 i = 0; i < parts; ++i) {
            QByteArray bytes;
            if (m_objects->Get(prefix + "part-" + std::to_string(i), bytes, kPartSize) !=
                    IPublishObjects::Got::Found ||
                out.write(bytes) != bytes.size()) {
                out.remove();
                return Answer::Failed;
            }
            hash.Add(bytes);
        }
        if (!out.flush()) {
            out.remove();
            return Answer::Failed;
        }
    }
    // A file that is no sound knowledge base is never shown; the upload is dropped, since
    // sending its parts again would give the same bytes.
    if (!IsSoundKnowledgeBase(assembled)) {
        QFile::remove(assembled);
        RemoveAll(prefix);
        return Answer::Broken;
    }
    const std::string snapshotHash = hash.HexResult();
    if (snapshotHash.empty()) {
        QFile::remove(assembled);
        return Answer::Failed;
    }
    if (!m_objects->PutFile(SnapshotKey(snapshotHash), assembled, snapshotHash)) {
        QFile::remove(assembled);
        return Answer::Failed;
    }
    if (m_objects->LocalPath(SnapshotKey(snapshotHash)).isEmpty()) {
        // This process shows what it has just published without fetching it back.
        std::lock_guard cacheLock(m_cacheMutex);
        const QString cached =
            m_localDir + u"/snapshots/"_s + QString::fromStdString(snapshotHash) + u".kdb"_s;
        if (!QFileInfo::exists(cached) && QFile::rename(assembled, cached)) {
            QFile::setPermissions(cached, QFileDevice::ReadOwner);
            m_verified.insert(snapshotHash);
        }
    }
    QFile::remove(assembled);
    QJsonObject entry;
    entry[u"owner"_s] = meta.value(u"owner"_s);
    entry[u"snapshot"_s] = QString::fromStdString(snapshotHash);
    entry[u"settings"_s] = meta.value(u"settings"_s);
    entry[u"expires"_s] = m_clock() + meta.value(u"days"_s).toInteger(1) * 24 * 3600;
    // One write switches the name to the new snapshot: a reader sees the old snapshot or the
    // new one, never a part of either.
    const std::string name = meta.value(u"name"_s).toString().toStdString();
    if (!IsHex(name, 32) || !WriteJson(NameKey(name), entry)) {
        return Answer::Failed;
    }
    {
        std::lock_guard pointerLock(m_pointerMutex);
        m_pointers[name] = {entry, QDateTime::currentMSecsSinceEpoch()};
    }
    RemoveAll(prefix);
    return Answer::Ok;
}

std::optional<QJsonObject> CPublishStore::PointerOf(const std::string& name) const
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_pointerSeconds > 0) {
        std::lock_guard lock(m_pointerMutex);
        const auto found = m_pointers.find(name);
        if (found != m_pointers.end() && now - found->second.readAt < qint64{m_pointerSeconds} * 1000) {
            return found->second.entry;
        }
    }
    auto entry = ReadJson(NameKey(name));
    if (entry && m_pointerSeconds > 0) {
        std::lock_guard lock(m_pointerMutex);
        if (m_pointers.size() >= kMaxPointers) {
            m_pointers.clear();
        }
        m_pointers[name] = {*entry, now};
    }
    return entry;
}

void CPublishStore::TrimCache(const std::string& keep) const
{
    QDir cache(m_localDir + u"/snapshots"_s);
    std::vector<std::pair<qint64, QFileInfo>> files;
    qint64 total = 0;
    for (const QFileInfo& info : cache.entryInfoList({u"*.kdb"_s}, QDir::Files)) {
        const std::string hash = info.completeBaseName().toStdString();
        const auto use = m_cacheUse.find(hash);
        files.emplace_back(use == m_cacheUse.end() ? 0 : use->second, info);
        total += info.size();
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [use, info] : files) {
        if (total <= m_cacheBytes) {
            break;
        }
        const std::string hash = info.completeBaseName().toStdString();
        // A reader that has the file open keeps reading it after it is removed.
        if (hash != keep && QFile::remove(info.filePath())) {
            total -= info.size();
            m_cacheUse.erase(hash);
            m_verified.erase(hash);
        }
    }
}

QString CPublishStore::LocalSnapshot(const std::string& hash) const
{
    std::lock_guard lock(m_cacheMutex);
    QString path = m_localDir + u"/snapshots/"_s + QString::fromStdString(hash) + u".kdb"_s;
    if (m_verified.contains(hash)) {
        m_cacheUse[hash] = QDateTime::currentMSecsSinceEpoch();
        return path;
    }
    if (QFileInfo::exists(path)) {
        // Left by an earlier run: used only when it still has the bytes its name promises.
        if (FileSha256(path) == hash) {
            m_verified.insert(hash);
        } else {
            QFile::remove(path);
        }
    }
    if (!QFileInfo::exists(path)) {
        const QString fetched = m_localDir + u"/work/"_s + QString::fromStdString(hash) + u".fetch"_s;
        if (!m_objects->Fetch(SnapshotKey(hash), fetched, kMaxFileBytes)) {
            return {};
        }
        if (FileSha256(fetched) != hash || !QFile::rename(fetched, path)) {
            QFile::remove(fetched);
            return {};
        }
        QFile::setPermissions(path, QFileDevice::ReadOwner);
        m_verified.insert(hash);
    }
    m_cacheUse[hash] = QDateTime::currentMSecsSinceEpoch();
    TrimCache(hash);
    return path;
}

std::optional<CPublishStore::Published> CPublishStore::Lookup(std::string_view name) const
{
    if (!IsHex(name, 32)) {
        return std::nullopt;
    }
    const auto entry = PointerOf(std::string(name));
    if (!entry || entry->value(u"expires"_s).toInteger() <= m_clock()) {
        return std::nullopt;
    }
    const std::string hash = entry->value(u"snapshot"_s).toString().toStdString();
    if (!IsHex(hash, 64)) {
        return std::nullopt;
    }
    Published published;
    published.snapshotHash = hash;
    published.snapshotPath = m_objects->LocalPath(SnapshotKey(hash));
    if (published.snapshotPath.isEmpty()) {
        published.snapshotPath = LocalSnapshot(hash);
        if (published.snapshotPath.isEmpty()) {
            return std::nullopt;
        }
    }
    published.settings = entry->value(u"settings"_s).toObject();
    return published;
}

void CPublishStore::Expire()
{
    std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    const qint64 wallNow = QDateTime::currentSecsSinceEpoch();
    const auto names = m_objects->List("names/");
    if (!names) {
        return;
    }
    std::set<std::string> used;
    std::set<std::string> dropped;
    for (const auto& file : *names) {
        const auto name = Between(file.key, "names/", ".json");
        if (!name || !IsHex(*name, 32)) {
            continue;
        }
        bool failed = false;
        const auto entry = ReadJson(file.key, &failed);
        const std::string snapshot =
            entry ? entry->value(u"snapshot"_s).toString().toStdString() : std::string();
        if (failed) {
            // Unknown: whatever it points at stays.
            return;
        }
        if (!entry || entry->value(u"expires"_s).toInteger() <= now) {
            m_objects->Remove(file.key);
            dropped.insert(snapshot);
        } else {
            used.insert(snapshot);
        }
    }
    for (const auto& file : m_objects->List("snapshots/").value_or(std::vector<IPublishObjects::Entry>{})) {
        const auto hash = Between(file.key, "snapshots/", ".kdb");
        if (hash && IsHex(*hash, 64) && !used.contains(*hash) &&
            (dropped.contains(*hash) || file.modified + kSnapshotGrace <= wallNow)) {
            m_objects->Remove(file.key);
        }
    }
    std::set<std::string> sessions;
    for (const auto& file : m_objects->List("staging/").value_or(std::vector<IPublishObjects::Entry>{})) {
        const size_t slash = file.key.find('/', 8);
        if (slash != std::string::npos) {
            sessions.insert(file.key.substr(8, slash - 8));
        }
    }
    for (const std::string& session : sessions) {
        bool failed = false;
        const auto meta = ReadJson(StagingPrefix(session) + "meta.json", &failed);
        if (!failed && (!meta || meta->value(u"started"_s).toInteger() + kStagingLifetime <= now)) {
            RemoveAll(StagingPrefix(session));
        }
    }
    // Uploads assembled or snapshots fetched by a run that ended before it finished.
    for (const QFileInfo& info : QDir(m_localDir + u"/work"_s).entryInfoList(QDir::Files)) {
        if (info.lastModified().toSecsSinceEpoch() + kSnapshotGrace <= wallNow) {
            QFile::remove(info.filePath());
        }
    }
}
