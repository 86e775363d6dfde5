/*
 * Hosts the diagram page in a web view and connects it to the C++ side. A web channel object
 * exposes AjaxForCPP, which hands request text to the dispatcher, and a script run at document
 * creation installs it as window.external. The view drives the page by calling named page
 * functions through RunScript, keeps root, selection and settings, and turns page notices into
 * signals for the other windows. A page counts as complete only after both its load and the
 * channel handshake have arrived, in either order. For pictures and printing it builds a hidden
 * print view at twice the zoom, waits for its diagram and grabs the drawing.
 */
#include "app/CBrowserView.h"

#include "app/AppFlags.h"
#include "app/AppSettings.h"
#include "app/PrintLayout.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "diagram/CDiagramDispatcher.h"
#include "diagram/DiagramProtocol.h"
#include "document/CTrvDoc.h"
#include "document/DiagramDrops.h"
#include "document/ListRecords.h"
#include "store/CSQLiteDB.h"

#include <QApplication>
#include <QChildEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSettings>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcPage, "trelvane.page")

namespace {

// Pictures are laid out on paper in units of 1/300 inch. PrintDiagram scales them to the printer's
// real resolution.
constexpr int kPrintResolution = 300;
// The longest WaitForDiagramReady waits before it gives up and returns the flag as it stands.
constexpr int kReadyWaitMs = 10000;
// Chromium refuses surfaces beyond this size; a larger diagram is drawn in its top-left part.
constexpr int kLargestView = 16000;

// Where the page keeps its per-knowledge-base history: one profile for every diagram view.
QWebEngineProfile* DiagramProfile()
{
    // Created on first use and parented to the application, so it outlives every view. Because the
    // profile is named, its storage persists across runs, while its HTTP cache stays in memory.
    static QWebEngineProfile* profile = [] {
        auto* created = new QWebEngineProfile(u"Trelvane"_s, qApp);
        created->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        return created;
    }();
    return profile;
}

QString StartScript()
{
    // The channel's client library comes from the Qt resources. If it cannot be opened, the script
    // holds only the bridge part.
    QFile channelScript(u":/qtwebchannel/qwebchannel.js"_s);
    QString source;
    if (channelScript.open(QIODevice::ReadOnly)) {
        source = QString::fromUtf8(channelScript.readAll());
    }
    // window.external is replaceable; defining it keeps it even where assignment is ignored.
    source += uR"js(
;(function () {
    new QWebChannel(qt.webChannelTransport, function (channel) {
        var host = channel.objects.trelvane;
        var bridge = { AjaxForCPP: function (text) { return new Promise(function (done) { host.AjaxForCPP(text, done); }); } };
        try { Object.defineProperty(window, "external", { value: bridge, configurable: true, writable: true }); }
        catch (e) { window.external = bridge; }
        host.ChannelReady();
    });
})();
)js"_s;
    return source;
}

// Every page argument is a string, so switches are passed as "1" or "0".
QString Flag(bool on) { return on ? u"1"_s : u"0"_s; }

// "%lf": six decimals, as the page has always received them.
QString Factor(double value) { return QString::number(value, 'f', 6); }

// A missing or non-integer member yields fallback, which is -1 unless the caller gives another
// value.
int IntMember(const Json::Value& members, const char* key, int fallback = -1)
{
    const Json::Value& value = members[key];
    return value.isInt() ? value.asInt() : fallback;
}

bool SwitchMember(const Json::Value& members, const char* key)
{
    const Json::Value& value = members[key];
    // Accepts a boolean or any integer, where non-zero means on. Any other value counts as off.
    return value.isBool() ? value.asBool() : value.isInt() && value.asInt() != 0;
}

} // namespace

// --- bridge and page ---

CDiagramBridge::CDiagramBridge(CDiagramDispatcher& dispatcher, QObject* parent)
    : QObject(parent)
    , m_dispatcher(dispatcher)
{
}

// Called from the page through the channel. The returned text settles the promise the bridge
// script handed to the page.
QString CDiagramBridge::AjaxForCPP(const QString& requestText) { return m_dispatcher.Invoke(requestText); }

void CDiagramBridge::ChannelReady() { emit channelReady(); }

bool CDiagramPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // The page's own resources always load, in any frame.
    if (url.scheme() == u"qrc"_s) {
        return true;
    }
    // Web and mail links clicked in the main frame open in the system's default application. The
    // main frame itself still refuses the navigation below.
    if (isMainFrame && type == NavigationTypeLinkClicked &&
        (url.scheme() == u"http"_s || url.scheme() == u"https"_s || url.scheme() == u"mailto"_s)) {
        QDesktopServices::openUrl(url);
    }
    // Frames inside notes may show their own pages; the diagram itself never leaves the resources.
    return !isMainFrame && (url.scheme() == u"http"_s || url.scheme() == u"https"_s ||
                            url.scheme() == u"data"_s || url.scheme() == u"about"_s);
}

QWebEnginePage* CDiagramPage::createWindow(WebWindowType)
{
    // A page that opens a window gets none; links open through the host.
    return nullptr;
}

void CDiagramPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                            int line, const QString& source)
{
    if (level == ErrorMessageLevel) {
        qCWarning(lcPage).noquote() << source << line << message;
    } else {
        qCDebug(lcPage).noquote() << source << line << message;
    }
}

// --- the view ---

const QUrl& CBrowserView::PageUrl()
{
    static const QUrl url(u"qrc:/page/diagram.htm"_s);
    return url;
}

CBrowserView::CBrowserView(CTrvDoc& doc, CDiagramDispatcher& dispatcher, QWidget* parent, bool printView)
    : QWebEngineView(parent)
    , m_doc(doc)
    , m_dispatcher(dispatcher)
    , m_bridge(new CDiagramBridge(dispatcher, this))
    , m_channel(new QWebChannel(this))
    , m_page(new CDiagramPage(DiagramProfile(), this))
    , m_isPrintView(printView)
{
    // The channel and the start script are attached before the first load, so the bridge exists
    // before the page's own scripts run.
    setPage(m_page);
    m_page->setBackgroundColor(Qt::white);
    m_channel->registerObject(u"trelvane"_s, m_bridge);
    m_page->setWebChannel(m_channel);
    QWebEngineScript start;
    start.setName(u"trelvane-bridge"_s);
    start.setInjectionPoint(QWebEngineScript::DocumentCreation);
    start.setWorldId(QWebEngineScript::MainWorld);
    start.setSourceCode(StartScript());
    m_page->scripts().insert(start);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(true);

    // Every new load clears both readiness flags, so DocumentComplete waits for a fresh handshake.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_pageLoaded = false;
        m_channelReady = false;
    });
    connect(m_page, &QWebEnginePage::loadFinished, this, &CBrowserView::OnLoadFinished);
    connect(m_bridge, &CDiagramBridge::channelReady, this, &CBrowserView::OnChannelReady);
    // A print view does not navigate here. It first loads when LoadDiagram reloads it, after its
    // settings were copied in.
    if (!m_isPrintView) {
        Navigate();
    }
}

CBrowserView::~CBrowserView()
{
    ClosePrintView();
    // The page answers its pending scripts as it goes. Deleting it here, while the view is still
    // whole, lets those answers see that the view is closing; from the base classes' destructors
    // on, nothing of the view's own type may be touched.
    m_closing = true;
    delete m_page;
    m_page = nullptr;
}

void CBrowserView::Navigate()
{
    m_pageLoaded = false;
    m_channelReady = false;
    load(PageUrl());
}

void CBrowserView::OnLoadFinished(bool ok)
{
    // Failed loads and pages outside the resources never count as loaded, so RunScript drops calls
    // to them.
    if (!ok || url().scheme() != u"qrc"_s) {
        return;
    }
    m_pageLoaded = true;
    // Whichever of load and channel handshake comes second triggers DocumentComplete.
    if (m_channelReady) {
        DocumentComplete();
    }
}

void CBrowserView::OnChannelReady()
{
    m_channelReady = true;
    if (m_pageLoaded) {
        DocumentComplete();
    }
}

void CBrowserView::DocumentComplete()
{
    emit pageReady();
    // A root already chosen on the view wins over the fallback from ShowKnowledgeBase.
    const int fallback = m_rootItem >= 0 ? m_rootItem : m_fallbackRoot;
    const QString id = m_isPrintView ? m_databaseId : m_doc.DatabaseId();
    // With no database id, or in a print view, nothing remembered by the page is used, and the
    // root kept on the view is drawn.
    if (id.isEmpty() || m_isPrintView) {
        // A print view draws exactly what the main view shows, not the page's remembered root.
        if (!id.isEmpty()) {
            RunScript(u"setDatabaseID"_s, {id});
        }
        m_rootItem = fallback;
        CallLoadDiagram(m_rootItem, -1, 0, true, -1);
        return;
    }
    // The page answers setDatabaseID with the root it remembers for this base. An answer that is
    // not a number becomes -1, and the fallback is used instead.
    SetDatabaseId(id, [this, fallback](int remembered) {
        m_rootItem = remembered >= 0 ? remembered : fallback;
        CallLoadDiagram(m_rootItem, -1, 0, true, -1);
        if (m_rootItem >= 0) {
            m_selectedItem = m_rootItem;
            m_selectedRelation = -1;
            emit rootChanged(m_rootItem);
        }
    });
}

void CBrowserView::ShowKnowledgeBase(int fallbackRoot)
{
    m_fallbackRoot = fallbackRoot;
    m_rootItem = -1;
    m_selectedItem = -1;
    m_selectedRelation = -1;
    m_databaseId = m_doc.DatabaseId();
    // Another knowledge base starts on a fresh page: nothing of the previous one (its drawing,
    // an open dialog) stays, also when the new one has no item to draw.
    if (m_pageLoaded) {
        Navigate();
    }
}

void CBrowserView::RunScript(const QString& function, const QStringList& arguments,
                             std::function<void(const QVariant&)> done)
{
    // Before the page has loaded, calls are dropped and the callback gets an invalid QVariant at
    // once. The int callbacks turn that into -1.
    if (!m_pageLoaded) {
        if (done) {
            done(QVariant());
        }
        return;
    }
    // The name and arguments are passed as JSON, so quotes and backslashes in them cannot break
    // the script. For example, selectItem with {"5","-1","0"} applies window["selectItem"] to
    // ["5","-1","0"]; if the page has no such function, the result is null.
    const QString list = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact));
    const QString name =
        QString::fromUtf8(QJsonDocument(QJsonArray{function}).toJson(QJsonDocument::Compact));
    const QString code =
        u"(function(){var f=window[%1[0]];return typeof f==='function'?f.apply(window,%2):null;})()"_s.arg(
            name, list);
    // The answer arrives later, so the guard skips the callback once the view is deleted or is
    // being destroyed.
    QPointer<CBrowserView> self(this);
    m_page->runJavaScript(code, [self, done = std::move(done)](const QVariant& result) {
        if (self && !self->m_closing && done) {
            done(result);
        }
    });
}

void CBrowserView::CallLoadDiagram(int root, int selected, int animationMs, bool layout, int itemToEdit)
{
    // A negative root means there is nothing to draw, and the readiness flag is left as it was.
    if (root < 0) {
        return;
    }
    // DiagramReady sets the flag again when the page reports the drawn size.
    m_diagramReady = false;
    const DiagramSettings& s = m_settings;
    // The page reads these arguments by position, so their order must match the page's
    // loadDiagram.
    RunScript(u"loadDiagram"_s,
              {QString::number(root), QString::number(selected), QString(), QString::number(animationMs),
               Flag(layout), Flag(s.showCrossLinks), Flag(s.hierarchical), Flag(s.showCategories),
               Flag(s.showNoteTag), Flag(s.showDescriptionTag), Flag(s.showMoreRelationCount),
               Flag(s.showHiddenRelationCount), Factor(s.zoomFactor), Factor(s.stretchFactor),
               Flag(m_printMode), Flag(!AppFlags::Get().PresentationMode()), QString::number(itemToEdit),
               u"-1"_s});
}

void CBrowserView::LoadDiagram(int root, int selected, int animationMs, bool layout, int itemToEdit,
                               bool force, bool reloadPage)
{
    const int effective = root < 0 ? m_rootItem : root;
    // A negative root means the current root is kept; ChooseLoadStep decides whether to skip,
    // reload the page or call it.
    switch (ChooseLoadStep(root, m_rootItem, force, reloadPage)) {
    case LoadStep::Nothing:
        return;
    case LoadStep::ReloadPage:
        m_rootItem = effective;
        Navigate();
        break;
    // Only a non-negative root is taken over, so a call with -1 redraws the current root.
    case LoadStep::CallPage:
        CallLoadDiagram(effective, selected, animationMs, layout, itemToEdit);
        if (effective >= 0) {
            m_rootItem = effective;
        }
        break;
    }
    if (m_rootItem != -1) {
        emit rootChanged(m_rootItem);
    }
    // After any load, the selection goes back to the root item, with no relation selected.
    m_selectedItem = m_rootItem;
    m_selectedRelation = -1;
}

void CBrowserView::SelectInDiagram(int relation, int item, int update)
{
    m_selectedItem = item;
    m_selectedRelation = relation;
    RunScript(u"selectItem"_s, {QString::number(item), QString::number(relation), QString::number(update)});
}

void CBrowserView::GetItemAtPoint(QPoint point, std::function<void(int)> done)
{
    RunScript(u"getItemIDFromPoint"_s, {QString::number(point.x()), QString::number(point.y())},
              [done = std::move(done)](const QVariant& result) {
                  bool ok = false;
                  const int item = result.toInt(&ok);
                  done(ok ? item : -1);
              });
}

void CBrowserView::SetDatabaseId(const QString& id, std::function<void(int)> done)
{
    m_databaseId = id;
    RunScript(u"setDatabaseID"_s, {id}, [done = std::move(done)](const QVariant& result) {
        bool ok = false;
        const int item = result.toInt(&ok);
        done(ok ? item : -1);
    });
}

void CBrowserView::CallPageFunction(const QString& name) { RunScript(name, {}); }

// --- notices from the page ---

void CBrowserView::PostNotice(DiagramNotice notice, Json::Value members)
{
    // The page is waiting for its answer now; the notice is handled once it has it.
    QPointer<CBrowserView> self(this);
    // The notice waits for the event loop, so the page's request returns first. If the view is
    // gone by then, the notice is dropped.
    QTimer::singleShot(0, this, [self, notice, members = std::move(members)] {
        if (self) {
            self->HandleNotice(notice, members);
        }
    });
}

bool CBrowserView::TakeItem(int item, bool setAsRoot)
{
    m_selectedItem = item;
    m_selectedRelation = -1;
    if (setAsRoot) {
        m_rootItem = item;
        emit rootChanged(item);
    }
    // The return value tells callers whether the root moved, so they know which item to select on
    // the page.
    return setAsRoot;
}

void CBrowserView::HandleNotice(DiagramNotice notice, const Json::Value& members)
{
    using namespace diagram;
    switch (notice) {
    case DiagramNotice::ItemSelected: {
        const int item = IntMember(members, key::kItem);
        // When the item became the root, the root is selected with a 0 redraw value. Otherwise the
        // page's redraw member is passed on, defaulting to 1.
        if (TakeItem(item, SwitchMember(members, key::kSetAsRoot))) {
            RunScript(u"selectItem"_s, {QString::number(m_rootItem), u"-1"_s, u"0"_s});
        } else {
            RunScript(u"selectItem"_s,
                      {QString::number(item), u"-1"_s, QString::number(IntMember(members, key::kRedraw, 1))});
        }
        emit selectionChanged(item, -1);
        break;
    }
    case DiagramNotice::RelationSelected: {
        const int relation = IntMember(members, key::kRelation);
        m_selectedItem = -1;
        m_selectedRelation = relation;
        RunScript(u"selectItem"_s,
                  {u"-1"_s, QString::number(relation), QString::number(IntMember(members, key::kRedraw, 1))});
        emit selectionChanged(-1, relation);
        break;
    }
    case DiagramNotice::ItemModified: {
        const int item = IntMember(members, key::kItem);
        TakeItem(item, SwitchMember(members, key::kSetAsRoot));
        emit selectionChanged(item, -1);
        emit knowledgeBaseChanged();
        break;
    }
    case DiagramNotice::RelationModified:
        m_selectedRelation = IntMember(members, key::kRelation);
        emit selectionChanged(m_selectedItem, m_selectedRelation);
        emit knowledgeBaseChanged();
        break;
    }
}

void CBrowserView::ChangeSettings(const DiagramSettingsChange& change)
{
    DiagramSettings& s = m_settings;
    // Only settings the change carries are replaced. Hierarchical layout is not part of a change
    // and keeps its value.
    s.zoomFactor = change.zoomFactor.value_or(s.zoomFactor);
    s.stretchFactor = change.stretchFactor.value_or(s.stretchFactor);
    s.showCrossLinks = change.withCrossLinks.value_or(s.showCrossLinks);
    s.showCategories = change.showCategories.value_or(s.showCategories);
    s.showNoteTag = change.showNoteTag.value_or(s.showNoteTag);
    s.showDescriptionTag = change.showDescriptionTag.value_or(s.showDescriptionTag);
    s.showMoreRelationCount = change.showMoreRelationCount.value_or(s.showMoreRelationCount);
    s.showHiddenRelationCount = change.showHiddenRelationCount.value_or(s.showHiddenRelationCount);
}

void CBrowserView::SetEditMode(bool editing) { m_pageEditorOpen = editing; }

void CBrowserView::DiagramReady(int width, int height)
{
    m_diagramWidth = width;
    m_diagramHeight = height;
    m_diagramReady = true;
    emit diagramReady(QSize(width, height));
}

void CBrowserView::OpenExternally(const QString& fileOrUrl)
{
    const QUrl url = QUrl::fromUserInput(fileOrUrl);
    if (url.isValid()) {
        QDesktopServices::openUrl(url);
    }
}

bool CBrowserView::ConfirmOpenExternally(const QString& shown)
{
    return QMessageBox::question(window(), LoadString(IDS_DIAGRAM_CONFIRM_OPEN_TITLE),
                                 LoadString(IDS_DIAGRAM_CONFIRM_OPEN).arg(shown),
                                 QMessageBox::Open | QMessageBox::Cancel,
                                 QMessageBox::Cancel) == QMessageBox::Open;
}

QString CBrowserView::AskSaveFileName(const SaveFileDialogRequest& dialog)
{
    QStringList filters;
    for (const auto& [text, pattern] : dialog.filters) {
        // Patterns separated by ';' become Qt's space-separated form, so "Text" with "*.txt;*.csv"
        // becomes "Text (*.txt *.csv)".
        filters.append(u"%1 (%2)"_s.arg(text, QString(pattern).replace(u';', u' ')));
    }
    QFileDialog chooser(window(), dialog.title);
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setNameFilters(filters);
    chooser.setDefaultSuffix(dialog.defaultExtension);
    // The result is empty when the dialog is cancelled or nothing was chosen.
    return chooser.exec() == QDialog::Accepted && !chooser.selectedFiles().isEmpty()
               ? chooser.selectedFiles().first()
               : QString();
}

void CBrowserView::RefreshViews(unsigned views, int selectedRecord)
{
    emit viewsNeedRefresh(views, selectedRecord);
}

// --- save view ---

void CBrowserView::SaveView()
{
    // The diagram settings and root are saved only after the document itself was stored.
    if (!m_doc.Store()) {
        return;
    }
    SaveDiagramSettings(m_doc, m_settings, m_rootItem);
}

// --- picture and printing ---

bool CBrowserView::WaitForDiagramReady()
{
    if (m_diagramReady) {
        return true;
    }
    // A local event loop keeps the page, and every other event of the application, running while
    // waiting. It ends on this view's diagramReady or after the timeout, and the result is whether
    // the flag got set.
    QEventLoop loop;
    QTimer timeout;
    timeout.setSingleShot(true);
    connect(&timeout, &QTimer::timeout, &loop, &QEventLoop::quit);
    const auto connection = connect(this, &CBrowserView::diagramReady, &loop, &QEventLoop::quit);
    timeout.start(kReadyWaitMs);
    loop.exec();
    disconnect(connection);
    return m_diagramReady;
}

CBrowserView* CBrowserView::CreatePrintView()
{
    // Only one print view exists at a time; any earlier one is deleted first.
    ClosePrintView();
    auto* view = new CBrowserView(m_doc, m_dispatcher, nullptr, true);
    // The view is shown but kept off screen, so the web engine still draws into it.
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->m_settings = m_settings;
    // The print view draws at twice the main view's zoom, for a sharper picture.
    view->m_settings.zoomFactor = m_settings.zoomFactor * 2;
    view->m_printMode = true;
    view->m_databaseId = m_doc.DatabaseId();
    // The view gets 10 pixels of margin around the last reported diagram size, clamped to 100 to
    // 16000. For example, a 300 × 50 diagram gives a 310 × 100 view.
    view->resize(std::clamp(m_diagramWidth + 10, 100, kLargestView),
                 std::clamp(m_diagramHeight + 10, 100, kLargestView));
    view->show();
    m_printView = view;
    return view;
}

void CBrowserView::ClosePrintView()
{
    if (m_printView) {
        m_printView->close();
        // The QPointer turns null after the delete, so a later call does nothing.
        delete m_printView.data();
    }
}

QImage CBrowserView::GrabDiagram(CBrowserView& view, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::white);
    const QPixmap drawn = view.grab();
    QPainter painter(&picture);
    // The page centres a diagram smaller than its window.
    const QPoint offset(std::max(0, (drawn.width() - size.width()) / 2),
                        std::max(0, (drawn.height() - size.height()) / 2));
    // Example: a grab 400 wide for a 300-wide diagram starts copying at x = 50. Where the grab is
    // smaller than size, the rest of the picture stays white.
    painter.drawPixmap(QPoint(0, 0), drawn, QRect(offset, size));
    return picture;
}

QImage CBrowserView::RenderDiagramBitmap()
{
    if (m_rootItem < 0) {
        return {};
    }
    m_diagramReady = false;
    CBrowserView* view = CreatePrintView();
    // This is the diagram size the view was made for, without the 10-pixel margin.
    const QSize asked = view->size() - QSize(10, 10);
    // force and reloadPage make the print view navigate afresh and draw the main view's root.
    view->LoadDiagram(m_rootItem, -1, 0, true, -1, true, true);
    WaitForDiagramReady();
    QSize size(m_diagramWidth, m_diagramHeight);
    // When the reported size differs from the requested one in both width and height, the view is
    // resized to fit and drawn again.
    if (m_diagramReady && size.width() != asked.width() && size.height() != asked.height()) {
        // The page keeps its drawing on a resize and reports no new size: draw once more.
        m_diagramReady = false;
        view->resize(std::clamp(size.width() + 10, 100, kLargestView),
                     std::clamp(size.height() + 10, 100, kLargestView));
        view->CallLoadDiagram(view->m_rootItem, -1, 0, true, -1);
        WaitForDiagramReady();
        size = QSize(m_diagramWidth, m_diagramHeight);
    }
    // Bounded to the largest view and at least 1 × 1, so a wait that timed out with a zero size
    // still gives a drawable picture.
    size = size.boundedTo(QSize(kLargestView, kLargestView)).expandedTo(QSize(1, 1));
    QImage picture = GrabDiagram(*view, size);
    ClosePrintView();
    return picture;
}

namespace {

// Holds the rendered diagram from PreparePrinting to EndPrinting, so each PrintDiagram call draws
// from the same picture.
QImage g_printPicture;

void DrawGlueMarks(QPainter& painter, const QRectF& area, const PrintLayout::Sides& sides, double unitsPerMm)
{
    QPen pen(Qt::black, 0, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The marks sit 1.1 mm outside the printable area, and the corner arcs have a 2 mm radius, in
    // 1/300-inch units.
    const double gap = 1.1 * unitsPerMm;
    const double radius = 2.0 * unitsPerMm;
    const QRectF mark = area.adjusted(-gap, -gap, gap, gap);
    if (sides.left) {
        painter.drawLine(QLineF(mark.left(), area.top(), mark.left(), area.bottom()));
    }
    if (sides.right) {
        painter.drawLine(QLineF(mark.right(), area.top(), mark.right(), area.bottom()));
    }
    if (sides.top) {
        painter.drawLine(QLineF(area.left(), mark.top(), area.right(), mark.top()));
    }
    if (sides.bottom) {
        painter.drawLine(QLineF(area.left(), mark.bottom(), area.right(), mark.bottom()));
    }
    // Quarter arcs where two glued sides meet, so the corner is easy to line up.
    const auto arc = [&](QPointF centre, int startDegrees) {
        // Qt measures arc angles in sixteenths of a degree. Each arc spans 90 degrees around its
        // corner, starting where the caller says.
        painter.drawArc(QRectF(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius),
                        startDegrees * 16, 90 * 16);
    };
    if (sides.left && sides.top) {
        arc(area.topLeft(), 90);
    }
    if (sides.right && sides.top) {
        arc(area.topRight(), 0);
    }
    if (sides.left && sides.bottom) {
        arc(area.bottomLeft(), 180);
    }
    if (sides.right && sides.bottom) {
        arc(area.bottomRight(), 270);
    }
}

} // namespace

bool CBrowserView::PreparePrinting()
{
    g_printPicture = RenderDiagramBitmap();
    return !g_printPicture.isNull();
}

void CBrowserView::PrintDiagram(QPrinter* printer)
{
    if (g_printPicture.isNull()) {
        return;
    }
    // The printable area is measured in 1/300-inch units. For example, an 8 × 10.5 inch paint
    // rectangle gives 2400 × 3150.
    const QRectF paperInch = printer->pageLayout().paintRect(QPageLayout::Inch);
    const QSize printable(static_cast<int>(paperInch.width() * kPrintResolution),
                          static_cast<int>(paperInch.height() * kPrintResolution));
    const PrintLayout layout = PrintLayout::For(g_printPicture.size(), printable);
    const QRect target = printer->pageLayout().paintRectPixels(printer->resolution());
    // This factor maps layout units to printer pixels. For example, a 600 dpi printer with the
    // same area gives a target width of 4800, so the scale is 2.
    const double scale = static_cast<double>(target.width()) / printable.width();
    const double unitsPerMm = kPrintResolution / 25.4;
    QPainter painter(printer);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    for (int page = 1; page <= layout.Pages(); ++page) {
        if (page > 1) {
            printer->newPage();
        }
        const PrintLayout::Sides sides = layout.NeighboursOf(page);
        // Joining sides print 1 mm beyond the printable area, so glued pages overlap.
        const double grow = unitsPerMm;
        // Joined sides grow by 1 mm, about 11.8 units. Intersecting with the picture keeps the
        // source inside it at the outer edges.
        const QRectF part = QRectF(layout.PartOf(page))
                                .adjusted(sides.left ? -grow : 0, sides.top ? -grow : 0,
                                          sides.right ? grow : 0, sides.bottom ? grow : 0);
        const QRectF source = part.intersected(QRectF(g_printPicture.rect()));
        if (!source.isEmpty()) {
            // Positions are relative to the page's own part, so a grown left or top side lands at
            // a negative offset, in the margin.
            const QRectF placed((source.left() - layout.PartOf(page).left()) * scale,
                                (source.top() - layout.PartOf(page).top()) * scale, source.width() * scale,
                                source.height() * scale);
            painter.drawImage(placed, g_printPicture, source);
        }
        if (layout.GlueMarks()) {
            painter.save();
            painter.scale(scale, scale);
            DrawGlueMarks(painter, QRectF(QPointF(0, 0), QSizeF(printable)), sides, unitsPerMm);
            painter.restore();
        }
    }
}

void CBrowserView::EndPrinting()
{
    // Frees the picture and the hidden view once the print job is done.
    g_printPicture = QImage();
    ClosePrintView();
}

// --- drops ---

void CBrowserView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    // The web engine's drawing surface is a child that receives drags and keys; the view watches it.
    if (event->added() && event->child()->isWidgetType()) {
        // Every widget child gets the filter, including ones the engine adds after construction.
        event->child()->installEventFilter(this);
    }
}

bool CBrowserView::OfferedDrop(const QMimeData* data) const
{
    // Nothing can be dropped in presentation mode.
    if (!data || AppFlags::Get().PresentationMode()) {
        return false;
    }
    if (data->hasFormat(QString::fromLatin1(kDragDropMime))) {
        return true;
    }
    const QString text =
        data->hasUrls() && !data->urls().isEmpty() ? data->urls().first().toString() : data->text();
    // Without records, the first URL or else the plain text must name an item, as judged by
    // LinkedItemId.
    return LinkedItemId(text) >= 0;
}

bool CBrowserView::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // Files are checked before OfferedDrop, so they are accepted in presentation mode as well.
        if (!LocalFilesOf(drag->mimeData()).isEmpty()) {
            // Files go to the window, never to the page (which would show them in its place).
            drag->acceptProposedAction();
            return true;
        }
        if (!OfferedDrop(drag->mimeData())) {
            return QWebEngineView::eventFilter(watched, event);
        }
        const QPoint position = drag->position().toPoint();
        QPointer<CBrowserView> self(this);
        // The page answers later, so the test below uses the item found for an earlier position.
        // DragEnter is always accepted, so the drag gets its first move events.
        GetItemAtPoint(position, [self](int item) {
            if (self) {
                self->m_itemUnderCursor = item;
            }
        });
        if (m_itemUnderCursor >= 0 || event->type() == QEvent::DragEnter) {
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        if (const QStringList files = LocalFilesOf(drop->mimeData()); !files.isEmpty()) {
            drop->acceptProposedAction();
            emit filesDropped(files);
            return true;
        }
        if (!OfferedDrop(drop->mimeData())) {
            return QWebEngineView::eventFilter(watched, event);
        }
        HandleDrop(drop->mimeData(), drop->position().toPoint());
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        return true;
    }
    default:
        return QWebEngineView::eventFilter(watched, event);
    }
}

void CBrowserView::HandleDrop(const QMimeData* data, QPoint position)
{
    // The drop's data is gone once the event returns; take what is needed now.
    const QByteArray records = data->data(QString::fromLatin1(kDragDropMime));
    const QString link =
        data->hasUrls() && !data->urls().isEmpty() ? data->urls().first().toString() : data->text();
    QPointer<CBrowserView> self(this);
    // The page is asked for the target again. With no item under the drop point, or after a switch
    // to presentation mode, nothing happens.
    GetItemAtPoint(position, [self, records, link](int target) {
        if (!self || target < 0 || AppFlags::Get().PresentationMode()) {
            return;
        }
        CBrowserView& view = *self;
        if (!records.isEmpty()) {
            // Rows of another knowledge base name other rows here: refused.
            const auto decoded = RecordsOfThisKnowledgeBase(view.m_doc, records);
            if (!decoded) {
                return;
            }
            const DropOutcome outcome = DropListRecords(view.m_doc, *decoded, target);
            if (!outcome.changed) {
                return;
            }
            // Attachments keep the current root (-1) and redraw it. Relations make the target the
            // root, and the new relation is selected.
            if (outcome.lastWasAttachment) {
                view.SelectInDiagram(-1, target, 0);
                view.LoadDiagram(-1, target, -1, true, -1, true, false);
                emit view.viewsNeedRefresh(diagramview::kItemList | diagramview::kProperties |
                                               diagramview::kRepository,
                                           outcome.record);
            } else {
                view.SelectInDiagram(outcome.relation, target, 0);
                view.LoadDiagram(target, -1, -1, true, -1, true, false);
                emit view.viewsNeedRefresh(
                    diagramview::kItemList | diagramview::kRelations | diagramview::kProperties, -1);
            }
            emit view.selectionChanged(outcome.lastWasAttachment ? target : -1,
                                       outcome.lastWasAttachment ? -1 : outcome.relation);
            emit view.knowledgeBaseChanged();
            return;
        }
        const DropOutcome outcome = DropLink(view.m_doc, link, target);
        if (!outcome.changed) {
            return;
        }
        view.SelectInDiagram(outcome.relation, -1, 0);
        // With cross links shown, the current root is redrawn. Otherwise the linked item becomes
        // the root.
        view.LoadDiagram(view.m_settings.showCrossLinks ? -1 : outcome.linkedItem, -1, -1, true, -1, true,
                         false);
        emit view.selectionChanged(-1, outcome.relation);
        emit view.knowledgeBaseChanged();
    });
}
