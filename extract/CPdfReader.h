#pragma once

#include <QImage>
#include <QSize>
#include <QString>

// PDF text in the layout of pdftotext (reading order, a form feed after every page) and the first
// page drawn for the preview, both with poppler in this process.
class CPdfReader
{
public:
    enum class Outcome {
        Ok,
        // Not a PDF poppler can open, or one that needs a password.
        Unreadable,
    };

    // Text is cut at maxChars. The first page is drawn to fit pageBox when page1 is not null; an empty
    // box draws nothing.
    static Outcome Read(const QString& path, qint64 maxChars, QSize pageBox, QString* text, QImage* page1);

    // The first page only, as the preview benchmark and archiving's refresh need it.
    static QImage RenderFirstPage(const QString& path, QSize pageBox);
};
