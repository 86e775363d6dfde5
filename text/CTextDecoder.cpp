#include "text/CTextDecoder.h"

#include <QStringDecoder>

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <memory>

namespace {

// Windows-1252 differs from Latin-1 only in 0x80..0x9F.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// word is lower-case ASCII.
bool MatchesNoCase(QByteArrayView data, qsizetype at, QByteArrayView word)
{
    if (at < 0 || data.size() - at < word.size()) {
        return false;
    }
    for (qsizetype k = 0; k < word.size(); ++k) {
        if (AsciiLower(data[at + k]) != word[k]) {
            return false;
        }
    }
    return true;
}

qsizetype SkipBlanks(QByteArrayView data, qsizetype at)
{
    while (at < data.size() && data[at] == ' ') {
        ++at;
    }
    return at;
}

// Number of continuation bytes a lead byte announces, or -1 for a byte that cannot lead.
int ContinuationCount(unsigned char lead)
{
    if ((lead & 0xE0) == 0xC0) {
        return 1;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 2;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 3;
    }
    return -1;
}

// Bytes below 0x80 from `at` on, eight at a time where it can.
qsizetype AsciiRun(QByteArrayView piece, qsizetype at)
{
    const qsizetype start = at;
    const qsizetype n = piece.size();
    for (; at + 8 <= n; at += 8) {
        quint64 word = 0;
        std::memcpy(&word, piece.data() + at, sizeof word);
        if (word & 0x8080808080808080ull) {
            break;
        }
    }
    while (at < n && static_cast<unsigned char>(piece[at]) < 0x80) {
        ++at;
    }
    return at - start;
}

} // namespace

bool CTextDecoder::IsUtf8(QByteArrayView data) { return DeclaresUtf8(data) || IsMultiByteUtf8(data); }

void CTextDecoder::CProbe::Feed(QByteArrayView piece)
{
    for (qsizetype i = 0; i < piece.size(); ++i) {
        // Once the declaration is decided and no sequence is open, ASCII changes nothing but the
        // size (nothing at all does once the bytes are invalid); most of a large file is ASCII.
        if (m_step == Step::Decided && (m_owed == 0 || m_invalid)) {
            const qsizetype run = m_invalid ? piece.size() - i : AsciiRun(piece, i);
            m_size += run;
            i += run;
            if (i == piece.size()) {
                return;
            }
        }
        const char c = piece[i];
        const auto byte = static_cast<unsigned char>(c);
        if (!m_invalid) {
            if (m_owed > 0) {
                if ((byte & 0xC0) != 0x80) {
                    m_invalid = true;
                } else if (--m_owed == 0) {
                    m_multiByte = true;
                }
            } else if (byte >= 0x80) {
                m_owed = ContinuationCount(byte);
                m_invalid = m_owed < 0;
            }
        }
        if (m_step != Step::Decided) {
            FeedDeclaration(c);
        }
        ++m_size;
    }
}

// Follows DeclaresUtf8() byte by byte. Its bounds depend on the final size, so a decision keeps
// the positions it rests on and IsUtf8() checks them.
void CTextDecoder::CProbe::FeedDeclaration(char c)
{
    static constexpr QByteArrayView kCharset = "charset";
    static constexpr QByteArrayView kValue = "utf-8";
    const char lower = AsciiLower(c);
    switch (m_step) {
    case Step::Search:
        if (lower == kCharset[m_matched]) {
            if (++m_matched == kCharset.size()) {
                m_candidate = m_size - (kCharset.size() - 1);
                m_matched = 0;
                m_step = Step::BlanksBeforeEquals;
            }
        } else {
            // "charset" repeats no prefix of itself, so a failed match restarts at this byte.
            m_matched = lower == kCharset[0] ? 1 : 0;
        }
        return;
    case Step::BlanksBeforeEquals:
        if (c == ' ') {
            return;
        }
        // Anything but "=" ends the search for good: no declaration.
        m_declared = false;
        m_step = c == '=' ? Step::BlanksAfterEquals : Step::Decided;
        return;
    case Step::BlanksAfterEquals:
        if (c == ' ') {
            return;
        }
        m_valueAt = m_size;
        m_matched = 0;
        m_step = Step::Value;
        [[fallthrough]];
    case Step::Value:
        if (lower == kValue[m_matched]) {
            if (++m_matched == kValue.size()) {
                m_declared = true;
                m_step = Step::Decided;
            }
            return;
        }
        // Another value: the search goes on from this byte (no "charset" can begin earlier).
        m_matched = 0;
        m_candidate = -1;
        m_step = Step::Search;
        FeedDeclaration(c);
        return;
    case Step::Decided:
        return;
    }
}

bool CTextDecoder::CProbe::IsUtf8() const
{
    const qsizetype n = m_size;
    bool declared = false;
    // DeclaresUtf8() looks only at a "charset" that begins before n - 13; the first one there
    // decides unless its value is cut off by the end bound, which leaves no later one in bounds.
    if (m_candidate >= 0 && m_candidate < n - 13) {
        if (m_step == Step::Decided) {
            declared = m_declared && m_valueAt < n - 5;
        }
    }
    const bool multiByte = !m_invalid && m_owed == 0 && m_multiByte;
    return declared || multiByte;
}

QString CTextDecoder::Decode(QByteArrayView data)
{
    if (!IsUtf8(data)) {
        return DecodeAnsi(data);
    }
    // Spreadsheet programs start UTF-8 files with a byte-order mark; kept, it would become part of the
    // first cell and hide a header line.
    if (data.startsWith("\xEF\xBB\xBF")) {
        data = data.sliced(3);
    }
    return QString::fromUtf8(data);
}

QString CTextDecoder::DecodeAnsi(QByteArrayView data)
{
    QString text(data.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : data) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ = (byte >= 0x80 && byte < 0xA0) ? QChar(kCp1252High[byte - 0x80]) : QChar(char16_t(byte));
    }
    return text;
}

// The bounds stay as they have always been (a declaration ending in the last bytes is not found), so
// that every existing file keeps decoding as it did.
bool CTextDecoder::DeclaresUtf8(QByteArrayView data)
{
    const qsizetype n = data.size();
    if (n < 13) {
        return false;
    }
    for (qsizetype i = 0; i < n - 13; ++i) {
        // The first letter alone rules out nearly every place, and costs no call.
        if ((data[i] | 0x20) != 'c' || !MatchesNoCase(data, i, "charset")) {
            continue;
        }
        qsizetype at = SkipBlanks(data, i + 7);
        if (at >= n || data[at] != '=') {
            // The first "charset" without "=" ends the search for good.
            return false;
        }
        at = SkipBlanks(data, at + 1);
        if (at < n - 5 && MatchesNoCase(data, at, "utf-8")) {
            return true;
        }
    }
    return false;
}

bool CTextDecoder::IsMultiByteUtf8(QByteArrayView data)
{
    const qsizetype n = data.size();
    bool multiByte = false;
    qsizetype i = 0;
    while (i < n) {
        const auto lead = static_cast<unsigned char>(data[i]);
        if (lead < 0x80) {
            i += AsciiRun(data, i);
            continue;
        }
        const int follow = ContinuationCount(lead);
        if (follow < 0 || n - i - 1 < follow) {
            return false;
        }
        for (int k = 1; k <= follow; ++k) {
            if ((static_cast<unsigned char>(data[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += follow + 1;
        multiByte = true;
    }
    return multiByte;
}

namespace {

struct BomKind
{
    const char* mark;
    qsizetype length;
    QStringConverter::Encoding encoding;
};

// UTF-32 LE before UTF-16 LE: its mark begins with the other's.
constexpr BomKind kBoms[] = {
    {"\xFF\xFE\x00\x00", 4, QStringConverter::Utf32LE}, {"\x00\x00\xFE\xFF", 4, QStringConverter::Utf32BE},
    {"\xEF\xBB\xBF", 3, QStringConverter::Utf8},        {"\xFF\xFE", 2, QStringConverter::Utf16LE},
    {"\xFE\xFF", 2, QStringConverter::Utf16BE},
};

const BomKind* FindBom(QByteArrayView data)
{
    for (const BomKind& bom : kBoms) {
        if (data.startsWith(QByteArrayView(bom.mark, bom.length))) {
            return &bom;
        }
    }
    return nullptr;
}

struct IconvClose
{
    void operator()(void* cd) const { iconv_close(static_cast<iconv_t>(cd)); }
};

} // namespace

bool CTextDecoder::HasBom(QByteArrayView data) { return FindBom(data) != nullptr; }

QString CTextDecoder::DecodeWithBom(QByteArrayView data)
{
    const BomKind* bom = FindBom(data);
    if (!bom) {
        return Decode(data);
    }
    QStringDecoder decoder(bom->encoding, QStringConverter::Flag::Stateless);
    return decoder(data.sliced(bom->length));
}

bool CTextDecoder::DecodeNamed(QByteArrayView data, QByteArrayView charset, QString* out)
{
    out->clear();
    const QByteArray name = charset.trimmed().toByteArray();
    if (name.isEmpty()) {
        return false;
    }
    iconv_t raw = iconv_open("UTF-16LE", name.constData());
    // iconv_open reports failure as the handle (iconv_t)-1; there is no other way to test it.
    if (raw == reinterpret_cast<iconv_t>(-1)) { // NOLINT(performance-no-int-to-ptr)
        return false;
    }
    std::unique_ptr<void, IconvClose> cd(raw);
    QString text;
    text.reserve(data.size());
    char16_t buffer[4096];
    char* in = const_cast<char*>(data.data());
    size_t inLeft = static_cast<size_t>(data.size());
    while (inLeft > 0) {
        char* outPtr = reinterpret_cast<char*>(buffer);
        size_t outLeft = sizeof(buffer);
        const size_t done = iconv(raw, &in, &inLeft, &outPtr, &outLeft);
        text.append(reinterpret_cast<const QChar*>(buffer),
                    static_cast<qsizetype>((sizeof(buffer) - outLeft) / sizeof(char16_t)));
        if (done == static_cast<size_t>(-1) && errno != E2BIG) {
            // An unmappable or cut-off byte: mark it and go on with the next one.
            text.append(QChar::ReplacementCharacter);
            ++in;
            --inLeft;
            iconv(raw, nullptr, nullptr, nullptr, nullptr);
        }
    }
    *out = std::move(text);
    return true;
}
