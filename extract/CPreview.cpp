/*
 * Turns a drawn page into the preview image and its PNG bytes.
 */
#include "extract/CPreview.h"

#include <QBuffer>

QImage CPreview::FitAndCrop(const QImage& page, QSize imageSize)
{
    if (page.isNull()) {
        return {};
    }
    QImage image = page.convertToFormat(QImage::Format_RGB32);
    if (!imageSize.isEmpty() && (image.width() > imageSize.width() || image.height() > imageSize.height())) {
        image = image.scaled(imageSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    // These hold the bounding box of non-white pixels, alpha ignored. They start inverted, so no
    // ink leaves right at -1.
    int left = image.width();
    int top = image.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((line[x] & 0xFFFFFF) != 0xFFFFFF) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    // A page with no ink gives a null image.
    if (right < 0) {
        return {};
    }
    // The right margin is cut to match the left one. In a 100-wide image with ink from x=10 to
    // x=79, the width becomes 79 + 1 + 10 = 90.
    const int width = std::min(image.width(), right + 1 + left);
    const int height = std::min(image.height(), bottom + 1 + top);
    if (width == image.width() && height == image.height()) {
        return image;
    }
    return image.copy(0, 0, width, height);
}

QByteArray CPreview::Png(const QImage& image)
{
    if (image.isNull()) {
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}
