#pragma once

#include "diagram/DiagramSettings.h"
#include "diagram/IDiagramHost.h"

#include <QImage>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

class CDiagramDispatcher;
class CTrvDoc;
class QMimeData;
class QPrinter;
class QWebChannel;
class QWebEngineProfile;

// The object the page reaches as window.external through Qt WebChannel. One invokable carries
// the page's request text to the dispatcher; the answer returns to the page as a promise.
class CDiagramBridge : public QObject
{
    Q_OBJECT

public:
    CDiagramBridge(CDiagramDispatcher& dispatcher, QObject* parent);

    Q_INVOKABLE QString AjaxForCPP(const QString& requestText);
    // Called by the start script once window.external is in place.
    Q_INVOKABLE void ChannelReady();

signals:
    void channelReady();

private:
    CDiagramDispatcher& m_dispatcher;
};

// The page of the diagram: only the page from the resources is shown in it; a link the person
// follows opens in the desktop's browser instead, so no other page ever reaches the bridge.
class CDiagramPage : public QWebEnginePage
{
    Q_OBJECT

public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
                                  const QString& source) override;
};

// The central view: the diagram page in a web view, its display settings, the page functions, the
// selection notices, copying the diagram as a picture, printing and drops from the list panes.
class CBrowserView : public QWebEngineView, public IDiagramHost
{
    Q_OBJECT

public:
    static const QUrl& PageUrl();

    // A print view is a hidden second view that draws the diagram at twice the zoom for a
    // picture or a printout; it reports its size to the main view through the dispatcher.
    CBrowserView(CTrvDoc& doc, CDiagramDispatcher& dispatcher, QWidget* parent, bool printView = false);
    ~CBrowserView() override;

    // --- host operations ---
    // `root` below 0 keeps the current root; -1 for `animationMs` and `itemToEdit` mean the page's
    // default and none.
    void LoadDiagram(int root, int selected, int animationMs, bool layout, int itemToEdit, bool force,
                     bool reloadPage);
    void SelectInDiagram(int relation, int item, int update);
    // Asks the page; `done` receives the item under the point or -1 (also when the page is gone).
    void GetItemAtPoint(QPoint point, std::function<void(int)> done);
    void SetDatabaseId(const QString& id, std::function<void(int)> done);
    // The whole diagram at twice the zoom on white; a null image when there is no root.
    QImage RenderDiagramBitmap();
    // "Ansicht speichern": the settings into the person's workspace settings, one transaction.
    void SaveView();
    // After a knowledge base was opened: defaults, the stored settings, the root the page
    // remembers for this knowledge base or else `fallbackRoot`, then the diagram.
    void ShowKnowledgeBase(int fallbackRoot);
    // Calls a page function without arguments (the CSV import and export of the page).
    void CallPageFunction(const QString& name);

    // --- printing ---
    // Prepares the print view; false when there is nothing to print.
    bool PreparePrinting();
    // Prints every page of the prepared diagram on `printer`, then closes the print view.
    void PrintDiagram(QPrinter* printer);
    void EndPrinting();

    // --- state ---
    int RootItem() const { return m_rootItem; }

    int SelectedItem() const { return m_selectedItem; }

    int SelectedRelation() const { return m_selectedRelation; }

    const DiagramSettings& Settings() const { return m_settings; }

    void SetSettings(const DiagramSettings& settings) { m_settings = settings; }

    bool IsPrintMode() const { return m_printMode; }

    bool IsPageEditorOpen() const { return m_pageEditorOpen; }

    bool IsDiagramReady() const { return m_diagramReady; }

    QSize DiagramSize() const { return {m_diagramWidth, m_diagramHeight}; }

    // True once the page has loaded and its channel is connected.
    bool IsPageReady() const { return m_pageLoaded && m_channelReady; }

    // Waits (keeping the window responsive) until the page reports "diagramready", at most 10 s.
    bool WaitForDiagramReady();

    // --- IDiagramHost ---
    void PostNotice(DiagramNotice notice, Json::Value members) override;
    void ChangeSettings(const DiagramSettingsChange& change) override;
    void SetEditMode(bool editing) override;
    void DiagramReady(int width, int height) override;
    void OpenExternally(const QString& fileOrUrl) override;
    bool ConfirmOpenExternally(const QString& shown) override;
    QString AskSaveFileName(const SaveFileDialogRequest& dialog) override;
    void RefreshViews(unsigned views, int selectedRecord) override;

signals:
    void diagramReady(QSize size);
    void pageReady();
    // The selection changed in the diagram; -1 for none.
    void selectionChanged(int item, int relation);
    void rootChanged(int root);
    // The dispatcher changed the knowledge base; the panes reload (`views` is a diagramview mask).
    void viewsNeedRefresh(unsigned views, int selectedRecord);
    void knowledgeBaseChanged();
    // Files from the desktop dropped on the diagram: the window decides what to do with them.
    void filesDropped(const QStringList& paths);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void Navigate();
    void OnLoadFinished(bool ok);
    void OnChannelReady();
    void DocumentComplete();
    void CallLoadDiagram(int root, int selected, int animationMs, bool layout, int itemToEdit);
    void RunScript(const QString& function, const QStringList& arguments,
                   std::function<void(const QVariant&)> done = nullptr);
    void HandleNotice(DiagramNotice notice, const Json::Value& members);
    // The item a notice selected, made the root when asked; returns `setAsRoot`.
    bool TakeItem(int item, bool setAsRoot);
    QImage GrabDiagram(CBrowserView& view, QSize size);
    CBrowserView* CreatePrintView();
    void ClosePrintView();
    // Drops from the list panes and links from other pages.
    bool OfferedDrop(const QMimeData* data) const;
    void HandleDrop(const QMimeData* data, QPoint position);

    int LastItemUnderCursor() const { return m_itemUnderCursor; }

    CTrvDoc& m_doc;
    CDiagramDispatcher& m_dispatcher;
    CDiagramBridge* m_bridge;
    QWebChannel* m_channel;
    CDiagramPage* m_page;
    const bool m_isPrintView;

    int m_rootItem = -1;
    int m_selectedItem = -1;
    int m_selectedRelation = -1;
    int m_fallbackRoot = -1;
    bool m_showAfterLoad = false;
    bool m_diagramReady = true;
    int m_diagramWidth = 0;
    int m_diagramHeight = 0;
    bool m_printMode = false;
    bool m_pageEditorOpen = false;
    DiagramSettings m_settings;
    QString m_databaseId;
    bool m_pageLoaded = false;
    bool m_channelReady = false;
    bool m_closing = false;
    int m_itemUnderCursor = -1;
    QPointer<CBrowserView> m_printView;
};
