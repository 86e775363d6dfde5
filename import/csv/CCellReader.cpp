/*
 * Reads the JSON cells of a CSV import into one slot per known key, for the cell's object and for
 * its "Template" object. CQuickCell walks the text of the usual export shape by hand and fills
 * CCellMembers directly. As soon as it meets anything else it returns false, and CCellReader::Read
 * clears everything and parses the cell again with the JSON library, filling the slots through
 * Fill. Each slot keeps a kind tag, so String() and Int() give the empty text or the fallback
 * unless the member had that type. HoldsOnlyStamps is a separate hand scan of a Properties text.
 */
#include "import/csv/CCellReader.h"

#include "import/csv/CCsvExchangeJson.h"

#include <json/value.h>

#include <utility>

using namespace Qt::StringLiterals;

namespace csvjson {

namespace {

// Pairs the UTF-16 name that the quick reader compares with the UTF-8 name that the library's
// find() takes, and the key that both fill.
struct KeyName
{
    QStringView name;
    const char* utf8;
    CellKey key;
};

// Fill and operator== walk this table, so only keys listed here are filled or compared.
constexpr KeyName kKeyNames[kCellKeys] = {
    {u"BackRelName", "BackRelName", CellKey::BackRelName},
    {u"Description", "Description", CellKey::Description},
    {u"DirectLinkURL", "DirectLinkURL", CellKey::DirectLinkURL},
    {u"Name", "Name", CellKey::Name},
    {u"Properties", "Properties", CellKey::Properties},
    {u"SequenceFrom", "SequenceFrom", CellKey::SequenceFrom},
    {u"SequenceTo", "SequenceTo", CellKey::SequenceTo},
    {u"TemplateName", "TemplateName", CellKey::TemplateName},
    {u"URI", "URI", CellKey::URI},
    {u"URIFrom", "URIFrom", CellKey::URIFrom},
    {u"URITo", "URITo", CellKey::URITo},
    {u"VisibleUpToLevel", "VisibleUpToLevel", CellKey::VisibleUpToLevel},
};

constexpr QStringView kTemplate = u"Template";
constexpr QChar kByteOrderMark = u'\uFEFF';

// A linear search over the table. It returns null for any name the import does not read,
// "Template" included, which Object() then handles by name.
const KeyName* FindKey(QStringView name)
{
    for (const KeyName& key : kKeyNames) {
        if (key.name.size() == name.size() && key.name == name) {
            return &key;
        }
    }
    return nullptr;
}

// Returns the value of one hex digit in either case, so 'B' gives 11. Any other character gives
// -1, which HexUnit takes as failure.
int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9') {
        return u - u'0';
    }
    if (u >= u'a' && u <= u'f') {
        return u - u'a' + 10;
    }
    if (u >= u'A' && u <= u'F') {
        return u - u'A' + 10;
    }
    return -1;
}

// The quick reading of one cell. Every function returns false where the text leaves the shapes it
// knows; the caller then hands the cell to the library, which decides what it holds.
class CQuickCell
{
public:
    explicit CQuickCell(QStringView text)
        : m_text(text)
    {
    }

    // The caller clears `members`, `templ` and `hasTemplate` first (ReadQuickly does). On false
    // they may hold part of the cell.
    bool Read(CCellMembers& members, CCellMembers& templ, bool& hasTemplate)
    {
        SkipBlanks();
        if (!At(u'{') || !Object(members, &templ, &hasTemplate)) {
            return false;
        }
        // The library ignores what follows the object; such a cell is rare enough to leave to it.
        SkipBlanks();
        // The read succeeds only when nothing but blanks follows the closing brace.
        return m_at == m_text.size();
    }

private:
    bool At(char16_t c) const { return m_at < m_text.size() && m_text[m_at] == c; }

    // The library's blanks: no other white space.
    void SkipBlanks()
    {
        while (m_at < m_text.size()) {
            const char16_t c = m_text[m_at].unicode();
            if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') {
                return;
            }
            ++m_at;
        }
    }

    // At '{'. Only the cell's own object (`templ` given) may hold an object, as "Template".
    bool Object(CCellMembers& members, CCellMembers* templ, bool* hasTemplate)
    {
        ++m_at;
        SkipBlanks();
        // An empty object is complete, with no members set.
        if (At(u'}')) {
            ++m_at;
            return true;
        }
        for (;;) {
            QStringView name;
            if (!Key(name)) {
                return false;
            }
            const KeyName* key = FindKey(name);
            // "Template" is recognised only in the cell's own object. Inside the template it
            // counts as an unread member, so an object there fails in Value() and the cell goes to
            // the library.
            if (templ && !key && name == kTemplate) {
                // A later member of the same name replaces an earlier one, as in the library.
                *hasTemplate = At(u'{');
                if (*hasTemplate) {
                    // Without this clear, members of an earlier "Template" object would survive
                    // into the later one.
                    templ->Clear();
                    if (!Object(*templ, nullptr, nullptr)) {
                        return false;
                    }
                } else if (!Value(members, nullptr)) {
                    return false;
                }
            } else if (!Value(members, key)) {
                return false;
            }
            SkipBlanks();
            if (At(u',')) {
                ++m_at;
                SkipBlanks();
                continue;
            }
            if (At(u'}')) {
                ++m_at;
                return true;
            }
            // Anything but ',' or '}' after a value fails here. This includes the rest of a
            // fraction such as "1.5", since Int() stops at the '.'.
            return false;
        }
    }

    // A member's name up to its colon; names with escapes are left to the library.
    bool Key(QStringView& name)
    {
        if (!At(u'"')) {
            return false;
        }
        const qsizetype start = ++m_at;
        while (m_at < m_text.size() && m_text[m_at] != u'"') {
            // A key with an escape may decode to a name the table holds, so only the library can
            // compare it.
            if (m_text[m_at] == u'\\') {
                return false;
            }
            ++m_at;
        }
        // The text ended inside the name.
        if (m_at == m_text.size()) {
            return false;
        }
        name = m_text.sliced(start, m_at - start);
        ++m_at;
        SkipBlanks();
        if (!At(u':')) {
            return false;
        }
        ++m_at;
        SkipBlanks();
        return true;
    }

    // A member's value other than the template; `key` null for a member the import does not read.
    bool Value(CCellMembers& members, const KeyName* key)
    {
        if (m_at == m_text.size()) {
            return false;
        }
        const QChar c = m_text[m_at];
        if (c == u'"') {
            if (!String()) {
                return false;
            }
            if (key) {
                members.SetString(key->key, std::move(m_string));
            }
            return true;
        }
        // Only an int is stored. A member that held a string earlier now reads as an int.
        if (c == u'-' || (c >= u'0' && c <= u'9')) {
            int number = 0;
            if (!Int(number)) {
                return false;
            }
            if (key) {
                members.SetInt(key->key, number);
            }
            return true;
        }
        // A prefix match alone: "truex" passes here and fails at the separator check in Object().
        // SetOther resets the kind, so a later null hides an earlier string.
        for (const QStringView literal : {u"true", u"false", u"null"}) {
            if (m_text.sliced(m_at).startsWith(literal)) {
                m_at += literal.size();
                if (key) {
                    members.SetOther(key->key);
                }
                return true;
            }
        }
        return false;
    }

    // Plain ints only: no fraction or exponent, no leading zero, no "-0", at most nine digits.
    bool Int(int& number)
    {
        // Nine digits keep the value below 1,000,000,000, so it cannot overflow an int. "-0",
        // "007" and the ten digits of "1234567890" are refused and left to the library.
        const bool negative = At(u'-');
        const qsizetype start = negative ? m_at + 1 : m_at;
        qsizetype end = start;
        while (end < m_text.size() && m_text[end] >= u'0' && m_text[end] <= u'9') {
            ++end;
        }
        const qsizetype digits = end - start;
        if (digits == 0 || digits > 9 || (digits > 1 && m_text[start] == u'0') ||
            (negative && m_text[start] == u'0')) {
            return false;
        }
        int value = 0;
        for (qsizetype i = start; i < end; ++i) {
            value = value * 10 + (m_text[i].unicode() - u'0');
        }
        number = negative ? -value : value;
        m_at = end;
        return true;
    }

    // At '"'; the text goes to m_string. The library's texts go through UTF-8 and back, which
    // replaces a lone surrogate and drops a leading byte-order mark: such texts are left to it.
    bool String()
    {
        // The fast path takes a slice when the text holds neither an escape nor a surrogate.
        const qsizetype start = ++m_at;
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at];
            if (c == u'"') {
                m_string = m_text.sliced(start, m_at - start).toString();
                ++m_at;
                return !m_string.startsWith(kByteOrderMark);
            }
            // Escapes and surrogates go on to Escaped(), which continues from this position.
            if (c == u'\\' || c.isSurrogate()) {
                break;
            }
            ++m_at;
        }
        // One allocation for the rest of the cell instead of one per growth.
        m_string = QString();
        // Room for the rest of the cell is always enough, since a decoded text is never longer
        // than its escaped form.
        m_string.reserve(m_text.size() - start);
        m_string.append(m_text.sliced(start, m_at - start));
        return Escaped() && !m_string.startsWith(kByteOrderMark);
    }

    // Decodes from m_at up to the closing quote. It returns false on a raw surrogate, an unknown
    // escape or the end of the text.
    bool Escaped()
    {
        while (m_at < m_text.size()) {
            const QChar c = m_text[m_at++];
            if (c == u'"') {
                return true;
            }
            if (c.isSurrogate()) {
                return false;
            }
            if (c != u'\\') {
                m_string += c;
                continue;
            }
            if (m_at == m_text.size()) {
                return false;
            }
            const QChar escape = m_text[m_at++];
            switch (escape.unicode()) {
            case u'"':
            case u'/':
            case u'\\':
                m_string += escape;
                break;
            case u'b':
                m_string += u'\b';
                break;
            case u'f':
                m_string += u'\f';
                break;
            case u'n':
                m_string += u'\n';
                break;
            case u'r':
                m_string += u'\r';
                break;
            case u't':
                m_string += u'\t';
                break;
            case u'u':
                if (!Unicode()) {
                    return false;
                }
                break;
            default:
                return false;
            }
        }
        return false;
    }

    // After "\u": one unit of the basic plane, or a pair of escaped surrogates.
    bool Unicode()
    {
        const int unit = HexUnit();
        if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) {
            return false;
        }
        if (unit < 0xD800 || unit > 0xDBFF) {
            m_string += QChar(char16_t(unit));
            return true;
        }
        if (!m_text.sliced(m_at).startsWith(u"\\u")) {
            return false;
        }
        m_at += 2;
        const int low = HexUnit();
        if (low < 0xDC00 || low > 0xDFFF) {
            return false;
        }
        m_string += QChar(char16_t(unit));
        m_string += QChar(char16_t(low));
        return true;
    }

    int HexUnit()
    {
        // Fewer than four characters left gives -1. m_at moves past the digits read even on
        // failure, which does no harm because any failure abandons the quick read.
        if (m_text.size() - m_at < 4) {
            return -1;
        }
        int unit = 0;
        for (int i = 0; i < 4; ++i) {
            const int digit = HexDigit(m_text[m_at++]);
            if (digit < 0) {
                return -1;
            }
            unit = unit * 16 + digit;
        }
        return unit;
    }

    QStringView m_text;
    qsizetype m_at = 0;
    QString m_string;
};

// Only string and int members are stored. A member of another type keeps the None kind that
// Clear() gave it, which matches SetOther in the quick path.
void Fill(CCellMembers& members, const Json::Value& object)
{
    for (const KeyName& key : kKeyNames) {
        // find() with an explicit end, so the name's length comes from its bytes.
        const Json::Value* value = object.find(key.utf8, key.utf8 + qstrlen(key.utf8));
        if (!value) {
            continue;
        }
        if (value->isString()) {
            members.SetString(key.key, csvjson::String(object, key.utf8));
        } else if (value->isInt()) {
            members.SetInt(key.key, value->asInt());
        }
    }
}

bool IsBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Past one JSON value that is a string, a number or a literal; false for anything else. Numbers
// are not checked: where the library would refuse one, it refuses the whole text, which an insert
// treats as no Properties at all, so the answer stays the same.
bool SkipScalar(QStringView text, qsizetype& at)
{
    // The caller guarantees that `at` is inside the text (the check before the call).
    const QChar first = text[at];
    if (first == u'"') {
        // As the library finds a string's end: a backslash escapes the next character.
        for (++at; at < text.size(); ++at) {
            // A backslash skips the next character. A backslash at the very end lets the loop run
            // out, which returns false.
            if (text[at] == u'\\') {
                ++at;
            } else if (text[at] == u'"') {
                ++at;
                return true;
            }
        }
        return false;
    }
    if (first == u'-' || (first >= u'0' && first <= u'9')) {
        // Any run of number characters is taken. "1-+e" passes here, and the header comment
        // explains why that is acceptable.
        while (at < text.size() &&
               ((text[at] >= u'0' && text[at] <= u'9') || text[at] == u'.' || text[at] == u'e' ||
                text[at] == u'E' || text[at] == u'+' || text[at] == u'-')) {
            ++at;
        }
        return true;
    }
    for (const QStringView literal : {u"true", u"false", u"null"}) {
        if (text.sliced(at).startsWith(literal)) {
            at += literal.size();
            return true;
        }
    }
    return false;
}

} // namespace

// Duplicate stamp names are allowed. '{}' and '{"crd":"x","lmu":5}' both give true. A trailing
// comma, a nested value or any other name gives false.
bool HoldsOnlyStamps(QStringView text)
{
    qsizetype at = 0;
    const auto skipBlanks = [&] {
        while (at < text.size() && IsBlank(text[at])) {
            ++at;
        }
    };
    const auto is = [&](char16_t c) { return at < text.size() && text[at] == c; };
    skipBlanks();
    if (!is(u'{')) {
        return false;
    }
    ++at;
    skipBlanks();
    if (!is(u'}')) {
        for (;;) {
            if (!is(u'"')) {
                return false;
            }
            const qsizetype start = ++at;
            // Stopping at a backslash means an escaped name fails the quote check below.
            while (at < text.size() && text[at] != u'"' && text[at] != u'\\') {
                ++at;
            }
            const QStringView name = text.sliced(start, at - start);
            if (!is(u'"') || !(name == u"crd" || name == u"cru" || name == u"lmd" || name == u"lmu")) {
                return false;
            }
            ++at;
            skipBlanks();
            if (!is(u':')) {
                return false;
            }
            ++at;
            skipBlanks();
            if (at == text.size() || !SkipScalar(text, at)) {
                return false;
            }
            skipBlanks();
            // After the last member only '}' may follow.
            if (!is(u',')) {
                break;
            }
            ++at;
            skipBlanks();
        }
        if (!is(u'}')) {
            return false;
        }
    }
    // Both branches arrive here at the closing '}'.
    ++at;
    skipBlanks();
    return at == text.size();
}

const QString& CCellMembers::String(CellKey key) const
{
    static const QString kEmpty;
    // The kind decides, so text left in a slot after Clear() or SetInt() is never returned.
    return m_kinds[Index(key)] == Kind::String ? m_strings[Index(key)] : kEmpty;
}

int CCellMembers::Int(CellKey key, int fallback) const
{
    return m_kinds[Index(key)] == Kind::Int ? m_ints[Index(key)] : fallback;
}

// m_ints is left as it was; the kind alone marks which value counts.
void CCellMembers::SetString(CellKey key, QString text)
{
    m_strings[Index(key)] = std::move(text);
    m_kinds[Index(key)] = Kind::String;
}

void CCellMembers::SetInt(CellKey key, int number)
{
    m_ints[Index(key)] = number;
    m_kinds[Index(key)] = Kind::Int;
}

// Compares through the accessors, so stale values in slots of another kind do not count. Kinds are
// compared first, which means the 0 fallback cannot equate a missing int with an int 0.
bool CCellMembers::operator==(const CCellMembers& other) const
{
    for (const KeyName& key : kKeyNames) {
        const size_t i = Index(key.key);
        if (m_kinds[i] != other.m_kinds[i] || String(key.key) != other.String(key.key) ||
            Int(key.key, 0) != other.Int(key.key, 0)) {
            return false;
        }
    }
    return true;
}

void CCellReader::Clear()
{
    m_members.Clear();
    m_template.Clear();
    m_hasTemplate = false;
}

// A failed quick read leaves partial members, which ReadWithLibrary's own Clear() discards.
void CCellReader::Read(QStringView cell)
{
    if (!ReadQuickly(cell)) {
        ReadWithLibrary(cell);
    }
}

bool CCellReader::ReadQuickly(QStringView cell)
{
    Clear();
    return CQuickCell(cell).Read(m_members, m_template, m_hasTemplate);
}

void CCellReader::ReadWithLibrary(QStringView cell)
{
    Clear();
    Json::Value json;
    // An empty cell, text that does not parse, or a value that is not an object all leave every
    // member missing.
    if (cell.isEmpty() || !ParseCell(cell.toString(), json) || !json.isObject()) {
        return;
    }
    Fill(m_members, json);
    // m_hasTemplate is set only when Object() yields a value; otherwise Template() returns null.
    if (const Json::Value* templ = Object(json, "Template")) {
        Fill(m_template, *templ);
        m_hasTemplate = true;
    }
}

} // namespace csvjson
