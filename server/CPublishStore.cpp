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
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>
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

constexpr qint64 PartsOf(qint64 length)
{
    return (length + CPublishStore::kPartSize - 1) / CPublishStore::kPartSize;
}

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

// How many parts make the file when every one of them is there with its right length; 0 while a
// part is missing or waiting to be sent again. `length` is the whole file's, -1 when not known.
qint64 CompleteParts(const std::map<qint64, qint64>& staged, qint64 length)
{
    qint64 parts = 0;
    if (length >= 0) {
        parts = PartsOf(length);
    } else {
        // Without a length the first short part is the last.
        for (const auto& [i, size] : staged) {
            if (size < CPublishStore::kPartSize) {
                parts = i + 1;
                break;
            }
        }
    }
    for (qint64 i = 0; i < parts; ++i) {
        const auto part = staged.find(i);
        if (part == staged.end()) {
            return 0;
        }
        const qint64 expected =
            length >= 0 ? std::min(CPublishStore::kPartSize, length - i * CPublishStore::kPartSize) : -1;
        if ((expected >= 0 && part->second != expected) ||
            (expected < 0 && i + 1 < parts && part->second != CPublishStore::kPartSize)) {
            // A part of the wrong size is waiting to be sent again.
            return 0;
        }
    }
    return parts;
}

// This boot of the machine: what the page cache holds survives the end of a process, not the
// end of a boot.
const QByteArray& BootId()
{
    static const QByteArray id = [] {
        QFile file(u"/proc/sys/kernel/random/boot_id"_s);
        QByteArray text = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
        if (text.size() != 36) {
            // Unknown: no part staged by an earlier process is trusted.
            text = QByteArray::fromStdString(CPublishStore::RandomHex(18));
        }
        return text;
    }();
    return id;
}

// Moves all `size` bytes at `offset` with `transfer` (a pread or a pwrite), going on after a
// signal or a short transfer.
template <typename Transfer> bool TransferAll(qint64 size, qint64 offset, Transfer transfer)
{
    for (qint64 done = 0; done < size;) {
        const ssize_t moved = transfer(done, static_cast<size_t>(size - done), offset + done);
        if (moved < 0 && errno == EINTR) {
            continue;
        }
        if (moved <= 0) {
            return false;
        }
        done += moved;
    }
    return true;
}

bool WriteAt(int fd, const char* data, qint64 size, qint64 offset)
{
    return TransferAll(size, offset, [&](qint64 done, size_t left, qint64 at) {
        return ::pwrite(fd, data + done, left, at);
    });
}

bool ReadAt(int fd, char* data, qint64 size, qint64 offset)
{
    return TransferAll(size, offset, [&](qint64 done, size_t left, qint64 at) {
        return ::pread(fd, data + done, left, at);
    });
}

// An upload kept in one local file, each part written at its place, beside a small file of
// records that says which parts are in it. A record is written after its part's bytes, so a
// process that ends between the two leaves the part missing, never half there. Neither is
// forced to the disk: what a process has written stays in the page cache after it ends, but
// not when the machine stops, so the records carry the boot they were written in and those of
// an earlier boot are dropped with their file.
//
// Records: the boot's id (36 bytes, 4 unused), the whole file's length (-1 when not known),
// then for each part its length plus one (0: not received), all as native 64-bit integers.
class CStagingFile
{
public:
    CStagingFile(const QString& dataPath, const QString& recordPath)
        : m_dataPath(QFile::encodeName(dataPath))
        , m_recordPath(QFile::encodeName(recordPath))
    {
    }

    ~CStagingFile() { Close(); }

    CStagingFile(const CStagingFile&) = delete;
    CStagingFile& operator=(const CStagingFile&) = delete;

    // Opens or creates both files; `dropped` gets the bytes of parts that were recorded but can
    // no longer be trusted (another boot, or their file is gone).
    bool Open(qint64& dropped)
    {
        bool fresh = false;
        m_data = ::open(m_dataPath.constData(), O_RDWR | O_CLOEXEC);
        if (m_data < 0 && errno == ENOENT) {
            m_data = ::open(m_dataPath.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
            fresh = true;
        }
        m_records = ::open(m_recordPath.constData(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (m_data < 0 || m_records < 0) {
            return false;
        }
        std::array<qint64, kHeaderWords + kMaxParts> words{};
        const ssize_t got = ::pread(m_records, words.data(), sizeof words, 0);
        if (got < 0) {
            return false;
        }
        const bool sameBoot = got >= static_cast<ssize_t>(kHeaderWords * sizeof(qint64)) &&
                              std::memcmp(words.data(), BootId().constData(), 36) == 0;
        for (qint64 i = 0; i < kMaxParts; ++i) {
            if (words[kHeaderWords + i] > 0) {
                m_parts[i] = words[kHeaderWords + i] - 1;
            }
        }
        dropped = 0;
        if (sameBoot && !fresh) {
            m_length = words[kLengthWord];
            return true;
        }
        for (const auto& [index, size] : m_parts) {
            dropped += size;
        }
        m_parts.clear();
        words.fill(0);
        std::memcpy(words.data(), BootId().constData(), 36);
        words[kLengthWord] = -1;
        return ::ftruncate(m_data, 0) == 0 && ::ftruncate(m_records, 0) == 0 &&
               WriteAt(m_records, reinterpret_cast<const char*>(words.data()), kHeaderWords * sizeof(qint64),
                       0);
    }

    const std::map<qint64, qint64>& Parts() const { return m_parts; }

    qint64 Length() const { return m_length; }

    bool Write(qint64 index, const QByteArray& data)
    {
        const qint64 record = data.size() + 1;
        const qint64 offset = index * CPublishStore::kPartSize;
        if (!WriteAt(m_data, data.constData(), data.size(), offset) ||
            !WriteAt(m_records, reinterpret_cast<const char*>(&record), sizeof record,
                     (kHeaderWords + index) * static_cast<qint64>(sizeof record))) {
            return false;
        }
        // The disk starts on the part while the next ones arrive, so that forcing the published
        // file to the disk waits for little more than the last part; nothing is waited for here.
        ::sync_file_range(m_data, offset, data.size(), SYNC_FILE_RANGE_WRITE);
        m_parts[index] = data.size();
        return true;
    }

    bool SetLength(qint64 length)
    {
        if (!WriteAt(m_records, reinterpret_cast<const char*>(&length), sizeof length,
                     kLengthWord * static_cast<qint64>(sizeof length))) {
            return false;
        }
        m_length = length;
        return true;
    }

    bool Read(qint64 index, QByteArray& data) const
    {
        const auto part = m_parts.find(index);
        if (part == m_parts.end()) {
            return false;
        }
        data.resize(part->second);
        return ReadAt(m_data, data.data(), data.size(), index * CPublishStore::kPartSize);
    }

    // Cuts the file to its first `parts` parts and closes both files.
    bool Finish(qint64 parts)
    {
        qint64 bytes = 0;
        for (qint64 i = 0; i < parts; ++i) {
            bytes += m_parts.at(i);
        }
        const bool cut = ::ftruncate(m_data, bytes) == 0;
        return Close() && cut;
    }

private:
    static constexpr qint64 kHeaderWords = 6;
    static constexpr qint64 kLengthWord = 5;
    static constexpr qint64 kMaxParts = PartsOf(CPublishStore::kMaxFileBytes);

    bool Close()
    {
        const bool closed =
            (m_data < 0 || ::close(m_data) == 0) && (m_records < 0 || ::close(m_records) == 0);
        m_data = -1;
        m_records = -1;
        return closed;
    }

    QByteArray m_dataPath;
    QByteArray m_recordPath;
    int m_data = -1;
    int m_records = -1;
    std::map<qint64, qint64> m_parts;
    qint64 m_length = -1;
};

} // namespace

// What the store holds of one upload.
struct CPublishStore::Staged
{
    std::map<qint64, qint64> parts; // index -> bytes
    qint64 length = -1;
};

// The digest of an upload's first `parts` parts, as they were written.
struct CPublishStore::Digest
{
    CSha256 hash;
    qint64 parts = 0;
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
    const QString dataPath = m_objects->LocalWritablePath(prefix + "data");
    if (!dataPath.isEmpty()) {
        return StoreLocalPart(std::string(session), dataPath, index, data, totalLength, *meta);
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
    const qint64 parts = CompleteParts(staged->parts, totalLength >= 0 ? totalLength : staged->length);
    if (parts == 0) {
        return Answer::Incomplete;
    }
    return AssembleAndPublish(std::string(session), parts, *meta);
}

CPublishStore::Answer CPublishStore::StoreLocalPart(const std::string& session, const QString& dataPath,
                                                    int index, const QByteArray& data, qint64 totalLength,
                                                    const QJsonObject& meta)
{
    const std::string prefix = StagingPrefix(session);
    if (!m_stagedBytes) {
        // Counted once; from then on each part says what it adds.
        const auto entries = m_objects->List("staging/");
        if (!entries) {
            return Answer::Failed;
        }
        m_stagedBytes = 0;
        for (const auto& entry : *entries) {
            *m_stagedBytes += entry.size;
        }
    }
    CStagingFile file(dataPath, m_objects->LocalWritablePath(prefix + "parts"));
    qint64 dropped = 0;
    if (!file.Open(dropped)) {
        return Answer::Failed;
    }
    if (dropped > 0) {
        *m_stagedBytes -= dropped;
        m_digests.erase(session);
    }
    const auto replaced = file.Parts().find(index);
    const qint64 replacedBytes = replaced == file.Parts().end() ? 0 : replaced->second;
    if (*m_stagedBytes - replacedBytes + data.size() > kMaxStagingBytes) {
        return Answer::TooMany;
    }
    if (!file.Write(index, data)) {
        m_digests.erase(session);
        return Answer::Failed;
    }
    *m_stagedBytes += data.size() - replacedBytes;
    if (totalLength >= 0 && file.Length() != totalLength && !file.SetLength(totalLength)) {
        return Answer::Failed;
    }
    // The digest follows the parts as long as they come in order (a part that came early is
    // taken from the file when its turn comes); a part sent again makes it start over at the end.
    auto digest = m_digests.find(session);
    if (digest != m_digests.end() && index < digest->second->parts) {
        m_digests.erase(digest);
        digest = m_digests.end();
    }
    if (digest == m_digests.end() && index == 0) {
        digest = m_digests.emplace(session, std::make_unique<Digest>()).first;
    }
    if (digest != m_digests.end() && index == digest->second->parts) {
        digest->second->hash.Add(data);
        ++digest->second->parts;
        QByteArray early;
        while (file.Parts().contains(digest->second->parts) && file.Read(digest->second->parts, early)) {
            digest->second->hash.Add(early);
            ++digest->second->parts;
        }
    }
    const qint64 parts = CompleteParts(file.Parts(), totalLength >= 0 ? totalLength : file.Length());
    if (parts == 0) {
        return Answer::Incomplete;
    }
    qint64 stagedHere = 0;
    for (const auto& [i, size] : file.Parts()) {
        stagedHere += size;
    }
    if (!file.Finish(parts)) {
        return Answer::Failed;
    }
    std::string hash;
    if (digest != m_digests.end() && digest->second->parts == parts) {
        hash = digest->second->hash.HexResult();
    }
    m_digests.erase(session);
    const Answer answer = Publish(session, dataPath, std::move(hash), meta);
    if (answer != Answer::Failed) {
        // Published or dropped: either way the staging is gone.
        *m_stagedBytes -= stagedHere;
    }
    return answer;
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

CPublishStore::Answer CPublishStore::AssembleAndPublish(const std::string& session, qint64 parts,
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
    return Publish(session, assembled, hash.HexResult(), meta);
}

CPublishStore::Answer CPublishStore::Publish(const std::string& session, const QString& assembled,
                                             std::string hash, const QJsonObject& meta)
{
    const std::string prefix = StagingPrefix(session);
    // A file that is no sound knowledge base is never shown; the upload is dropped, since
    // sending its parts again would give the same bytes.
    if (!IsSoundKnowledgeBase(assembled)) {
        QFile::remove(assembled);
        RemoveAll(prefix);
        return Answer::Broken;
    }
    const std::string snapshotHash = hash.empty() ? FileSha256(assembled) : std::move(hash);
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
            m_digests.erase(session);
        }
    }
    std::erase_if(m_digests, [&sessions](const auto& digest) { return !sessions.contains(digest.first); });
    // Counted again at the next part, so that no error in keeping count outlives an expiry.
    m_stagedBytes.reset();
    // Uploads assembled or snapshots fetched by a run that ended before it finished.
    for (const QFileInfo& info : QDir(m_localDir + u"/work"_s).entryInfoList(QDir::Files)) {
        if (info.lastModified().toSecsSinceEpoch() + kSnapshotGrace <= wallNow) {
            QFile::remove(info.filePath());
        }
    }
}
