/*
 * Writes JSON answers in a fixed styled layout and reads request text leniently. CStyledWriter has
 * two ways in. Value writes a whole Json::Value through WriteValue, WriteObject and WriteArray.
 * BeginObject, Key, BeginArray and the scalar calls stream the same layout and track open
 * containers in m_frames. Both append to m_text at the current m_indent, and Take finishes the
 * text and resets the writer.
 */
#include "diagram/JsonAnswer.h"

#include <json/reader.h>

#include <charconv>
#include <exception>
#include <memory>
#include <utility>
#include <vector>

namespace {

// An array's scalars, separators and brackets must total less than this for the array to stay on
// one line.
constexpr unsigned kRightMargin = 74;
constexpr const char* kIndent = "   ";
constexpr std::size_t kIndentSize = 3;

} // namespace

// The layout of jsoncpp's old StyledWriter, whose output the page was written against, without
// its \u escapes of non-ASCII text (jsoncpp 1.9 added them) and with 16 significant digits.
void CStyledWriter::WriteValue(const Json::Value& value)
{
    switch (value.type()) {
    case Json::nullValue:
        PushValue("null");
        break;
    case Json::intValue:
        PushValue(std::to_string(value.asLargestInt()));
        break;
    case Json::uintValue:
        PushValue(std::to_string(value.asLargestUInt()));
        break;
    case Json::realValue:
        PushValue(RealToText(value.asDouble()));
        break;
    case Json::stringValue: {
        const char* begin = nullptr;
        const char* end = nullptr;
        // getString gives the bytes together with their end, so a string that contains zero bytes
        // is written whole.
        value.getString(&begin, &end);
        std::string quoted;
        AppendQuoted(quoted, begin, end);
        PushValue(quoted);
        break;
    }
    case Json::booleanValue:
        PushValue(value.asBool() ? "true" : "false");
        break;
    case Json::arrayValue:
        WriteArray(value);
        break;
    case Json::objectValue:
        WriteObject(value);
        break;
    }
}

void CStyledWriter::WriteObject(const Json::Value& value)
{
    if (value.empty()) {
        PushValue("{}");
        return;
    }
    // After a key the text ends in " : ", so WriteIndent adds nothing and the brace stays on the
    // key's line; anywhere else it starts a new indented line.
    WriteWithIndent("{");
    Indent();
    // Members iterate in the map's order, which is the byte order of the keys.
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) {
            m_text += ',';
        }
        first = false;
        const char* end = nullptr;
        // The end pointer keeps keys that contain zero bytes whole.
        const char* name = it.memberName(&end);
        WriteIndent();
        AppendQuoted(m_text, name, end);
        m_text += " : ";
        WriteValue(*it);
    }
    Unindent();
    WriteWithIndent("}");
}

void CStyledWriter::WriteArray(const Json::Value& value)
{
    const Json::ArrayIndex size = value.size();
    if (size == 0) {
        PushValue("[]");
        return;
    }
    if (!IsMultilineArray(value)) {
        // IsMultilineArray has already written the scalars into m_childValues; here they are only
        // joined.
        m_text += "[ ";
        for (Json::ArrayIndex index = 0; index < size; ++index) {
            if (index > 0) {
                m_text += ", ";
            }
            m_text += m_childValues[index];
        }
        m_text += " ]";
        return;
    }
    WriteWithIndent("[");
    Indent();
    const bool hasChildValues = !m_childValues.empty();
    // When the array was only too wide, its scalars are already written and are reused one per
    // line. When it holds a non-empty container, m_childValues is empty and each element is
    // written afresh.
    std::vector<std::string> childValues = std::move(m_childValues);
    m_childValues.clear();
    for (Json::ArrayIndex index = 0; index < size; ++index) {
        if (index > 0) {
            m_text += ',';
        }
        if (hasChildValues) {
            WriteWithIndent(childValues[index]);
        } else {
            WriteIndent();
            WriteValue(value[index]);
        }
    }
    Unindent();
    WriteWithIndent("]");
}

// Fills m_childValues with the written scalars when the array may go on one line.
bool CStyledWriter::IsMultilineArray(const Json::Value& value)
{
    const Json::ArrayIndex size = value.size();
    // Each element takes at least three characters, a one-character value plus ", ". With 25
    // elements 75 ≥ 74, so from 25 on an array is never measured.
    bool multiline = size * 3 >= kRightMargin;
    m_childValues.clear();
    for (Json::ArrayIndex index = 0; index < size && !multiline; ++index) {
        const Json::Value& child = value[index];
        multiline = (child.isArray() || child.isObject()) && !child.empty();
    }
    if (multiline) {
        return true;
    }
    m_childValues.reserve(size);
    // While this is set, PushValue keeps each written scalar as its own entry instead of appending
    // it to m_text.
    m_addChildValues = true;
    // "[ " and " ]" take 4 and each ", " takes 2. For the values 1, 2 and 3 this gives 4 + 4 + 3 =
    // 11, below 74, so the array goes on one line.
    std::size_t lineLength = 4 + (size - 1) * 2;
    for (Json::ArrayIndex index = 0; index < size; ++index) {
        WriteValue(value[index]);
        lineLength += m_childValues[index].size();
    }
    m_addChildValues = false;
    return lineLength >= kRightMargin;
}

void CStyledWriter::PushValue(std::string_view text)
{
    if (m_addChildValues) {
        m_childValues.emplace_back(text);
    } else {
        m_text += text;
    }
}

void CStyledWriter::WriteIndent()
{
    if (!m_text.empty()) {
        const char last = m_text.back();
        // A blank ends the text only right after an indent or after " : ".
        if (last == ' ') {
            return;
        }
        if (last != '\n') {
            m_text += '\n';
        }
    }
    m_text += m_indent;
}

void CStyledWriter::WriteWithIndent(std::string_view text)
{
    WriteIndent();
    m_text += text;
}

void CStyledWriter::Indent() { m_indent += kIndent; }

void CStyledWriter::Unindent() { m_indent.resize(m_indent.size() - kIndentSize); }

void CStyledWriter::Value(const Json::Value& value)
{
    BeforeValue();
    WriteValue(value);
}

// An element of a streamed array goes on a line of its own; the array opens with its first one.
void CStyledWriter::BeforeValue()
{
    // At the root, or inside an object, a value simply follows what was written, such as a key's "
    // : ".
    if (m_frames.empty() || !m_frames.back().isArray) {
        return;
    }
    Frame& frame = m_frames.back();
    // Only the first element writes the opening bracket, so an array that never gets an element is
    // written as "[]" by EndArray.
    if (frame.count++ == 0) {
        WriteWithIndent("[");
        Indent();
    } else {
        m_text += ',';
    }
    WriteIndent();
}

void CStyledWriter::BeginObject()
{
    BeforeValue();
    m_frames.push_back({false, 0});
}

void CStyledWriter::Key(std::string_view key)
{
    Frame& frame = m_frames.back();
    // The first key opens the brace and indents; later keys are preceded by a comma.
    if (frame.count++ == 0) {
        WriteWithIndent("{");
        Indent();
    } else {
        m_text += ',';
    }
    WriteIndent();
    AppendQuoted(m_text, key.data(), key.data() + key.size());
    m_text += " : ";
}

void CStyledWriter::EndObject()
{
    // The frame is copied before it is popped, because a reference into m_frames would no longer
    // be valid.
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    if (frame.count == 0) {
        PushValue("{}");
        return;
    }
    Unindent();
    WriteWithIndent("}");
}

void CStyledWriter::BeginArray()
{
    BeforeValue();
    m_frames.push_back({true, 0});
}

void CStyledWriter::EndArray()
{
    const Frame frame = m_frames.back();
    m_frames.pop_back();
    if (frame.count == 0) {
        PushValue("[]");
        return;
    }
    Unindent();
    WriteWithIndent("]");
}

void CStyledWriter::Int(long long value)
{
    BeforeValue();
    m_text += std::to_string(value);
}

void CStyledWriter::Real(double value)
{
    BeforeValue();
    m_text += RealToText(value);
}

void CStyledWriter::String(std::string_view text)
{
    BeforeValue();
    AppendQuoted(m_text, text.data(), text.data() + text.size());
}

std::string CStyledWriter::Take()
{
    // The final line feed matches WriteStyledAnswer's output; clearing the indent and the frames
    // lets the same writer build another answer.
    m_text += '\n';
    m_indent.clear();
    m_frames.clear();
    return std::exchange(m_text, std::string());
}

bool ParseLenientJson(const char* begin, const char* end, Json::Value& root)
{
    // The reader is built once and reused. It accepts comments and a root of any kind, and does
    // not keep the comments.
    static const std::unique_ptr<Json::CharReader> reader = [] {
        Json::CharReaderBuilder builder;
        builder["allowComments"] = true;
        builder["strictRoot"] = false;
        builder["collectComments"] = false;
        return std::unique_ptr<Json::CharReader>(builder.newCharReader());
    }();
    // root is reset before parsing and again on failure, so a failed or thrown parse never leaves
    // a partly read value.
    root = Json::Value();
    try {
        std::string errors;
        if (reader->parse(begin, end, &root, &errors)) {
            return true;
        }
    } catch (const std::exception&) {
        // The reader throws when the nesting exceeds its stack limit.
    }
    root = Json::Value();
    return false;
}

std::string WriteStyledAnswer(const Json::Value& value)
{
    CStyledWriter writer;
    writer.Value(value);
    return writer.Take();
}

std::string RealToText(double value)
{
    char buffer[64];
    // Uses the general format with 16 significant digits: 0.1 gives "0.1", 1e20 gives "1e+20", and
    // 3.0 gives "3", which then gets ".0".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 16);
    std::string text(buffer, result.ptr);
    // A real keeps a decimal point, so the page reads it back as the same kind.
    if (text.find_first_of(".eEn") == std::string::npos) {
        text += ".0";
    }
    return text;
}

void AppendQuoted(std::string& out, const char* begin, const char* end)
{
    static constexpr char kHex[] = "0123456789abcdef";
    out.reserve(out.size() + static_cast<std::size_t>(end - begin) + 2);
    out += '"';
    for (const char* c = begin; c != end; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20) {
                out += "\\u00";
                out += kHex[byte >> 4];
                out += kHex[byte & 0xF];
            } else {
                out += *c;
            }
        }
    }
    out += '"';
}
