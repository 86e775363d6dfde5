#pragma once

#include <QString>

#include <vector>

class CTrvDoc;

// The entries of the property grid without a widget: what the grid shows for a record, a relation
// and an item (with their templates), and the store call behind each entry.

enum class PropertyEditor { ReadOnly, Text, YesNo, Colour, Percent, Choice };

struct PropertyChoice
{
    QString caption;
    int value = 0;
};

struct PropertyEntry
{
    int id = 0;       // the string id of the caption; it names the entry
    int category = 0; // the string id of the category, or of "Mehr" for the history entries
    PropertyEditor editor = PropertyEditor::ReadOnly;
    QString text;  // the value as shown
    int value = 0; // the current choice of YesNo and Choice entries
    std::vector<PropertyChoice> choices;
};

// What the grid shows: each an id or -1. The template ids are found while the entries are built.
struct PropertySelection
{
    int record = -1;
    int item = -1;
    int relation = -1;
    int itemTemplate = -1;
    int relationTemplate = -1;
};

// The entries in category order: record, relation, relation template, item, item template.
std::vector<PropertyEntry> BuildPropertyEntries(CTrvDoc& doc, PropertySelection& selection);

enum class PropertyChange { Stored, Unchanged, Invalid, Failed };

// Stores the value of an entry as one undo step. `value` is the typed text, or for YesNo and
// Choice entries the chosen value in decimal. Widths are percent; colours "Automatisch" (any
// case), "#rrggbb" or "r, g, b". A value that is not valid stores nothing (Invalid); a store call
// that fails rolls its step back (Failed).
PropertyChange ApplyPropertyChange(CTrvDoc& doc, const PropertySelection& selection, int entryId,
                                   const QString& value);

// "Vorlage erstellen": a template from the item (or, without an item, the relation) shown, set as
// its template. The new template's id, or -1.
int CreateTemplateFromSelection(CTrvDoc& doc, const PropertySelection& selection);

// "Vorlage löschen": the template of the item shown (or, without an item, of the relation) is
// deleted; the items or relations that used it keep its values. False when there is none.
bool DeleteTemplateOfSelection(CTrvDoc& doc, const PropertySelection& selection);

// --- the encodings of the grid ---
// A link that opens inside the diagram page ends with "§if"; the grid shows the address and
// the window choice apart.
struct DirectLink
{
    QString address;
    bool newWindow = true;
};

DirectLink SplitDirectLink(const QString& stored);
QString JoinDirectLink(const DirectLink& link);
// A width typed in percent as stored (1.0 for 100 %); nothing for text that is not a number
// from 1 to 10000.
bool ParsePercent(const QString& text, double& stored);
// [r, g, b] from "#rrggbb" or "r, g, b"; `automatic` for "Automatisch". False for anything else.
bool ParseColour(const QString& text, bool& automatic, int rgb[3]);
