/*
 * Serialises extraction requests and results into QDataStream payloads, and wraps a payload into a
 * frame made of the magic word, a 4-byte length and the payload. Each encoder and its decoder must
 * stream the same fields in the same order. DecodeResult also checks that the status falls within
 * the enum before casting it.
 */
#include "extract/ExtractTypes.h"

#include <QDataStream>
#include <QIODevice>

namespace ExtractFrame {

QByteArray EncodeRequest(const ExtractRequest& request)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    // The field order here is the wire format; DecodeRequest reads the fields back in this order,
    // so the two must change together.
    out << request.path << request.documentSize << request.imageSize << request.allowOffice;
    return payload;
}

bool DecodeRequest(const QByteArray& payload, ExtractRequest* request)
{
    QDataStream in(payload);
    in >> request->path >> request->documentSize >> request->imageSize >> request->allowOffice;
    // A payload that is cut short leaves the stream status other than Ok, so a truncated request
    // returns false.
    return in.status() == QDataStream::Ok;
}

QByteArray EncodeResult(const ExtractResult& result)
{
    QByteArray payload;
    QDataStream out(&payload, QIODevice::WriteOnly);
    out << static_cast<qint32>(result.status) << result.error << result.mimeType << result.isPicture
        << result.text << result.previewPng;
    return payload;
}

bool DecodeResult(const QByteArray& payload, ExtractResult* result)
{
    QDataStream in(payload);
    qint32 status = 0;
    in >> status >> result->error >> result->mimeType >> result->isPicture >> result->text >>
        result->previewPng;
    // The status travels as a plain qint32; a value outside Done..HelperFailed is refused instead
    // of being cast into an enumerator that does not exist.
    if (in.status() != QDataStream::Ok || status < 0 ||
        status > static_cast<qint32>(ExtractStatus::HelperFailed)) {
        return false;
    }
    result->status = static_cast<ExtractStatus>(status);
    return true;
}

QByteArray Wrap(const QByteArray& payload)
{
    QByteArray frame("TRVX");
    const auto n = static_cast<quint32>(payload.size());
    // The length goes out most significant byte first, so a 300-byte payload is preceded by the
    // bytes 00 00 01 2C.
    frame.append(static_cast<char>(n >> 24)).append(static_cast<char>(n >> 16));
    frame.append(static_cast<char>(n >> 8)).append(static_cast<char>(n));
    frame.append(payload);
    return frame;
}

} // namespace ExtractFrame
