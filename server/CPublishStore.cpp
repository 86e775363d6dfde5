#include "server/CPublishStore.h"

#include "store/CKnowledgeDB.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QSaveFile>

#include <openssl/evp.h>
#include <sqlite3.h>

#include <cstdio>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr const char* kUsers = "users";
constexpr const char* kStaging = "staging";
constexpr const char* kSnapshots = "snapshots";
constexpr const char* kNames = "names";
// An upload that has not finished in a day is given up.
constexpr qint64 kStagingLifetime = qint64{24} * 3600;

// SHA-256 through libcrypto, which uses the processor's SHA instructions: Qt's own digest took
// 330 ms of a 50 MB publication here, libcrypto's 50 ms.
class CSha256
{
public:
    CSha256() : m_context(EVP_MD_CTX_new())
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
        return QByteArray(reinterpret_cast<const char*>(digest), static_cast<int>(length)).toHex().toStdString();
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

} // namespace

CPublishStore::CPublishStore(const QString& dataDir)
    : m_dir(QDir(dataDir).absolutePath())
    , m_clock([] { return QDateTime::currentSecsSinceEpoch(); })
{
}

QString CPublishStore::Path(const QString& relative) const { return m_dir + u'/' + relative; }

bool CPublishStore::Prepare()
{
    QDir dir(m_dir);
    for (const char* sub : {kUsers, kStaging, kSnapshots, kNames}) {
        if (!dir.mkpath(QString::fromLatin1(sub))) {
            return false;
        }
    }
    // Tokens' hashes and uploaded knowledge bases are nobody else's business on this machine.
    QFile::setPermissions(m_dir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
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

bool CPublishStore::WriteAtomically(const QString& path, const QByteArray& data, bool durable) const
{
    if (durable) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
        file.write(data);
        return file.commit();
    }
    // Staged parts are sent again when lost: replaced by rename, but not forced to the disk,
    // which would cost a wait for the disk per part.
    const QString temporary = path + u".tmp"_s;
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size() ||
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

std::optional<QJsonObject> CPublishStore::ReadJson(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return std::nullopt;
    }
    return doc.object();
}

std::string CPublishStore::AddUser(const QString& userName)
{
    if (!IsUserName(userName) || !Prepare()) {
        return {};
    }
    std::string token = RandomHex(32);
    const QString path = Path(QString::fromLatin1(kUsers) + u'/' + QString::fromStdString(Sha256Hex(token)));
    if (!WriteAtomically(path, userName.toUtf8())) {
        return {};
    }
    return token;
}

QString CPublishStore::UserOfToken(std::string_view token) const
{
    if (!IsHex(token, 64)) {
        return {};
    }
    QFile file(Path(QString::fromLatin1(kUsers) + u'/' + QString::fromStdString(Sha256Hex(token))));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QString name = QString::fromUtf8(file.read(256));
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
        const auto entry = ReadJson(Path(QString::fromLatin1(kNames) + u'/' +
                                         QString::fromStdString(std::string(wantedName)) + u".json"_s));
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
    QDir staging(Path(QString::fromLatin1(kStaging)));
    int open = 0;
    for (const QString& session : staging.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto meta = ReadJson(staging.filePath(session) + u"/meta.json"_s);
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
    const QString sessionDir = staging.filePath(QString::fromStdString(session));
    QJsonObject meta;
    meta[u"owner"_s] = user;
    meta[u"name"_s] = QString::fromStdString(name);
    meta[u"settings"_s] = settings;
    meta[u"days"_s] = std::clamp(days, 1, kMaxDays);
    meta[u"started"_s] = m_clock();
    if (!staging.mkdir(QString::fromStdString(session)) ||
        !WriteAtomically(sessionDir + u"/meta.json"_s, QJsonDocument(meta).toJson(QJsonDocument::Compact))) {
        result.answer = Answer::Failed;
        return result;
    }
    result.answer = Answer::Ok;
    result.name = name;
    result.session = session;
    return result;
}

qint64 CPublishStore::StagingBytes() const
{
    qint64 total = 0;
    QDir staging(Path(QString::fromLatin1(kStaging)));
    for (const QString& session : staging.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const QFileInfo& part : QDir(staging.filePath(session)).entryInfoList(QDir::Files)) {
            total += part.size();
        }
    }
    return total;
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
    const QString sessionDir =
        Path(QString::fromLatin1(kStaging) + u'/' + QString::fromStdString(std::string(session)));
    auto meta = ReadJson(sessionDir + u"/meta.json"_s);
    if (!meta) {
        return Answer::Invalid;
    }
    if (meta->value(u"owner"_s).toString() != user ||
        meta->value(u"name"_s).toString().toStdString() != std::string(name)) {
        return Answer::Forbidden;
    }
    const QString partPath = sessionDir + u"/part-"_s + QString::number(index);
    const qint64 replaced = QFileInfo(partPath).size();
    if (StagingBytes() - replaced + data.size() > kMaxStagingBytes) {
        return Answer::TooMany;
    }
    if (!WriteAtomically(partPath, data, false)) {
        return Answer::Failed;
    }
    // How many parts make the file: the client's length when it sent one, else the first short part.
    qint64 parts = -1;
    if (totalLength >= 0) {
        parts = PartsOf(totalLength);
        meta->insert(u"length"_s, totalLength);
    } else if (meta->contains(u"length"_s)) {
        parts = PartsOf(meta->value(u"length"_s).toInteger());
    } else if (data.size() < kPartSize) {
        meta->insert(u"last"_s, index);
    }
    if (parts < 0 && meta->contains(u"last"_s)) {
        parts = meta->value(u"last"_s).toInteger() + 1;
    }
    if (!WriteAtomically(sessionDir + u"/meta.json"_s, QJsonDocument(*meta).toJson(QJsonDocument::Compact),
                         false)) {
        return Answer::Failed;
    }
    if (parts <= 0) {
        return Answer::Incomplete;
    }
    const qint64 length = meta->contains(u"length"_s) ? meta->value(u"length"_s).toInteger() : -1;
    for (qint64 i = 0; i < parts; ++i) {
        const QFileInfo part(sessionDir + u"/part-"_s + QString::number(i));
        if (!part.exists()) {
            return Answer::Incomplete;
        }
        const qint64 expected = length >= 0 ? std::min(kPartSize, length - i * kPartSize) : -1;
        if ((expected >= 0 && part.size() != expected) ||
            (expected < 0 && i + 1 < parts && part.size() != kPartSize)) {
            // A part of the wrong size is waiting to be sent again.
            return Answer::Incomplete;
        }
    }
    return Publish(sessionDir, *meta, static_cast<int>(parts));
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

CPublishStore::Answer CPublishStore::Publish(const QString& sessionDir, const QJsonObject& meta, int parts)
{
    const QString assembled = sessionDir + u"/assembled.kdb"_s;
    CSha256 hash;
    {
        QFile out(assembled);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            return Answer::Failed;
        }
        for (int i = 0; i < parts; ++i) {
            QFile part(sessionDir + u"/part-"_s + QString::number(i));
            const QByteArray bytes = part.open(QIODevice::ReadOnly) ? part.readAll() : QByteArray();
            if (bytes.size() != part.size() || out.write(bytes) != bytes.size()) {
                out.remove();
                return Answer::Failed;
            }
            hash.Add(bytes);
        }
        // The snapshot is the one copy that must survive a crash once its name points at it.
        if (!out.flush() || ::fsync(out.handle()) != 0) {
            out.remove();
            return Answer::Failed;
        }
    }
    // A file that is no sound knowledge base is never shown; the upload is dropped, since
    // sending its parts again would give the same bytes.
    if (!IsSoundKnowledgeBase(assembled)) {
        QDir(sessionDir).removeRecursively();
        return Answer::Broken;
    }
    const QString snapshotHash = QString::fromStdString(hash.HexResult());
    if (snapshotHash.isEmpty()) {
        QFile::remove(assembled);
        return Answer::Failed;
    }
    const QString snapshot = Path(QString::fromLatin1(kSnapshots) + u'/' + snapshotHash + u".kdb"_s);
    if (QFileInfo::exists(snapshot)) {
        QFile::remove(assembled);
    } else if (!QFile::rename(assembled, snapshot)) {
        return Answer::Failed;
    }
    QFile::setPermissions(snapshot, QFileDevice::ReadOwner);
    QJsonObject entry;
    entry[u"owner"_s] = meta.value(u"owner"_s);
    entry[u"snapshot"_s] = snapshotHash;
    entry[u"settings"_s] = meta.value(u"settings"_s);
    entry[u"expires"_s] = m_clock() + meta.value(u"days"_s).toInteger(1) * 24 * 3600;
    // The rename switches the name to the new snapshot in one step: a reader sees the old
    // snapshot or the new one, never a part of either.
    const QString namePath =
        Path(QString::fromLatin1(kNames) + u'/' + meta.value(u"name"_s).toString() + u".json"_s);
    if (!WriteAtomically(namePath, QJsonDocument(entry).toJson(QJsonDocument::Compact))) {
        return Answer::Failed;
    }
    QDir(sessionDir).removeRecursively();
    return Answer::Ok;
}

std::optional<CPublishStore::Published> CPublishStore::Lookup(std::string_view name) const
{
    if (!IsHex(name, 32)) {
        return std::nullopt;
    }
    const auto entry = ReadJson(
        Path(QString::fromLatin1(kNames) + u'/' + QString::fromStdString(std::string(name)) + u".json"_s));
    if (!entry || entry->value(u"expires"_s).toInteger() <= m_clock()) {
        return std::nullopt;
    }
    const std::string hash = entry->value(u"snapshot"_s).toString().toStdString();
    if (!IsHex(hash, 64)) {
        return std::nullopt;
    }
    Published published;
    published.snapshotHash = hash;
    published.snapshotPath =
        Path(QString::fromLatin1(kSnapshots) + u'/' + QString::fromStdString(hash) + u".kdb"_s);
    published.settings = entry->value(u"settings"_s).toObject();
    return published;
}

void CPublishStore::Expire()
{
    std::lock_guard lock(m_mutex);
    const qint64 now = m_clock();
    QDir names(Path(QString::fromLatin1(kNames)));
    QSet<QString> used;
    for (const QString& file : names.entryList({u"*.json"_s}, QDir::Files)) {
        const auto entry = ReadJson(names.filePath(file));
        if (!entry || entry->value(u"expires"_s).toInteger() <= now) {
            names.remove(file);
        } else {
            used.insert(entry->value(u"snapshot"_s).toString());
        }
    }
    QDir snapshots(Path(QString::fromLatin1(kSnapshots)));
    for (const QString& file : snapshots.entryList({u"*.kdb"_s}, QDir::Files)) {
        if (!used.contains(QFileInfo(file).completeBaseName())) {
            snapshots.remove(file);
        }
    }
    QDir staging(Path(QString::fromLatin1(kStaging)));
    for (const QString& session : staging.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const auto meta = ReadJson(staging.filePath(session) + u"/meta.json"_s);
        if (!meta || meta->value(u"started"_s).toInteger() + kStagingLifetime <= now) {
            QDir(staging.filePath(session)).removeRecursively();
        }
    }
}
