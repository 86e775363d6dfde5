/*
 * Encodes rows of the list panes as a compact JSON text for drag-and-drop and the clipboard, and
 * decodes them back. Each row becomes one number that packs its key and kind, followed by the
 * row's extra keys. Decoding gives up on the first malformed row rather than keeping part of the
 * list. RecordsOfThisKnowledgeBase adds two checks on top of decoding: the payload must carry the
 * open knowledge base's id, and every key it names must still exist in the store.
 */
#include "document/ListRecords.h"

#include "document/CTrvDoc.h"
#include "store/JsonText.h"

#include <json/value.h>
#include <json/writer.h>

#include <cmath>

namespace {

// Key names of the JSON object; the encoder and the decoder must use the same ones.
constexpr auto kSection = "ReportRecords";
constexpr auto kVersion = "Version";
constexpr auto kRecord = "Record";
constexpr auto kDatabaseId = "DatabaseID";

// Reads one extra key of a row; a row that is too short, or that holds anything other than an int
// there, gives -1, the same value as "none".
int IntAt(const Json::Value& values, Json::ArrayIndex index)
{
    if (!values.isArray() || values.size() <= index || !values[index].isInt()) {
        return -1;
    }
    return values[index].asInt();
}

// Checks that every key a row names still exists in the store: the item for item rows, and also
// the relation for relation view rows, the attachment when one is set, and the repository record
// for record rows.
bool Exists(CTrvDoc& doc, const ListRecord& record)
{
    CKnowledgeDB* store = doc.Store();
    QString name;
    switch (record.kind) {
    case ListRecordKind::Item:
        if (!store->GetItemName(record.id, name)) {
            return false;
        }
        // An attachment of -1 means the row has none, so only the item has to exist.
        return record.attachment < 0 || store->GetItemAttachmentRecord(record.attachment) >= 0;
    case ListRecordKind::RelationItem:
        if (!store->GetItemName(record.id, name)) {
            return false;
        }
        // A negative relation is not looked up, so a relation view row without a relation passes
        // this check.
        if (record.relation >= 0 && !store->GetRelation(record.relation)) {
            return false;
        }
        return record.attachment < 0 || store->GetRelationAttachmentRecord(record.attachment) >= 0;
    case ListRecordKind::Record:
        return store->GetRepositoryRecord(record.id);
    }
    return false;
}

} // namespace

QByteArray EncodeListRecords(const QList<ListRecord>& records, const QString& databaseId)
{
    Json::Value list(Json::arrayValue);
    for (const ListRecord& record : records) {
        Json::Value values(Json::arrayValue);
        // The kind sits in the first decimal place: id 12 of an item row (kind 1) becomes 12.1,
        // and id 7 of a repository row (kind 3) becomes 7.3.
        values.append(record.id + static_cast<int>(record.kind) / 10.0);
        if (record.kind == ListRecordKind::Item) {
            values.append(record.attachment);
        } else if (record.kind == ListRecordKind::RelationItem) {
            values.append(record.relation);
            values.append(record.attachment);
        }
        list.append(values);
    }
    Json::Value root;
    // Version 1 is the only version the decoder accepts.
    root[kSection][kVersion] = 1;
    // With no id the payload can still be decoded, but RecordsOfThisKnowledgeBase always rejects
    // it.
    if (!databaseId.isEmpty()) {
        root[kSection][kDatabaseId] = databaseId.toStdString();
    }
    root[kSection][kRecord] = list;
    Json::StreamWriterBuilder writer;
    // An empty indentation makes the writer emit the JSON on one line without extra whitespace.
    writer["indentation"] = "";
    return QByteArray::fromStdString(Json::writeString(writer, root));
}

// Gives nothing for text that is not JSON, for a missing section, for a version other than 1, or
// for any row whose number is not a valid key and kind.
std::optional<ListRecordPayload> DecodeListRecordPayload(const QByteArray& payload)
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
    ListRecordPayload result;
    if (section[kDatabaseId].isString()) {
        result.databaseId = QString::fromStdString(section[kDatabaseId].asString());
    }
    for (const Json::Value& values : section[kRecord]) {
        // A row that is a bare number, rather than a list, is read as its own first value; its
        // extra keys then stay -1, because IntAt needs an array.
        const Json::Value& first = values.isArray() && !values.empty() ? values[0] : values;
        if (!first.isNumeric()) {
            return std::nullopt;
        }
        const double number = first.asDouble();
        // The negated test rejects every value outside the range, so floor() of what remains
        // always fits in an int.
        if (!(number >= 0 && number < 2147483647.0)) {
            return std::nullopt;
        }
        const double whole = std::floor(number);
        // Rounding absorbs floating-point error: 12.1 - 12 gives about 0.1000000000000014, and
        // that times 10 rounds to kind 1.
        const int kind = static_cast<int>(std::lround((number - whole) * 10));
        // Only kinds 1 to 3 exist; a whole number such as 12.0 decodes as kind 0 and makes the
        // whole payload invalid.
        if (kind < static_cast<int>(ListRecordKind::Item) ||
            kind > static_cast<int>(ListRecordKind::Record)) {
            return std::nullopt;
        }
        ListRecord record{static_cast<int>(whole), static_cast<ListRecordKind>(kind)};
        if (record.kind == ListRecordKind::Item) {
            record.attachment = IntAt(values, 1);
        } else if (record.kind == ListRecordKind::RelationItem) {
            record.relation = IntAt(values, 1);
            record.attachment = IntAt(values, 2);
        }
        result.records.append(record);
    }
    return result;
}

// Drops the knowledge base id and keeps only the rows; this does not check which knowledge base
// they came from.
std::optional<QList<ListRecord>> DecodeListRecords(const QByteArray& payload)
{
    auto decoded = DecodeListRecordPayload(payload);
    if (!decoded) {
        return std::nullopt;
    }
    return std::move(decoded->records);
}

std::optional<QList<ListRecord>> RecordsOfThisKnowledgeBase(CTrvDoc& doc, const QByteArray& payload)
{
    auto decoded = DecodeListRecordPayload(payload);
    // Both ids must be present and equal, so a payload written without an id never counts as
    // coming from this knowledge base.
    if (!decoded || !doc.Store() || decoded->databaseId.isEmpty() ||
        decoded->databaseId != doc.GetDatabaseId(false)) {
        return std::nullopt;
    }
    // A single row whose key is gone rejects the whole payload, so nothing acts on only part of
    // the dropped rows.
    for (const ListRecord& record : decoded->records) {
        if (!Exists(doc, record)) {
            return std::nullopt;
        }
    }
    return std::move(decoded->records);
}
