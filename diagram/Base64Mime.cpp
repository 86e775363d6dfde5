/*
 * Converts between bytes and Base64 text; the decode table for 7-bit characters is built from the
 * alphabet at compile time. Encoding packs three bytes into 24 bits and writes four characters
 * through a helper that starts a CR LF line after each 76.
 */
#include "diagram/Base64Mime.h"

#include <array>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int kLineLength = 76;
constexpr int kNotInAlphabet = -1;

// Every character not in the alphabet, the padding sign included, keeps kNotInAlphabet; units of
// 128 and above are rejected before indexing.
constexpr std::array<signed char, 128> MakeDecodeTable()
{
    std::array<signed char, 128> table{};
    for (auto& entry : table) {
        entry = kNotInAlphabet;
    }
    for (int i = 0; i < 64; ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    }
    return table;
}

constexpr std::array<signed char, 128> kDecode = MakeDecodeTable();

} // namespace

QByteArray DecodeBase64Lenient(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 3 / 4 + 3);
    quint32 group = 0;
    int count = 0;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit >= kDecode.size() || kDecode[unit] == kNotInAlphabet) {
            continue;
        }
        group = (group << 6) | static_cast<quint32>(kDecode[unit]);
        if (++count == 4) {
            bytes.append(static_cast<char>(group >> 16));
            bytes.append(static_cast<char>((group >> 8) & 0xFF));
            bytes.append(static_cast<char>(group & 0xFF));
            group = 0;
            count = 0;
        }
    }
    // Two characters hold 12 bits, of which the top 8 make one byte; three hold 18 bits, giving
    // two bytes; the low bits left over are dropped.
    if (count == 2) {
        bytes.append(static_cast<char>(group >> 4));
    } else if (count == 3) {
        bytes.append(static_cast<char>(group >> 10));
        bytes.append(static_cast<char>((group >> 2) & 0xFF));
    }
    return bytes;
}

std::string EncodeBase64Mime(const QByteArray& bytes)
{
    const qsizetype size = bytes.size();
    const qsizetype encodedSize = (size + 2) / 3 * 4;
    std::string text;
    text.reserve(encodedSize + encodedSize / kLineLength * 2);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    int lineUsed = 0;
    auto put = [&](char c) {
        // The break is written before the next character rather than after the 76th, so 57 bytes
        // give exactly 76 characters with no CR LF.
        if (lineUsed == kLineLength) {
            text += "\r\n";
            lineUsed = 0;
        }
        text += c;
        ++lineUsed;
    };
    qsizetype i = 0;
    for (; i + 2 < size; i += 3) {
        const quint32 group = (quint32(data[i]) << 16) | (quint32(data[i + 1]) << 8) | data[i + 2];
        put(kAlphabet[group >> 18]);
        put(kAlphabet[(group >> 12) & 0x3F]);
        put(kAlphabet[(group >> 6) & 0x3F]);
        put(kAlphabet[group & 0x3F]);
    }
    // One left-over byte gives two characters and two padding signs; two left-over bytes give
    // three characters and one. For example, 4 bytes encode to 8 characters ending in two padding
    // signs.
    if (i < size) {
        const bool two = i + 1 < size;
        const quint32 group = (quint32(data[i]) << 16) | (two ? quint32(data[i + 1]) << 8 : 0u);
        put(kAlphabet[group >> 18]);
        put(kAlphabet[(group >> 12) & 0x3F]);
        put(two ? kAlphabet[(group >> 6) & 0x3F] : '=');
        put('=');
    }
    return text;
}
