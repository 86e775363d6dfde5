/*
 * Turns archived files into repository records of the knowledge base. Helpers derive a data type
 * and a MIME type from a file's extension, build a path relative to the knowledge base, and match
 * names against file masks with * and ?. Pictures are scaled to fit a box. Documents and pictures
 * are stored through InsertRepositoryRecord with a PNG thumbnail and JSON properties holding the
 * source paths and a modification time as an OLE date. CreateImageRecord stores a JPEG's own file
 * bytes when they can stay as they are; otherwise it encodes the scaled picture again.
 */
#include "import/archive/ArchiveRecords.h"

#include "common/StringIds.h"
#include "common/StringTable.h"
#include "store/CKnowledgeDB.h"
#include "store/JsonText.h"
#include "store/OleDate.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <unordered_set>

using namespace Qt::StringLiterals;

namespace {

QSize ClampSize(QSize size, int low, int high)
{
    return {std::clamp(size.width(), low, high), std::clamp(size.height(), low, high)};
}

QByteArray Encode(const QImage& picture, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save gives an empty array, which callers then store as no data or no thumbnail.
    if (!picture.save(&buffer, format, quality)) {
        return {};
    }
    return bytes;
}

// Case folding for the letters the masks compare without regard to case: ASCII and Latin-1.
char16_t FoldMaskChar(char16_t c)
{
    // The Latin-1 capitals 0xC0 to 0xDE lie 32 below their small forms; 0xD7 (×) is skipped
    // because 0xF7 is ÷, not its lower case.
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return static_cast<char16_t>(c + 32);
    }
    return c;
}

bool MatchFrom(QStringView name, QStringView mask)
{
    // Iterative with one back-track point for "*": a mask of many stars cannot make the match
    // exponential. "?" may also match nothing, so it is tried both ways.
    if (mask.isEmpty()) {
        return name.isEmpty();
    }
    const char16_t m = mask.front().unicode();
    if (m == u'*') {
        QStringView rest = mask.mid(1);
        // Runs of stars collapse into one, since "**" matches exactly what "*" matches.
        while (!rest.isEmpty() && rest.front() == u'*') {
            rest = rest.mid(1);
        }
        if (rest.isEmpty()) {
            return true;
        }
        // Every split point is tried, including the empty tail. For example, "*.txt" on "a.txt"
        // fails at i = 0 and succeeds at i = 1.
        for (qsizetype i = 0; i <= name.size(); ++i) {
            if (MatchFrom(name.mid(i), rest)) {
                return true;
            }
        }
        return false;
    }
    if (m == u'?') {
        // ? is first allowed to match nothing and then one character, so "a?" matches both "a" and
        // "ab".
        return MatchFrom(name, mask.mid(1)) || (!name.isEmpty() && MatchFrom(name.mid(1), mask.mid(1)));
    }
    if (name.isEmpty()) {
        // A "." at the end of a name without one: "*.*" takes README.
        return m == u'.' && MatchFrom(name, mask.mid(1));
    }
    // Case is ignored only for ASCII and Latin-1 letters; every other character must be equal.
    if (FoldMaskChar(m) != FoldMaskChar(name.front().unicode())) {
        return false;
    }
    return MatchFrom(name.mid(1), mask.mid(1));
}

void SetSourceProperties(Json::Value& props, const QString& knowledgeBasePath, const QString& path)
{
    // The absolute path goes under ap, and the path relative to the knowledge base's folder goes
    // under rp.
    props["ap"] = QFileInfo(path).absoluteFilePath().toStdString();
    props["rp"] = RelativeRecordPath(knowledgeBasePath, path).toStdString();
}

// A time given by the caller wins. Otherwise the file's last-modified time is used, and with no
// path or a missing file the current time.
double ModificationOf(const QString& path, const std::optional<double>& given)
{
    if (given) {
        return *given;
    }
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        if (info.exists()) {
            return ToOleDate(info.lastModified());
        }
    }
    return CurrentOleDate();
}

} // namespace

ArchiveSizes ArchiveSizes::Clamped() const
{
    // Each side is clamped on its own, so a document size of 50 x 20000 becomes 100 x 10000;
    // allowOffice passes through unchanged.
    return {ClampSize(documentSize, 100, 10000), ClampSize(imageSize, 20, 10000),
            ClampSize(maxImageSize, 20, 10000), ClampSize(thumbnailSize, 20, 500), allowOffice};
}

// Only the file name is searched, so the dots of folders never count. "Report.TAR.GZ" gives "gz",
// and a name without a dot gives an empty type.
QString ArchiveDataType(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot < 0) {
        return {};
    }
    return name.mid(dot + 1).toLower();
}

QString ArchiveMimeType(const QString& dataType)
{
    if (dataType == u"pdf"_s) {
        return u"application/pdf"_s;
    }
    if (dataType == u"csv"_s) {
        return u"application/excel"_s;
    }
    if (dataType == u"htm"_s || dataType == u"html"_s) {
        return u"text/html"_s;
    }
    // Any other type becomes application/ plus the type itself, so docx gives application/docx.
    return u"application/"_s + dataType;
}

QString RelativeRecordPath(const QString& knowledgeBasePath, const QString& sourcePath)
{
    const QFileInfo source(sourcePath);
    if (knowledgeBasePath.isEmpty()) {
        return source.fileName();
    }
    // The path is made relative to the knowledge base's folder, so /kb/base with /kb/files/a.pdf
    // gives files/a.pdf.
    const QString folder = QFileInfo(knowledgeBasePath).absolutePath();
    return QDir(folder).relativeFilePath(source.absoluteFilePath());
}

bool MatchesFileMask(const QString& name, const QString& mask) { return MatchFrom(name, mask); }

QImage ScaledToFit(const QImage& picture, QSize box)
{
    // The picture is always converted to a 32-bit format, so callers get the same format even when
    // no scaling is needed.
    QImage copy = picture.hasAlphaChannel() ? picture.convertToFormat(QImage::Format_ARGB32)
                                            : picture.convertToFormat(QImage::Format_RGB32);
    const int w = copy.width();
    const int h = copy.height();
    if (w <= box.width() && h <= box.height()) {
        return copy;
    }
    // One factor for both sides keeps the aspect ratio: 1000 x 500 into a 256 x 256 box gives a
    // factor of 0.256 and a result of 256 x 128.
    const double factor = std::min(double(box.width()) / w, double(box.height()) / h);
    // Each side is at least 1 pixel, so a 10000 x 1 strip never scales to zero height.
    const int nw = std::max(1, static_cast<int>(std::lround(w * factor)));
    const int nh = std::max(1, static_cast<int>(std::lround(h * factor)));
    return copy.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool HasManyColours(const QImage& picture)
{
    // Pictures of 8 bits or fewer per pixel count as few-coloured without their pixels being
    // examined.
    if (picture.depth() < 9) {
        return false;
    }
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    std::unordered_set<QRgb> seen;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            seen.insert(line[x]);
            // The loop stops at the 257th distinct colour, so the set never holds more than 257
            // entries.
            if (seen.size() > 256) {
                return true;
            }
        }
    }
    return false;
}

int CreateDocumentRecord(CKnowledgeDB& db, const QString& knowledgeBasePath, const DocumentRecordInput& input,
                         QSize thumbnailSize)
{
    if (!db.IsOpen()) {
        return -1;
    }
    QByteArray thumbnail = input.thumbnailPng;
    QByteArray large;
    // A thumbnail given by the caller is kept; otherwise one is made from the preview. Without a
    // usable preview or a given thumbnail, the record gets none.
    if (!input.preview.isNull() && input.preview.width() > 0 && input.preview.height() > 0) {
        if (thumbnail.isEmpty()) {
            thumbnail = Encode(ScaledToFit(input.preview, thumbnailSize), "PNG");
        }
        if (input.keepLargePreview) {
            // The caller's PNG bytes are reused when present, instead of encoding the preview
            // again.
            large = input.previewPng.isEmpty() ? Encode(input.preview, "PNG") : input.previewPng;
        }
    }
    Json::Value props(Json::objectValue);
    if (!input.sourcePath.isEmpty()) {
        SetSourceProperties(props, knowledgeBasePath, input.sourcePath);
    }
    if (!input.url.isEmpty()) {
        props["url"] = input.url.toStdString();
    }
    props["lm"] = ModificationOf(input.sourcePath, input.lm);
    props["ift"] = true;
    props["sp"] = input.keepLargePreview;
    const QString name = input.name.isEmpty() ? LoadString(IDS_DEFAULT_DOCUMENT_NAME) : input.name;
    // A MIME type given by the caller wins over the one derived from the data type.
    const QString mimeType = input.mimeType.isEmpty() ? ArchiveMimeType(input.dataType) : input.mimeType;
    return db.InsertRepositoryRecord(input.data, input.dataType, mimeType, name, input.description,
                                     input.text, large, thumbnail, QString(), WriteStyledJson(props));
}

int CreateImageRecord(CKnowledgeDB& db, const QString& knowledgeBasePath, const ImageRecordInput& input,
                      QSize maxSize, QSize thumbnailSize)
{
    if (!db.IsOpen() || input.picture.isNull() || input.picture.width() <= 0 || input.picture.height() <= 0) {
        return -1;
    }
    const QSize fileSize = input.fileSize.isValid() ? input.fileSize : input.picture.size();
    // The fit test uses the file's own size when given, not the size of the decoded picture.
    const bool fits = fileSize.width() <= maxSize.width() && fileSize.height() <= maxSize.height();
    // The file's bytes are kept unchanged only when every condition holds, including no alpha
    // channel, a fit within maxSize and more than 256 colours; otherwise the scaled picture is
    // encoded below.
    const bool keepFileBytes = input.keepData && !input.path.isEmpty() &&
                               input.type == StoredPictureType::Jpeg && !input.fileBytes.isEmpty() &&
                               !input.picture.hasAlphaChannel() && fits && HasManyColours(input.picture);
    const QImage stored = ScaledToFit(input.picture, maxSize);
    const QByteArray thumbnail = Encode(ScaledToFit(stored, thumbnailSize), "PNG");
    QByteArray data;
    QSize storedSize = stored.size();
    int bitsPerPixel = stored.hasAlphaChannel() ? 32 : 24;
    if (keepFileBytes) {
        data = input.fileBytes;
        storedSize = fileSize;
        bitsPerPixel = 24;
    } else if (input.keepData) {
        switch (input.type) {
        case StoredPictureType::Jpeg:
            // The picture is converted to RGB32 first because JPEG has no alpha channel; it is
            // saved at quality 95.
            data = Encode(stored.convertToFormat(QImage::Format_RGB32), "JPEG", 95);
            bitsPerPixel = 24;
            break;
        case StoredPictureType::Tiff:
            data = Encode(stored, "TIFF");
            break;
        case StoredPictureType::Png:
            data = Encode(stored, "PNG");
            break;
        }
    }
    QString dataType = u"png"_s;
    QString mimeType = u"image/png"_s;
    if (input.type == StoredPictureType::Jpeg) {
        dataType = u"jpg"_s;
        mimeType = u"image/jpeg"_s;
    } else if (input.type == StoredPictureType::Tiff) {
        dataType = u"tif"_s;
        mimeType = u"image/tiff"_s;
    }
    const QString name = input.path.isEmpty() ? LoadString(IDS_DEFAULT_PICTURE_NAME)
                                              : QFileInfo(input.path).completeBaseName();
    // A kept 4000 x 3000 JPEG, for example, gives "4000 x 3000 px, 24 BPP".
    const QString description =
        u"%1 x %2 px, %3 BPP"_s.arg(storedSize.width()).arg(storedSize.height()).arg(bitsPerPixel);
    Json::Value props(Json::objectValue);
    if (!input.path.isEmpty()) {
        SetSourceProperties(props, knowledgeBasePath, input.path);
    }
    props["lm"] = ModificationOf(input.path, input.lm);
    // Kept file bytes never count as alpha, because keepFileBytes already required a picture
    // without an alpha channel.
    const bool alpha = !keepFileBytes && stored.hasAlphaChannel();
    props["ift"] = !alpha;
    // Set when either stored side exceeds 256, so 300 x 200 sets it and 256 x 256 does not.
    props["sp"] = storedSize.width() > 256 || storedSize.height() > 256;
    return db.InsertRepositoryRecord(data, dataType, mimeType, name, description, QString(), QByteArray(),
                                     thumbnail, QString(), WriteStyledJson(props));
}
