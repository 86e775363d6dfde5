/*
 * Helpers shared by the extraction tests: locating shared test data under the folder the build
 * configures, comparing texts without white space, and writing files, zip packages and a
 * hand-built PDF for tests to extract from. All are inline functions, so every test file including
 * the header may define them.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>

#include <utility>
#include <vector>
#include <zip.h>

inline QString SharedFile(const QString& relative)
{
    // Adjacent string literals join the build macro and the subfolder into one literal.
    return QStringLiteral(TRELVANE_TESTDATA_DIR "/textextract/") + relative;
}

inline QString WithoutWhiteSpace(const QString& text)
{
    QString out;
    for (const QChar c : text) {
        if (!c.isSpace()) {
            out.append(c);
        }
    }
    return out;
}

inline bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // False when the file cannot be opened or fewer bytes than given were written.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A zip package of the given entries; deflated at the fastest level.
inline bool WriteZip(const QString& path, const std::vector<std::pair<const char*, QByteArray>>& entries)
{
    int error = 0;
    // ZIP_TRUNCATE makes the package start empty even if the file exists.
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z) {
        return false;
    }
    for (const auto& [name, data] : entries) {
        // The buffer is referenced, not copied, so the entries' data must stay alive until
        // zip_close, which the caller's vector ensures during this call.
        zip_source_t* source =
            zip_source_buffer(z, data.constData(), static_cast<zip_uint64_t>(data.size()), 0);
        const zip_int64_t index = zip_file_add(z, name, source, ZIP_FL_OVERWRITE);
        // A failed add leaves the source with the caller, so it is freed here, and zip_discard
        // drops the package without writing it.
        if (index < 0) {
            zip_source_free(source);
            zip_discard(z);
            return false;
        }
        // Level 1 is the fastest deflate level.
        zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    }
    return zip_close(z) == 0;
}

// A one-page PDF whose page holds the given content stream; the cross-reference offsets are exact.
inline QByteArray MinimalPdf(const QByteArray& content)
{
    QByteArray pdf = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    const QByteArray objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 4 0 R >>",
        "<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    for (int i = 0; i < 4; ++i) {
        // Each object's byte offset is recorded before it is appended; the first starts at 9,
        // right after the 9-byte header line.
        offsets.push_back(pdf.size());
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // The table covers objects 0 to 4, object 0 being the free head entry.
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (const qsizetype offset : offsets) {
        // Offsets are padded to 10 digits, so each entry is 20 bytes; offset 9 becomes 0000000009.
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    }
    // startxref points readers at the byte where the table begins.
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}
