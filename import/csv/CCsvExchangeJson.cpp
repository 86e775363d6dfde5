#include "import/csv/CCsvExchangeJson.h"

#include "store/JsonText.h"

#include <json/reader.h>

#include <charconv>
#include <cstring>
#include <exception>
#include <memory>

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
        m_cell += ',';
    }
    m_cell += " \"\"";
    m_cell += key;
    m_cell += "\"\" : ";
}

void CCellJsonWriter::Int(std::string_view key, int value)
{
    Key(key);
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    m_cell.append(digits, size_t(end - digits));
}

// A text as the styled writer escapes it (control characters and everything beyond ASCII as \u
// escapes, lower-case hex; a backslash before an "n" as \u005c, as CellText() writes it), folded
// as the cell encoding folds it: the escaped line feeds become line feeds, a hyphen before one
// goes with it, blanks after one are dropped, each one left is a blank, and quotes are doubled.
template <class Unit> void CCellJsonWriter::Text(const Unit* units, qsizetype size)
{
    static constexpr char kHex[] = "0123456789abcdef";
    bool afterLineFeed = false;
    for (qsizetype i = 0; i < size; ++i) {
        const auto unit = char16_t(units[i]);
        const bool nextIsLineFeed = i + 1 < size && units[i + 1] == Unit('\n');
        switch (unit) {
        case u'\n':
            m_cell += ' ';
            afterLineFeed = true;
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
            m_cell += "\\\"\"";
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
}

void CCellJsonWriter::String(std::string_view key, const char* utf8, int bytes)
{
    if (!utf8 || bytes <= 0) {
        return;
    }
    Key(key);
    m_cell += "\"\"";
    bool ascii = true;
    for (int i = 0; i < bytes && ascii; ++i) {
        ascii = static_cast<unsigned char>(utf8[i]) < 0x80;
    }
    if (ascii) {
        Text(utf8, bytes);
    } else {
        // Through UTF-16 as the cell used to go, so that bytes that are not UTF-8 turn into the
        // same replacement characters, and escapes are the UTF-16 units.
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
