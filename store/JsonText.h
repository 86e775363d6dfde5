#pragma once

#include <QString>

#include <json/value.h>

#include <string>

// Properties texts: one JSON object written by jsoncpp's styled writer (indent 3, right margin
// 74) without the final line feed. An empty or unreadable text reads as a null value, which
// every caller treats as an empty object.
Json::Value ParseJsonText(const QString& text, bool* ok = nullptr);
QString WriteStyledJson(const Json::Value& value);
// The same text as UTF-8, for binding without a round trip through UTF-16.
std::string WriteStyledJsonUtf8(const Json::Value& value);
// The styled writer's text written by hand for what rows carry (scalars, strings of printable
// ASCII, objects of these); false, with `out` undefined, for anything else (arrays, comments,
// other characters), which only the writer itself lays out.
bool WriteStyledJsonByHand(const Json::Value& value, std::string& out);
// jsoncpp's styled writer itself, without the final line feed.
std::string WriteStyledJsonByWriter(const Json::Value& value);
// A text that parses as an object (or is empty) gives that object; anything else an empty one.
Json::Value ParseJsonObject(const QString& text);
// True for a text that reads as no value at all (empty or ASCII white space only).
bool IsBlankJsonText(QStringView text);
