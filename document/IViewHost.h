#pragma once

#include <QImage>

class IProgress;
struct ViewState;

// The views as the document sees them. The main frame implements it over its panes and the
// diagram; the command line and tests run without one or with a fake. Called on the main thread.
class IViewHost
{
public:
    virtual ~IViewHost() = default;

    // Fills in what the views show now; the focus of a view without a focused row stays unset.
    virtual void CaptureViewState(ViewState& state) = 0;
    // Puts the views back in this order: the item list for the root (root row selected and
    // marked), its focused row, the relation view for the root with its focused row, the
    // repository row, the property view, the diagram's selection, the diagram redrawn for the root.
    virtual void RestoreViewState(const ViewState& state) = 0;
    // After a change the views did not make themselves (an import): reload every view.
    virtual void RefreshViews() = 0;
    // A new knowledge base: the diagram's root and display settings go back to their defaults
    // ("hierarchical" keeps its value).
    virtual void ResetDiagramSettings() = 0;
    // The status bar's progress and abort for long operations; null shows none.
    virtual IProgress* Progress() = 0;

    // The drawn diagram for a picture export; a null image when there is none (no root, no window).
    virtual QImage DiagramBitmap() { return {}; }
};
