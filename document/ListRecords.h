#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

class CTrvDoc;

// Rows dragged or copied out of the list panes. Each row is a key and the kind of list it came
// from, carried as the one number key + kind / 10, as the Windows program's list records did.
enum class ListRecordKind : int {
    Item = 1,         // a row of the item list
    RelationItem = 2, // an item row of the relation view
    Record = 3,       // a row of the repository view
};

struct ListRecord
{
    int id = -1;
    ListRecordKind kind = ListRecordKind::Item;
    // The row's second keys: the attachment of an item list or relation view row, the relation
    // of a relation view row; -1 for none.
    int attachment = -1;
    int relation = -1;

    bool operator==(const ListRecord&) const = default;
};

// Rows together with the knowledge base they came from: ids mean other rows in another one.
struct ListRecordPayload
{
    QString databaseId;
    QList<ListRecord> records;
};

// MIME types of the drag-and-drop and clipboard payloads.
inline constexpr auto kDragDropMime = "application/x-trv-dragdrop";
inline constexpr auto kListRecordsMime = "application/x-trv-records";

// {"ReportRecords": {"Version": 1, "DatabaseID": "...", "Record": [[12.1, 4], [7.3]]}}: each
// record is a list of values whose first is the key-and-kind number; an item list row adds its
// attachment, a relation view row its relation and attachment.
QByteArray EncodeListRecords(const QList<ListRecord>& records, const QString& databaseId = {});
// Nothing when the payload is not such a list or its version is not 1.
std::optional<QList<ListRecord>> DecodeListRecords(const QByteArray& payload);
std::optional<ListRecordPayload> DecodeListRecordPayload(const QByteArray& payload);

// The rows of a payload when they came from the open knowledge base and every key they name
// exists in it; nothing otherwise, so that rows of another file never act on rows here.
std::optional<QList<ListRecord>> RecordsOfThisKnowledgeBase(CTrvDoc& doc, const QByteArray& payload);
