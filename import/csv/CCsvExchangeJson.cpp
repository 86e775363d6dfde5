#include "import/csv/CCsvExchangeJson.h"

#include "store/JsonText.h"

#include <json/reader.h>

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

CCellJsonWriter::CCellJsonWriter(char separator)
    : m_separator(separator)
{
}

void CCellJsonWriter::BeginObject()
{
    m_json.clear();
    m_depth = 0;
    m_members[0] = 0;
    m_json += '{';
}

void CCellJsonWriter::BeginObject(std::string_view key)
{
    Key(key);
    ++m_depth;
    m_members[m_depth] = 0;
    m_json += '{';
}

void CCellJsonWriter::EndObject()
{
    if (m_members[m_depth] == 0) {
        m_json += '}';
    } else {
        m_json += '\n';
        --m_depth;
        Indent();
        ++m_depth;
        m_json += '}';
    }
    --m_depth;
}

void CCellJsonWriter::Indent()
{
    for (int i = 0; i <= m_depth; ++i) {
        m_json += "   ";
    }
}

void CCellJsonWriter::Key(std::string_view key)
{
    if (m_members[m_depth]++ > 0) {
        m_json += ',';
    }
    m_json += '\n';
    Indent();
    m_json += '"';
    m_json += key;
    m_json += "\" : ";
}

void CCellJsonWriter::Int(std::string_view key, int value)
{
    Key(key);
    m_json += std::to_string(value);
}

// The styled writer's escaping: control characters and everything beyond ASCII as \u escapes
// (pairs of them beyond the basic plane, which are the UTF-16 units), lower-case hex. A backslash
// before an "n" is written as \u005c, as CellText() writes it.
void CCellJsonWriter::Escaped(char16_t unit, bool nextIsN)
{
    static constexpr char kHex[] = "0123456789abcdef";
    switch (unit) {
    case u'"':
        m_json += "\\\"";
        return;
    case u'\\':
        m_json += nextIsN ? "\\u005c" : "\\\\";
        return;
    case u'\b':
        m_json += "\\b";
        return;
    case u'\f':
        m_json += "\\f";
        return;
    case u'\n':
        m_json += "\\n";
        return;
    case u'\r':
        m_json += "\\r";
        return;
    case u'\t':
        m_json += "\\t";
        return;
    default:
        break;
    }
    if (unit >= 0x20 && unit < 0x80) {
        m_json += char(unit);
        return;
    }
    m_json += "\\u";
    m_json += kHex[(unit >> 12) & 0xf];
    m_json += kHex[(unit >> 8) & 0xf];
    m_json += kHex[(unit >> 4) & 0xf];
    m_json += kHex[unit & 0xf];
}

void CCellJsonWriter::String(std::string_view key, const char* utf8, int bytes)
{
    if (!utf8 || bytes <= 0) {
        return;
    }
    Key(key);
    m_json += '"';
    bool ascii = true;
    for (int i = 0; i < bytes; ++i) {
        if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii) {
        // Runs the writer copies unchanged are appended whole.
        for (int i = 0; i < bytes;) {
            int run = i;
            while (run < bytes && utf8[run] >= 0x20 && utf8[run] != '"' && utf8[run] != '\\') {
                ++run;
            }
            m_json.append(utf8 + i, size_t(run - i));
            if (run == bytes) {
                break;
            }
            Escaped(char16_t(utf8[run]), run + 1 < bytes && utf8[run + 1] == 'n');
            i = run + 1;
        }
    } else {
        // Through UTF-16 as the cell used to go, so that bytes that are not UTF-8 turn into the
        // same replacement characters.
        m_wide = QString::fromUtf8(utf8, bytes);
        const qsizetype size = m_wide.size();
        for (qsizetype i = 0; i < size; ++i) {
            Escaped(m_wide[i].unicode(), i + 1 < size && m_wide[i + 1] == u'n');
        }
    }
    m_json += '"';
}

std::string_view CCellJsonWriter::Cell()
{
    // CCsvExport::EncodeCell() on the JSON text, in one pass: the text holds no tab, CR or raw
    // line feed but the layout's (the writer escapes them), so what is left of the folding is:
    // quotes doubled, an escaped line feed made a line feed, a hyphen before a line feed dropped
    // with it, blanks after a line feed dropped, and line feeds made blanks.
    const std::string_view json = m_json;
    const bool quoted = json.find_first_of(std::string_view("\"", 1)) != std::string_view::npos ||
                        json.find(m_separator) != std::string_view::npos || json.front() == ' ' ||
                        json.back() == ' ';
    const bool folded = json.find_first_of("\"\\\n") != std::string_view::npos;
    m_cell.clear();
    if (quoted) {
        m_cell += '"';
    }
    if (!folded) {
        m_cell += json;
    } else {
        // One character of the text after the escaped line feeds became line feeds.
        const auto next = [&json](size_t& i) {
            if (json[i] == '\\' && i + 1 < json.size() && json[i + 1] == 'n') {
                i += 2;
                return '\n';
            }
            return json[i++];
        };
        bool afterLineFeed = false;
        for (size_t i = 0; i < json.size();) {
            if (!afterLineFeed) {
                // Characters no rule touches (a blank only counts after a line feed) go as a run.
                size_t run = i;
                while (run < json.size() && json[run] != '"' && json[run] != '\\' && json[run] != '-' &&
                       json[run] != '\n') {
                    ++run;
                }
                if (run > i) {
                    m_cell.append(json.data() + i, run - i);
                    i = run;
                    continue;
                }
            }
            const char c = next(i);
            if (c == '-' && i < json.size()) {
                size_t after = i;
                if (next(after) == '\n') {
                    i = after;
                    continue;
                }
            }
            if (c == ' ' && afterLineFeed) {
                continue;
            }
            afterLineFeed = c == '\n';
            if (c == '"') {
                m_cell += "\"\"";
            } else {
                m_cell += afterLineFeed ? ' ' : c;
            }
        }
    }
    if (quoted) {
        m_cell += '"';
    }
    return m_cell;
}

} // namespace csvjson
