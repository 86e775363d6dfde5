#pragma once

#include "document/IViewHost.h"

#include <QHash>
#include <QMainWindow>
#include <QTimer>

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

class CBrowserView;
class CItemListView;
class CPropertyView;
class CRelationView;
class CRepositoryView;
class CClipboardWatch;
class CMonitorClipboardDlg;
class QMimeData;
class QTreeView;
class CDiagramDispatcher;
class CPercStatusBar;
class CTrvDoc;
class QAction;
class QDockWidget;
class QLabel;
class QListWidget;
class QMenu;
class QToolBar;
class QToolButton;

// The main window: the diagram in the middle, the four panes as tabs on the right, menus and
// toolbars of edit or presentation mode, the status bar with progress, the 5 s check for changes
// made by another program, undo and redo with their step lists, and the saved layout.
class CMainFrame : public QMainWindow, public IViewHost
{
    Q_OBJECT

public:
    CMainFrame(CTrvDoc& doc, CDiagramDispatcher& dispatcher);
    ~CMainFrame() override;

    // The command of a menu or toolbar id; null for an unknown id.
    QAction* Action(int id) const { return m_actions.value(id); }

    CBrowserView* DiagramView() const { return m_diagram; }

    CPercStatusBar* StatusBar() const { return m_statusBar; }

    QDockWidget* Pane(int id) const { return m_panes.value(id); }

    CItemListView* ItemListView() const { return m_itemList; }

    CPropertyView* PropertyView() const { return m_propertyView; }

    CRelationView* RelationView() const { return m_relationView; }

    CRepositoryView* RepositoryView() const { return m_repositoryView; }

    // Message 1037: the views reload once the events of now have run; several requests in a row
    // make one reload, and none happens while a cell editor of a pane is still open.
    void PostRefreshAllViews();
    // Message 1043: the property view shows the selection again, focusing `entry` when above 0.
    void PostShowProperties(int entry);
    // F6 and Shift+F6: the next (previous) of the diagram and the visible panes gets the focus.
    void FocusNextPane(bool backwards);

    // Reloads every view from the store; -1 redraws without reloading the page.
    void RefreshAllViews(int redrawMode, bool reloadPage);
    // After a knowledge base was opened: the views from its settings, the diagram on its root.
    // After an import the diagram starts hierarchical unless the knowledge base says otherwise.
    void SetUpViewsAfterOpen(bool afterImport = false);
    // The same at the program's start, where the diagram comes first: the item list, whose rows
    // grow with the knowledge base, is read once the page has drawn (or has not drawn within
    // kItemListWaitMs). Until then the list is empty, as before the window was shown.
    void SetUpViewsAtStart();
    static constexpr int kItemListWaitMs = 10000;

    void SetPresentationMode(bool on);
    // The saved window placement, or maximised.
    void ShowWithStoredPlacement();
    // The recent-file menu from the settings.
    void UpdateRecentFiles();
    // "Anpassen": keys of the commands and the look of the toolbars, kept in the settings.
    void Customize();
    // Enables and checks the commands for the current state.
    void UpdateCommands();
    // The check of changes made by another program, also called by tests.
    void CheckExternalChanges();
    // The undo (redo) list as the toolbar shows it, newest first.
    QStringList StepList(bool redo) const;
    // The caption under a step list with `selected` entries chosen.
    static QString StepListCaption(bool redo, int selected);

    // What the archive can take from the clipboard, and the archiving of it. Until they are set,
    // pasting into the archive and monitoring the clipboard stay off.
    void SetClipboardArchive(std::function<bool(const QMimeData*)> canArchive,
                             std::function<void(const QMimeData*)> archive);
    void StartClipboardMonitoring();
    void StopClipboardMonitoring();

    bool IsMonitoringClipboard() const;

    // While a long job runs: every command and the panes are disabled; afterwards the commands
    // are enabled for the state the job left.
    void SetBusy(bool busy);

    bool IsBusy() const { return m_busy; }

    // What the progress of a long job calls to let the window respond and learn of an abort
    // request; without it the progress only reads the abort flag.
    void SetAbortPoll(std::function<bool()> poll) { m_abortPoll = std::move(poll); }

    // Asked before the window closes (the document's question about unsaved changes).
    void SetCloseGuard(std::function<bool()> guard) { m_closeGuard = std::move(guard); }

    // --- IViewHost ---
    void CaptureViewState(ViewState& state) override;
    void RestoreViewState(const ViewState& state) override;
    void RefreshViews() override;
    void ResetDiagramSettings() override;
    IProgress* Progress() override;
    QImage DiagramBitmap() override;

signals:
    void openRecentFile(const QString& path);
    // Files dropped on the window or the diagram.
    void filesDropped(const QStringList& paths);
    // Einfügen with the diagram or the archive pane active: the clipboard goes into the archive.
    void archivePasteRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Escape anywhere in the program asks long operations to stop and ends the presentation.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    QAction* AddAction(int id, int textId, const QKeySequence& key = {}, const QString& icon = {});
    void BuildCommandBars();
    void ApplyCommandBarOptions();
    void BuildMenus(bool presentation);
    void BuildToolBars(bool presentation);
    QToolButton* StepListButton(bool redo);
    QToolButton* PrintListButton(int id, int titleId, std::initializer_list<std::pair<int, int>> entries);
    void CreatePanes();
    void SaveLayout();
    void RestoreLayout();
    void UpdateTitle();
    void OnUndo(int steps);
    void OnRedo(int steps);
    void OnCopyDiagram();
    void OnPrint(bool preview);
    void OnPrintList(QTreeView* list, int titleId, bool preview);
    void OnToggleCrossLinks();
    static bool FocusInEditControl();
    void ConnectViews();
    // The pane view that had the focus last, or null for the diagram.
    QWidget* ActivePaneView() const;
    void OnEditCommand(int id);
    bool PaneIsEditing() const;
    void SetUpViews(bool afterImport, bool itemListLater);
    void LoadItemListAfterDrawing(int fallbackRoot);
    void LoadWaitingItemList();

    CTrvDoc& m_doc;
    CDiagramDispatcher& m_dispatcher;
    CBrowserView* m_diagram;
    CItemListView* m_itemList = nullptr;
    CPropertyView* m_propertyView = nullptr;
    CRelationView* m_relationView = nullptr;
    CRepositoryView* m_repositoryView = nullptr;
    QWidget* m_lastPaneView = nullptr;
    bool m_refreshPosted = false;
    // The item list waits for the first drawing (start only); any full reload ends the wait.
    bool m_itemListLater = false;
    int m_itemListFallbackRoot = -1;
    CPercStatusBar* m_statusBar;
    QToolBar* m_standardBar = nullptr;
    QToolBar* m_presentationBar = nullptr;
    QMenu* m_recentMenu = nullptr;
    QHash<int, QAction*> m_actions;
    QHash<int, QDockWidget*> m_panes;
    QByteArray m_savedPaneLayout;
    QTimer m_changeCheck;
    std::function<bool()> m_closeGuard;
    std::function<bool()> m_abortPoll;
    bool m_busy = false;
    QHash<QAction*, bool> m_enabledBeforeBusy;
    std::function<bool(const QMimeData*)> m_canArchiveClipboard;
    std::function<void(const QMimeData*)> m_archiveClipboard;
    CClipboardWatch* m_clipboardWatch = nullptr;
    std::unique_ptr<CMonitorClipboardDlg> m_monitorDialog;
};
