#pragma once

#include <QString>

#include <json/value.h>

#include <optional>
#include <unordered_set>

using IdSet = std::unordered_set<int>;

// Reads the members of one diagram request (or of an object inside one) with defaults. A member
// that is missing, or holds a value of another kind than the key is read as, gives the default:
// integers take JSON integers in range, reals (truncated) and booleans; texts take strings only.
// Nothing here throws, whatever the request holds.
class CDiagramRequest
{
public:
    // `value` must outlive the reader; anything but an object reads as an empty one.
    explicit CDiagramRequest(const Json::Value& value);

    bool Has(const char* key) const;
    int Int(const char* key, int defaultValue) const;

    bool Flag(const char* key, bool defaultValue) const { return Int(key, defaultValue ? 1 : 0) != 0; }

    double Real(const char* key, double defaultValue) const;
    QString Text(const char* key, const QString& defaultValue = QString()) const;
    // A text member that counts only when present as a string (an empty one counts).
    std::optional<QString> OptionalText(const char* key) const;
    // A text member holding the JSON text of an array of integers; a missing key, an empty or
    // unreadable text, or another value gives the empty set.
    IdSet Ids(const char* key) const;

    const Json::Value& Member(const char* key) const;

    // The same conversions on a value of any kind; TryInt leaves `result` alone when it fails.
    static bool TryInt(const Json::Value& value, int& result);
    static int ToInt(const Json::Value& value, int defaultValue);
    static QString ToText(const Json::Value& value, const QString& defaultValue = QString());

private:
    const Json::Value& m_value;
};
