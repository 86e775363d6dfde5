#pragma once

#include <QByteArrayView>
#include <QString>

// Turns bytes of unknown encoding into text: UTF-8 when the bytes declare or prove it, otherwise
// Windows-1252, which stands in for the ANSI code page of the Windows design. Shared by every reader
// of outside text (CSV, HTML pages, GEDCOM, text files).
class CTextDecoder
{
public:
    // True when the bytes declare "charset=utf-8" or are valid UTF-8 with at least one multi-byte
    // sequence. Pure ASCII is not UTF-8 here: it decodes the same either way.
    static bool IsUtf8(QByteArrayView data);

    // UTF-8 (without a leading byte-order mark) when IsUtf8() says so, else DecodeAnsi().
    // Invalid UTF-8 in data that only declared itself UTF-8 becomes U+FFFD.
    static QString Decode(QByteArrayView data);

    // Windows-1252: one character per byte. The five bytes the code page leaves undefined (0x81, 0x8D,
    // 0x8F, 0x90, 0x9D) map to the C1 controls of the same value, as Windows itself maps them.
    static QString DecodeAnsi(QByteArrayView data);

private:
    static bool DeclaresUtf8(QByteArrayView data);
    static bool IsMultiByteUtf8(QByteArrayView data);
};
