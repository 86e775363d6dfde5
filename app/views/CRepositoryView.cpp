/*
 * Shows the repository's records as a flat, sortable, filterable list with a preview picture
 * beside each name, plus a toolbar for filtering, resetting the sort and deleting.
 * CRepositoryModel reads its rows from the document into CRepositoryListData and answers the view;
 * CRepositoryView owns the model, the tree view, the toolbar and the actions, and keeps the
 * focused record across every model reset. Edits travel from the model's setData as the cellEdited
 * signal to the view, which writes them to the document later and then reloads. Reload, filter and
 * sort each reset the whole model, so the view saves the focused record before them and puts it
 * back after.
 */
#include "app/views/CRepositoryView.h"

#include "app/AppFlags.h"
#include "app/CommandIds.h"
#include "app/views/PaneMessage.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/ArchiveActions.h"
#include "document/CTrvDoc.h"
#include "document/ListRecords.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <json/value.h>

using namespace Qt::StringLiterals;

namespace {

// Pane-local command ids; they key m_actions next to the shared cmd ids.
constexpr int kFilterReset = 1007;
// The archive's text search answers at most this many records to the pane's filter.
constexpr int kMaxTextMatches = 100000;
constexpr int kSortReset = 1019;
constexpr int kPreviewHeight = 36;
constexpr qsizetype kPreviewCacheSize = 512;

// Any icon class without an entry gets the generic text icon; the style's file icon is used when
// the theme has no icon of that name.
QIcon MimeIcon(int iconClass)
{
    static const QHash<int, QString> themes = {{6, u"image-x-generic"_s},      {7, u"x-office-document"_s},
                                               {8, u"x-office-spreadsheet"_s}, {9, u"application-pdf"_s},
                                               {11, u"text-html"_s},           {5, u"text-x-generic"_s}};
    return QIcon::fromTheme(themes.value(iconClass, u"text-x-generic"_s),
                            QApplication::style()->standardIcon(QStyle::SP_FileIcon));
}

} // namespace

CRepositoryModel::CRepositoryModel(CTrvDoc& doc, QObject* parent)
    : QAbstractTableModel(parent)
    , m_doc(doc)
{
}

// Drops all cached previews, because after a reload the records behind the ids may have other
// pictures. Without a store the list becomes empty.
void CRepositoryModel::Reload()
{
    beginResetModel();
    m_previews.clear();
    if (CKnowledgeDB* store = m_doc.Store()) {
        m_data.Load(*store);
    } else {
        m_data = CRepositoryListData();
    }
    endResetModel();
}

// The word search runs before beginResetModel, so the model is reset only around the change to the
// rows; a filter of only spaces skips the search.
void CRepositoryModel::SetFilter(const QString& text)
{
    // Besides names and descriptions, the filter finds records by the words of their text.
    const std::vector<int> textMatches =
        text.trimmed().isEmpty() ? std::vector<int>() : ArchiveRecordsWithWords(m_doc, text, kMaxTextMatches);
    beginResetModel();
    m_data.SetFilter(text, textMatches);
    endResetModel();
}

// -1 for an invalid index or a row past the visible ones, which callers treat as no record.
int CRepositoryModel::RecordAt(const QModelIndex& index) const
{
    return index.isValid() && index.row() < m_data.VisibleCount() ? m_data.VisibleRecord(index.row()).recordId
                                                                  : -1;
}

int CRepositoryModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_data.VisibleCount();
}

int CRepositoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant CRepositoryModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_data.VisibleCount()) {
        return {};
    }
    const CRepositoryListData::Record& record = m_data.VisibleRecord(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        switch (index.column()) {
        case CRepositoryListData::RecordIdColumn:
            return record.recordId + 0.3;
        case CRepositoryListData::NameColumn:
            return record.name;
        default:
            return record.description;
        }
    case Qt::EditRole: {
        // The stored text, so that an edit never replaces HTML by the text shown.
        QString name;
        QString description;
        m_doc.Read(&CKnowledgeDB::GetRepositoryRecord, record.recordId, &name, &description, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr, nullptr);
        return index.column() == CRepositoryListData::NameColumn ? name : description;
    }
    case Qt::DecorationRole: {
        if (index.column() != CRepositoryListData::NameColumn) {
            return {};
        }
        auto cached = m_previews.constFind(record.recordId);
        if (cached == m_previews.cend()) {
            QPixmap picture;
            // The read result is cached even when it is empty or fails to load; the null pixmap
            // marks "no preview" so that the document is not read again each time the row is
            // drawn.
            const QByteArray preview = m_doc.Read(&CKnowledgeDB::GetRecordSmallPreview, record.recordId);
            // Only taller pictures are scaled down to the row height; smaller ones keep their
            // size.
            if (!preview.isEmpty() && picture.loadFromData(preview) && picture.height() > kPreviewHeight) {
                picture = picture.scaledToHeight(kPreviewHeight, Qt::SmoothTransformation);
            }
            // The cache is cleared whole rather than evicting entries, so it holds at most 512
            // pictures and is refilled from the rows drawn next.
            if (m_previews.size() >= kPreviewCacheSize) {
                m_previews.clear();
            }
            cached = m_previews.insert(record.recordId, picture);
        }
        if (!cached->isNull()) {
            return *cached;
        }
        return MimeIcon(record.iconClass);
    }
    default:
        return {};
    }
}

// Compares against the stored text, not the displayed text, so an edit that changes nothing is
// rejected. The model writes nothing itself: it only emits cellEdited, and the view stores the
// value.
bool CRepositoryModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (role != Qt::EditRole || !index.isValid() || index.column() == CRepositoryListData::RecordIdColumn ||
        value.toString() == data(index, Qt::EditRole).toString()) {
        return false;
    }
    emit cellEdited(RecordAt(index), index.column(), value.toString());
    return true;
}

QVariant CRepositoryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case CRepositoryListData::RecordIdColumn:
        return u"RecordID"_s;
    case CRepositoryListData::NameColumn:
        return LoadString(IDS_COLUMN_NAME);
    default:
        return LoadString(IDS_COLUMN_DESCRIPTION);
    }
}

Qt::ItemFlags CRepositoryModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
    // Cells are editable only in edit mode, and the id column never is.
    if (index.column() != CRepositoryListData::RecordIdColumn && AppFlags::Get().editMode) {
        flags |= Qt::ItemIsEditable;
    }
    return flags;
}

// A column of -1 is what the sort-reset command passes.
void CRepositoryModel::sort(int column, Qt::SortOrder order)
{
    beginResetModel();
    m_data.Sort(column, order == Qt::AscendingOrder);
    endResetModel();
}

QStringList CRepositoryModel::mimeTypes() const { return {QString::fromLatin1(kDragDropMime)}; }

QMimeData* CRepositoryModel::mimeData(const QModelIndexList& indexes) const
{
    QList<ListRecord> records;
    QStringList lines;
    for (const QModelIndex& index : indexes) {
        // With whole rows selected, every column of a row is in the list, hidden ones too;
        // counting only the name column takes each row once.
        if (index.column() == CRepositoryListData::NameColumn) {
            records.append({RecordAt(index), ListRecordKind::Record});
            lines.append(index.data().toString());
        }
    }
    auto* mime = new QMimeData;
    // The same payload goes out under both formats; the database id goes with the records in it.
    const QByteArray payload = EncodeListRecords(records, m_doc.GetDatabaseId(false));
    mime->setData(QString::fromLatin1(kDragDropMime), payload);
    mime->setData(QString::fromLatin1(kListRecordsMime), payload);
    mime->setText(lines.join(u'\n'));
    return mime;
}

Qt::DropActions CRepositoryModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

// --- view ---

CRepositoryView::CRepositoryView(CTrvDoc& doc, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_model(new CRepositoryModel(doc, this))
    , m_list(new QTreeView(this))
    , m_toolBar(new QToolBar(this))
    , m_filter(new QLineEdit(this))
{
    setObjectName(u"RepositoryView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list);
    m_list->setObjectName(u"RepositoryList"_s);
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setIconSize(QSize(kPreviewHeight, kPreviewHeight));
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragOnly);
    m_list->setDefaultDropAction(Qt::CopyAction);
    // The id column stays hidden; the sort indicator starts at -1, meaning no column is sorted.
    m_list->setColumnHidden(CRepositoryListData::RecordIdColumn, true);
    m_list->setColumnWidth(CRepositoryListData::NameColumn, 200);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->installEventFilter(this);

    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const CRepositoryListData& data = m_model->Data();
        // A second click on the sorted column reverses its direction; a click on any other column
        // sorts it ascending.
        const bool ascending = data.SortColumn() == column ? !data.SortAscending() : true;
        // The model reset clears the current index, so the focused record is taken first and
        // focused again after the sort.
        const int record = FocusedRecord();
        m_model->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        m_list->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        FocusRecord(record);
        UpdateCommands();
    });
    connect(m_model, &CRepositoryModel::cellEdited, this,
            [this](int record, int column, const QString& text) {
                // The write and the reload are deferred until setData has returned, so the model
                // reset in ReloadRepository does not happen while the view is still committing the
                // edit.
                QTimer::singleShot(0, this, [this, record, column, text] {
                    if (!SetRepositoryCell(m_doc, record, column, text)) {
                        ShowPaneMessage(this, IDS_PANE_ARCHIVE, IDS_CHANGE_NOT_STORED);
                    }
                    // The rows are reloaded and changed is emitted even after a failed write, so
                    // the list shows what the store really holds.
                    ReloadRepository(record, -1);
                    emit changed(record);
                });
            });
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                UpdateCommands();
                // A selection is announced only while the list has keyboard focus, so current
                // changes made while another widget has focus do not send recordSelected.
                if (current.isValid() && m_list->hasFocus()) {
                    emit recordSelected(m_model->RecordAt(current));
                }
            });
    connect(m_list, &QTreeView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenRecord(m_model->RecordAt(index)); });
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        QMenu menu(this);
        // The menu shares the toolbar's delete action, so it is enabled under the same rules.
        menu.addAction(m_actions[cmd::kDeleteRecord]);
        menu.exec(m_list->viewport()->mapToGlobal(point));
    });

    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->addWidget(new QLabel(LoadString(IDS_ARCHIVE_FILTER_LABEL) + u' ', m_toolBar));
    m_filter->setObjectName(u"RepositoryFilter"_s);
    m_filter->setClearButtonEnabled(true);
    // Room for about twelve characters, but at least 75 pixels: a 'G' of 7 pixels gives 84, and
    // one of 6 gives 72, so 75 is used.
    const int width = 12 * QFontMetrics(font()).horizontalAdvance(u'G');
    m_filter->setFixedWidth(width > 72 ? width : 75);
    m_toolBar->addWidget(m_filter);
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        const int record = FocusedRecord();
        m_model->SetFilter(text);
        FocusRecord(record);
        UpdateCommands();
    });
    const auto add = [this](int id, int textId, QStyle::StandardPixmap icon, auto handler) {
        auto* action = m_toolBar->addAction(style()->standardIcon(icon), LoadString(textId));
        // Actions are named "repository" followed by their id.
        action->setObjectName(u"repository%1"_s.arg(id));
        connect(action, &QAction::triggered, this, handler);
        m_actions.insert(id, action);
        return action;
    };
    add(kFilterReset, IDS_CMD_ARCHIVE_FILTER_CLEAR, QStyle::SP_DialogResetButton,
        [this] { m_filter->clear(); });
    add(kSortReset, IDS_CMD_ARCHIVE_SORT_RESET, QStyle::SP_BrowserReload, [this] {
        const int record = FocusedRecord();
        m_model->sort(-1, Qt::AscendingOrder);
        m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
        FocusRecord(record);
        UpdateCommands();
    });
    m_toolBar->addSeparator();
    add(cmd::kDeleteRecord, IDS_CMD_DELETE_RECORD, QStyle::SP_TrashIcon, [this] { DeleteSelected(); });
    // Copy sits on the list, not the toolbar, and as a widget shortcut its keys act only while the
    // list has focus.
    auto* copy = new QAction(LoadString(IDS_CMD_EDIT_COPY), m_list);
    copy->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)});
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, [this] { CopySelected(); });
    m_list->addAction(copy);
    m_actions.insert(cmd::kCopy, copy);
    UpdateCommands();
}

int CRepositoryView::ReloadRepository(int record, int index)
{
    const int before = FocusedRecord();
    // The scroll position is taken before the reset and set back before focusing, so scrollTo
    // moves the list only when the focused row would be out of view.
    const int scroll = m_list->verticalScrollBar()->value();
    m_model->Reload();
    m_list->verticalScrollBar()->setValue(scroll);
    if (record >= 0) {
        FocusRecord(record);
    } else if (index >= 0 && m_model->rowCount() > 0) {
        // The index is clamped to the last row: with index 5 and three rows left, row 2 becomes
        // current.
        m_list->setCurrentIndex(
            m_model->index(std::min(index, m_model->rowCount() - 1), CRepositoryListData::NameColumn));
    } else {
        FocusRecord(before);
    }
    UpdateCommands();
    return FocusedRecord();
}

void CRepositoryView::FocusRecord(int record)
{
    const int row = record >= 0 ? m_model->Data().VisibleRowOf(record) : -1;
    // A record that is filtered out or missing leaves the current row and selection as they were.
    if (row < 0) {
        return;
    }
    const QModelIndex index = m_model->index(row, CRepositoryListData::NameColumn);
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_list->scrollTo(index);
}

int CRepositoryView::FocusedRecord() const { return m_model->RecordAt(m_list->currentIndex()); }

QList<int> CRepositoryView::SelectedRecords() const
{
    QList<int> records;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows(CRepositoryListData::NameColumn)) {
        records.append(m_model->RecordAt(index));
    }
    // With no row selected, the focused record alone is used.
    if (records.isEmpty() && FocusedRecord() >= 0) {
        records.append(FocusedRecord());
    }
    return records;
}

bool CRepositoryView::IsEditing() const
{
    const QWidget* focus = QApplication::focusWidget();
    // An open cell editor is a child of the viewport, so focus inside the viewport, other than on
    // the viewport itself, means an edit is in progress.
    return focus && focus != m_list->viewport() && m_list->viewport()->isAncestorOf(focus);
}

void CRepositoryView::UpdateCommands()
{
    m_actions[kFilterReset]->setEnabled(!m_filter->text().isEmpty());
    m_actions[kSortReset]->setEnabled(m_model->Data().SortColumn() >= 0);
    m_actions[cmd::kDeleteRecord]->setEnabled(AppFlags::Get().editMode && FocusedRecord() >= 0);
    m_actions[cmd::kCopy]->setEnabled(FocusedRecord() >= 0);
}

void CRepositoryView::DeleteSelected()
{
    const QList<int> records = SelectedRecords();
    if (records.isEmpty() || !AppFlags::Get().editMode) {
        return;
    }
    // The rows are looked up before the delete, since the records are gone afterwards. Deleting
    // rows 4 and 7 makes row 4 current after the reload, which then holds the record that followed
    // the deleted one; std::max keeps a lookup of -1 from giving a negative index.
    int smallest = m_model->rowCount();
    for (const int record : records) {
        smallest = std::min(smallest, m_model->Data().VisibleRowOf(record));
    }
    if (!DeleteRepositoryRecords(m_doc, records)) {
        ShowPaneMessage(this, IDS_PANE_ARCHIVE, IDS_CHANGE_NOT_STORED);
        return;
    }
    const int focused = ReloadRepository(-1, std::max(0, smallest));
    emit changed(focused);
}

void CRepositoryView::CopySelected()
{
    QModelIndexList rows;
    for (const int record : SelectedRecords()) {
        rows.append(m_model->index(m_model->Data().VisibleRowOf(record), CRepositoryListData::NameColumn));
    }
    if (rows.isEmpty()) {
        return;
    }
    QMimeData* mime = m_model->mimeData(rows);
    // The clipboard gets only the list-records format and the plain text.
    mime->removeFormat(QString::fromLatin1(kDragDropMime));
    QApplication::clipboard()->setMimeData(mime);
}

void CRepositoryView::OpenRecord(int record)
{
    CKnowledgeDB* store = m_doc.Store();
    Json::Value answer;
    // Any failure (no store, no record, or no extraction) does nothing and shows nothing.
    if (!store || record < 0 || !store->ExtractRecordToTempFile(record, false, answer)) {
        return;
    }
    const QString target = QString::fromStdString(answer["f"].asString());
    // Only a file the store wrote into the temporary folder, or a web address, is handed on; the
    // desktop's program for the type opens it, never a shell.
    const QFileInfo file(target);
    // The canonical paths have symbolic links and ".." resolved before the prefix test, and the
    // trailing slash keeps a sibling folder whose name starts with the temporary folder's name
    // from matching.
    if (file.isFile() && file.canonicalFilePath().startsWith(QDir(QDir::tempPath()).canonicalPath() + u'/')) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(file.canonicalFilePath()));
        return;
    }
    const QUrl url(target);
    if (url.isValid() && (url.scheme() == u"http"_s || url.scheme() == u"https"_s)) {
        QDesktopServices::openUrl(url);
    }
}

bool CRepositoryView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::FocusIn) {
        emit gotFocus();
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete without modifiers and Enter act only while no cell editor is open, so the editor
        // still gets those keys; returning true keeps the list from handling them too.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && !IsEditing()) {
            DeleteSelected();
            return true;
        }
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !IsEditing()) {
            OpenRecord(FocusedRecord());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
