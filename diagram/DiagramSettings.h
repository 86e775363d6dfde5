#pragma once

class CKnowledgeDB;
class CTrvDoc;

// The display settings of the diagram view, saved per person in the knowledge base's workspace
// settings under the names given in the comments.
struct DiagramSettings
{
    bool showCrossLinks = true;          // "showcrosslinks"
    bool hierarchical = false;           // "hierarchical"
    bool showCategories = true;          // "showcategories"
    bool showNoteTag = true;             // "shownotetag"
    bool showDescriptionTag = true;      // "showdescriptiontag"
    bool showMoreRelationCount = true;   // "showmorerelationcount"
    bool showHiddenRelationCount = true; // "showhiddenrelationcount"
    double zoomFactor = 1.0;             // "zoomfact"
    double stretchFactor = 1.0;          // "stretchfact"

    bool operator==(const DiagramSettings&) const = default;
};

// The settings the person saved with the knowledge base; a setting without a stored number keeps
// its default (after an import "hierarchical" starts on).
DiagramSettings ReadDiagramSettings(CKnowledgeDB& store, DiagramSettings defaults = {});
// The saved root while it still names an item, else the oldest item; -1 in an empty knowledge base.
int ReadDiagramRoot(CKnowledgeDB& store);
// Saves the settings, and the root when there is one, in one transaction.
void SaveDiagramSettings(CTrvDoc& doc, const DiagramSettings& settings, int root);

// How LoadDiagram goes on: reload the page, call the page's loadDiagram, or do nothing.
enum class LoadStep { Nothing, ReloadPage, CallPage };

// The root argument below 0 keeps the current root. Without force, the current root is not
// drawn again unless the page is to be reloaded.
inline LoadStep ChooseLoadStep(int root, int currentRoot, bool force, bool reloadPage)
{
    if (reloadPage) {
        return LoadStep::ReloadPage;
    }
    if (root >= 0 && !force && root == currentRoot) {
        return LoadStep::Nothing;
    }
    return LoadStep::CallPage;
}
