/*
 * Extracts text, a MIME type and a preview image from one file by trying sources in a fixed order.
 * Extract first checks that the file is readable and within the size cap, then tries the picture
 * reader. For other files, ReadDocument tries PDF, Office zip packages, RTF or HTML through
 * ReadMarkup, then external converters, and last the raw bytes decoded as text. It stops at the
 * first source that yields a result. Extract then cuts the text to TextLimit. Refused and
 * unreadable files come back as a status with a message that names only the file.
 */
#include "extract/CDocumentExtractor.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "extract/CExternalConverter.h"
#include "extract/COfficeReader.h"
#include "extract/CPdfReader.h"
#include "extract/CPictureReader.h"
#include "extract/CPreview.h"
#include "text/CHtmlToText.h"
#include "text/CRtfToText.h"
#include "text/CTextDecoder.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace {

// These are prefixes of binary formats. LooksLikeText rejects any bytes that begin with one of
// them.
constexpr QByteArrayView kBinarySignatures[] = {
    "%PDF-",        "PK\x03\x04", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", "\x89PNG", "GIF8",
    "\xFF\xD8\xFF", "\x7F\x45LF",
};

QString Message(int id, const QString& path) { return LoadString(id).arg(QFileInfo(path).fileName()); }

// The suffix after the last dot is compared in lower case.
bool HasSuffix(const QString& path, std::initializer_list<const char*> suffixes)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const char* s : suffixes) {
        if (suffix == QLatin1StringView(s)) {
            return true;
        }
    }
    return false;
}

// A file that cannot be opened gives an empty head, so every later prefix check simply fails.
QByteArray ReadHead(const QString& path, qint64 bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

CDocumentExtractor::CDocumentExtractor(QString workFolder)
    : m_workFolder(std::move(workFolder))
{
}

// For example, a 1,000,000-byte file gives (20,000,000 + 10,000,000) / 2 = 15,000,000 characters.
qint64 CDocumentExtractor::TextLimit(qint64 fileSize) { return (fileSize * 20 + 10'000'000) / 2; }

bool CDocumentExtractor::LooksLikeText(QByteArrayView bytes)
{
    for (const QByteArrayView signature : kBinarySignatures) {
        if (bytes.startsWith(signature)) {
            return false;
        }
    }
    qsizetype controls = 0;
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b == 0) {
            return false;
        }
        // Tab, line feed, carriage return and form feed are not counted as control characters.
        controls += (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f') ? 1 : 0;
    }
    // At most one control byte per 20 bytes is allowed: 100 bytes may hold 5. Empty input counts
    // as text.
    return controls * 20 <= bytes.size();
}

ExtractResult CDocumentExtractor::Extract(const ExtractRequest& request) const
{
    ExtractResult result;
    const QFileInfo info(request.path);
    QFile probe(request.path);
    // The probe only tests read access and is closed at once. A directory also counts as
    // unreadable.
    if (!info.isFile() || !probe.open(QIODevice::ReadOnly)) {
        result.status = ExtractStatus::Unreadable;
        result.error = Message(IDS_EXTRACT_UNREADABLE, request.path);
        return result;
    }
    probe.close();
    if (info.size() > kMaxFileBytes) {
        result.status = ExtractStatus::Refused;
        result.error = Message(IDS_EXTRACT_REFUSED, request.path);
        return result;
    }
    QImage picture;
    // The picture reader may set the MIME type. For a non-picture, the database's guess replaces
    // it below.
    const auto pictureOutcome =
        CPictureReader::ReadFile(request.path, request.imageSize, &picture, &result.mimeType);
    if (pictureOutcome == CPictureReader::Outcome::TooLarge) {
        result.status = ExtractStatus::Refused;
        result.error = Message(IDS_EXTRACT_REFUSED, request.path);
        return result;
    }
    if (pictureOutcome == CPictureReader::Outcome::Picture) {
        result.isPicture = true;
        result.previewPng = CPreview::Png(picture);
        return result;
    }
    result.mimeType = QMimeDatabase().mimeTypeForFile(request.path).name();
    // False means the file was refused, and the result already carries the status and message.
    if (!ReadDocument(request.path, request, TextLimit(info.size()), &result)) {
        return result;
    }
    // The readers are given the limit, but their text is still cut here in case it runs longer.
    if (result.text.size() > TextLimit(info.size())) {
        result.text.truncate(TextLimit(info.size()));
    }
    return result;
}

// False when the file was refused; result then says why.
bool CDocumentExtractor::ReadDocument(const QString& path, const ExtractRequest& request, qint64 limit,
                                      ExtractResult* result) const
{
    const QByteArray head = ReadHead(path, 1024);
    // "%PDF-" anywhere in the first 1024 bytes counts as a PDF. If the PDF reader fails, the file
    // falls through to the later sources.
    if (head.contains("%PDF-")) {
        QImage page;
        if (CPdfReader::Read(path, limit, request.documentSize, &result->text, &page) ==
            CPdfReader::Outcome::Ok) {
            result->mimeType = u"application/pdf"_s;
            result->previewPng = CPreview::Png(CPreview::FitAndCrop(page, request.imageSize));
            return true;
        }
    }
    if (head.startsWith("PK\x03\x04")) {
        COfficeReader::Output office;
        const auto outcome = COfficeReader::Read(path, limit, &office);
        if (outcome == COfficeReader::Outcome::TooLarge) {
            result->status = ExtractStatus::Refused;
            result->error = Message(IDS_EXTRACT_REFUSED, path);
            return false;
        }
        // A plain zip (NotOffice) falls through. Every other outcome except TooLarge takes the
        // office output as final, even when its text is empty.
        if (outcome != COfficeReader::Outcome::NotOffice) {
            result->text = office.text;
            result->mimeType = office.mimeType.isEmpty() ? result->mimeType : office.mimeType;
            QImage thumbnail;
            if (CPictureReader::ReadBytes(office.thumbnail, request.imageSize, &thumbnail) ==
                CPictureReader::Outcome::Picture) {
                result->previewPng = CPreview::Png(thumbnail);
            }
            return true;
        }
    }
    if (ReadMarkup(path, head, result)) {
        return true;
    }
    QByteArray converted;
    // The converter's byte cap is twice the character limit.
    if (CExternalConverter::Convert(path, m_workFolder, request.allowOffice, limit * 2, &converted)) {
        result->text = QString::fromUtf8(converted);
        return true;
    }
    // The last source: the file itself, when it is text at all.
    QFile file(path);
    // An unopenable file is not refused. It yields empty text.
    if (!file.open(QIODevice::ReadOnly)) {
        return true;
    }
    const QByteArray bytes = file.readAll();
    // A byte order mark decides the encoding. Without one, the bytes must pass LooksLikeText,
    // otherwise the text stays empty.
    if (CTextDecoder::HasBom(bytes)) {
        result->text = CTextDecoder::DecodeWithBom(bytes);
    } else if (LooksLikeText(bytes)) {
        result->text = CTextDecoder::Decode(bytes);
    }
    return true;
}

bool CDocumentExtractor::ReadMarkup(const QString& path, QByteArrayView head, ExtractResult* result) const
{
    // A file is RTF by suffix or by a leading "{\rtf". HTML is checked only when the file is not
    // RTF, by suffix or by "<html" anywhere in the lower-cased head.
    const bool rtf = HasSuffix(path, {"rtf"}) || head.startsWith("{\\rtf");
    const bool html = !rtf && (HasSuffix(path, {"htm", "html", "xhtml"}) ||
                               QByteArray(head.data(), head.size()).toLower().contains("<html"));
    if (!rtf && !html) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    result->text = rtf ? CRtfToText::Convert(bytes) : CHtmlToText::FileToText(bytes);
    result->mimeType = rtf ? u"application/rtf"_s : u"text/html"_s;
    return true;
}
