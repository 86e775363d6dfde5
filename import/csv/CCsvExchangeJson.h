#pragma once

#include <QString>

#include <json/value.h>

#include <string>
#include <string_view>

// The JSON cells of the exchange format: reading members defensively (a cell written by hand may
// hold any JSON) and writing them as the styled writer lays them out.
namespace csvjson {

// Members of an object; a missing member, a null or a value of another type gives the fallback.
QString String(const Json::Value& object, const char* key);
int Int(const Json::Value& object, const char* key, int fallback);
// The member when it is an object, else null.
const Json::Value* Object(const Json::Value& object, const char* key);

// Sets a string member only when the text is not empty, as the format writes them.
void SetIfNotEmpty(Json::Value& object, const char* key, const QString& text);

// The cell text of a JSON cell: the styled layout without its final line feed. An escaped
// backslash in front of an "n" is written as \u005c, because the cell folding would otherwise
// take that backslash and "n" for a line break and leave JSON that no longer parses.
QString CellText(const Json::Value& value);

// A cell parsed as JSON: true for an object or null (an empty cell reads as null), which are the
// only values whose members count; false for anything else, including text that does not parse.
bool ParseCell(const QString& cell, Json::Value& value);

// Writes one JSON cell of an export straight as its cell text, in one pass: the bytes CellText() of
// the styled writer's object would give, folded and quoted as the exchange writer encodes a cell. Members
// must come in the writer's order (keys sorted by their bytes); empty strings are left out as SetIfNotEmpty()
// leaves them out. The text is ASCII: the writer escapes everything beyond it.
class CCellJsonWriter
{
public:
    // Any separator: the cell is quoted whenever it has a member, which covers one in a text.
    explicit CCellJsonWriter(char separator);

    void BeginObject();
    void BeginObject(std::string_view key);
    void EndObject();
    // UTF-8 text as the store holds it; nothing is written for an empty text.
    void String(std::string_view key, const char* utf8, int bytes);
    void Int(std::string_view key, int value);

    // The encoded cell of the object just ended; valid until the next BeginObject().
    std::string_view Cell();

private:
    void Key(std::string_view key);
    template <class Unit> bool Text(const Unit* units, qsizetype size);

    // The cell as it is folded, from its opening quote on.
    std::string m_cell;
    // Members written so far in each open object.
    int m_members[8] = {};
    int m_depth = -1;
    QString m_wide;
};

} // namespace csvjson
