#pragma once

#include "document/ListRecords.h"

#include <QHash>
#include <QList>
#include <QString>

#include <vector>

class CTrvDoc;

// A row of the relation view: the view's item row (relation -1), a relation row (the item at the
// relation's other end), or an attachment row under a relation.
struct RelationViewRowKey
{
    int item = -1;
    int relation = -1;
    int attachment = -1;

    bool operator==(const RelationViewRowKey&) const = default;
};

// One relation row as the view lists it: every relation of the item once, in relation order,
// without relations from the item to itself.
struct RelationViewRow
{
    int relationId = -1;
    int otherItem = -1;
    bool outgoing = true; // the relation starts at the view's item
    int relationTemplateId = -1;
    QString otherName;
    QString name;
    QString backName;
    QString description;
};

std::vector<RelationViewRow> LoadRelationViewRows(CTrvDoc& doc, int item);

// The attachments of every relation of the item, by relation, in attachment order, in one query.
struct RelationViewAttachment
{
    int attachmentId = -1;
    QString name;
    QString description;
};

QHash<int, std::vector<RelationViewAttachment>> LoadRelationViewAttachments(CTrvDoc& doc, int item);

// The changes of the relation view, each one undo step; a failed store call rolls the step back.
int CreateRelationFromRoot(CTrvDoc& doc, int rootItem, int targetItem);
bool DeleteRelationViewRows(CTrvDoc& doc, const QList<RelationViewRowKey>& rows);
// Reverses each distinct relation of the rows once (item rows and attachment rows of a relation
// listed too do not reverse it twice). False, and no step, when the rows name no relation.
bool ReverseRelations(CTrvDoc& doc, const QList<RelationViewRowKey>& rows);
// In-place edits of columns 3 (name) to 6 (description).
bool SetRelationViewCell(CTrvDoc& doc, const RelationViewRowKey& row, int column, const QString& text);

struct RelationPlaceOutcome
{
    bool changed = false;
    int lastRelation = -1;
    int lastAttachment = -1;
    // A store call failed and the step was rolled back (not set when nothing was to be done or the
    // file could not be written, which the access message has told already).
    bool failed = false;
};

// Pastes rows into the view of `viewItem` below the receiving row: relations start at
// `receivingItem`; attachments go to `receivingRelation` (none when it is -1) at `position`.
// A relation row copied into the item at its own other end would relate that item to itself
// and is skipped.
RelationPlaceOutcome PasteIntoRelationView(CTrvDoc& doc, const QList<ListRecord>& records, int viewItem,
                                           int receivingItem, int receivingRelation, int position);

// Drops rows on the view of `viewItem`; the receiving row is the item row (`receivingRelation`
// -1: relations are placed at `position` in the item's relation order) or a relation row of the
// view (attachments go to it at `position`; a relation row dropped on it moves its end from the
// view's item to the item at the other end of the receiving relation). Attachments dragged from
// an item or another relation move: the copy is made first and the original deleted only after it,
// and any failure rolls the whole step back. Rows of relations that are not in the view are
// skipped. One undo step.
RelationPlaceOutcome DropIntoRelationView(CTrvDoc& doc, const QList<ListRecord>& records, int viewItem,
                                          int receivingRelation, int position);
