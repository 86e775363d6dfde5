#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// Pictures through QImageReader, read already scaled to the size they are shown at, and never larger
// than kMaxPixels: a small file that claims a huge picture is refused before anything is allocated.
class CPictureReader
{
public:
    static constexpr qint64 kMaxPixels = 100'000'000;

    enum class Outcome {
        Picture,
        NotPicture,
        TooLarge,
    };

    static Outcome ReadFile(const QString& path, QSize fit, QImage* image, QString* mimeType);
    static Outcome ReadBytes(const QByteArray& data, QSize fit, QImage* image);
};
