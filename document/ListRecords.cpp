#include "document/ListRecords.h"

#include "store/JsonText.h"

#include <json/value.h>
#include <json/writer.h>

#include <cmath>

namespace {

constexpr auto kSection = "ReportRecords";
constexpr auto kVersion = "Version";
constexpr auto kRecord = "Record";

} // namespace

QByteArray EncodeListRecords(const QList<ListRecord>& records)
{
    Json::Value list(Json::arrayValue);
    for (const ListRecord& record : records) {
        Json::Value values(Json::arrayValue);
        values.append(record.id + static_cast<int>(record.kind) / 10.0);
        list.append(values);
    }
    Json::Value root;
    root[kSection][kVersion] = 1;
    root[kSection][kRecord] = list;
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, root));
}

std::optional<QList<ListRecord>> DecodeListRecords(const QByteArray& payload)
{
    bool ok = false;
    const Json::Value root = ParseJsonText(QString::fromUtf8(payload), &ok);
    if (!ok || !root.isObject()) {
        return std::nullopt;
    }
    const Json::Value& section = root[kSection];
    if (!section.isObject() || !section[kVersion].isInt() || section[kVersion].asInt() != 1 ||
        !section[kRecord].isArray()) {
        return std::nullopt;
    }
    QList<ListRecord> records;
    for (const Json::Value& values : section[kRecord]) {
        const Json::Value& first = values.isArray() && !values.empty() ? values[0] : values;
        if (!first.isNumeric()) {
            return std::nullopt;
        }
        const double number = first.asDouble();
        if (!(number >= 0 && number < 2147483647.0)) {
            return std::nullopt;
        }
        const double whole = std::floor(number);
        const int kind = static_cast<int>(std::lround((number - whole) * 10));
        if (kind < static_cast<int>(ListRecordKind::Item) ||
            kind > static_cast<int>(ListRecordKind::Record)) {
            return std::nullopt;
        }
        records.append(ListRecord{static_cast<int>(whole), static_cast<ListRecordKind>(kind)});
    }
    return records;
}
