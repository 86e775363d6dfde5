#pragma once

#include <json/value.h>

#include <string>
#include <string_view>
#include <vector>

// Reads JSON text leniently, as the page's requests are read: comments are allowed and the root
// may be any value. False for text that does not parse; `root` is then null. Never throws; a
// nesting deeper than the reader's limit counts as unreadable.
bool ParseLenientJson(const char* begin, const char* end, Json::Value& root);

// Writes a value in the styled layout of the diagram answers: objects and arrays over several
// lines indented by 3 blanks per level, an array of scalars on one line while it fits a right
// margin of 74, members by the byte order of their keys, non-ASCII characters as UTF-8 and reals
// with up to 16 significant digits. The text ends with one line feed.
std::string WriteStyledAnswer(const Json::Value& value);

// The styled layout written piece by piece, for answers too large to build as one value first.
// Objects take their members in the byte order of the keys, from the caller; an array begun here
// holds non-empty objects or arrays only (it is laid out over several lines), any other value is
// written whole with Value(). The text equals WriteStyledAnswer's for the same value.
class CStyledWriter
{
public:
    void Value(const Json::Value& value);
    void BeginObject();
    void Key(std::string_view key);
    void EndObject();
    void BeginArray();
    void EndArray();
    void Int(long long value);
    void Real(double value);
    void String(std::string_view text);

    // The text with its final line feed; the writer starts over.
    std::string Take();

private:
    struct Frame
    {
        bool isArray = false;
        int count = 0;
    };

    void BeforeValue();
    void WriteValue(const Json::Value& value);
    void WriteObject(const Json::Value& value);
    void WriteArray(const Json::Value& value);
    bool IsMultilineArray(const Json::Value& value);
    void PushValue(std::string_view text);
    void WriteIndent();
    void WriteWithIndent(std::string_view text);
    void Indent();
    void Unindent();

    std::string m_text;
    std::string m_indent;
    std::vector<std::string> m_childValues;
    bool m_addChildValues = false;
    std::vector<Frame> m_frames;
};

// The text of one real as the styled layout writes it ("1.0", "0.25").
std::string RealToText(double value);
// A string as a quoted JSON string with UTF-8 kept as it is.
void AppendQuoted(std::string& out, const char* begin, const char* end);
