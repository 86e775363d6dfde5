#include "store/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

namespace {

constexpr std::string_view kIndentStep = "   ";

// What the writer copies between quotes unchanged; everything else it may escape.
bool IsPlainText(const char* begin, const char* end)
{
    for (const char* c = begin; c != end; ++c) {
        if (*c < 0x20 || *c > 0x7e || *c == '"' || *c == '\\') {
            return false;
        }
    }
    return true;
}

bool HasComment(const Json::Value& value)
{
    return value.hasComment(Json::commentBefore) || value.hasComment(Json::commentAfterOnSameLine) ||
           value.hasComment(Json::commentAfter);
}

void AppendIndent(int depth, std::string& out)
{
    for (int i = 0; i < depth; ++i) {
        out += kIndentStep;
    }
}

bool AppendQuoted(const char* begin, const char* end, std::string& out)
{
    if (!IsPlainText(begin, end)) {
        return false;
    }
    out += '"';
    out.append(begin, end);
    out += '"';
    return true;
}

bool AppendValue(const Json::Value& value, int depth, std::string& out);

// The writer opens an object right after "key : ", puts each member on a line of its own one
// step deeper, and closes it on a line at the object's own depth.
bool AppendObject(const Json::Value& object, int depth, std::string& out)
{
    if (object.empty()) {
        out += "{}";
        return true;
    }
    out += '{';
    const auto end = object.end();
    for (auto member = object.begin(); member != end;) {
        out += '\n';
        AppendIndent(depth + 1, out);
        const char* nameEnd = nullptr;
        const char* name = member.memberName(&nameEnd);
        if (!AppendQuoted(name, nameEnd, out)) {
            return false;
        }
        out += " : ";
        if (!AppendValue(*member, depth + 1, out)) {
            return false;
        }
        if (++member != end) {
            out += ',';
        }
    }
    out += '\n';
    AppendIndent(depth, out);
    out += '}';
    return true;
}

bool AppendValue(const Json::Value& value, int depth, std::string& out)
{
    if (HasComment(value)) {
        return false;
    }
    switch (value.type()) {
    case Json::nullValue:
        out += "null";
        return true;
    case Json::intValue:
        out += Json::valueToString(value.asLargestInt());
        return true;
    case Json::uintValue:
        out += Json::valueToString(value.asLargestUInt());
        return true;
    case Json::realValue:
        out += Json::valueToString(value.asDouble());
        return true;
    case Json::booleanValue:
        out += value.asBool() ? "true" : "false";
        return true;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        return value.getString(&begin, &end) && AppendQuoted(begin, end, out);
    }
    case Json::objectValue:
        return AppendObject(value, depth, out);
    case Json::arrayValue:
        return false;
    }
    return false;
}

} // namespace

Json::Value ParseJsonText(const QString& text, bool* ok)
{
    Json::Value value;
    if (IsBlankJsonText(text)) {
        if (ok) {
            *ok = true;
        }
        return value;
    }
    const QByteArray utf8 = text.toUtf8();
    // Each parse starts afresh, so one reader serves every call; building one cost as much as
    // reading a small Properties text.
    thread_local const std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
    std::string errors;
    bool parsed = false;
    // jsoncpp throws instead of failing on input nested beyond its stack limit; outside text
    // must never take the program down.
    try {
        parsed = reader->parse(utf8.constData(), utf8.constData() + utf8.size(), &value, &errors);
    } catch (const std::exception&) {
        parsed = false;
    }
    if (ok) {
        *ok = parsed;
    }
    return parsed ? value : Json::Value();
}

Json::Value ParseJsonObject(const QString& text)
{
    Json::Value value = ParseJsonText(text);
    return value.isObject() ? value : Json::Value(Json::objectValue);
}

bool IsBlankJsonText(QStringView text)
{
    // The white space QByteArray::trimmed() removes, which decided this before.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u != u' ' && u != u'\t' && u != u'\n' && u != u'\v' && u != u'\f' && u != u'\r') {
            return false;
        }
    }
    return true;
}

bool WriteStyledJsonByHand(const Json::Value& value, std::string& out)
{
    out.clear();
    return AppendValue(value, 0, out);
}

std::string WriteStyledJsonByWriter(const Json::Value& value)
{
    // The file format fixes this exact layout, which only the old styled writer produces.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::StyledWriter writer;
    std::string text = writer.write(value);
#pragma GCC diagnostic pop
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

std::string WriteStyledJsonUtf8(const Json::Value& value)
{
    // The writer builds its text through several temporary strings per value; every stamped row
    // goes through here, so the usual small objects are written directly.
    std::string text;
    if (WriteStyledJsonByHand(value, text)) {
        return text;
    }
    return WriteStyledJsonByWriter(value);
}

QString WriteStyledJson(const Json::Value& value)
{
    return QString::fromStdString(WriteStyledJsonUtf8(value));
}
