/*
 * Turns ANSEL bytes into Unicode text and tells whether a GEDCOM header declares that character
 * set. Decode reads byte by byte through one lookup table that holds both the letters and the
 * combining accents. Accents are held back until the next letter or line end, and the result is
 * composed with NFC at the end.
 */
#include "import/gedcom/AnselText.h"

#include <QStringDecoder>

#include <array>

namespace ansel {

namespace {

// 0xA0 to 0xFF; 0 where ANSEL assigns nothing.
constexpr std::array<char16_t, 96> kUpper = {
    0,      0x0141, 0x00D8, 0x0110, 0x00DE, 0x00C6, 0x0152, 0x02B9, // A0-A7
    0x00B7, 0x266D, 0x00AE, 0x00B1, 0x01A0, 0x01AF, 0x02BC, 0,      // A8-AF
    0x02BB, 0x0142, 0x00F8, 0x0111, 0x00FE, 0x00E6, 0x0153, 0x02BA, // B0-B7
    0x0131, 0x00A3, 0x00F0, 0,      0x01A1, 0x01B0, 0x25A1, 0x25A0, // B8-BF
    0x00B0, 0x2113, 0x2117, 0x00A9, 0x266F, 0x00BF, 0x00A1, 0x00DF, // C0-C7
    0x20AC, 0,      0,      0,      0,      0x0065, 0x006F, 0x00DF, // C8-CF
    0,      0,      0,      0,      0,      0,      0,      0,      // D0-D7
    0,      0,      0,      0,      0,      0,      0,      0,      // D8-DF
    0x0309, 0x0300, 0x0301, 0x0302, 0x0303, 0x0304, 0x0306, 0x0307, // E0-E7 combining
    0x0308, 0x030C, 0x030A, 0xFE20, 0xFE21, 0x0315, 0x030B, 0x0310, // E8-EF combining
    0x0327, 0x0328, 0x0323, 0x0324, 0x0325, 0x0333, 0x0332, 0x0326, // F0-F7 combining
    0x031C, 0x032E, 0xFE22, 0xFE23, 0,      0,      0x0313, 0,      // F8-FF combining
};

// Only E0 to FF hold accents; a zero slot in that range is no accent and is decoded as
// Windows-1252 instead.
bool IsCombining(quint8 byte) { return byte >= 0xE0 && kUpper[byte - 0xA0] != 0; }

QByteArrayView HeaderOf(QByteArrayView bytes)
{
    // The header ends where the next record (a line starting with "0") begins.
    for (qsizetype at = 1; at + 1 < bytes.size(); ++at) {
        // The scan starts at 1, so the header's own "0 HEAD" line does not end it. For "0 HEAD\n1
        // CHAR ANSEL\n0 @I1@ INDI" the header ends before the second "0".
        if ((bytes[at - 1] == '\n' || bytes[at - 1] == '\r') && bytes[at] == '0') {
            return bytes.first(at);
        }
    }
    return bytes;
}

} // namespace

bool IsDeclared(QByteArrayView bytes)
{
    // Only the first 64 KiB are searched.
    const QByteArrayView header = HeaderOf(bytes.first(std::min<qsizetype>(bytes.size(), 1 << 16)));
    qsizetype at = header.indexOf(QByteArrayView("1 CHAR "));
    while (at >= 0) {
        // A match must begin a line. The rest of that line is trimmed and upper-cased, so "ansel "
        // matches but "ANSEL2" does not.
        if (at == 0 || header[at - 1] == '\n' || header[at - 1] == '\r') {
            qsizetype end = at + 7;
            while (end < header.size() && header[end] != '\n' && header[end] != '\r') {
                ++end;
            }
            return header.sliced(at + 7, end - at - 7).toByteArray().trimmed().toUpper() == "ANSEL";
        }
        at = header.indexOf(QByteArrayView("1 CHAR "), at + 1);
    }
    return false;
}

QString Decode(QByteArrayView bytes)
{
    QStringDecoder windows("windows-1252");
    QString text;
    text.reserve(bytes.size());
    QString pending; // accents waiting for their letter
    for (const char c : bytes) {
        const auto byte = static_cast<quint8>(c);
        // ANSEL puts an accent before its letter and Unicode puts it after, so the accent waits
        // and is appended after the next character.
        if (IsCombining(byte)) {
            pending.append(QChar(kUpper[byte - 0xA0]));
            continue;
        }
        if (byte == '\n' || byte == '\r') {
            // An accent never reaches over a line end.
            text += pending;
            pending.clear();
            text.append(QChar(static_cast<char16_t>(byte)));
            continue;
        }
        if (byte < 0x80) {
            text.append(QChar(static_cast<char16_t>(byte)));
        } else if (byte >= 0xA0 && kUpper[byte - 0xA0] != 0) {
            text.append(QChar(kUpper[byte - 0xA0]));
        } else {
            // Bytes 80 to 9F and unassigned slots are read one at a time as Windows-1252.
            text += windows.decode(QByteArrayView(&c, 1));
        }
        text += pending;
        pending.clear();
    }
    // Accents at the very end of the text have no letter and are kept as they are.
    text += pending;
    return text.normalized(QString::NormalizationForm_C);
}

} // namespace ansel
