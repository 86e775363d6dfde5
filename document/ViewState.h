#pragma once

#include <QString>

// What the views show, kept with every undo step and put back after undo and redo. Every value is
// a key or -1 for none. The focus of the item list, the relation view and the repository view is
// recorded only when that view has a focused row.
struct ViewState
{
    int rootItem = -1; // the item whose relations the views show, the diagram's centre

    bool itemListFocused = false;
    int itemListItem = -1;
    int itemListAttachment = -1; // -1 when the focused row is an item

    bool relationViewFocused = false;
    int relationViewItem = -1;
    int relationViewRelation = -1;
    int relationViewAttachment = -1;

    bool repositoryFocused = false;
    int repositoryRecord = -1;

    int propertyItem = -1;
    int propertyRelation = -1;
    int propertyRecord = -1;

    // The record as styled JSON text: "ri", "pfi", "pfr" and "pfrec" always, "ilfi"/"ilfa",
    // "rfi"/"rfr"/"rfa" and "repfr" only for a view with a focused row.
    QString ToJsonText() const;
    // Every key is optional: a missing key, or one that is not a 32-bit integer, reads as -1 and
    // leaves its view unfocused. Text that is not a JSON object gives the empty record.
    static ViewState FromJsonText(const QString& text);

    bool operator==(const ViewState&) const = default;
};
