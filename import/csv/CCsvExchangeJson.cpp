#include "import/csv/CCsvExchangeJson.h"

#include "store/JsonText.h"

#include <json/reader.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>

using namespace Qt::StringLiterals;

namespace csvjson {

namespace {

const Json::Value* Member(const Json::Value& object, const char* key)
{
    // find() asserts on arrays and scalars; a hand-written cell may hold either.
    if (!object.isObject()) {
        return nullptr;
    }
    return object.find(key, key + std::strlen(key));
}

} // namespace

QString String(const Json::Value& object, const char* key)
{
    const Json::Value* value = Member(object, key);
    if (!value || !value->isString()) {
        return {};
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    value->getString(&begin, &end);
    return QString::fromUtf8(begin, end - begin);
}

int Int(const Json::Value& object, const char* key, int fallback)
{
    const Json::Value* value = Member(object, key);
    return value && value->isInt() ? value->asInt() : fallback;
}

const Json::Value* Object(const Json::Value& object, const char* key)
{
    const Json::Value* value = Member(object, key);
    return value && value->isObject() ? value : nullptr;
}

void SetIfNotEmpty(Json::Value& object, const char* key, const QString& text)
{
    if (!text.isEmpty()) {
        object[key] = text.toStdString();
    }
}

QString CellText(const Json::Value& value)
{
    QString json = WriteStyledJson(value);
    if (!json.contains(u"\\\\n"_s)) {
        return json;
    }
    QString out;
    out.reserve(json.size() + 16);
    for (qsizetype i = 0; i < json.size(); ++i) {
        // Outside strings the writer emits no backslash, so every backslash starts an escape.
        if (json[i] != u'\\' || i + 1 >= json.size()) {
            out += json[i];
            continue;
        }
        const bool escapedBackslashBeforeN =
            json[i + 1] == u'\\' && i + 2 < json.size() && json[i + 2] == u'n';
        out += escapedBackslashBeforeN ? u"\\u005c"_s : QString(json.sliced(i, 2));
        ++i;
    }
    return out;
}

bool ParseCell(const QString& cell, Json::Value& value)
{
    value = Json::Value();
    const QByteArray utf8 = cell.toUtf8();
    if (utf8.trimmed().isEmpty()) {
        return true;
    }
    // Building a reader costs more than reading a cell: one per thread serves every import.
    thread_local const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    bool parsed = false;
    try {
        parsed = reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &value, nullptr);
    } catch (const std::exception&) {
        // The reader throws instead of failing on nesting deeper than its stack limit.
        parsed = false;
    }
    if (!parsed) {
        value = Json::Value();
    }
    return parsed && (value.isNull() || value.isObject());
}

CCellJsonWriter::CCellJsonWriter(char /*separator*/) {}

// The folding of the styled layout is fixed: a line break and its indent become one blank (a line
// feed is a blank, the blanks after it are dropped, and no hyphen ever stands before one), and
// every quote is doubled.
void CCellJsonWriter::BeginObject()
{
    m_cell.clear();
    m_cell += "\"{";
    m_depth = 0;
    m_members[0] = 0;
}

void CCellJsonWriter::BeginObject(std::string_view key)
{
    Key(key);
    ++m_depth;
    m_members[m_depth] = 0;
    m_cell += '{';
}

void CCellJsonWriter::EndObject()
{
    if (m_members[m_depth] > 0) {
        m_cell += ' ';
    }
    m_cell += '}';
    --m_depth;
}

void CCellJsonWriter::Key(std::string_view key)
{
    if (m_members[m_depth]++ > 0) {
        m_cell.append(", \"\"", 4);
    } else {
        m_cell.append(" \"\"", 3);
    }
    m_cell.append(key);
    m_cell.append("\"\" : ", 5);
}

void CCellJsonWriter::Int(std::string_view key, int value)
{
    Key(key);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_cell.append(digits, size_t(end - digits));
}

namespace {

// What a text run copies as it is: printable ASCII and DEL, but the quote and the backslash.
template <class Unit> bool IsPlainUnit(Unit unit)
{
    const auto code = std::make_unsigned_t<Unit>(unit);
    return code >= 0x20 && code < 0x80 && code != '"' && code != '\\';
}

constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighs = 0x8080808080808080ULL;

// High bits of the bytes below `bound` (at most 0x80). Bits above the lowest may be wrong, which
// marks the first such byte all the same.
uint64_t BytesBelow(uint64_t word, uint64_t bound) { return (word - bound * kOnes) & ~word & kHighs; }

// Where the run of plain units from `at` on ends; bytes eight at a time.
template <class Unit> qsizetype PlainRunEnd(const Unit* units, qsizetype at, qsizetype size)
{
    if constexpr (sizeof(Unit) == 1 && std::endian::native == std::endian::little) {
        for (; at + 8 <= size; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, units + at, sizeof word);
            const uint64_t stops = (word & kHighs) | BytesBelow(word, 0x20) |
                                   BytesBelow(word ^ ('"' * kOnes), 1) | BytesBelow(word ^ ('\\' * kOnes), 1);
            if (stops != 0) {
                return at + std::countr_zero(stops) / 8;
            }
        }
    }
    while (at < size && IsPlainUnit(units[at])) {
        ++at;
    }
    return at;
}

} // namespace

// A text as the styled writer escapes it (control characters and everything beyond ASCII as \u
// escapes, lower-case hex; a backslash before an "n" as \u005c, as CellText() writes it), folded
// as the cell encoding folds it: the escaped line feeds become line feeds, a hyphen before one
// goes with it, blanks after one are dropped, each one left is a blank, and quotes are doubled.
// False, with part of the text written, for bytes beyond ASCII: they are escaped by their UTF-16
// units, so the caller writes the text again from those.
template <class Unit> bool CCellJsonWriter::Text(const Unit* units, qsizetype size)
{
    static constexpr char kHex[] = "0123456789abcdef";
    bool afterLineFeed = false;
    for (qsizetype i = 0; i < size; ++i) {
        // Most of a text is runs of plain units, copied at once; blanks are plain but after a
        // line feed.
        if (!afterLineFeed && IsPlainUnit(units[i])) {
            const qsizetype end = PlainRunEnd(units, i + 1, size);
            if constexpr (sizeof(Unit) == 1) {
                m_cell.append(units + i, size_t(end - i));
            } else {
                for (qsizetype k = i; k < end; ++k) {
                    m_cell += char(units[k]);
                }
            }
            i = end - 1;
            // A hyphen that ends a line goes with the line feed, as below.
            if (end < size && units[end] == Unit('\n') && units[end - 1] == Unit('-')) {
                m_cell.pop_back();
                ++i;
            }
            continue;
        }
        const auto unit = char16_t(std::make_unsigned_t<Unit>(units[i]));
        const bool nextIsLineFeed = i + 1 < size && units[i + 1] == Unit('\n');
        switch (unit) {
        case u'\n':
            m_cell += ' ';
            afterLineFeed = true;
            // The indent of a layout's next line goes at once.
            while (i + 1 < size && units[i + 1] == Unit(' ')) {
                ++i;
            }
            continue;
        case u' ':
            if (!afterLineFeed) {
                m_cell += ' ';
            }
            continue;
        case u'-':
            if (nextIsLineFeed) {
                ++i;
            } else {
                m_cell += '-';
                afterLineFeed = false;
            }
            continue;
        case u'"':
            m_cell.append("\\\"\"", 3);
            break;
        case u'\\':
            m_cell += i + 1 < size && units[i + 1] == Unit('n') ? "\\u005c" : "\\\\";
            break;
        case u'\b':
            m_cell += "\\b";
            break;
        case u'\f':
            m_cell += "\\f";
            break;
        case u'\r':
            m_cell += "\\r";
            break;
        case u'\t':
            m_cell += "\\t";
            break;
        default:
            if (sizeof(Unit) == 1 && unit >= 0x80) {
                return false;
            }
            if (unit >= 0x20 && unit < 0x80) {
                m_cell += char(unit);
            } else {
                m_cell += "\\u";
                m_cell += kHex[(unit >> 12) & 0xf];
                m_cell += kHex[(unit >> 8) & 0xf];
                m_cell += kHex[(unit >> 4) & 0xf];
                m_cell += kHex[unit & 0xf];
            }
            break;
        }
        afterLineFeed = false;
    }
    return true;
}

void CCellJsonWriter::String(std::string_view key, const char* utf8, int bytes)
{
    if (!utf8 || bytes <= 0) {
        return;
    }
    Key(key);
    m_cell += "\"\"";
    const size_t start = m_cell.size();
    if (!Text(utf8, bytes)) {
        // Through UTF-16 as the cell used to go, so that bytes that are not UTF-8 turn into the
        // same replacement characters, and escapes are the UTF-16 units.
        m_cell.resize(start);
        m_wide = QString::fromUtf8(utf8, bytes);
        Text(m_wide.utf16(), m_wide.size());
    }
    m_cell += "\"\"";
}

std::string_view CCellJsonWriter::Cell()
{
    // Only an object with members holds quotes, and any of them makes the cell quoted.
    if (m_members[0] == 0) {
        return std::string_view(m_cell).substr(1);
    }
    if (m_cell.back() == '}') {
        m_cell += '"';
    }
    return m_cell;
}

} // namespace csvjson
