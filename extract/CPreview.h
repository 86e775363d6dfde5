#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The preview rules of archiving: a drawn page is scaled to fit the image size, then its white
// margins on the right and at the bottom are cut to the width of the left and top ones.
class CPreview
{
public:
    // A null image when the page is all white.
    static QImage FitAndCrop(const QImage& page, QSize imageSize);
    static QByteArray Png(const QImage& image);
};
