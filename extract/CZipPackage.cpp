/*
 * Wraps libzip for read-only access to one archive. Open keeps the handle, and the other calls
 * look entries up by their UTF-8 names. Stream inflates an entry in 64 KiB blocks and charges each
 * block to a budget the caller owns, which lets one budget span several entries. Read collects a
 * single entry into memory.
 */
#include "extract/CZipPackage.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <zip.h>

namespace {

struct ZipFileClose
{
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Entries beyond this are not looked at: a package of a million names is no document.
constexpr zip_int64_t kMaxEntries = 100000;

} // namespace

// zip_discard closes the archive without writing anything back.
void CZipPackage::ZipClose::operator()(zip* z) const { zip_discard(z); }

CZipPackage::CZipPackage() = default;

CZipPackage::~CZipPackage() = default;

bool CZipPackage::Open(const QString& path)
{
    int error = 0;
    zip* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    // A failed open leaves a null handle, so later calls find nothing and Stream reports Missing.
    m_zip.reset(z);
    return z != nullptr;
}

QStringList CZipPackage::Names() const
{
    QStringList names;
    if (!m_zip) {
        return names;
    }
    // A negative count from libzip runs no iterations.
    const zip_int64_t count = std::min(zip_get_num_entries(m_zip.get(), 0), kMaxEntries);
    for (zip_int64_t i = 0; i < count; ++i) {
        if (const char* name = zip_get_name(m_zip.get(), static_cast<zip_uint64_t>(i), 0)) {
            names.append(QString::fromUtf8(name));
        }
    }
    return names;
}

bool CZipPackage::Contains(const QString& name) const
{
    return m_zip && zip_name_locate(m_zip.get(), name.toUtf8().constData(), 0) >= 0;
}

qint64 CZipPackage::DeclaredSize(const QString& name) const
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (!m_zip || zip_stat(m_zip.get(), name.toUtf8().constData(), 0, &stat) != 0 ||
        !(stat.valid & ZIP_STAT_SIZE)) {
        return -1;
    }
    // An unknown size gives -1. Sizes beyond the qint64 range clamp to INT64_MAX.
    return static_cast<qint64>(std::min<zip_uint64_t>(stat.size, INT64_MAX));
}

CZipPackage::ReadResult CZipPackage::Read(const QString& name, qint64 maxBytes, QByteArray* data) const
{
    data->clear();
    qint64 budget = maxBytes;
    return Stream(name, &budget, [data](const char* bytes, int n) {
        data->append(bytes, n);
        return true;
    });
}

CZipPackage::ReadResult CZipPackage::Stream(const QString& name, qint64* budget,
                                            const std::function<bool(const char*, int)>& sink) const
{
    if (!m_zip) {
        return ReadResult::Missing;
    }
    const zip_int64_t index = zip_name_locate(m_zip.get(), name.toUtf8().constData(), 0);
    if (index < 0) {
        return ReadResult::Missing;
    }
    std::unique_ptr<zip_file_t, ZipFileClose> file(
        zip_fopen_index(m_zip.get(), static_cast<zip_uint64_t>(index), 0));
    if (!file) {
        return ReadResult::Broken;
    }
    char block[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), block, sizeof(block));
        if (n < 0) {
            return ReadResult::Broken;
        }
        if (n == 0) {
            return ReadResult::Ok;
        }
        *budget -= n;
        // Each block is charged before it reaches the sink, so the block that overdraws the budget
        // is never delivered. With a budget of 100000, the first 65536 bytes pass and the second
        // block returns TooLarge.
        if (*budget < 0) {
            return ReadResult::TooLarge;
        }
        // A sink that declines more data ends the read early, and the result still counts as Ok.
        if (!sink(block, static_cast<int>(n))) {
            return ReadResult::Ok;
        }
    }
}
