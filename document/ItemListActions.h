#pragma once

#include "document/ListRecords.h"

#include <QList>
#include <QString>

class CTrvDoc;

// A row of the item list: an item, or one of its attachments.
struct ItemListRowKey
{
    int item = -1;
    int attachment = -1; // -1 for the item's own row

    bool operator==(const ItemListRowKey&) const = default;
};

// The changes the item list makes, each one undo step. Nothing here shows a window; a step whose
// store call fails is rolled back as a whole and reported as not changed.

// A new nameless item; with a parent, related from it at the end of its relations. The new
// item's id, or -1; `relation` receives the new relation.
int CreateItemListItem(CTrvDoc& doc, int parentItem, int* relation = nullptr);

// Deletes the rows in order as one step named after the last row handled. An attachment row
// under an item row that is deleted too goes with its item.
bool DeleteItemListRows(CTrvDoc& doc, const QList<ItemListRowKey>& rows);

// The in-place edit of a name or description cell (columns 2 and 3), stored as typed.
bool SetItemListCell(CTrvDoc& doc, const ItemListRowKey& row, int column, const QString& text);

// What a paste or drop did.
struct ItemListPlaceOutcome
{
    bool changed = false;
    int lastItem = -1;       // the last item made (a duplicate)
    int lastAttachment = -1; // the last attachment placed
    int lastRecord = -1;     // its record
};

// A drop is taken only when it carries an attachment row or a repository record.
bool ItemListAcceptsDrop(const QList<ListRecord>& records);

// Pasting copies: item rows are duplicated, attachments copied and records attached to the target
// item at `position` among its attachments (clamped), one after the other.
ItemListPlaceOutcome PasteIntoItemList(CTrvDoc& doc, const QList<ListRecord>& records, int targetItem,
                                       int position);
// Dropping moves: attachments of items and relations move to the target item at `position`
// (within the target's own attachments they are reordered), records are attached. Item rows are
// ignored.
ItemListPlaceOutcome DropOntoItemList(CTrvDoc& doc, const QList<ListRecord>& records, int targetItem,
                                      int position);
