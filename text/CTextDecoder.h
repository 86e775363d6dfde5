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

    // A byte-order mark of UTF-8, UTF-16 or UTF-32 (either byte order) decides; without one, Decode().
    // Text files written on Windows in UTF-16 are full of zero bytes and would otherwise read as binary.
    static QString DecodeWithBom(QByteArrayView data);

    // True, with the encoding's mark length, when data starts with a byte-order mark.
    static bool HasBom(QByteArrayView data);

    // Decodes bytes in a named character set ("windows-1251", "CP10000", "macintosh", "ISO-8859-2"):
    // the names the C library's converter knows. Returns false, leaving out empty, when the name is
    // unknown; bytes the set cannot map become U+FFFD.
    static bool DecodeNamed(QByteArrayView data, QByteArrayView charset, QString* out);

    // Decides IsUtf8() for bytes that arrive in pieces (a file read a block at a time), with the
    // same answer as IsUtf8() of all the pieces joined: Feed() every piece in order, then
    // IsUtf8().
    class CProbe
    {
    public:
        void Feed(QByteArrayView piece);
        bool IsUtf8() const;

    private:
        void FeedDeclaration(char c);

        // The multi-byte check: continuation bytes still owed by the last lead byte.
        int m_owed = 0;
        bool m_invalid = false;
        bool m_multiByte = false;
        qsizetype m_size = 0;

        // The declaration search: the first "charset" decides unless it is followed by "=" and
        // another value, when the search goes on. m_at is where the current step began.
        enum class Step { Search, BlanksBeforeEquals, BlanksAfterEquals, Value, Decided };
        Step m_step = Step::Search;
        int m_matched = 0;
        qsizetype m_candidate = -1;
        qsizetype m_valueAt = -1;
        bool m_declared = false;
    };

private:
    static bool DeclaresUtf8(QByteArrayView data);
    static bool IsMultiByteUtf8(QByteArrayView data);
};
