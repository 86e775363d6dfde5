/*
 * Connects a central diagram view, four docked panes (items, relations, archive, properties) and
 * the shared document, with every menu and toolbar command drawn from one action table keyed by
 * command id. ConnectViews wires selection and change signals so that each view reloads the
 * others. PostRefreshAllViews merges bursts of changes into one deferred RefreshAllViews.
 * UpdateCommands recomputes enabled states from the edit flag, the store and the focused rows, and
 * SetBusy freezes them while a job runs. Presentation mode rebuilds the command bars with fewer
 * commands and closes the panes, and clipboard monitoring hides the whole window behind a separate
 * dialog.
 */
#include "app/CMainFrame.h"

#include "app/AppFlags.h"
#include "app/AppSettings.h"
#include "app/CBrowserView.h"
#include "app/CClipboardMonitor.h"
#include "app/CPercStatusBar.h"
#include "app/CommandIds.h"
#include "app/ListPrint.h"
#include "app/PrintSetup.h"
#include "app/dialogs/CCustomizeDlg.h"
#include "app/views/CItemListView.h"
#include "app/views/CPropertyView.h"
#include "app/views/CRelationView.h"
#include "app/views/CRepositoryView.h"
#include "app/views/ColumnLayout.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/DiagramDrops.h"
#include "document/ListRecords.h"
#include "document/ViewState.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWidgetAction>

#include <json/value.h>

using namespace Qt::StringLiterals;

namespace {

// Milliseconds between checks for changes made to the store from outside. The timer is single-shot
// and is re-armed after each check, so a slow check can never overlap the next one.
constexpr int kChangeCheckMs = 5000;
// Version passed to saveState/restoreState for the toolbar state and stored next to it.
// RestoreLayout applies the stored state only when the stored number equals this one.
constexpr int kCommandBarsVersion = 10006;
// The same version rule as above, applied to the dock pane layout.
constexpr int kDockingPanesVersion = 10004;
// Width in pixels given to the tabbed pane group once all the panes are docked.
constexpr int kPaneWidth = 400;

// Settings group used for the version numbers read and written by RestoreLayout and SaveLayout.
const QString kSettingsSection = u"Settings"_s;

// Every command, menu and pane caption is loaded from the string table through this function.
QString Caption(int id) { return LoadString(id); }

} // namespace

// The status bar gets a callback that reports whether to abort. It uses m_abortPoll when one is
// set, and otherwise the global abortRequested flag, which closeEvent and the Escape filter both
// set.
CMainFrame::CMainFrame(CTrvDoc& doc, CDiagramDispatcher& dispatcher)
    : m_doc(doc)
    , m_dispatcher(dispatcher)
    , m_diagram(new CBrowserView(doc, dispatcher, this))
    , m_statusBar(new CPercStatusBar(
          [this] { return m_abortPoll ? m_abortPoll() : AppFlags::Get().abortRequested; }, this))
{
    setObjectName(u"MainFrame"_s);
    setStatusBar(m_statusBar);
    m_statusBar->showMessage(Caption(IDS_STATUS_READY));
    setCentralWidget(m_diagram);
    setAcceptDrops(true);
    // Files dropped on the diagram are passed on through the window's own filesDropped signal, the
    // same signal dropEvent emits, so a listener sees one source for drops.
    connect(m_diagram, &CBrowserView::filesDropped, this, &CMainFrame::filesDropped);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);
    // The actions must exist before LoadKeys applies stored shortcuts to them, and before the
    // panes, menus and toolbars look them up by id.
    CreateActions();
    {
        QSettings settings;
        CCustomizeDlg::LoadKeys(settings, m_actions);
    }
    // The panes come before the command bars because BuildMenus adds each dock's toggle action to
    // the View menu. RestoreLayout comes after both because restoreState finds the toolbars and
    // docks by their object names.
    CreatePanes();
    BuildCommandBars();
    RestoreLayout();
    UpdateRecentFiles();

    connect(&m_doc, &CTrvDoc::modifiedChanged, this, [this] {
        UpdateTitle();
        UpdateCommands();
    });
    connect(&m_doc, &CTrvDoc::pathNameChanged, this, [this] { UpdateTitle(); });
    connect(m_diagram, &CBrowserView::rootChanged, this, [this] { UpdateCommands(); });
    connect(m_diagram, &CBrowserView::knowledgeBaseChanged, this, [this] { UpdateCommands(); });
    // The connections need the pane views that CreatePanes made, and the pane actions that
    // CreateActions made.
    ConnectViews();

    m_changeCheck.setInterval(kChangeCheckMs);
    m_changeCheck.setSingleShot(true);
    // A single-shot timer restarted after each check, so the interval runs from the end of one
    // check to the start of the next.
    connect(&m_changeCheck, &QTimer::timeout, this, [this] {
        CheckExternalChanges();
        m_changeCheck.start();
    });
    m_changeCheck.start();
    // An application-wide filter, so Escape is seen whichever widget has the focus (see
    // eventFilter).
    qApp->installEventFilter(this);
    UpdateTitle();
    UpdateCommands();
}

// Ends any clipboard monitoring, so the monitor dialog is handed to deleteLater and the window
// state is put back.
CMainFrame::~CMainFrame() { StopClipboardMonitoring(); }

// --- clipboard monitoring ---

void CMainFrame::SetClipboardArchive(std::function<bool(const QMimeData*)> canArchive,
                                     std::function<void(const QMimeData*)> archive)
{
    // UpdateCommands enables the Monitor Clipboard command only once an archive callback has been
    // set, so it is refreshed here.
    m_canArchiveClipboard = std::move(canArchive);
    m_archiveClipboard = std::move(archive);
    UpdateCommands();
}

// Returns false until the first StartClipboardMonitoring has created the watcher.
bool CMainFrame::IsMonitoringClipboard() const { return m_clipboardWatch && m_clipboardWatch->IsOn(); }

void CMainFrame::StartClipboardMonitoring()
{
    // Without an archive callback there is nothing to hand clipboard contents to. UpdateCommands
    // keeps the command disabled in that case.
    if (!m_archiveClipboard) {
        return;
    }
    // Ends any earlier session first, so a second start never leaves two monitor dialogs open. If
    // no dialog exists, the stop returns at once.
    StopClipboardMonitoring();
    if (!m_clipboardWatch) {
        // The watcher is created once and reused for later sessions. Its predicate reads
        // m_canArchiveClipboard at call time, so a later SetClipboardArchive takes effect without
        // recreating it.
        m_clipboardWatch = new CClipboardWatch(
            QApplication::clipboard(),
            [this](const QMimeData* data) {
                // Rows of the list panes are pasted by the panes, never archived.
                return m_canArchiveClipboard && !data->hasFormat(QString::fromLatin1(kListRecordsMime)) &&
                       m_canArchiveClipboard(data);
            },
            [this](const QMimeData* data) { m_archiveClipboard(data); }, this);
        // While an archive is being written, the open monitor dialog shows that it is busy.
        connect(m_clipboardWatch, &CClipboardWatch::archiving, this, [this] {
            if (m_monitorDialog) {
                m_monitorDialog->ShowBusy();
            }
        });
    }
    // A window of its own: the main window hides while the clipboard is watched.
    m_monitorDialog = std::make_unique<CMonitorClipboardDlg>();
    connect(m_monitorDialog.get(), &CMonitorClipboardDlg::stopRequested, this,
            &CMainFrame::StopClipboardMonitoring);
    m_clipboardWatch->Start();
    // The window is disabled and hidden for the whole session. StopClipboardMonitoring enables it
    // and shows it again.
    setEnabled(false);
    hide();
    if (m_monitorDialog->StartsMinimized()) {
        m_monitorDialog->showMinimized();
    } else {
        m_monitorDialog->show();
    }
}

void CMainFrame::StopClipboardMonitoring()
{
    // Only a running session has a dialog, so calling this twice, or from the destructor with no
    // session, does nothing.
    if (!m_monitorDialog) {
        return;
    }
    if (m_clipboardWatch) {
        m_clipboardWatch->Stop();
    }
    // The dialog is deleted later by the event loop rather than here, because this slot can be
    // running inside the dialog's own stopRequested signal. release() hands ownership away from
    // the unique_ptr first.
    m_monitorDialog.release()->deleteLater();
    setEnabled(true);
    show();
}

// --- commands ---

QAction* CMainFrame::AddAction(int id, int textId, const QKeySequence& key, const QString& icon)
{
    // Each action carries its id as data and as the object name "cmd<id>". Its icon comes from the
    // resource path built from the icon name.
    auto* action = new QAction(Caption(textId), this);
    action->setObjectName(u"cmd%1"_s.arg(id));
    action->setData(id);
    if (!key.isEmpty()) {
        action->setShortcut(key);
    }
    if (!icon.isEmpty()) {
        action->setIcon(QIcon(u":/trelvane/icons/%1.svg"_s.arg(icon)));
    }
    // Toolbar tips without the menu's "&" and "...".
    action->setToolTip(QString(action->text()).remove(u'&').remove(u"..."_s));
    // The table is keyed by id, so a repeated id would replace the earlier action in the table.
    m_actions.insert(id, action);
    return action;
}

void CMainFrame::CreateActions()
{
    using namespace cmd;
    // Menus and toolbars are put together later by id, so the order of registration here does not
    // decide where a command appears.
    AddAction(kFileNew, IDS_CMD_FILE_NEW, QKeySequence::New, u"new"_s);
    AddAction(kFileOpen, IDS_CMD_FILE_OPEN, QKeySequence::Open, u"open"_s);
    AddAction(kFileSave, IDS_CMD_FILE_SAVE, QKeySequence::Save, u"save"_s);
    AddAction(kFileSaveAs, IDS_CMD_FILE_SAVE_AS);
    AddAction(kPublish, IDS_CMD_PUBLISH_ONLINE, {}, u"publish"_s);
    AddAction(kImportCsv, IDS_CMD_IMPORT_CSV);
    AddAction(kImportWiki, IDS_CMD_IMPORT_WIKI);
    AddAction(kImportRdf, IDS_CMD_IMPORT_RDF);
    AddAction(kImportOwl, IDS_CMD_IMPORT_OWL);
    AddAction(kImportXml, IDS_CMD_IMPORT_XML);
    AddAction(kImportXmi, IDS_CMD_IMPORT_XMI);
    AddAction(kImportXsd, IDS_CMD_IMPORT_XSD);
    AddAction(kImportGedcom, IDS_CMD_IMPORT_GEDCOM);
    AddAction(kExportCsv, IDS_CMD_EXPORT_CSV);
    AddAction(kExportImage, IDS_CMD_EXPORT_IMAGE);
    AddAction(kExportWeb, IDS_CMD_EXPORT_WEB);
    AddAction(kPreviewDiagram, IDS_CMD_PREVIEW_DIAGRAM, {}, u"preview"_s);
    AddAction(kPreviewItems, IDS_CMD_PREVIEW_ITEMS);
    AddAction(kPreviewRelations, IDS_CMD_PREVIEW_RELATIONS);
    AddAction(kPreviewArchive, IDS_CMD_PREVIEW_ARCHIVE);
    AddAction(kPrintDiagram, IDS_CMD_PRINT_DIAGRAM, QKeySequence::Print, u"print"_s);
    AddAction(kPrintItems, IDS_CMD_PRINT_ITEMS);
    AddAction(kPrintRelations, IDS_CMD_PRINT_RELATIONS);
    AddAction(kPrintArchive, IDS_CMD_PRINT_ARCHIVE);
    AddAction(kPageSetup, IDS_CMD_PAGE_SETUP);
    AddAction(kPrintSetup, IDS_CMD_PRINT_SETUP);
    AddAction(kExit, IDS_CMD_APP_EXIT);
    AddAction(kUndo, IDS_CMD_UNDO, QKeySequence::Undo, u"undo"_s)
        ->setShortcuts({QKeySequence::Undo, QKeySequence(Qt::ALT | Qt::Key_Backspace)});
    AddAction(kRedo, IDS_CMD_REDO, QKeySequence(Qt::CTRL | Qt::Key_Y), u"redo"_s);
    AddAction(kCut, IDS_CMD_EDIT_CUT, {}, u"cut"_s);
    AddAction(kCopy, IDS_CMD_EDIT_COPY, {}, u"copy"_s);
    AddAction(kCopyDiagram, IDS_CMD_COPY_DIAGRAM, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C),
              u"copydiagram"_s);
    AddAction(kPaste, IDS_CMD_EDIT_PASTE, {}, u"paste"_s);
    AddAction(kNewConnectedItem, IDS_CMD_NEW_CONNECTED_ITEM, {}, u"newconnected"_s);
    AddAction(kNewItem, IDS_CMD_NEW_ITEM, {}, u"newitem"_s);
    AddAction(kDeleteItem, IDS_CMD_DELETE_ITEM);
    AddAction(kNewRelation, IDS_CMD_NEW_RELATION);
    AddAction(kDeleteRelation, IDS_CMD_DELETE_RELATION);
    AddAction(kReverseRelation, IDS_CMD_REVERSE_RELATION);
    AddAction(kArchiveFiles, IDS_CMD_ARCHIVE_FILES, {}, u"archive"_s);
    AddAction(kArchiveWebPage, IDS_CMD_ARCHIVE_WEB_PAGE, {}, u"web"_s);
    AddAction(kDeleteRecord, IDS_CMD_DELETE_RECORD);
    AddAction(kMonitorClipboard, IDS_CMD_MONITOR_CLIPBOARD, QKeySequence(Qt::CTRL | Qt::Key_M));
    AddAction(kSitemap, IDS_CMD_CREATE_SITEMAP);
    AddAction(kViewToolbar, IDS_CMD_VIEW_TOOLBAR)->setCheckable(true);
    AddAction(kViewStatusBar, IDS_CMD_VIEW_STATUS_BAR)->setCheckable(true);
    AddAction(kCustomize, IDS_CMD_CUSTOMIZE);
    AddAction(kCrossLinks, IDS_CMD_SHOW_CROSS_LINKS, {}, u"crosslinks"_s)->setCheckable(true);
    AddAction(kSaveView, IDS_CMD_SAVE_VIEW, {}, u"saveview"_s);
    AddAction(kRefresh, IDS_CMD_REFRESH, QKeySequence(Qt::Key_F5), u"refresh"_s);
    AddAction(kPresentationOn, IDS_CMD_PRESENTATION_ON, {}, u"presentation"_s);
    AddAction(kPresentationOff, IDS_CMD_PRESENTATION_OFF, {}, u"presentationoff"_s);
    AddAction(kHelp, IDS_CMD_HELP, QKeySequence(Qt::Key_F1), u"help"_s);
    AddAction(kAbout, IDS_CMD_APP_ABOUT);
    // The captions of the key are part of the menu text in the Windows program; Qt shows keys itself.
    m_actions[kCut]->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::SHIFT | Qt::Key_Delete)});
    m_actions[kCopy]->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    m_actions[kPaste]->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)});
    // The list panes own cut, copy and paste, and Escape stops the presentation only in it: the
    // page keeps these keys while it has the focus.
    for (int id : {kCut, kCopy, kPaste}) {
        m_actions[id]->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    }

    // Exit goes through close(), so the checks in closeEvent still decide whether the window may
    // really close.
    connect(m_actions[kExit], &QAction::triggered, this, &QWidget::close);
    connect(m_actions[kUndo], &QAction::triggered, this, [this] { OnUndo(1); });
    connect(m_actions[kRedo], &QAction::triggered, this, [this] { OnRedo(1); });
    connect(m_actions[kCopyDiagram], &QAction::triggered, this, &CMainFrame::OnCopyDiagram);
    // When the item pane is the active pane, Print prints that list instead of the diagram.
    // UpdateCommands enables Print in that case even without a diagram root.
    connect(m_actions[kPrintDiagram], &QAction::triggered, this, [this] {
        if (ActivePaneView() == m_itemList) {
            OnPrintList(m_itemList->List(), IDS_PANE_ITEMS, false);
        } else {
            OnPrint(false);
        }
    });
    connect(m_actions[kPrintItems], &QAction::triggered, this,
            [this] { OnPrintList(m_itemList->List(), IDS_PANE_ITEMS, false); });
    connect(m_actions[kPreviewItems], &QAction::triggered, this,
            [this] { OnPrintList(m_itemList->List(), IDS_PANE_ITEMS, true); });
    connect(m_actions[kPrintRelations], &QAction::triggered, this,
            [this] { OnPrintList(m_relationView->List(), IDS_PANE_RELATIONS, false); });
    connect(m_actions[kPreviewRelations], &QAction::triggered, this,
            [this] { OnPrintList(m_relationView->List(), IDS_PANE_RELATIONS, true); });
    connect(m_actions[kPrintArchive], &QAction::triggered, this,
            [this] { OnPrintList(m_repositoryView->List(), IDS_PANE_ARCHIVE, false); });
    connect(m_actions[kPreviewArchive], &QAction::triggered, this,
            [this] { OnPrintList(m_repositoryView->List(), IDS_PANE_ARCHIVE, true); });
    connect(m_actions[kPreviewDiagram], &QAction::triggered, this, [this] { OnPrint(true); });
    connect(m_actions[kCrossLinks], &QAction::triggered, this, &CMainFrame::OnToggleCrossLinks);
    connect(m_actions[kSaveView], &QAction::triggered, this, [this] {
        m_diagram->SaveView();
        m_statusBar->showMessage(Caption(IDS_VIEW_SAVED), 3000);
    });
    // An explicit refresh also reloads the page. The deferred refresh from PostRefreshAllViews
    // passes false here.
    connect(m_actions[kRefresh], &QAction::triggered, this, [this] { RefreshAllViews(0, true); });
    connect(m_actions[kPresentationOn], &QAction::triggered, this, [this] { SetPresentationMode(true); });
    connect(m_actions[kPresentationOff], &QAction::triggered, this, [this] { SetPresentationMode(false); });
    connect(m_actions[kHelp], &QAction::triggered, this,
            [] { QDesktopServices::openUrl(QUrl(LoadString(IDS_HELP_URL))); });
    // CSV import and export are run by named functions called inside the diagram page.
    connect(m_actions[kImportCsv], &QAction::triggered, this,
            [this] { m_diagram->CallPageFunction(u"winImportCSV"_s); });
    connect(m_actions[kExportCsv], &QAction::triggered, this,
            [this] { m_diagram->CallPageFunction(u"winExportCSV"_s); });
    // The check guards against the toolbar not existing yet, because the actions are created
    // before BuildToolBars runs.
    connect(m_actions[kViewToolbar], &QAction::toggled, this, [this](bool on) {
        if (m_standardBar) {
            m_standardBar->setVisible(on);
        }
    });
    connect(m_actions[kViewStatusBar], &QAction::toggled, m_statusBar, &QWidget::setVisible);
    connect(m_actions[kMonitorClipboard], &QAction::triggered, this, &CMainFrame::StartClipboardMonitoring);
    connect(m_actions[kCustomize], &QAction::triggered, this, &CMainFrame::Customize);
}

// Builds a split button. Its main part runs one undo or redo step, and its drop-down lists the
// journal steps. The list is refilled from StepList each time the menu opens. Hovering row n marks
// rows 0 to n, and clicking row n runs n+1 steps; for example, clicking the third row undoes three
// steps.
QToolButton* CMainFrame::StepListButton(bool redo)
{
    auto* button = new QToolButton(this);
    button->setDefaultAction(m_actions[redo ? cmd::kRedo : cmd::kUndo]);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(button);
    auto* holder = new QWidget(menu);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(4, 4, 4, 4);
    auto* list = new QListWidget(holder);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setMinimumSize(260, 180);
    list->setMouseTracking(true);
    auto* caption = new QLabel(holder);
    caption->setAlignment(Qt::AlignCenter);
    layout->addWidget(list);
    layout->addWidget(caption);
    auto* widgetAction = new QWidgetAction(menu);
    widgetAction->setDefaultWidget(holder);
    menu->addAction(widgetAction);
    button->setMenu(menu);
    // Hovering a row chooses it and every newer step above it, as in the usual undo lists.
    const auto choose = [list, caption, redo](int count) {
        for (int row = 0; row < list->count(); ++row) {
            list->item(row)->setSelected(row < count);
        }
        caption->setText(StepListCaption(redo, count));
    };
    connect(menu, &QMenu::aboutToShow, this, [this, list, choose, redo] {
        list->clear();
        list->addItems(StepList(redo));
        list->setSelectionMode(QAbstractItemView::MultiSelection);
        // Each time the menu opens, it starts with no steps chosen and a caption built for zero.
        choose(0);
    });
    connect(list, &QListWidget::itemEntered, this,
            [list, choose](QListWidgetItem* item) { choose(list->row(item) + 1); });
    connect(list, &QListWidget::itemClicked, this, [this, list, menu, redo](QListWidgetItem* item) {
        const int steps = list->row(item) + 1;
        // The menu closes before the steps run, so the popup is gone while the document changes.
        menu->close();
        redo ? OnRedo(steps) : OnUndo(steps);
    });
    return button;
}

// A split button whose main action is the diagram print or preview. Its drop-down lists the
// matching list commands. Each entry copies its target's enabled state, follows it through the
// changed signal, and triggers the target, so the lambdas from CreateActions do the work.
QToolButton* CMainFrame::PrintListButton(int id, int titleId,
                                         std::initializer_list<std::pair<int, int>> entries)
{
    auto* button = new QToolButton(this);
    button->setDefaultAction(m_actions[id]);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    auto* menu = new QMenu(button);
    menu->addSection(LoadString(titleId));
    for (const auto& [command, captionId] : entries) {
        QAction* entry = menu->addAction(LoadString(captionId));
        QAction* target = m_actions[command];
        entry->setEnabled(target->isEnabled());
        connect(target, &QAction::changed, entry,
                [entry, target] { entry->setEnabled(target->isEnabled()); });
        connect(entry, &QAction::triggered, target, &QAction::trigger);
    }
    button->setMenu(menu);
    return button;
}

void CMainFrame::BuildCommandBars()
{
    // The mode is read once from the global flags, so menus and toolbars always match. This runs
    // at startup and on each switch of presentation mode.
    const bool presentation = AppFlags::Get().PresentationMode();
    BuildMenus(presentation);
    BuildToolBars(presentation);
}

void CMainFrame::BuildMenus(bool presentation)
{
    using namespace cmd;
    QMenuBar* bar = menuBar();
    // The menu bar is rebuilt from scratch on each mode switch. The actions belong to the window,
    // not to the menus, so they survive the clear.
    bar->clear();
    // A 0 in an id list stands for a separator, so these lists cannot name a command with id 0.
    const auto add = [this](QMenu* menu, std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0) {
                menu->addSeparator();
            } else {
                menu->addAction(m_actions[id]);
            }
        }
    };
    QMenu* file = bar->addMenu(Caption(IDS_MENU_FILE));
    if (!presentation) {
        add(file, {kFileNew, kFileOpen, kFileSave, kFileSaveAs, 0});
        QMenu* import = file->addMenu(Caption(IDS_MENU_IMPORT));
        add(import, {kImportCsv, kImportWiki, kImportRdf, kImportOwl, kImportXml, kImportXmi, kImportXsd,
                     kImportGedcom});
        QMenu* exports = file->addMenu(Caption(IDS_MENU_EXPORT));
        add(exports, {kExportCsv, kExportImage, kExportWeb});
        add(file, {kPublish, 0});
        add(file->addMenu(Caption(IDS_MENU_PRINT_PREVIEW)),
            {kPreviewDiagram, kPreviewItems, kPreviewRelations, kPreviewArchive});
        add(file->addMenu(Caption(IDS_MENU_PRINT)),
            {kPrintDiagram, kPrintItems, kPrintRelations, kPrintArchive});
    } else {
        add(file, {kFileOpen, 0, kPreviewDiagram, kPrintDiagram});
    }
    add(file, {kPageSetup, kPrintSetup, 0});
    // The recent-files submenu is replaced on every rebuild. UpdateRecentFiles at the end fills
    // the new one.
    m_recentMenu = file->addMenu(Caption(IDS_CMD_RECENT_FILE));
    add(file, {0, kExit});

    QMenu* edit = bar->addMenu(Caption(IDS_MENU_EDIT));
    if (!presentation) {
        add(edit, {kUndo,
                   kRedo,
                   0,
                   kCut,
                   kCopy,
                   kCopyDiagram,
                   kPaste,
                   0,
                   kNewConnectedItem,
                   kNewItem,
                   kDeleteItem,
                   kNewRelation,
                   kDeleteRelation,
                   kReverseRelation,
                   0,
                   kArchiveFiles,
                   kArchiveWebPage,
                   kDeleteRecord,
                   0,
                   kMonitorClipboard,
                   kSitemap});
    } else {
        add(edit, {kCopyDiagram});
    }

    QMenu* view = bar->addMenu(Caption(IDS_MENU_VIEW));
    add(view, {kViewToolbar, kViewStatusBar});
    // Pane toggles and Customize appear only in edit mode; in presentation mode the panes are
    // closed.
    if (!presentation) {
        add(view, {kCustomize, 0});
        for (QDockWidget* dock : std::as_const(m_panes)) {
            view->addAction(dock->toggleViewAction());
        }
    }
    add(view, {0, kCrossLinks});
    if (!presentation) {
        add(view, {kSaveView});
    }
    // The last View entry is whichever of the two presentation commands leaves the current mode.
    add(view, {kRefresh, 0, presentation ? kPresentationOff : kPresentationOn});

    QMenu* help = bar->addMenu(Caption(IDS_MENU_HELP));
    add(help, {kHelp});
    if (!presentation) {
        add(help, {kAbout});
    }
    UpdateRecentFiles();
}

void CMainFrame::BuildToolBars(bool presentation)
{
    using namespace cmd;
    // Both toolbars are created only on the first build. The presentation bar holds only the
    // command that leaves presentation mode, and it is shown only in that mode.
    if (!m_standardBar) {
        m_standardBar = addToolBar(u"Standard"_s);
        m_standardBar->setObjectName(u"Standard"_s);
        m_standardBar->setIconSize(QSize(20, 20));
        m_presentationBar = new QToolBar(Caption(IDS_PRESENTATION_TOOLBAR), this);
        m_presentationBar->setObjectName(u"Presentation"_s);
        m_presentationBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_presentationBar->setIconSize(QSize(20, 20));
        m_presentationBar->addAction(m_actions[kPresentationOff]);
        addToolBar(Qt::TopToolBarArea, m_presentationBar);
    }
    // The standard bar's contents are rebuilt for the current mode, including new undo, redo and
    // print split buttons.
    m_standardBar->clear();
    const auto add = [this](std::initializer_list<int> ids) {
        for (int id : ids) {
            if (id == 0) {
                m_standardBar->addSeparator();
            } else {
                m_standardBar->addAction(m_actions[id]);
            }
        }
    };
    if (presentation) {
        add({kFileOpen, 0, kCopyDiagram, kCrossLinks, kRefresh, 0, kPrintDiagram, kPreviewDiagram, 0, kHelp});
    } else {
        add({kFileNew, kFileOpen, kFileSave, 0});
        m_standardBar->addWidget(StepListButton(false));
        m_standardBar->addWidget(StepListButton(true));
        add({0, kCut, kCopy, kPaste, kCopyDiagram, 0, kNewConnectedItem, kNewItem, 0, kArchiveFiles,
             kArchiveWebPage, 0, kCrossLinks, kSaveView, kRefresh, 0});
        // Printing and its preview offer the list prints in a drop-down of their own.
        m_standardBar->addWidget(PrintListButton(kPrintDiagram, IDS_PRINT_DROPDOWN_TITLE,
                                                 {{kPrintItems, IDS_PRINT_ITEMS_CAPTION},
                                                  {kPrintRelations, IDS_PRINT_RELATIONS_CAPTION},
                                                  {kPrintArchive, IDS_PRINT_ARCHIVE_CAPTION}}));
        m_standardBar->addWidget(PrintListButton(kPreviewDiagram, IDS_PREVIEW_DROPDOWN_TITLE,
                                                 {{kPreviewItems, IDS_PREVIEW_ITEMS_CAPTION},
                                                  {kPreviewRelations, IDS_PREVIEW_RELATIONS_CAPTION},
                                                  {kPreviewArchive, IDS_PREVIEW_ARCHIVE_CAPTION}}));
        add({0, kPresentationOn, kPublish, 0, kHelp});
    }
    m_presentationBar->setVisible(presentation);
    ApplyCommandBarOptions();
    // Checked when the toolbar is visible, or when the window itself is not shown yet. At startup
    // every child reports that it is not visible until the window shows.
    m_actions[kViewToolbar]->setChecked(m_standardBar->isVisible() || !isVisible());
    m_actions[kViewStatusBar]->setChecked(true);
}

void CMainFrame::ApplyCommandBarOptions()
{
    QSettings settings;
    const CommandBarOptions options = CommandBarOptions::Load(settings);
    // Large icons are 32×32 pixels; the normal size is 20×20.
    m_standardBar->setIconSize(options.largeIcons ? QSize(32, 32) : QSize(20, 20));
    m_standardBar->setToolButtonStyle(options.textBesideIcons ? Qt::ToolButtonTextBesideIcon
                                                              : Qt::ToolButtonIconOnly);
    CToolTipSwitch::Apply(m_standardBar, options.toolTips);
    if (m_presentationBar) {
        CToolTipSwitch::Apply(m_presentationBar, options.toolTips);
    }
}

// The dialog edits shortcuts for the whole action table. Nothing is applied unless it is accepted.
void CMainFrame::Customize()
{
    QSettings settings;
    CCustomizeDlg dialog(m_actions, CommandBarOptions::Load(settings), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    // Only what changed: a command with two keys (undo) keeps both unless the person changed it.
    QHash<int, QKeySequence> changed;
    for (auto it = dialog.Keys().cbegin(); it != dialog.Keys().cend(); ++it) {
        QAction* action = m_actions.value(it.key());
        // The comparison uses the primary shortcut. setShortcut replaces the whole list, so a
        // changed undo key drops its Alt+Backspace alternative.
        if (action && action->shortcut() != it.value()) {
            action->setShortcut(it.value());
            changed.insert(it.key(), it.value());
        }
    }
    // Only changed keys are written. A key left as it was is not stored, and it keeps any extra
    // shortcuts set in CreateActions.
    CCustomizeDlg::SaveKeys(settings, changed);
    dialog.Options().Save(settings);
    // Icon size, text style and tooltips are applied from the options just saved.
    ApplyCommandBarOptions();
}

void CMainFrame::CreatePanes()
{
    QDockWidget* first = nullptr;
    // The panes are created in a fixed order. Each is docked on the right and tabified onto the
    // first, so all four form one tab group.
    for (int id : {pane::kItems, pane::kRelations, pane::kArchive, pane::kProperties}) {
        auto* dock = new QDockWidget(Caption(id), this);
        // restoreState matches docks by this object name, so changing it discards saved pane
        // layouts.
        dock->setObjectName(u"pane%1"_s.arg(id));
        dock->setAllowedAreas(Qt::AllDockWidgetAreas);
        // The list and grid views of these panes arrive with their own work; the pane shows its
        // caption until then.
        if (id == pane::kItems) {
            m_itemList = new CItemListView(m_doc, dock);
            dock->setWidget(m_itemList);
        } else if (id == pane::kRelations) {
            m_relationView = new CRelationView(m_doc, dock);
            dock->setWidget(m_relationView);
        } else if (id == pane::kArchive) {
            m_repositoryView = new CRepositoryView(m_doc, dock);
            dock->setWidget(m_repositoryView);
        } else if (id == pane::kProperties) {
            m_propertyView = new CPropertyView(m_doc, dock);
            dock->setWidget(m_propertyView);
        } else {
            auto* placeholder = new QLabel(Caption(id), dock);
            placeholder->setAlignment(Qt::AlignCenter);
            placeholder->setEnabled(false);
            placeholder->setMinimumWidth(120);
            dock->setWidget(placeholder);
        }
        addDockWidget(Qt::RightDockWidgetArea, dock);
        if (first) {
            tabifyDockWidget(first, dock);
        } else {
            first = dock;
        }
        m_panes.insert(id, dock);
    }
    // The width is applied once after docking. restoreState in RestoreLayout may override it.
    resizeDocks({first}, {kPaneWidth}, Qt::Horizontal);
    // The first pane, the item list, is the tab shown on top.
    first->raise();
}

// --- layout ---

void CMainFrame::RestoreLayout()
{
    QSettings settings;
    const bool presentation = AppFlags::Get().PresentationMode();
    // Edit and presentation modes keep separate toolbar states under separate keys, so each mode
    // returns to its own arrangement.
    const QString versionName = presentation ? u"CommandBarsVersionViewer"_s : u"CommandBarsVersion"_s;
    // A missing or different stored version (the default is 0) skips the restore and leaves the
    // layout as built.
    if (appsettings::ReadInt(settings, kSettingsSection, versionName, 0) == kCommandBarsVersion) {
        restoreState(settings.value(presentation ? u"CommandBarsViewer/State"_s : u"CommandBars/State"_s)
                         .toByteArray(),
                     kCommandBarsVersion);
    }
    // In presentation mode the panes are closed instead of restored. Their saved state is used
    // only in edit mode.
    if (presentation) {
        for (QDockWidget* dock : std::as_const(m_panes)) {
            dock->close();
        }
    } else if (appsettings::ReadInt(settings, kSettingsSection, u"DockingPanesVersion"_s, 0) ==
               kDockingPanesVersion) {
        restoreState(settings.value(u"DockingPanes/State"_s).toByteArray(), kDockingPanesVersion);
    }
    // Each list's column layout is restored under its own name, with the columns listed for that
    // list.
    RestoreColumnLayout(*m_itemList->List(), u"ItemListView"_s,
                        {CItemListData::ItemIdColumn, CItemListData::AttachmentIdColumn});
    RestoreColumnLayout(
        *m_relationView->List(), u"RelationView"_s,
        {CRelationView::ItemColumn, CRelationView::RelationColumn, CRelationView::AttachmentColumn});
    RestoreColumnLayout(*m_repositoryView->List(), u"RepositoryView"_s,
                        {CRepositoryListData::RecordIdColumn});
}

void CMainFrame::SaveLayout()
{
    QSettings settings;
    const bool presentation = AppFlags::Get().PresentationMode();
    // Geometry is skipped while the window is minimized, so a minimized window does not overwrite
    // the stored placement.
    if (!isMinimized()) {
        appsettings::WindowPlacement placement;
        // A maximized window is stored with its normal geometry plus the maximized flags, so the
        // next start can open maximized and still restore to that size.
        placement.flags = isMaximized() ? appsettings::WindowPlacement::kRestoreToMaximized : 0;
        placement.showCommand = isMaximized() ? appsettings::WindowPlacement::kShowMaximized
                                              : appsettings::WindowPlacement::kShowNormal;
        placement.normal = normalGeometry();
        appsettings::WriteText(settings, u"Window"_s, u"Placement"_s, placement.ToText());
    }
    settings.setValue(presentation ? u"CommandBarsViewer/State"_s : u"CommandBars/State"_s,
                      saveState(kCommandBarsVersion));
    appsettings::WriteInt(settings, kSettingsSection,
                          presentation ? u"CommandBarsVersionViewer"_s : u"CommandBarsVersion"_s,
                          kCommandBarsVersion);
    // The pane layout is written only in edit mode; in presentation mode the panes are closed and
    // would be saved that way.
    if (!presentation) {
        settings.setValue(u"DockingPanes/State"_s, saveState(kDockingPanesVersion));
        appsettings::WriteInt(settings, kSettingsSection, u"DockingPanesVersion"_s, kDockingPanesVersion);
    }
    SaveColumnLayout(*m_itemList->List(), u"ItemListView"_s);
    SaveColumnLayout(*m_relationView->List(), u"RelationView"_s);
    SaveColumnLayout(*m_repositoryView->List(), u"RepositoryView"_s);
}

void CMainFrame::ShowWithStoredPlacement()
{
    QSettings settings;
    appsettings::WindowPlacement placement;
    // Text that cannot be read is replaced by a default placement, which then fails the size test
    // below.
    if (!placement.FromText(appsettings::ReadText(settings, u"Window"_s, u"Placement"_s))) {
        placement = appsettings::WindowPlacement();
    }
    // Stored geometry is used only when it is valid and larger than 100×100 pixels. Otherwise the
    // window opens at 1280×800.
    if (placement.normal.isValid() && placement.normal.width() > 100 && placement.normal.height() > 100) {
        setGeometry(placement.normal);
    } else {
        resize(1280, 800);
    }
    if (placement.IsMaximized()) {
        // Without a window manager nothing maximises the window; the screen's size stands in.
        if (const QScreen* current = screen()) {
            setGeometry(current->availableGeometry());
        }
        showMaximized();
    } else {
        show();
    }
}

void CMainFrame::closeEvent(QCloseEvent* event)
{
    AppFlags& flags = AppFlags::Get();
    // The abort flag is set first, so any running long operation sees it.
    flags.abortRequested = true;
    // While a long operation runs, the close is refused but the flag stays set, so the operation
    // stops and a later close can go through.
    if (flags.longOperationRunning) {
        event->ignore();
        return;
    }
    // If the close guard refuses, the abort request is taken back so that no other work is cut
    // short.
    if (m_closeGuard && !m_closeGuard()) {
        flags.abortRequested = false;
        event->ignore();
        return;
    }
    // The layout is saved only for a close that will go through, before the base class accepts it.
    SaveLayout();
    QMainWindow::closeEvent(event);
}

// --- modes ---

void CMainFrame::SetPresentationMode(bool on)
{
    AppFlags& flags = AppFlags::Get();
    // Asking for the current mode does nothing, so the saved pane layout is never overwritten by a
    // repeated request.
    if (flags.PresentationMode() == on) {
        return;
    }
    // Updates are off while the command bars and panes are rebuilt, so the intermediate states are
    // not painted.
    setUpdatesEnabled(false);
    if (on) {
        // The edit flag is set before BuildCommandBars, which reads the mode from the same global
        // flags.
        flags.editMode = false;
        if (m_savedPaneLayout.isEmpty()) {
            // The pane layout is captured before the panes close. Leaving presentation mode
            // restores it and then clears it.
            m_savedPaneLayout = saveState(kDockingPanesVersion);
        }
        for (QDockWidget* dock : std::as_const(m_panes)) {
            dock->close();
        }
        BuildCommandBars();
    } else {
        flags.editMode = true;
        BuildCommandBars();
        // The toolbars are rebuilt before the pane state is restored, so restoreState finds the
        // edit-mode toolbars.
        if (!m_savedPaneLayout.isEmpty()) {
            restoreState(m_savedPaneLayout, kDockingPanesVersion);
            m_savedPaneLayout.clear();
        }
    }
    setUpdatesEnabled(true);
    m_doc.SetPresentationMode(on);
    if (on) {
        // Entering presentation mode clears the diagram selection.
        m_diagram->SelectInDiagram(-1, -1, 0);
    }
    // The diagram is reloaded in every case, so it redraws in the new mode.
    m_diagram->LoadDiagram(-1, -1, -1, true, -1, true, false);
    UpdateCommands();
}

void CMainFrame::OnToggleCrossLinks()
{
    // The settings are copied, changed and set back. The diagram is reloaded keeping the selected
    // item, and the Cross Links check is synced by UpdateCommands.
    DiagramSettings settings = m_diagram->Settings();
    settings.showCrossLinks = !settings.showCrossLinks;
    m_diagram->SetSettings(settings);
    m_diagram->LoadDiagram(-1, m_diagram->SelectedItem(), -1, true, -1, true, false);
    UpdateCommands();
}

// --- views ---

void CMainFrame::RefreshAllViews(int redrawMode, bool reloadPage)
{
    // The redraw mode is accepted but not used here.
    Q_UNUSED(redrawMode);
    // Clearing this flag makes a pending LoadWaitingItemList return without work, since the full
    // reload below already reads the item list.
    m_itemListLater = false;
    m_itemList->ReloadItemList(-1, -1, -1, false);
    m_relationView->ReloadRelations(-1, -1, -1, -1, -1, true);
    m_repositoryView->ReloadRepository(-1, -1);
    m_propertyView->ShowInPropertyView(-1, -1, -1, 0, true);
    m_diagram->LoadDiagram(-1, -1, -1, true, -1, true, reloadPage);
    UpdateCommands();
}

bool CMainFrame::PaneIsEditing() const
{
    return m_itemList->IsEditing() || m_relationView->IsEditing() || m_repositoryView->IsEditing() ||
           m_propertyView->IsEditing();
}

void CMainFrame::PostRefreshAllViews()
{
    // Merges bursts of change signals: while one refresh is posted, further calls return at once,
    // so several changes in one event-loop turn cause a single reload.
    if (m_refreshPosted) {
        return;
    }
    m_refreshPosted = true;
    QTimer::singleShot(0, this, [this] {
        // While a pane editor is open or a job is running, the check repeats every 100 ms. The
        // flag is cleared before the repost so that the guard above lets it through.
        if (PaneIsEditing() || m_busy) {
            // The editor saves first and a running job ends first; the reload follows.
            QTimer::singleShot(100, this, [this] {
                m_refreshPosted = false;
                PostRefreshAllViews();
            });
            return;
        }
        m_refreshPosted = false;
        RefreshAllViews(-1, false);
    });
}

void CMainFrame::PostShowProperties(int entry)
{
    // A zero timer runs the property reload after the signal that asked for it has returned.
    QTimer::singleShot(0, this,
                       [this, entry] { m_propertyView->ShowInPropertyView(-1, -1, -1, entry, true); });
}

// Returns the pane view that contains the focus. If the focus is in the diagram it returns
// nullptr. If the focus is elsewhere, such as on a toolbar, it returns the last pane that reported
// gotFocus, which only the item, relation and archive panes set.
QWidget* CMainFrame::ActivePaneView() const
{
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* view : {static_cast<QWidget*>(m_itemList), static_cast<QWidget*>(m_relationView),
                          static_cast<QWidget*>(m_repositoryView), static_cast<QWidget*>(m_propertyView)}) {
        if (focus && view->isAncestorOf(focus)) {
            return view;
        }
    }
    if (focus && (focus == m_diagram || m_diagram->isAncestorOf(focus))) {
        return nullptr;
    }
    return m_lastPaneView;
}

void CMainFrame::OnEditCommand(int id)
{
    // Copy and Paste act on the active pane. The property view has no branch here, so the commands
    // do nothing while it has the focus.
    QWidget* pane = ActivePaneView();
    if (pane == m_itemList) {
        if (id == cmd::kCopy) {
            m_itemList->CopySelectedRows();
        } else if (id == cmd::kPaste) {
            m_itemList->Paste();
        }
    } else if (pane == m_repositoryView || pane == nullptr) {
        if (id == cmd::kCopy && pane) {
            m_repositoryView->CopySelected();
        } else if (id == cmd::kPaste && m_archiveClipboard) {
            emit archivePasteRequested();
        }
    } else if (pane == m_relationView) {
        if (id == cmd::kCopy) {
            m_relationView->CopySelectedRows();
        } else if (id == cmd::kPaste) {
            m_relationView->Paste();
        }
    }
}

void CMainFrame::FocusNextPane(bool backwards)
{
    // The diagram comes first, then each pane that is visible and not covered by another tab. List
    // panes contribute their tree view, so that it receives the focus.
    QList<QWidget*> order{m_diagram};
    for (int id : {pane::kItems, pane::kRelations, pane::kArchive, pane::kProperties}) {
        QDockWidget* dock = m_panes.value(id);
        if (dock && dock->isVisible() && !dock->visibleRegion().isEmpty()) {
            QWidget* view = dock->widget();
            if (view == m_itemList) {
                view = m_itemList->List();
            } else if (view == m_relationView) {
                view = m_relationView->List();
            } else if (view == m_repositoryView) {
                view = m_repositoryView->List();
            }
            order.append(view);
        }
    }
    QWidget* focus = QApplication::focusWidget();
    qsizetype at = 0;
    // The last entry containing the focus wins. With no focus, the index stays 0, the diagram.
    for (qsizetype n = 0; n < order.size(); ++n) {
        if (focus && (order[n] == focus || order[n]->isAncestorOf(focus))) {
            at = n;
        }
    }
    // Wraps in both directions. With 3 entries and the focus at 1, forward gives (1+1)%3 = 2 and
    // backward gives (1+2)%3 = 0.
    const qsizetype next = (at + (backwards ? order.size() - 1 : 1)) % order.size();
    order[next]->setFocus(Qt::ShortcutFocusReason);
}

void CMainFrame::ConnectViews()
{
    connect(m_diagram, &CBrowserView::viewsNeedRefresh, this, [this] {
        PostRefreshAllViews();
        UpdateCommands();
    });
    // A diagram selection marks the item's row and reloads its relations. The property view shows
    // the relation when one is selected, and otherwise the item.
    connect(m_diagram, &CBrowserView::selectionChanged, this, [this](int item, int relation) {
        if (item >= 0) {
            m_itemList->SelectItemRow(item, -1, false);
            m_relationView->ReloadRelations(item, item, relation, -1, -1, false);
        }
        m_propertyView->ShowInPropertyView(-1, relation >= 0 ? -1 : item, relation, 0, false);
    });
    connect(m_diagram, &CBrowserView::rootChanged, this, [this](int root) {
        // The list is reselected only when the diagram's root differs from the list's, so a change
        // that came from the list does not reload it again.
        if (root >= 0 && root != m_itemList->RootItem()) {
            m_itemList->SelectItemRow(root, -1, true);
        }
    });
    // An item row drives the other views: its relations, the ends for a new relation (the current
    // root and this item), the archive record when the row has one, the properties, and the
    // diagram selection.
    connect(m_itemList, &CItemListView::rowSelected, this, [this](int item, int attachment, int record) {
        Q_UNUSED(attachment);
        m_relationView->ReloadRelations(item, -1, -1, -1, -1, false);
        m_relationView->SetNewRelationEnds(m_itemList->RootItem(), item);
        if (record >= 0) {
            m_repositoryView->FocusRecord(record);
        }
        m_propertyView->ShowInPropertyView(record, item, -1, 0, false);
        m_diagram->SelectInDiagram(-1, item, 0);
    });
    connect(m_itemList, &CItemListView::rootChosen, this, [this](int root, int selected) {
        m_relationView->ReloadRelations(root, selected, -1, -1, -1, true);
        m_relationView->SetNewRelationEnds(root, selected);
        m_diagram->LoadDiagram(root, selected, -1, true, -1, true, false);
        m_propertyView->ShowInPropertyView(-1, selected, -1, 0, true);
        UpdateCommands();
    });
    connect(m_itemList, &CItemListView::changed, this, [this] {
        PostRefreshAllViews();
        UpdateCommands();
    });
    connect(m_itemList, &CItemListView::gotFocus, this, [this] {
        m_lastPaneView = m_itemList;
        // On gaining the focus, the property view shows the focused row. For an attachment row,
        // the record is looked up through the document.
        if (const auto row = m_itemList->FocusedRow()) {
            const int record = row->attachment >= 0
                                   ? m_doc.Read(&CKnowledgeDB::GetItemAttachmentRecord, row->attachment)
                                   : -1;
            m_propertyView->ShowInPropertyView(record, row->item, -1, 0, false);
        }
    });
    connect(m_relationView, &CRelationView::rowSelected, this,
            [this](int item, int relation, int, int record) {
                m_itemList->SelectItemRow(item, -1, false);
                // Property view priority for a relation row: its record, else its relation, else
                // its item.
                if (record >= 0) {
                    m_propertyView->ShowInPropertyView(record, -1, -1, 0, false);
                } else if (relation >= 0) {
                    m_propertyView->ShowInPropertyView(-1, -1, relation, 0, false);
                } else {
                    m_propertyView->ShowInPropertyView(-1, item, -1, 0, false);
                }
                m_diagram->SelectInDiagram(relation, item, 0);
            });
    connect(m_relationView, &CRelationView::rootChosen, this, [this](int root) {
        m_itemList->SelectItemRow(root, -1, true);
        m_diagram->LoadDiagram(root, root, -1, true, -1, true, false);
        UpdateCommands();
    });
    connect(m_relationView, &CRelationView::changed, this, [this] {
        PostRefreshAllViews();
        UpdateCommands();
    });
    connect(m_relationView, &CRelationView::gotFocus, this, [this] { m_lastPaneView = m_relationView; });
    connect(m_actions[cmd::kNewRelation], &QAction::triggered, this,
            [this] { m_relationView->CreateNewRelation(); });
    connect(m_actions[cmd::kDeleteRelation], &QAction::triggered, this,
            [this] { m_relationView->DeleteSelectedRows(); });
    connect(m_actions[cmd::kReverseRelation], &QAction::triggered, this,
            [this] { m_relationView->ReverseSelected(); });
    connect(m_repositoryView, &CRepositoryView::recordSelected, this,
            [this](int record) { m_propertyView->ShowInPropertyView(record, -1, -1, 0, false); });
    connect(m_repositoryView, &CRepositoryView::changed, this, [this] {
        PostRefreshAllViews();
        UpdateCommands();
    });
    connect(m_repositoryView, &CRepositoryView::gotFocus, this, [this] {
        m_lastPaneView = m_repositoryView;
        if (m_repositoryView->FocusedRecord() >= 0) {
            m_propertyView->ShowInPropertyView(m_repositoryView->FocusedRecord(), -1, -1, 0, false);
        }
    });
    connect(m_actions[cmd::kDeleteRecord], &QAction::triggered, this,
            [this] { m_repositoryView->DeleteSelected(); });
    connect(m_propertyView, &CPropertyView::changed, this, [this] {
        PostRefreshAllViews();
        UpdateCommands();
    });
    connect(m_propertyView, &CPropertyView::showAgain, this, &CMainFrame::PostShowProperties);
    // Copy and Paste are routed by focus through OnEditCommand, not to one fixed pane.
    for (int id : {cmd::kCopy, cmd::kPaste}) {
        connect(m_actions[id], &QAction::triggered, this, [this, id] { OnEditCommand(id); });
    }
    connect(m_actions[cmd::kNewItem], &QAction::triggered, this, [this] { m_itemList->CreateNewItem(-1); });
    connect(m_actions[cmd::kNewConnectedItem], &QAction::triggered, this,
            [this] { m_itemList->CreateNewItem(m_itemList->RootItem()); });
    connect(m_actions[cmd::kDeleteItem], &QAction::triggered, this,
            [this] { m_itemList->DeleteSelectedRows(); });
    // F6 and Shift+F6 are window-level actions with application-wide scope, so they cycle the
    // focus from any widget.
    auto* next = new QAction(this);
    next->setShortcut(QKeySequence(Qt::Key_F6));
    next->setShortcutContext(Qt::ApplicationShortcut);
    connect(next, &QAction::triggered, this, [this] { FocusNextPane(false); });
    addAction(next);
    auto* previous = new QAction(this);
    previous->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F6));
    previous->setShortcutContext(Qt::ApplicationShortcut);
    connect(previous, &QAction::triggered, this, [this] { FocusNextPane(true); });
    addAction(previous);
}

// After an open, the item list loads at once. Only the start-up path defers it until the first
// drawing.
void CMainFrame::SetUpViewsAfterOpen(bool afterImport) { SetUpViews(afterImport, false); }

void CMainFrame::SetUpViewsAtStart() { SetUpViews(false, true); }

void CMainFrame::SetUpViews(bool afterImport, bool itemListLater)
{
    CKnowledgeDB* store = m_doc.Store();
    DiagramSettings settings;
    // afterImport only sets the starting value for hierarchical. When a store exists,
    // ReadDiagramSettings is given these settings as its starting point.
    settings.hierarchical = afterImport;
    int root = -1;
    if (store) {
        settings = ReadDiagramSettings(*store, settings);
        // The saved root, else the item list's first row: the oldest item.
        root = ReadDiagramRoot(*store);
    }
    // Without a root there is no drawing to wait for, and no item to list.
    m_itemListLater = itemListLater && root >= 0;
    // When the list is deferred, the relation, archive and property views and the diagram still
    // load now.
    if (m_itemListLater) {
        LoadItemListAfterDrawing(root);
    } else {
        m_itemList->ReloadItemList(root, -1, -1, true);
    }
    m_relationView->ReloadRelations(root, -1, -1, -1, -1, true);
    m_relationView->SetNewRelationEnds(root, root);
    m_repositoryView->ReloadRepository(-1, -1);
    m_propertyView->ShowInPropertyView(-1, -1, -1, 0, true);
    m_diagram->SetSettings(settings);
    m_diagram->ShowKnowledgeBase(root);
    UpdateTitle();
    UpdateCommands();
}

// A million names take longer to read than the page takes to draw, and the thread that reads them
// is the one that answers the page; the list is read after the first drawing instead of before.
void CMainFrame::LoadItemListAfterDrawing(int fallbackRoot)
{
    // Kept so the list has a root even if the diagram has not set one by the time it loads.
    m_itemListFallbackRoot = fallbackRoot;
    // Queued, so that whoever waits for the drawing hears of it before the list takes the thread.
    connect(
        m_diagram, &CBrowserView::diagramReady, this,
        [this] { QTimer::singleShot(0, this, &CMainFrame::LoadWaitingItemList); }, Qt::SingleShotConnection);
    // A page that never draws (a failed load, a renderer that died) must not leave the list empty.
    QTimer::singleShot(kItemListWaitMs, this, &CMainFrame::LoadWaitingItemList);
}

void CMainFrame::LoadWaitingItemList()
{
    if (!m_itemListLater) {
        return;
    }
    // A running job keeps the list waiting, checked again every 100 ms.
    if (m_busy) {
        // A running job holds the store inside its step; the list is read once it has ended.
        QTimer::singleShot(100, this, &CMainFrame::LoadWaitingItemList);
        return;
    }
    m_itemListLater = false;
    const QString note = LoadString(IDS_ITEM_LIST_LOADING);
    m_statusBar->showMessage(note);
    // repaint draws the note at once, because the reload below holds the event loop until it ends.
    m_statusBar->repaint();
    // The diagram's root is preferred because it may have changed since the deferral was set up.
    const int root = m_diagram->RootItem() >= 0 ? m_diagram->RootItem() : m_itemListFallbackRoot;
    m_itemList->ReloadItemList(root, -1, -1, true);
    // The message is cleared only if it is still the loading note, so a message posted during the
    // reload survives.
    if (m_statusBar->currentMessage() == note) {
        m_statusBar->clearMessage();
    }
    UpdateCommands();
}

void CMainFrame::CaptureViewState(ViewState& state)
{
    state.rootItem = m_diagram->RootItem();
    // These two property fields start from the diagram selection. The call to Shown at the end
    // writes to the same fields.
    state.propertyItem = m_diagram->SelectedItem();
    state.propertyRelation = m_diagram->SelectedRelation();
    if (const auto row = m_itemList->FocusedRow()) {
        state.itemListFocused = true;
        state.itemListItem = row->item;
        state.itemListAttachment = row->attachment;
    }
    // A record index of 0 or more means the archive pane has a focused record.
    if (m_repositoryView->FocusedRecord() >= 0) {
        state.repositoryFocused = true;
        state.repositoryRecord = m_repositoryView->FocusedRecord();
    }
    if (const auto row = m_relationView->FocusedRow()) {
        state.relationViewFocused = true;
        state.relationViewItem = row->item;
        state.relationViewRelation = row->relation;
        state.relationViewAttachment = row->attachment;
    }
    m_propertyView->Shown(state.propertyRecord, state.propertyItem, state.propertyRelation);
}

void CMainFrame::RestoreViewState(const ViewState& state)
{
    // The list first for the root, then its focused row; the property view and the diagram after.
    m_itemListLater = false;
    // The list is reloaded for the saved root. The last argument is true only when there is a
    // root.
    m_itemList->ReloadItemList(state.rootItem, -1, -1, state.rootItem >= 0);
    if (state.itemListFocused) {
        m_itemList->SelectItemRow(state.itemListItem, state.itemListAttachment, false);
    }
    m_relationView->ReloadRelations(state.rootItem, state.relationViewItem, state.relationViewRelation,
                                    state.relationViewAttachment, -1, true);
    m_repositoryView->ReloadRepository(state.repositoryFocused ? state.repositoryRecord : -1, -1);
    m_propertyView->ShowInPropertyView(state.propertyRecord, state.propertyItem, state.propertyRelation, 0,
                                       true);
    // The diagram selection is restored only when there is a root to draw.
    if (state.rootItem >= 0) {
        m_diagram->SelectInDiagram(state.propertyRelation, state.propertyItem, 0);
    }
    m_diagram->LoadDiagram(state.rootItem, state.propertyItem, -1, true, -1, true, false);
    UpdateCommands();
}

void CMainFrame::RefreshViews() { RefreshAllViews(-1, false); }

void CMainFrame::ResetDiagramSettings()
{
    DiagramSettings settings;
    // All diagram settings return to their defaults except the hierarchical choice, which is kept.
    settings.hierarchical = m_diagram->Settings().hierarchical;
    m_diagram->SetSettings(settings);
}

IProgress* CMainFrame::Progress() { return m_statusBar; }

QImage CMainFrame::DiagramBitmap() { return m_diagram->RenderDiagramBitmap(); }

void CMainFrame::CheckExternalChanges()
{
    CKnowledgeDB* store = m_doc.Store();
    // A running job holds the store inside its undo step; the check waits for the next round.
    if (!store || m_busy || FocusInEditControl()) {
        return;
    }
    // Open pane editors also hold the check back. The next timer round tries again.
    if (!PaneIsEditing() && store->HasExternalChanges()) {
        RefreshAllViews(-1, false);
        m_statusBar->showMessage(Caption(IDS_EXTERNAL_CHANGES), 5000);
    }
}

// --- undo and redo ---

bool CMainFrame::FocusInEditControl()
{
    QWidget* focus = QApplication::focusWidget();
    // Only these three text widget classes count as edit controls.
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus);
}

QStringList CMainFrame::StepList(bool redo) const
{
    QStringList steps;
    // Without a store the list is empty, and the drop-down shows no steps.
    if (CKnowledgeDB* store = m_doc.Store()) {
        store->FillStepList(steps, redo ? JournalDirection::Redo : JournalDirection::Undo);
    }
    return steps;
}

QString CMainFrame::StepListCaption(bool redo, int selected)
{
    // Exactly one step uses the singular string. Any other count, 0 included, uses the plural
    // string with "%ld" replaced by the number; 3 gives the plural text with 3.
    if (selected == 1) {
        return LoadString(redo ? IDS_REDO_LIST_ONE_ACTION : IDS_UNDO_LIST_ONE_ACTION);
    }
    return LoadString(redo ? IDS_REDO_LIST_N_ACTIONS : IDS_UNDO_LIST_N_ACTIONS)
        .replace(u"%ld"_s, QString::number(selected));
}

void CMainFrame::OnUndo(int steps)
{
    QWidget* focus = QApplication::focusWidget();
    // A text widget with the focus gets its own undo, and the document journal is left untouched.
    if (auto* line = qobject_cast<QLineEdit*>(focus)) {
        line->undo();
        return;
    }
    if (auto* text = qobject_cast<QTextEdit*>(focus)) {
        text->undo();
        return;
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(focus)) {
        plain->undo();
        return;
    }
    // The journal is undone only in edit mode and only with an open store.
    if (AppFlags::Get().editMode && m_doc.Store()) {
        m_doc.UndoSteps(steps);
        UpdateCommands();
    }
}

void CMainFrame::OnRedo(int steps)
{
    // With the focus in a text control, redo returns without acting on either the text or the
    // journal.
    if (FocusInEditControl()) {
        return;
    }
    if (AppFlags::Get().editMode && m_doc.Store()) {
        m_doc.RedoSteps(steps);
        UpdateCommands();
    }
}

// --- picture and printing ---

void CMainFrame::OnCopyDiagram()
{
    const QImage picture = m_diagram->RenderDiagramBitmap();
    // A null image, as when nothing is drawn, leaves the clipboard unchanged and shows no message.
    if (picture.isNull()) {
        return;
    }
    QApplication::clipboard()->setImage(picture);
    m_statusBar->showMessage(Caption(IDS_DIAGRAM_COPIED), 3000);
}

void CMainFrame::OnPrint(bool preview)
{
    // If the diagram cannot prepare for printing, no dialog opens. Otherwise EndPrinting runs
    // whether the dialog was accepted or cancelled.
    if (!m_diagram->PreparePrinting()) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    ApplyStoredPageSetup(printer);
    if (preview) {
        QPrintPreviewDialog dialog(&printer, this);
        // The preview asks the diagram to paint each time it needs pages.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, m_diagram, &CBrowserView::PrintDiagram);
        dialog.resize(size() * 0.9);
        dialog.exec();
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) {
            m_diagram->PrintDiagram(&printer);
        }
    }
    m_diagram->EndPrinting();
}

void CMainFrame::OnPrintList(QTreeView* list, int titleId, bool preview)
{
    // The rows are taken as they are now, so that a refresh while the preview is open cannot
    // change what it shows under it.
    const PrintedList rows = CaptureList(*list, LoadString(titleId));
    QPrinter printer(QPrinter::HighResolution);
    ApplyStoredPageSetup(printer);
    printer.setDocName(rows.title);
    if (preview) {
        QPrintPreviewDialog dialog(&printer, this);
        dialog.setWindowTitle(LoadString(IDS_PREVIEW_DROPDOWN_TITLE));
        // The lambda captures rows by reference. This holds because exec() is modal and rows lives
        // until this function returns.
        connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
                [&rows](QPrinter* target) { PrintList(rows, *target); });
        dialog.resize(size() * 0.9);
        dialog.exec();
    } else {
        QPrintDialog dialog(&printer, this);
        if (dialog.exec() == QDialog::Accepted) {
            PrintList(rows, printer);
        }
    }
}

// --- state ---

void CMainFrame::UpdateTitle()
{
    const QString name =
        m_doc.PathName().isEmpty() ? Caption(IDS_UNTITLED) : QFileInfo(m_doc.PathName()).completeBaseName();
    // An asterisk follows the name while the document has unsaved changes.
    setWindowTitle(u"%1%2 – Trelvane"_s.arg(name, m_doc.IsModified() ? u"*"_s : QString()));
}

void CMainFrame::SetBusy(bool busy)
{
    // Repeated calls with the same value return early. A second busy call would otherwise record
    // every action as disabled and restore nothing.
    if (m_busy == busy) {
        return;
    }
    m_busy = busy;
    if (busy) {
        // Each action's enabled state is saved before all actions are disabled. Ending the busy
        // state puts back exactly those states.
        m_enabledBeforeBusy.clear();
        for (QAction* action : std::as_const(m_actions)) {
            m_enabledBeforeBusy.insert(action, action->isEnabled());
            action->setEnabled(false);
        }
    } else {
        for (auto it = m_enabledBeforeBusy.cbegin(); it != m_enabledBeforeBusy.cend(); ++it) {
            it.key()->setEnabled(it.value());
        }
        m_enabledBeforeBusy.clear();
    }
    for (QDockWidget* dock : std::as_const(m_panes)) {
        if (QWidget* view = dock->widget()) {
            // The pane views are disabled along with the commands, so no edits start during the
            // job.
            view->setEnabled(!busy);
        }
    }
    if (!busy) {
        // UpdateCommands skips its work while busy, so it runs here once the saved states are
        // back.
        UpdateCommands();
    }
}

void CMainFrame::UpdateCommands()
{
    using namespace cmd;
    if (m_busy) {
        // SetBusy(false) brings them up to date.
        return;
    }
    // Most commands need edit mode and an open store. Print, preview and copy of the diagram
    // depend only on the diagram having a root.
    const bool edit = AppFlags::Get().editMode;
    const bool hasStore = m_doc.Store() != nullptr;
    CKnowledgeDB* store = m_doc.Store();
    m_actions[kFileSave]->setEnabled(edit && m_doc.CanSave());
    m_actions[kUndo]->setEnabled(edit && store && store->HasSteps(JournalDirection::Undo));
    m_actions[kRedo]->setEnabled(edit && store && store->HasSteps(JournalDirection::Redo));
    m_actions[kCopyDiagram]->setEnabled(m_diagram->RootItem() >= 0);
    // Print also stays enabled with no diagram root while the item pane is active, because Print
    // then prints that list.
    m_actions[kPrintDiagram]->setEnabled(m_diagram->RootItem() >= 0 || ActivePaneView() == m_itemList);
    m_actions[kPreviewDiagram]->setEnabled(m_diagram->RootItem() >= 0);
    m_actions[kCrossLinks]->setChecked(m_diagram->Settings().showCrossLinks);
    m_actions[kPresentationOn]->setEnabled(edit);
    m_actions[kPresentationOff]->setEnabled(!edit);
    m_actions[kSaveView]->setEnabled(edit && hasStore);
    m_actions[kImportCsv]->setEnabled(edit && hasStore);
    m_actions[kExportCsv]->setEnabled(hasStore);
    m_actions[kNewItem]->setEnabled(edit && hasStore);
    m_actions[kNewConnectedItem]->setEnabled(edit && hasStore && m_itemList->RootItem() >= 0);
    m_actions[kDeleteItem]->setEnabled(edit && hasStore && m_itemList->FocusedRow().has_value());
    // New Relation follows the relation view's own action, which decides whether a relation can be
    // made now.
    m_actions[kNewRelation]->setEnabled(edit && hasStore &&
                                        m_relationView->Action(kNewRelation)->isEnabled());
    m_actions[kDeleteRelation]->setEnabled(edit && hasStore && m_relationView->FocusedRow().has_value());
    m_actions[kReverseRelation]->setEnabled(edit && hasStore && m_relationView->FocusedRow().has_value());
    m_actions[kDeleteRecord]->setEnabled(edit && hasStore && m_repositoryView->FocusedRecord() >= 0);
    m_actions[kCopy]->setEnabled(hasStore);
    m_actions[kPaste]->setEnabled(edit && hasStore);
    m_actions[kArchiveFiles]->setEnabled(edit && hasStore);
    m_actions[kArchiveWebPage]->setEnabled(edit && hasStore);
    m_actions[kSitemap]->setEnabled(edit && hasStore);
    m_actions[kExportImage]->setEnabled(hasStore && m_diagram->RootItem() >= 0);
    m_actions[kExportWeb]->setEnabled(hasStore);
    m_actions[kPublish]->setEnabled(hasStore);
    m_actions[kCustomize]->setEnabled(edit);
    // Monitoring needs the archive to take what it sees; until then it is not offered.
    m_actions[kMonitorClipboard]->setEnabled(static_cast<bool>(m_archiveClipboard));
    // Cut does nothing in the lists: they copy and delete as two steps.
    m_actions[kCut]->setEnabled(false);
}

void CMainFrame::UpdateRecentFiles()
{
    if (!m_recentMenu) {
        return;
    }
    m_recentMenu->clear();
    QSettings settings;
    // Reads the entries File1 to File16 and skips empty ones. Each entry keeps its own slot
    // number, so the numbering can have gaps.
    for (int n = 1; n <= 16; ++n) {
        const QString path = settings.value(u"Recent File List/File%1"_s.arg(n)).toString();
        if (path.isEmpty()) {
            continue;
        }
        QString shown = path;
        // Paths longer than 30 characters show as "…" plus their last 29 characters. The full path
        // is in the tooltip.
        if (shown.size() > 30) {
            shown = u"…"_s + shown.right(29);
        }
        // The mnemonic is the slot number modulo 10, so File10 gets &0 and File11 gets &1 again.
        QAction* entry = m_recentMenu->addAction(u"&%1 %2"_s.arg(n % 10).arg(shown));
        entry->setToolTip(path);
        connect(entry, &QAction::triggered, this, [this, path] { emit openRecentFile(path); });
    }
    // With no entries, the submenu is disabled.
    m_recentMenu->setEnabled(!m_recentMenu->isEmpty());
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event)
{
    // Escape anywhere in the application asks running work to abort, in every mode.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        AppFlags& flags = AppFlags::Get();
        flags.abortRequested = true;
        if (flags.PresentationMode()) {
            // Not now: the key's own handling is still running.
            QTimer::singleShot(0, this, [this] { SetPresentationMode(false); });
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::keyPressEvent(QKeyEvent* event)
{
    // Insert creates a connected item only in edit mode, with the focus outside text controls and
    // with a root in the item list. trigger() runs the same lambda as the menu command.
    if (event->key() == Qt::Key_Insert && !FocusInEditControl() && AppFlags::Get().editMode &&
        m_itemList->RootItem() >= 0) {
        m_actions[cmd::kNewConnectedItem]->trigger();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag is accepted only when it carries at least one local file.
    if (!LocalFilesOf(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event)
{
    const QStringList paths = LocalFilesOf(event->mimeData());
    if (!paths.isEmpty()) {
        event->acceptProposedAction();
        // Dropped local paths go out through the same filesDropped signal that the diagram's drops
        // use.
        emit filesDropped(paths);
    }
}
