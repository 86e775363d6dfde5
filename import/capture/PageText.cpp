/*
 * Turns a downloaded page's bytes into text. A byte-order mark decides first. Otherwise the
 * header's charset label chooses UTF-8, Windows-1252 for the Latin-1 and ASCII labels, or any
 * other named decoder, and anything left falls back to CHtmlToText::DecodeFile.
 */
#include "import/capture/PageText.h"

#include "text/CHtmlToText.h"
#include "text/CTextDecoder.h"

#include <QList>

QByteArray HeaderCharset(const QByteArray& contentType)
{
    for (const QByteArray& part : contentType.split(';')) {
        const QByteArray parameter = part.trimmed();
        // size > 8 skips an empty "charset=" value; the label compare ignores case.
        if (parameter.size() > 8 && parameter.left(8).toLower() == "charset=") {
            QByteArray value = parameter.mid(8).trimmed();
            // Quotes are removed only when the same quote closes the value.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.mid(1, value.size() - 2);
            }
            return value.trimmed().toLower();
        }
    }
    return {};
}

QString DecodePage(const QByteArray& bytes, const QByteArray& contentType)
{
    if (CTextDecoder::HasBom(bytes)) {
        return CTextDecoder::DecodeWithBom(bytes);
    }
    const QByteArray charset = HeaderCharset(contentType);
    if (charset == "utf-8" || charset == "utf8") {
        return QString::fromUtf8(bytes);
    }
    // Browsers read these labels as Windows-1252, a superset.
    if (charset == "iso-8859-1" || charset == "us-ascii" || charset == "latin1" ||
        charset == "windows-1252") {
        return CTextDecoder::DecodeAnsi(bytes);
    }
    // An unknown or undecodable label falls through to the page's own detection.
    if (!charset.isEmpty()) {
        QString text;
        if (CTextDecoder::DecodeNamed(bytes, charset, &text)) {
            return text;
        }
    }
    return CHtmlToText::DecodeFile(bytes);
}
