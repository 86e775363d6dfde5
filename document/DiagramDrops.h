#pragma once

#include "document/ListRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

class CTrvDoc;
class QMimeData;

// The local files a drag from the desktop carries; empty for anything else.
QStringList LocalFilesOf(const QMimeData* data);

// What a drop onto an item of the diagram did; every key -1 when it made none.
struct DropOutcome
{
    bool changed = false;
    bool lastWasAttachment = false;
    int relation = -1;   // the last relation made
    int attachment = -1; // the last attachment made
    int record = -1;     // its record
    int linkedItem = -1; // a dropped link's item
};

// The item a diagram link names: the decimal number after "?id=", or -1.
int LinkedItemId(const QString& linkText);

// A dropped diagram link relates the linked item to the target, as one undo step "Neue
// Verbindung"; nothing happens for a link without an id or onto its own item.
DropOutcome DropLink(CTrvDoc& doc, const QString& linkText, int targetItem);

// Dropped list rows, as one undo step named after the last row handled: items are related from
// the target ("Neue Verbindung"), records are attached to it ("Neuer Anhang"). A row naming the
// target itself is skipped.
DropOutcome DropListRecords(CTrvDoc& doc, const QList<ListRecord>& records, int targetItem);
