#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

// One file to extract. Sizes are the archiving settings: a document preview is drawn to fit
// documentSize and then scaled to fit imageSize; a picture is read scaled to fit imageSize.
struct ExtractRequest
{
    QString path;
    QSize documentSize{1024, 1024};
    QSize imageSize{256, 256};
    // Office's own converter (soffice --headless) is slow and large; only when the user allowed it.
    bool allowOffice = false;
};

enum class ExtractStatus {
    Done,
    // The file could not be read at all (missing, unreadable).
    Unreadable,
    // Refused within the limits: too large, a zip bomb, a picture beyond the pixel limit.
    Refused,
    // The helper crashed, ran out of time or memory on this file; it was restarted.
    HelperFailed,
};

// What archiving stores of one file: a picture, or a preview with text. Either part may be empty.
struct ExtractResult
{
    ExtractStatus status = ExtractStatus::Done;
    // A German message for the user when status is not Done.
    QString error;
    QString mimeType;
    bool isPicture = false;
    QString text;
    // PNG of the picture (scaled) or of the document's preview; empty when there is none.
    QByteArray previewPng;

    bool Ok() const { return status == ExtractStatus::Done; }

    QImage Preview() const { return QImage::fromData(previewPng, "PNG"); }
};

// The frames between the program and its extraction helper: a magic word, a 32-bit length and a
// QDataStream payload. Decoding refuses frames that are cut off or longer than the limit.
namespace ExtractFrame {

inline constexpr quint32 kMaxFrame = 512u * 1024u * 1024u;
QByteArray EncodeRequest(const ExtractRequest& request);
bool DecodeRequest(const QByteArray& payload, ExtractRequest* request);
QByteArray EncodeResult(const ExtractResult& result);
bool DecodeResult(const QByteArray& payload, ExtractResult* result);
// Wraps a payload into a frame: "TRVX", length (big-endian), payload.
QByteArray Wrap(const QByteArray& payload);

} // namespace ExtractFrame
