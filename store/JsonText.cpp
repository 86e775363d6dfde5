#include "store/JsonText.h"

#include <json/reader.h>
#include <json/writer.h>

#include <exception>
#include <memory>

Json::Value ParseJsonText(const QString& text, bool* ok)
{
    Json::Value value;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.trimmed().isEmpty()) {
        if (ok) {
            *ok = true;
        }
        return value;
    }
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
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

QString WriteStyledJson(const Json::Value& value)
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
    return QString::fromStdString(text);
}
