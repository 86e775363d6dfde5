/*
 * Checks that extraction refuses inputs that claim or unpack to far more than they hold, and runs
 * external converters with a limited environment and output. Each input is built in a temporary
 * folder: a zip of one compressible paragraph, sparse gigabyte files, and PNGs made by PngHeader
 * from Chunk and Crc32 that state a size but carry no pixels. Tests that use a CExtractClient
 * follow the refusal with an ordinary shared file and expect HelperStarts to stay at one, so the
 * refusal did not cost the helper. The last test drives CExternalConverter::Run with system tools
 * to observe its environment, input, working folder, output bound and argument passing.
 */
#include "extract/CDocumentExtractor.h"
#include "extract/CExternalConverter.h"
#include "extract/CExtractClient.h"
#include "tests/extract/ExtractFixture.h"

#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

quint32 Crc32(const QByteArray& data)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= static_cast<uchar>(c);
        for (int k = 0; k < 8; ++k) {
            // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
            // reflected CRC-32 polynomial is folded in only then, without a branch.
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

// typeAndData begins with the four-byte chunk type, so the big-endian length counts only what
// follows it, while the CRC covers type and data; Chunk("IEND") has length 0 and twelve bytes in
// all.
QByteArray Chunk(const QByteArray& typeAndData)
{
    QByteArray chunk(4, '\0');
    qToBigEndian(static_cast<quint32>(typeAndData.size() - 4), chunk.data());
    chunk.append(typeAndData);
    QByteArray crc(4, '\0');
    qToBigEndian(Crc32(typeAndData), crc.data());
    return chunk + crc;
}

// A PNG that claims width × height pixels and holds no picture data.
QByteArray PngHeader(quint32 width, quint32 height)
{
    QByteArray header = "IHDR";
    header.append(QByteArray(8, '\0'));
    // Width and height go right after the type, at offsets 4 and 8; with the five bytes appended
    // below, the IHDR data is 13 bytes long.
    qToBigEndian(width, header.data() + 4);
    qToBigEndian(height, header.data() + 8);
    header.append("\x08\x02\x00\x00\x00", 5);
    // The IDAT chunk is empty, so a reader learns the dimensions and finds no pixels to decode.
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + Chunk(header) + Chunk("IDAT") + Chunk("IEND");
}

} // namespace

TEST(Limits, ZipBombIsRefusedAndTheHelperGoesOn)
{
    QTemporaryDir dir;
    const QString bomb = dir.filePath(u"bomb.docx"_s);
    // 260 MB of one paragraph inflate from about 260 KB.
    QByteArray xml = "<w:document xmlns:w=\"w\"><w:body><w:p><w:r><w:t>";
    xml.append(QByteArray(260 * 1024 * 1024, 'a'));
    xml.append("</w:t></w:r></w:p></w:body></w:document>");
    ASSERT_TRUE(WriteZip(bomb, {{"word/document.xml", xml}}));
    xml.clear();
    xml.squeeze();
    // The file must stay under 2 MB, so a refusal has to come from the inflated size and not from
    // the file's own.
    ASSERT_LT(QFile(bomb).size(), 2 * 1024 * 1024);

    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH));
    const ExtractResult refused = client.Extract({bomb});
    EXPECT_EQ(refused.status, ExtractStatus::Refused);
    EXPECT_TRUE(refused.error.contains(u"bomb.docx"_s));
    const ExtractResult next = client.Extract({SharedFile(u"docx/raw_text.docx"_s)});
    EXPECT_TRUE(next.Ok());
    EXPECT_FALSE(next.text.isEmpty());
    // One start in all: the refused bomb did not end the helper.
    EXPECT_EQ(client.HelperStarts(), 1);
}

TEST(Limits, SparseGigabyteFileIsRefused)
{
    QTemporaryDir dir;

    const struct
    {
        const char* name;
    } kCases[] = {{"huge.txt"}, {"huge.pdf"}, {"huge.docx"}};

    CExtractClient client(QStringLiteral(TRELVANE_EXTRACT_HELPER_PATH));
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        QFile sparse(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(sparse.open(QIODevice::WriteOnly));
        // Resizing without writing leaves a one-gigabyte file that occupies little disk where the
        // file system keeps sparse files.
        ASSERT_TRUE(sparse.resize(1024LL * 1024 * 1024));
        sparse.close();
        EXPECT_EQ(client.Extract({sparse.fileName()}).status, ExtractStatus::Refused);
    }
    EXPECT_TRUE(client.Extract({SharedFile(u"odt/raw_text.odt"_s)}).Ok());
    EXPECT_EQ(client.HelperStarts(), 1);
}

TEST(Limits, PictureClaimingTooManyPixelsIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"huge.png"_s);
    ASSERT_TRUE(WriteFile(path, PngHeader(20000, 20000)));
    EXPECT_EQ(CDocumentExtractor(dir.path()).Extract({path}).status, ExtractStatus::Refused);
    const QString fits = dir.filePath(u"fits.png"_s);
    ASSERT_TRUE(WriteFile(fits, PngHeader(100, 100)));
    // 20000 × 20000 claims 400 million pixels, 100 × 100 only 10 000; the small picture may still
    // fail on its empty IDAT, so the test only requires that it is not Refused.
    EXPECT_NE(CDocumentExtractor(dir.path()).Extract({fits}).status, ExtractStatus::Refused);
}

TEST(Limits, MissingFileIsUnreadable)
{
    QTemporaryDir dir;
    const ExtractResult result = CDocumentExtractor(dir.path()).Extract({dir.filePath(u"none.pdf"_s)});
    EXPECT_EQ(result.status, ExtractStatus::Unreadable);
    EXPECT_TRUE(result.error.contains(u"none.pdf"_s));
}

TEST(Limits, TextLimitFollowsTheFileSize)
{
    // Both values fit five million characters plus ten per byte of file: 100 bytes add 1000.
    EXPECT_EQ(CDocumentExtractor::TextLimit(0), 5'000'000);
    EXPECT_EQ(CDocumentExtractor::TextLimit(100), 5'001'000);
}

TEST(ExternalConverter, CleanEnvironmentClosedInputAndBoundedOutput)
{
    QTemporaryDir dir;
    // Set in the test's own environment; the converter's env output must not show it, so the child
    // gets a fresh environment.
    qputenv("TRELVANE_SECRET_FOR_TEST", "leak");
    QByteArray output;
    ASSERT_TRUE(CExternalConverter::Run(u"/usr/bin/env"_s, {}, dir.path(), 100000, &output));
    EXPECT_FALSE(output.contains("TRELVANE_SECRET_FOR_TEST"));
    EXPECT_TRUE(output.contains("HOME=" + QFile::encodeName(dir.path())));
    // stdin is closed: cat ends at once instead of waiting for input.
    ASSERT_TRUE(CExternalConverter::Run(u"/bin/cat"_s, {}, dir.path(), 100, &output));
    EXPECT_TRUE(output.isEmpty());
    ASSERT_TRUE(CExternalConverter::Run(u"/bin/pwd"_s, {}, dir.path(), 1000, &output));
    // Compared with the canonical path, since pwd prints the folder with symbolic links resolved.
    EXPECT_EQ(output.trimmed(), QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath()));
    // A converter that never stops writing is stopped at the limit.
    EXPECT_FALSE(CExternalConverter::Run(u"/usr/bin/yes"_s, {}, dir.path(), 100000, &output));
    // Arguments are never read by a shell.
    ASSERT_TRUE(CExternalConverter::Run(u"/bin/echo"_s, {u"$(id); `id`"_s}, dir.path(), 1000, &output));
    EXPECT_EQ(output.trimmed(), QByteArray("$(id); `id`"));
}
