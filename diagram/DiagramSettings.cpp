/*
 * Loads and saves diagram settings as workspace properties of the store: seven switches and two
 * factors through tables of names and member pointers, plus the root item id. Reading starts from
 * the caller's defaults and replaces only values stored as numbers. Saving writes the root, the
 * switches and the factors inside one document transaction.
 */
#include "diagram/DiagramSettings.h"

#include "document/CTrvDoc.h"
#include "store/CKnowledgeDB.h"

#include <json/value.h>

using namespace Qt::StringLiterals;

namespace {

// Saving and reading go through the one table, so a setting cannot be saved under one name and
// read under another.
struct Switch
{
    const char* name;
    bool DiagramSettings::*member;
};

constexpr Switch kSwitches[] = {
    {"showcrosslinks", &DiagramSettings::showCrossLinks},
    {"hierarchical", &DiagramSettings::hierarchical},
    {"showcategories", &DiagramSettings::showCategories},
    {"shownotetag", &DiagramSettings::showNoteTag},
    {"showdescriptiontag", &DiagramSettings::showDescriptionTag},
    {"showmorerelationcount", &DiagramSettings::showMoreRelationCount},
    {"showhiddenrelationcount", &DiagramSettings::showHiddenRelationCount},
};

struct Factor
{
    const char* name;
    double DiagramSettings::*member;
};

constexpr Factor kFactors[] = {
    {"zoomfact", &DiagramSettings::zoomFactor},
    {"stretchfact", &DiagramSettings::stretchFactor},
};

constexpr const char* kRootItem = "rootitemid";

} // namespace

DiagramSettings ReadDiagramSettings(CKnowledgeDB& store, DiagramSettings defaults)
{
    DiagramSettings settings = defaults;
    Json::Value value;
    for (const Switch& s : kSwitches) {
        if (store.GetWorkspaceProperty(QString::fromLatin1(s.name), value) && value.isNumeric()) {
            // Any non-zero number turns a switch on, so a stored 0.5 gives true; a stored string
            // "1" is not numeric and leaves the default.
            settings.*s.member = value.asDouble() != 0;
        }
    }
    for (const Factor& f : kFactors) {
        if (store.GetWorkspaceProperty(QString::fromLatin1(f.name), value) && value.isNumeric()) {
            settings.*f.member = value.asDouble();
        }
    }
    return settings;
}

int ReadDiagramRoot(CKnowledgeDB& store)
{
    Json::Value stored;
    QString name;
    // The stored root is used only when it is an int naming an item whose name can be read;
    // otherwise the store's first item becomes the root.
    if (store.GetWorkspaceProperty(QString::fromLatin1(kRootItem), stored) && stored.isInt() &&
        store.GetItemName(stored.asInt(), name)) {
        return stored.asInt();
    }
    return store.FirstItemId();
}

void SaveDiagramSettings(CTrvDoc& doc, const DiagramSettings& settings, int root)
{
    doc.BeginTransaction();
    // A negative root leaves the stored root as it was.
    if (root >= 0) {
        doc.Change(&CKnowledgeDB::SetWorkspaceProperty, QString::fromLatin1(kRootItem), Json::Value(root));
    }
    for (const Switch& s : kSwitches) {
        // Switches are stored as the numbers 1 or 0, which ReadDiagramSettings accepts.
        doc.Change(&CKnowledgeDB::SetWorkspaceProperty, QString::fromLatin1(s.name),
                   Json::Value(settings.*s.member ? 1 : 0));
    }
    for (const Factor& f : kFactors) {
        doc.Change(&CKnowledgeDB::SetWorkspaceProperty, QString::fromLatin1(f.name),
                   Json::Value(settings.*f.member));
    }
    doc.CommitTransaction();
}
