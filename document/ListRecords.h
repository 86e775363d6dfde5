#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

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

    bool operator==(const ListRecord&) const = default;
};

// MIME types of the drag-and-drop and clipboard payloads.
inline constexpr auto kDragDropMime = "application/x-trv-dragdrop";
inline constexpr auto kListRecordsMime = "application/x-trv-records";

// {"ReportRecords": {"Version": 1, "Record": [[12.1], [7.3]]}}: each record is a list of values
// whose first is the key-and-kind number.
QByteArray EncodeListRecords(const QList<ListRecord>& records);
// Nothing when the payload is not such a list or its version is not 1.
std::optional<QList<ListRecord>> DecodeListRecords(const QByteArray& payload);
