#include "text/CRtfToText.h"

#include "text/CTextDecoder.h"

#include <algorithm>
#include <cctype>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// What a control word does. KeepDestination and Property change nothing, so the text of such a
// group comes out as ordinary text; only Char uses the table's character.
enum class Action {
    Property,
    Char,
    SkipDestination,
    KeepDestination,
    Bin,
    Unicode,
    UnicodeSkip,
    CodePage,
    Plain,
    Caps,
};

// One entry of the control word table; ch is read only for Action::Char.
struct ControlWord
{
    std::string_view name;
    Action action;
    char16_t ch;
};

// Sorted by name for the binary search. Destinations beyond the classic reader's list are there
// because today's word processors write them without "\*" and their text is no part of the document.
constexpr ControlWord kWords[] = {
    {"ansicpg", Action::CodePage, 0},
    {"author", Action::SkipDestination, 0},
    {"bin", Action::Bin, 0},
    {"buptim", Action::SkipDestination, 0},
    {"bullet", Action::Char, 0x2022},
    {"caps", Action::Caps, 0},
    {"cell", Action::Char, u'\t'},
    {"colortbl", Action::SkipDestination, 0},
    {"comment", Action::SkipDestination, 0},
    {"creatim", Action::SkipDestination, 0},
    {"datastore", Action::SkipDestination, 0},
    {"doccomm", Action::SkipDestination, 0},
    {"emdash", Action::Char, 0x2014},
    {"endash", Action::Char, 0x2013},
    {"field", Action::KeepDestination, 0},
    {"fldinst", Action::SkipDestination, 0},
    {"fldrslt", Action::KeepDestination, 0},
    {"fonttbl", Action::SkipDestination, 0},
    {"footer", Action::KeepDestination, 0},
    {"footerf", Action::KeepDestination, 0},
    {"footerl", Action::KeepDestination, 0},
    {"footerr", Action::KeepDestination, 0},
    {"footnote", Action::KeepDestination, 0},
    {"ftncn", Action::SkipDestination, 0},
    {"ftnsep", Action::SkipDestination, 0},
    {"ftnsepc", Action::SkipDestination, 0},
    {"header", Action::KeepDestination, 0},
    {"headerf", Action::KeepDestination, 0},
    {"headerl", Action::KeepDestination, 0},
    {"headerr", Action::KeepDestination, 0},
    {"info", Action::SkipDestination, 0},
    {"keywords", Action::SkipDestination, 0},
    {"latentstyles", Action::SkipDestination, 0},
    {"ldblquote", Action::Char, 0x201C},
    {"line", Action::Char, u'\n'},
    {"listoverridetable", Action::SkipDestination, 0},
    {"listtable", Action::SkipDestination, 0},
    {"lquote", Action::Char, 0x2018},
    {"mac", Action::CodePage, 0},
    {"operator", Action::SkipDestination, 0},
    {"par", Action::Char, u'\n'},
    {"pc", Action::CodePage, 0},
    {"pca", Action::CodePage, 0},
    {"pgdsctbl", Action::SkipDestination, 0},
    {"pict", Action::SkipDestination, 0},
    {"plain", Action::Plain, 0},
    {"printim", Action::SkipDestination, 0},
    {"private1", Action::SkipDestination, 0},
    {"rdblquote", Action::Char, 0x201D},
    {"revtim", Action::SkipDestination, 0},
    {"row", Action::Char, u'\n'},
    {"rquote", Action::Char, 0x2019},
    {"rsidtbl", Action::SkipDestination, 0},
    {"rxe", Action::SkipDestination, 0},
    {"stylesheet", Action::SkipDestination, 0},
    {"subject", Action::SkipDestination, 0},
    {"tab", Action::Char, u'\t'},
    {"tc", Action::SkipDestination, 0},
    {"themedata", Action::SkipDestination, 0},
    {"title", Action::SkipDestination, 0},
    {"txe", Action::SkipDestination, 0},
    {"u", Action::Unicode, 0},
    {"uc", Action::UnicodeSkip, 0},
    {"xe", Action::SkipDestination, 0},
    {"xmlnstbl", Action::SkipDestination, 0},
};

// lower_bound finds the first entry not below name in byte order, so the table must be in
// ascending order of name for a word to be found; anything but an exact match at that place gives
// null.
const ControlWord* FindWord(std::string_view name)
{
    const auto* end = std::end(kWords);
    const auto* it = std::lower_bound(std::begin(kWords), end, name,
                                      [](const ControlWord& w, std::string_view n) { return w.name < n; });
    return (it != end && it->name == name) ? it : nullptr;
}

// Value of one hexadecimal digit in either case, or -1 for any other character, which Hex treats
// as bad input.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

struct GroupState
{
    bool skip = false;
    bool caps = false;
    int unicodeSkip = 1;
};

class CRtfReader
{
public:
    // Keeps only a view, so the bytes must outlive the reader. The reserve is a capacity guess of
    // one character for every two input bytes.
    explicit CRtfReader(QByteArrayView rtf)
        : m_in(rtf)
    {
        m_out.reserve(rtf.size() / 2);
    }

    // Steps until the input ends or bad input sets m_stop; the final flush decodes the bytes still
    // waiting in m_bytes, so the text up to the point of stopping is kept.
    QString Run()
    {
        while (m_pos < m_in.size() && !m_stop) {
            Step();
        }
        FlushBytes();
        return std::move(m_out);
    }

private:
    // Bare CR and LF only lay out the RTF file and are not text; only an escaped one becomes a
    // line break, in Symbol.
    void Step()
    {
        const char c = m_in[m_pos++];
        switch (c) {
        case '{':
            Push();
            break;
        case '}':
            Pop();
            break;
        case '\\':
            Control();
            break;
        case '\r':
        case '\n':
            break;
        default:
            Byte(static_cast<unsigned char>(c));
        }
    }

    void Push()
    {
        if (m_depth < CRtfToText::kMaxDepth) {
            m_stack.push_back(m_state);
        } else {
            m_state.skip = true;
        }
        ++m_depth;
        m_pendingSkip = 0;
    }

    // A "}" with no open group ends the conversion. Restoring only below kMaxDepth mirrors Push: a
    // group opened at depth d saved its state exactly when d was below the limit.
    void Pop()
    {
        if (m_depth == 0) {
            m_stop = true;
            return;
        }
        --m_depth;
        if (m_depth < CRtfToText::kMaxDepth) {
            m_state = m_stack.back();
            m_stack.pop_back();
        }
        m_pendingSkip = 0;
    }

    // A character of the document in its code page, unless a "\u" fallback is still to be skipped.
    void Byte(unsigned char b)
    {
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
            return;
        }
        if (m_state.skip) {
            return;
        }
        // Only ASCII a..z are upper-cased here, because the bytes are not decoded yet; under
        // "\caps" a byte such as 0xE9 is stored as it is.
        m_bytes.append(static_cast<char>(m_state.caps && b >= 'a' && b <= 'z' ? b - 'a' + 'A' : b));
    }

    // Flushing first keeps the output in order: bytes collected before this character are decoded
    // and appended ahead of it. Put does not use up a pending fallback count itself; callers that
    // need that do it.
    void Put(char16_t ch)
    {
        if (m_state.skip) {
            return;
        }
        FlushBytes();
        m_out.append(m_state.caps ? QChar(ch).toUpper() : QChar(ch));
    }

    // Windows-1252 goes straight to DecodeAnsi, and so does any code page name the C library's
    // converter does not know, such as "CP99999".
    void FlushBytes()
    {
        if (m_bytes.isEmpty()) {
            return;
        }
        QString text;
        if (m_codePage == "CP1252" || !CTextDecoder::DecodeNamed(m_bytes, m_codePage, &text)) {
            text = CTextDecoder::DecodeAnsi(m_bytes);
        }
        m_out.append(text);
        m_bytes.clear();
    }

    // A backslash as the last byte is dropped. A name is at most 32 ASCII letters, viewed in place
    // in the input.
    void Control()
    {
        if (m_pos >= m_in.size()) {
            return;
        }
        const char c = m_in[m_pos];
        if (!std::isalpha(static_cast<unsigned char>(c))) {
            ++m_pos;
            Symbol(c);
            return;
        }
        const qsizetype start = m_pos;
        while (m_pos < m_in.size() && m_pos - start < 32 &&
               std::isalpha(static_cast<unsigned char>(m_in[m_pos]))) {
            ++m_pos;
        }
        const std::string_view name(m_in.data() + start, static_cast<size_t>(m_pos - start));
        bool hasParam = false;
        const long long param = Parameter(&hasParam);
        Word(name, hasParam, param);
    }

    // Digits beyond ten are read and dropped, so an endless number cannot overflow.
    long long Parameter(bool* hasParam)
    {
        // A "-" with no digits after it gives no parameter and the value 0.
        bool negative = false;
        if (m_pos < m_in.size() && m_in[m_pos] == '-') {
            negative = true;
            ++m_pos;
        }
        long long value = 0;
        int digits = 0;
        while (m_pos < m_in.size() && std::isdigit(static_cast<unsigned char>(m_in[m_pos]))) {
            if (digits++ < 10) {
                value = value * 10 + (m_in[m_pos] - '0');
            }
            ++m_pos;
        }
        *hasParam = digits > 0;
        // One space ends the control word and belongs to it, with or without digits; a second
        // space is text.
        if (m_pos < m_in.size() && m_in[m_pos] == ' ') {
            ++m_pos;
        }
        return negative ? -value : value;
    }

    // "\*" returns before the reset so that m_starred reaches the control word that follows; every
    // other symbol clears it. An escaped line break counts as a paragraph, "\~" and "\_" become a
    // plain space and hyphen, and escaped braces and backslash are document bytes, decoded with
    // the rest.
    void Symbol(char c)
    {
        switch (c) {
        case '\'':
            Hex();
            break;
        case '*':
            m_starred = true;
            return;
        case '\n':
        case '\r':
            Put(u'\n');
            break;
        case '~':
            Put(u' ');
            break;
        case '_':
            Put(u'-');
            break;
        case '{':
        case '}':
        case '\\':
            Byte(static_cast<unsigned char>(c));
            break;
        default:
            break;
        }
        m_starred = false;
    }

    void Hex()
    {
        if (m_in.size() - m_pos < 2 || HexValue(m_in[m_pos]) < 0 || HexValue(m_in[m_pos + 1]) < 0) {
            m_stop = true;
            return;
        }
        const int value = HexValue(m_in[m_pos]) * 16 + HexValue(m_in[m_pos + 1]);
        m_pos += 2;
        Byte(static_cast<unsigned char>(value));
    }

    // std::exchange reads and clears the star in one step. An unknown word after "\*" names a
    // destination to ignore, so its group is skipped; without the star an unknown word is only
    // dropped. A known word acts the same with or without the star.
    void Word(std::string_view name, bool hasParam, long long param)
    {
        const ControlWord* word = FindWord(name);
        const bool starred = std::exchange(m_starred, false);
        if (!word) {
            if (starred) {
                m_state.skip = true;
            }
            ConsumeFallback();
            return;
        }
        Apply(*word, name, hasParam, param);
    }

    // A control word counts as one character of a "\u" fallback.
    void ConsumeFallback()
    {
        if (m_pendingSkip > 0) {
            --m_pendingSkip;
        }
    }

    void Apply(const ControlWord& word, std::string_view name, bool hasParam, long long param)
    {
        switch (word.action) {
        case Action::Char:
            if (m_pendingSkip > 0) {
                --m_pendingSkip;
            } else {
                Put(word.ch);
            }
            break;
        // Sets skip in the current group's state, so the rest of that group is dropped and Pop
        // brings output back.
        case Action::SkipDestination:
            m_state.skip = true;
            break;
        case Action::Bin:
            SkipBinary(hasParam ? param : 0);
            break;
        case Action::Unicode:
            Unicode(param);
            break;
        case Action::UnicodeSkip:
            m_state.unicodeSkip = static_cast<int>(std::clamp(param, 0LL, 8LL));
            break;
        case Action::CodePage:
            SetCodePage(name, param);
            break;
        case Action::Plain:
            m_state.caps = false;
            break;
        // "\caps" and "\capsN" with N not zero turn capitals on; "\caps0" turns them off.
        case Action::Caps:
            m_state.caps = !hasParam || param != 0;
            break;
        case Action::KeepDestination:
        case Action::Property:
            break;
        }
    }

    // A negative count, or one that runs past the end of the input, stops the conversion. The
    // skipped bytes are raw data and use up no fallback count.
    void SkipBinary(long long count)
    {
        if (count < 0 || count > m_in.size() - m_pos) {
            m_stop = true;
            return;
        }
        m_pos += static_cast<qsizetype>(count);
    }

    void Unicode(long long value)
    {
        if (value < 0) {
            value += 65536;
        }
        if (value >= 0 && value <= 0xFFFF && value != 0) {
            Put(static_cast<char16_t>(value));
        }
        m_pendingSkip = m_state.unicodeSkip;
    }

    // Flushes first so that bytes already collected decode in the old code page. "\mac", "\pc" and
    // "\pca" ignore their parameter. 936 and 950 get the converter names GBK and BIG5. Any other
    // number in 1..99999 becomes "CP" plus the number, so "\ansicpg1251" gives "CP1251". A missing
    // or out-of-range number keeps the current code page.
    void SetCodePage(std::string_view name, long long number)
    {
        FlushBytes();
        if (name == "mac") {
            number = 10000;
        } else if (name == "pc") {
            number = 437;
        } else if (name == "pca") {
            number = 850;
        }
        if (number == 10000) {
            m_codePage = "MACINTOSH";
        } else if (number == 936) {
            m_codePage = "GBK";
        } else if (number == 950) {
            m_codePage = "BIG5";
        } else if (number > 0 && number < 100000) {
            m_codePage = "CP" + QByteArray::number(number);
        }
    }

    QByteArrayView m_in;
    qsizetype m_pos = 0;
    QString m_out;
    // Document bytes not decoded yet; they are decoded as one run so that a multi-byte code page
    // sees whole characters.
    QByteArray m_bytes;
    QByteArray m_codePage = "CP1252";
    std::vector<GroupState> m_stack;
    GroupState m_state;
    // Groups open now; this can exceed kMaxDepth while m_stack stops growing at it.
    int m_depth = 0;
    int m_pendingSkip = 0;
    // Set by "\*" until the next control word or symbol.
    bool m_starred = false;
    // Set by bad input; Run stops before the next step.
    bool m_stop = false;
};

} // namespace

// A fresh reader for each call, so no state passes from one document to the next.
QString CRtfToText::Convert(QByteArrayView rtf)
{
    CRtfReader reader(rtf);
    return reader.Run();
}
