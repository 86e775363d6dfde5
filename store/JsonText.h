#pragma once

#include <QString>

#include <json/value.h>

// Properties texts: one JSON object written by jsoncpp's styled writer (indent 3, right margin
// 74) without the final line feed. An empty or unreadable text reads as a null value, which
// every caller treats as an empty object.
Json::Value ParseJsonText(const QString& text, bool* ok = nullptr);
QString WriteStyledJson(const Json::Value& value);
// A text that parses as an object (or is empty) gives that object; anything else an empty one.
Json::Value ParseJsonObject(const QString& text);
