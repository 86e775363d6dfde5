/*
 * Reads typed values out of one JSON object without throwing. The constructor puts a shared empty
 * object in place of anything that is not an object. Member looks keys up with find, so a missing
 * key gives the null value. The static converters TryInt, ToInt and ToText either convert that
 * value or report failure, and the keyed readers wrap them with defaults. Ids goes one step
 * further: it parses a string member as lenient JSON and keeps the array elements that TryInt
 * accepts.
 */
#include "diagram/CDiagramRequest.h"

#include "diagram/JsonAnswer.h"

#include <cmath>
#include <limits>

namespace {

// A function-local static, so the reference member of every reader built from a non-object binds
// to one object that lives until the program ends, never to a temporary.
const Json::Value& EmptyObject()
{
    static const Json::Value empty(Json::objectValue);
    return empty;
}

} // namespace

// Binding to an object in every case means each later find runs on an object.
CDiagramRequest::CDiagramRequest(const Json::Value& value)
    : m_value(value.isObject() ? value : EmptyObject())
{
}

const Json::Value& CDiagramRequest::Member(const char* key) const
{
    // find() neither inserts nor throws, unlike operator[] on a value of the wrong kind.
    const Json::Value* member = m_value.find(key, key + std::char_traits<char>::length(key));
    return member ? *member : Json::Value::nullSingleton();
}

bool CDiagramRequest::Has(const char* key) const
{
    return m_value.find(key, key + std::char_traits<char>::length(key)) != nullptr;
}

bool CDiagramRequest::TryInt(const Json::Value& value, int& result)
{
    switch (value.type()) {
    case Json::intValue:
    case Json::uintValue:
        // An unsigned value above the int range fails here; for example, 3000000000 returns false
        // and `result` stays as it was.
        if (!value.isInt()) {
            return false;
        }
        result = value.asInt();
        return true;
    case Json::realValue: {
        const double real = value.asDouble();
        // The range test is false for NaN, so the conversion is never undefined.
        if (!(real > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
              real < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)) {
            return false;
        }
        // The conversion truncates toward zero, so 3.9 gives 3 and -2.5 gives -2. Because the
        // upper bound is max + 1 and exclusive, 2147483647.9 is still accepted and gives
        // 2147483647.
        result = static_cast<int>(real);
        return true;
    }
    case Json::booleanValue:
        // Booleans read as 1 and 0, which is what lets Flag accept true and false.
        result = value.asBool() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

int CDiagramRequest::ToInt(const Json::Value& value, int defaultValue)
{
    int result = defaultValue;
    return TryInt(value, result) ? result : defaultValue;
}

QString CDiagramRequest::ToText(const Json::Value& value, const QString& defaultValue)
{
    if (!value.isString()) {
        return defaultValue;
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    value.getString(&begin, &end);
    // The length comes from the begin and end pointers rather than a terminator, so embedded NUL
    // bytes are kept.
    return QString::fromUtf8(begin, end - begin);
}

int CDiagramRequest::Int(const char* key, int defaultValue) const { return ToInt(Member(key), defaultValue); }

double CDiagramRequest::Real(const char* key, double defaultValue) const
{
    const Json::Value& value = Member(key);
    if (value.isNumeric() || value.isBool()) {
        const double real = value.asDouble();
        // Booleans read as 1.0 and 0.0; an infinite or NaN number falls back to the default.
        return std::isfinite(real) ? real : defaultValue;
    }
    return defaultValue;
}

QString CDiagramRequest::Text(const char* key, const QString& defaultValue) const
{
    return ToText(Member(key), defaultValue);
}

std::optional<QString> CDiagramRequest::OptionalText(const char* key) const
{
    const Json::Value& value = Member(key);
    if (!value.isString()) {
        return std::nullopt;
    }
    return ToText(value);
}

IdSet CDiagramRequest::Ids(const char* key) const
{
    IdSet ids;
    const Json::Value& member = Member(key);
    if (!member.isString()) {
        return ids;
    }
    const char* begin = nullptr;
    const char* end = nullptr;
    member.getString(&begin, &end);
    Json::Value list;
    // For example, the text "[3, 5.7, \"x\", 3, true]" gives {3, 5, 1}. The real is truncated, the
    // string element is skipped, the duplicate 3 collapses and true counts as 1.
    if (!ParseLenientJson(begin, end, list) || !list.isArray()) {
        return ids;
    }
    ids.reserve(list.size());
    for (const Json::Value& element : list) {
        int id = -1;
        if (TryInt(element, id)) {
            ids.insert(id);
        }
    }
    return ids;
}
