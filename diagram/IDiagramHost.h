#pragma once

#include <QList>
#include <QString>

#include <json/value.h>

#include <optional>
#include <utility>

// The notices the page's selection and change reports become; the values are the window
// messages of the host view.
enum class DiagramNotice : int {
    ItemSelected = 1055,
    RelationSelected = 1056,
    ItemModified = 1057,
    RelationModified = 1058,
};

// Views of the main frame that an action refreshes; combined as a mask.
namespace diagramview {
inline constexpr unsigned kItemList = 1u; // all rows
inline constexpr unsigned kRelations = 2u;
inline constexpr unsigned kRepository = 4u;
inline constexpr unsigned kProperties = 8u;
} // namespace diagramview

// The display settings of the host view that the page changed; an empty member stays as it is.
struct DiagramSettingsChange
{
    std::optional<double> zoomFactor;
    std::optional<double> stretchFactor;
    std::optional<bool> withCrossLinks;
    std::optional<bool> showCategories;
    std::optional<bool> showNoteTag;
    std::optional<bool> showDescriptionTag;
    std::optional<bool> showMoreRelationCount;
    std::optional<bool> showHiddenRelationCount;

    bool operator==(const DiagramSettingsChange&) const = default;
};

// The save dialog the page asks for: title, default extension and filters as (text, pattern).
struct SaveFileDialogRequest
{
    QString title;
    QString defaultExtension;
    QList<std::pair<QString, QString>> filters;
};

// What the dispatcher needs of the windows. The diagram host view implements it; the command line
// and the tests record what was asked. Called on the main thread, inside the page's request.
class IDiagramHost
{
public:
    virtual ~IDiagramHost() = default;

    // Must not call back into the page or the dispatcher now: queue the notice and handle it after
    // the request has been answered. `members` moves with it.
    virtual void PostNotice(DiagramNotice notice, Json::Value members) = 0;
    virtual void ChangeSettings(const DiagramSettingsChange& change) = 0;
    // The page has an editor open (or closed it).
    virtual void SetEditMode(bool editing) = 0;
    // The page has finished drawing; the drawing's size in pixels.
    virtual void DiagramReady(int width, int height) = 0;
    // Opens a file or address with the desktop's handler, never through a shell.
    virtual void OpenExternally(const QString& fileOrUrl) = 0;

    // Asks the person whether to open a local file or an address of an unknown kind; `shown`
    // names it. A host without a window cannot ask and opens nothing of that kind.
    virtual bool ConfirmOpenExternally(const QString& shown)
    {
        (void)shown;
        return false;
    }

    // Shows the save dialog; the chosen path, or empty when the person cancelled.
    virtual QString AskSaveFileName(const SaveFileDialogRequest& dialog) = 0;
    // `views` is a mask of diagramview; `selectedRecord` is the repository row to select, or -1.
    virtual void RefreshViews(unsigned views, int selectedRecord) = 0;
};
