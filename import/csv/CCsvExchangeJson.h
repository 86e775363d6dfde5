#pragma once

#include <QString>

#include <json/value.h>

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

} // namespace csvjson
