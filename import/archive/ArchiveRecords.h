#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class CKnowledgeDB;

// The four sizes of the "ImportRecord" settings, and its "AllowOffice" switch: whether a legacy
// document no converter of its own could read may go to the office suite (off unless set).
struct ArchiveSizes
{
    QSize documentSize{1280, 1600};
    QSize imageSize{1280, 1600};
    QSize maxImageSize{1600, 1600};
    QSize thumbnailSize{125, 125};
    bool allowOffice = false;

    // Each size brought into the range the settings dialog allows.
    ArchiveSizes Clamped() const;
};

// How a picture record stores its bytes.
enum class StoredPictureType { Jpeg = 0, Png = 1, Tiff = 2 };

// The data type of a file: the lower-cased text after the last "." of its name (never of a folder
// in its path); empty when the name has none.
QString ArchiveDataType(const QString& path);
// The MIME type of a document record by its data type.
QString ArchiveMimeType(const QString& dataType);
// The source path relative to the folder of the knowledge base file: "../" for every folder of the
// knowledge base's folder not shared, then the source's own folders and name. The file name alone
// when there is no knowledge base file; empty when the two lie on different drives.
QString RelativeRecordPath(const QString& knowledgeBasePath, const QString& sourcePath);
// A file name against one mask, ASCII and Latin-1 letters without regard to case: "*" any run,
// "?" one character or none, "." also the end of a name without a dot.
bool MatchesFileMask(const QString& name, const QString& mask);
// The picture scaled to fit into `box` (bilinear), at 32 bits per pixel.
QImage ScaledToFit(const QImage& picture, QSize box);

// What a document record is made of. Everything may be empty; a given thumbnail is stored as it
// is, otherwise one is scaled from the preview. Web capture fills url and leaves sourcePath empty.
struct DocumentRecordInput
{
    QByteArray data;
    QString dataType;
    QString mimeType;
    QString name;
    QString description;
    QString text;
    QImage preview;
    // The preview already encoded as PNG (as the extraction helper delivers it): stored as the
    // large preview as it is, instead of encoding `preview` again.
    QByteArray previewPng;
    bool keepLargePreview = true;
    QByteArray thumbnailPng;
    QString sourcePath;
    QString url;
    // Last modification as an OLE date; the current time when not given.
    std::optional<double> lm;
};

// Inserts a document record with properties "ap", "rp" (with a source path), "url" (when given),
// "lm", "ift" = true and "sp" = keep large preview. The RecordID or -1.
int CreateDocumentRecord(CKnowledgeDB& db, const QString& knowledgeBasePath, const DocumentRecordInput& input,
                         QSize thumbnailSize);

// What a picture record is made of: the decoded picture, and where the file's own JPEG bytes may be
// kept, those bytes with the size of the picture they hold.
struct ImageRecordInput
{
    QString path;
    QImage picture;
    StoredPictureType type = StoredPictureType::Png;
    bool keepData = true;
    QByteArray fileBytes;
    QSize fileSize;
    std::optional<double> lm;
};

// Inserts a picture record: the file's own bytes when they are a JPEG of more than 256 colours
// without alpha that fits `maxSize`, else the picture scaled to fit and encoded in its type. The
// RecordID or -1 (no picture, or an empty one).
int CreateImageRecord(CKnowledgeDB& db, const QString& knowledgeBasePath, const ImageRecordInput& input,
                      QSize maxSize, QSize thumbnailSize);

// More than 256 distinct colours; counting stops at the 257th.
bool HasManyColours(const QImage& picture);
