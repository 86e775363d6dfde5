#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

struct zip;

// A zip package (OOXML, ODF) opened read-only, with limits that hold whatever its directory claims:
// an entry is inflated only up to maxBytes, counted as it is read, so a zip bomb stops at the limit.
class CZipPackage
{
public:
    CZipPackage();
    ~CZipPackage();
    CZipPackage(const CZipPackage&) = delete;
    CZipPackage& operator=(const CZipPackage&) = delete;

    // False when the file is no zip archive or cannot be opened.
    bool Open(const QString& path);
    QStringList Names() const;
    bool Contains(const QString& name) const;
    // The inflated size the directory claims for an entry; -1 when missing. Reading counts for itself.
    qint64 DeclaredSize(const QString& name) const;

    enum class ReadResult {
        Ok,
        Missing,
        TooLarge,
        Broken,
    };
    // Reads a whole entry of at most maxBytes.
    ReadResult Read(const QString& name, qint64 maxBytes, QByteArray* data) const;
    // Hands the entry to sink in blocks; sink returns false to stop. The entry's inflated bytes count
    // against *budget, and reading stops with TooLarge when it runs out.
    ReadResult Stream(const QString& name, qint64* budget,
                      const std::function<bool(const char*, int)>& sink) const;

private:
    struct ZipClose
    {
        void operator()(zip* z) const;
    };

    std::unique_ptr<zip, ZipClose> m_zip;
};
