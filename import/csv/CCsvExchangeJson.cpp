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
    const QString json = WriteStyledJson(value);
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

} // namespace csvjson
