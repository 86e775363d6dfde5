#pragma once

#include <QByteArray>
#include <QString>

class CZipPackage;

// Text and the stored thumbnail of OOXML (docx, xlsx, pptx) and ODF (odt, ods, odp) packages, read with
// expat as a stream. Repeated empty spreadsheet cells and rows are never expanded.
class COfficeReader
{
public:
    enum class Kind {
        None,
        WordDocument,
        Workbook,
        Presentation,
        OpenDocument,
    };

    enum class Outcome {
        Ok,
        NotOffice,
        // The package's parts inflate beyond the limit: a zip bomb or a document too large to hold.
        TooLarge,
        Broken,
    };

    struct Output
    {
        QString text;
        QByteArray thumbnail;
        QString mimeType;
    };

    // Inflated XML read from one package at most; the text is cut at maxTextChars.
    static constexpr qint64 kMaxXmlBytes = 256LL * 1024 * 1024;

    static Kind KindOf(const CZipPackage& package);
    static Outcome Read(const QString& path, qint64 maxTextChars, Output* out);
};
