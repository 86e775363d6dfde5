#include "extract/CPictureReader.h"

#include <QBuffer>
#include <QImageReader>

using namespace Qt::StringLiterals;

namespace {

CPictureReader::Outcome ReadFrom(QImageReader& reader, QSize fit, QImage* image)
{
    // Four bytes a pixel at the pixel limit, so Qt refuses any allocation beyond it as well.
    QImageReader::setAllocationLimit(
        static_cast<int>(CPictureReader::kMaxPixels * 4 / (qint64{1024} * 1024)) + 1);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        return CPictureReader::Outcome::NotPicture;
    }
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > CPictureReader::kMaxPixels) {
        return CPictureReader::Outcome::TooLarge;
    }
    if (size.isValid() && !fit.isEmpty() && (size.width() > fit.width() || size.height() > fit.height())) {
        reader.setScaledSize(size.scaled(fit, Qt::KeepAspectRatio));
    }
    if (!reader.read(image)) {
        return reader.error() == QImageReader::InvalidDataError && size.isValid() &&
                       static_cast<qint64>(size.width()) * size.height() > CPictureReader::kMaxPixels / 4
                   ? CPictureReader::Outcome::TooLarge
                   : CPictureReader::Outcome::NotPicture;
    }
    if (!fit.isEmpty() && (image->width() > fit.width() || image->height() > fit.height())) {
        *image = image->scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return CPictureReader::Outcome::Picture;
}

} // namespace

CPictureReader::Outcome CPictureReader::ReadFile(const QString& path, QSize fit, QImage* image,
                                                 QString* mimeType)
{
    QImageReader reader(path);
    // The content decides, not the name: a picture saved as ".dat" is still one.
    reader.setDecideFormatFromContent(true);
    // TGA has no signature: by content alone, many a text or binary file would read as one.
    if (reader.format() == "tga" && !path.endsWith(u".tga"_s, Qt::CaseInsensitive)) {
        return Outcome::NotPicture;
    }
    const QByteArray format = reader.format();
    const Outcome outcome = ReadFrom(reader, fit, image);
    if (outcome == Outcome::Picture && mimeType) {
        *mimeType = format == "svg" ? u"image/svg+xml"_s : u"image/"_s + QString::fromLatin1(format);
    }
    return outcome;
}

CPictureReader::Outcome CPictureReader::ReadBytes(const QByteArray& data, QSize fit, QImage* image)
{
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return ReadFrom(reader, fit, image);
}
