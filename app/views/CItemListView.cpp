/*
 * Shows the items of the open knowledge base as a two-level tree: each visible item is a top row,
 * and its attachments are that row's children. CItemListModel reads its rows from CItemListData,
 * which is loaded from the document's store. The model encodes the parent in internalId: 0 for an
 * item row, and the item's index in Items() plus one for an attachment row. CItemListView wraps a
 * QTreeView with a filter field and toolbar actions, and sends edits, deletions, pastes and drops
 * to the document through helper calls. ReloadItemList then rebuilds the rows while keeping
 * expansion, scroll position and the current row. m_restoring and m_suppressSync mute the view's
 * own signal handlers during programmatic changes, and the rowSelected, rootChosen and changed
 * signals report what happened.
 */
#include "app/views/CItemListView.h"

#include "app/AppFlags.h"
#include "app/CommandIds.h"
#include "app/views/PaneKeys.h"
#include "app/views/PaneMessage.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/ListRecords.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Command ids for the view's own actions; they are kept in m_actions next to the shared cmd:: ids.
constexpr int kSetRoot = 1008;
constexpr int kFilterReset = 1004;
constexpr int kSortReset = 1018;
constexpr int kFitColumns = 1014;
// Text colour of the name and description cells of items that have a template (templateId >= 0).
const QColor kTemplateColor(0, 0, 255);

// Icon for an attachment without a usable preview. The icon class picks a theme icon, with
// text-x-generic for classes not in the table. The style's file icon is used when the theme has no
// such icon.
QIcon MimeIcon(int iconClass)
{
    static const QHash<int, QString> themes = {{6, u"image-x-generic"_s},      {7, u"x-office-document"_s},
                                               {8, u"x-office-spreadsheet"_s}, {9, u"application-pdf"_s},
                                               {11, u"text-html"_s},           {5, u"text-x-generic"_s}};
    return QIcon::fromTheme(themes.value(iconClass, u"text-x-generic"_s),
                            QApplication::style()->standardIcon(QStyle::SP_FileIcon));
}

} // namespace

// --- model ---

CItemListModel::CItemListModel(CTrvDoc& doc, QObject* parent)
    : QAbstractItemModel(parent)
    , m_doc(doc)
{
}

// A full reset drops every persistent index and the view's expansion, which is why ReloadItemList
// restores expansion after this call. Without a store the list is emptied rather than left stale.
void CItemListModel::Reload()
{
    beginResetModel();
    if (CKnowledgeDB* store = m_doc.Store()) {
        m_data.Load(*store);
    } else {
        m_data.Clear();
    }
    endResetModel();
}

// Filtering changes which items are visible, and so every row number. Callers restore expansion
// and the current row after this reset.
void CItemListModel::SetFilter(const QString& text)
{
    beginResetModel();
    m_data.SetFilter(text);
    endResetModel();
}

// Returns an invalid index when the item is unknown or filtered out (VisibleRowOf below zero), or
// when the attachment is not one of the item's own. An attachment is searched linearly in the
// item's slice of Attachments(), starting at firstAttachment and covering attachmentCount entries.
// Its index is made under column 0 of the item row.
QModelIndex CItemListModel::IndexOf(const ItemListRowKey& key) const
{
    const int itemIndex = m_data.IndexOfItem(key.item);
    const int row = m_data.VisibleRowOf(itemIndex);
    if (row < 0) {
        return {};
    }
    if (key.attachment < 0) {
        return index(row, CItemListData::NameColumn);
    }
    const CItemListData::Item& item = m_data.Items()[static_cast<size_t>(itemIndex)];
    for (int n = 0; n < item.attachmentCount; ++n) {
        if (m_data.Attachments()[static_cast<size_t>(item.firstAttachment) + static_cast<size_t>(n)]
                .attachmentId == key.attachment) {
            return index(n, CItemListData::NameColumn, index(row, 0));
        }
    }
    return {};
}

// Reverses index(). An item row maps its visible row to the item. An attachment row uses
// internalId - 1 directly as its index into Items(), with no visible-row lookup. Item rows get
// attachment -1, and an invalid index gives a default key.
ItemListRowKey CItemListModel::KeyOf(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return {};
    }
    if (index.internalId() == 0) {
        return {m_data.Items()[static_cast<size_t>(m_data.VisibleItem(index.row()))].itemId, -1};
    }
    const CItemListData::Item& item = m_data.Items()[index.internalId() - 1];
    return {item.itemId,
            m_data.Attachments()[static_cast<size_t>(item.firstAttachment) + static_cast<size_t>(index.row())]
                .attachmentId};
}

// Attachment indexes get internalId itemIndex + 1, so that 0 stays free to mark item rows.
// Example: the item at index 2 of Items() gives its attachments internalId 3.
QModelIndex CItemListModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0 || column > 3) {
        return {};
    }
    if (!parent.isValid()) {
        return row < m_data.VisibleCount() ? createIndex(row, column, quintptr(0)) : QModelIndex();
    }
    // Attachments never have children, so a parent with a nonzero internalId gives no index.
    if (parent.internalId() != 0) {
        return {};
    }
    const int itemIndex = m_data.VisibleItem(parent.row());
    if (row >= m_data.Items()[static_cast<size_t>(itemIndex)].attachmentCount) {
        return {};
    }
    return createIndex(row, column, static_cast<quintptr>(itemIndex) + 1);
}

QModelIndex CItemListModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || child.internalId() == 0) {
        return {};
    }
    // An attachment's parent is found through its item index; if that item is no longer visible,
    // the parent is invalid.
    const int row = m_data.VisibleRowOf(static_cast<int>(child.internalId() - 1));
    return row < 0 ? QModelIndex() : createIndex(row, 0, quintptr(0));
}

int CItemListModel::rowCount(const QModelIndex& parent) const
{
    if (!parent.isValid()) {
        return m_data.VisibleCount();
    }
    // Children are reported only under column 0 of an item row, the column QTreeView uses as the
    // parent.
    if (parent.internalId() != 0 || parent.column() != 0) {
        return 0;
    }
    return m_data.Items()[static_cast<size_t>(m_data.VisibleItem(parent.row()))].attachmentCount;
}

int CItemListModel::columnCount(const QModelIndex&) const { return 4; }

bool CItemListModel::hasChildren(const QModelIndex& parent) const { return rowCount(parent) > 0; }

QVariant CItemListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid()) {
        return {};
    }
    // The kind of row decides where the item comes from: an attachment row already holds the item
    // index, while an item row goes through its visible row.
    const bool attachmentRow = index.internalId() != 0;
    const int itemIndex =
        attachmentRow ? static_cast<int>(index.internalId() - 1) : m_data.VisibleItem(index.row());
    const CItemListData::Item& item = m_data.Items()[static_cast<size_t>(itemIndex)];
    const CItemListData::Attachment* attachment =
        attachmentRow ? &m_data.Attachments()[static_cast<size_t>(item.firstAttachment) +
                                              static_cast<size_t>(index.row())]
                      : nullptr;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case CItemListData::ItemIdColumn:
            return item.itemId + 0.1;
        case CItemListData::AttachmentIdColumn:
            // Item rows show -1 in this hidden column.
            return attachment ? attachment->attachmentId : -1;
        case CItemListData::NameColumn:
            return attachment ? attachment->name : CItemListData::Shown(item.name);
        default:
            if (attachment) {
                return attachment->description;
            }
            // An item's description is looked up through the store; without a store the cell is
            // empty.
            if (CKnowledgeDB* store = m_doc.Store()) {
                return m_data.Description(*store, itemIndex);
            }
            return {};
        }
    case Qt::EditRole:
        // The stored text, HTML and all, so that an edit never replaces HTML by its plain text.
        if (index.column() == CItemListData::NameColumn) {
            if (attachment) {
                QString name;
                // Only the first out-pointer is passed, so only the record's name is read; the
                // description case below passes the second one.
                m_doc.Read(&CKnowledgeDB::GetRepositoryRecord, attachment->recordId, &name, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                return name;
            }
            return item.name;
        }
        if (index.column() == CItemListData::DescriptionColumn) {
            QString description;
            if (attachment) {
                m_doc.Read(&CKnowledgeDB::GetRepositoryRecord, attachment->recordId, nullptr, &description,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
            } else {
                m_doc.Read(&CKnowledgeDB::GetItem, item.itemId, nullptr, nullptr, &description, nullptr,
                           nullptr, nullptr);
            }
            return description;
        }
        return data(index, Qt::DisplayRole);
    case Qt::DecorationRole:
        if (index.column() != CItemListData::NameColumn) {
            return {};
        }
        if (attachment) {
            const QByteArray preview =
                m_doc.Read(&CKnowledgeDB::GetItemAttachmentPreview, attachment->attachmentId);
            QPixmap picture;
            // A preview taller than 16 pixels is scaled down to 16 pixels high, keeping its
            // aspect. An empty or unreadable preview falls back to the class icon.
            if (!preview.isEmpty() && picture.loadFromData(preview)) {
                return picture.height() > 16 ? picture.scaledToHeight(16, Qt::SmoothTransformation) : picture;
            }
            return MimeIcon(attachment->iconClass);
        }
        // The root item's row gets the application icon; every other item gets the new-item icon.
        return QIcon(item.itemId == m_rootItem ? u":/trelvane/icons/trelvane.svg"_s
                                               : u":/trelvane/icons/newitem.svg"_s);
    case Qt::FontRole:
        if (!attachment && item.itemId == m_rootItem) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case Qt::ForegroundRole:
        // The template colour applies to item rows only, and only from the name column on.
        if (!attachment && item.templateId >= 0 && index.column() >= CItemListData::NameColumn) {
            return kTemplateColor;
        }
        return {};
    case Qt::ToolTipRole:
        return index.column() >= CItemListData::NameColumn ? data(index, Qt::DisplayRole) : QVariant();
    default:
        return {};
    }
}

bool CItemListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Only the name and description columns can be edited; the hidden id columns are refused.
    if (role != Qt::EditRole || !index.isValid() || index.column() < CItemListData::NameColumn) {
        return false;
    }
    const QString text = value.toString();
    // Comparing with the stored EditRole text keeps an editor that closes without a change from
    // causing a write. Example: opening and closing the name editor on "Tree" emits nothing.
    if (text == data(index, Qt::EditRole).toString()) {
        return false;
    }
    // Stored by the view, after the editor has closed; the rows are then reloaded.
    emit cellEdited(KeyOf(index), index.column(), text);
    return true;
}

QVariant CItemListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return {};
    }
    switch (section) {
    case CItemListData::ItemIdColumn:
        return u"ItemID"_s;
    case CItemListData::AttachmentIdColumn:
        return u"AttachmentID"_s;
    case CItemListData::NameColumn:
        return LoadString(IDS_COLUMN_NAME);
    default:
        return LoadString(IDS_COLUMN_DESCRIPTION);
    }
}

Qt::ItemFlags CItemListModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        // The invalid index stands for the empty area below the rows, so drops there are allowed;
        // Target sends them to the last item.
        return Qt::ItemIsDropEnabled;
    }
    Qt::ItemFlags flags =
        Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    // Whether a cell is editable follows AppFlags on each call, so a change of edit mode applies
    // on the next edit trigger without a reload.
    if (index.column() >= CItemListData::NameColumn && AppFlags::Get().editMode) {
        flags |= Qt::ItemIsEditable;
    }
    if (index.internalId() != 0) {
        flags |= Qt::ItemNeverHasChildren;
    }
    return flags;
}

// Without a store, only the wanted order is kept for the next load. With a store, persistent
// indexes such as the current row and selection are first turned into keys, because rows move
// during the sort. They are then mapped back with their old column, and keys that no longer
// resolve become invalid indexes.
void CItemListModel::sort(int column, Qt::SortOrder order)
{
    CKnowledgeDB* store = m_doc.Store();
    if (!store) {
        m_data.SortOnLoad(column, order == Qt::AscendingOrder);
        return;
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    QList<ItemListRowKey> keys;
    keys.reserve(before.size());
    for (const QModelIndex& index : before) {
        keys.append(KeyOf(index));
    }
    m_data.Sort(*store, column, order == Qt::AscendingOrder);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype n = 0; n < before.size(); ++n) {
        const QModelIndex found = IndexOf(keys[n]);
        after.append(found.isValid() ? index(found.row(), before[n].column(), found.parent())
                                     : QModelIndex());
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

QStringList CItemListModel::mimeTypes() const
{
    return {QString::fromLatin1(kDragDropMime), QString::fromLatin1(kListRecordsMime)};
}

QMimeData* CItemListModel::mimeData(const QModelIndexList& indexes) const
{
    QList<ListRecord> records;
    QStringList lines;
    // Only name-column indexes are used, so a row selected across all four columns adds one
    // record, not four.
    for (const QModelIndex& index : indexes) {
        if (index.column() != CItemListData::NameColumn) {
            continue;
        }
        const ItemListRowKey key = KeyOf(index);
        records.append({key.item, ListRecordKind::Item, key.attachment, -1});
        lines.append(
            data(index, Qt::DisplayRole).toString() + u'\t' +
            data(index.siblingAtColumn(CItemListData::DescriptionColumn), Qt::DisplayRole).toString());
    }
    auto* mime = new QMimeData;
    // Both formats carry the same payload: the drop handler reads the drag format, and Paste reads
    // the list-records format. The text form holds one line per row: name, tab, description.
    const QByteArray payload = EncodeListRecords(records, m_doc.GetDatabaseId(false));
    mime->setData(QString::fromLatin1(kDragDropMime), payload);
    mime->setData(QString::fromLatin1(kListRecordsMime), payload);
    mime->setText(lines.join(u'\n'));
    return mime;
}

Qt::DropActions CItemListModel::supportedDropActions() const { return Qt::CopyAction | Qt::MoveAction; }

Qt::DropActions CItemListModel::supportedDragActions() const { return Qt::CopyAction | Qt::MoveAction; }

// --- view ---

CItemListView::CItemListView(CTrvDoc& doc, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_model(new CItemListModel(doc, this))
    , m_list(new QTreeView(this))
    , m_toolBar(new QToolBar(this))
    , m_filter(new QLineEdit(this))
{
    setObjectName(u"ItemListView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list);

    m_list->setObjectName(u"ItemList"_s);
    m_list->setModel(m_model);
    m_list->setUniformRowHeights(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_list->setDragEnabled(true);
    m_list->setAcceptDrops(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDropIndicatorShown(true);
    m_list->setAlternatingRowColors(true);
    // The view's own sorting is off because header clicks go through the handler below; a sort
    // indicator of -1 means load order.
    m_list->setSortingEnabled(false);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    // The id columns stay hidden, and the tree's expand arrows are drawn in the name column.
    m_list->setColumnHidden(CItemListData::ItemIdColumn, true);
    m_list->setColumnHidden(CItemListData::AttachmentIdColumn, true);
    m_list->setTreePosition(CItemListData::NameColumn);
    m_list->setColumnWidth(CItemListData::NameColumn, 200);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The viewport filter handles drag and drop, the list filter handles keys and focus, and the
    // filter field's filter handles focus only.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_filter->installEventFilter(this);

    // Clicks on the hidden id columns are ignored. Clicking the sorted column flips its order, and
    // any other column starts ascending. Example: a second click on Name after an ascending sort
    // gives descending.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column < CItemListData::NameColumn) {
            return;
        }
        const CItemListData& data = m_model->Data();
        const bool ascending = data.SortColumn() == column ? !data.SortAscending() : true;
        m_model->sort(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        m_list->header()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
        UpdateCommands();
    });
    // Queued, so that the store is written after the delegate has committed and closed the editor,
    // not from inside setData.
    connect(m_model, &CItemListModel::cellEdited, this,
            [this](ItemListRowKey key, int column, const QString& text) {
                // After the editor has closed and committed: never while it is saving.
                QMetaObject::invokeMethod(
                    this, [this, key, column, text] { OnCellEdited(key, column, text); },
                    Qt::QueuedConnection);
            });
    // m_expanded keeps item ids, not rows, so expansion survives filtering and reloads. Expansions
    // done while restoring are left out of it.
    connect(m_list, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_restoring) {
            m_expanded.insert(m_model->KeyOf(index).item);
        }
    });
    connect(m_list, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_restoring) {
            m_expanded.remove(m_model->KeyOf(index).item);
        }
    });
    // Commands are updated on every move, but rowSelected is sent only for moves the person made,
    // since programmatic selections set m_suppressSync or m_restoring. Attachment rows also send
    // their repository record; item rows send -1.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                UpdateCommands();
                if (m_suppressSync || m_restoring || !current.isValid()) {
                    return;
                }
                const ItemListRowKey key = m_model->KeyOf(current);
                const int record = key.attachment >= 0
                                       ? m_doc.Read(&CKnowledgeDB::GetItemAttachmentRecord, key.attachment)
                                       : -1;
                emit rowSelected(key.item, key.attachment, record);
            });
    // The menu appears only over a row. It reuses the toolbar actions, so their enabled state
    // applies.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (!m_list->indexAt(point).isValid()) {
            return;
        }
        QMenu menu(this);
        for (int id : {kSetRoot, cmd::kNewConnectedItem, cmd::kNewItem, cmd::kDeleteItem}) {
            menu.addAction(m_actions.value(id));
        }
        menu.exec(m_list->viewport()->mapToGlobal(point));
    });
    BuildToolBar();
    UpdateCommands();
}

CItemListView::~CItemListView() = default;

QAction* CItemListView::Action(int id) const { return m_actions.value(id); }

void CItemListView::BuildToolBar()
{
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->addWidget(new QLabel(LoadString(IDS_ITEM_LIST_FILTER_LABEL) + u' ', m_toolBar));
    m_filter->setObjectName(u"ItemListFilter"_s);
    m_filter->setClearButtonEnabled(true);
    // Leaves room for about twelve characters, with a minimum of 75 pixels. A 'G' 7 pixels wide
    // gives 84; one 6 pixels wide gives 72, so 75 is used.
    const int width = 12 * QFontMetrics(font()).horizontalAdvance(u'G');
    m_filter->setFixedWidth(width > 72 ? width : 75);
    m_toolBar->addWidget(m_filter);
    // The focused row is kept by key across the reset that the filter causes. It is made current
    // again if it still passes the filter.
    connect(m_filter, &QLineEdit::textChanged, this, [this](const QString& text) {
        const std::optional<ItemListRowKey> focused = FocusedRow();
        m_model->SetFilter(text);
        RestoreExpansion();
        if (focused) {
            const QModelIndex index = m_model->IndexOf(*focused);
            if (index.isValid()) {
                m_list->setCurrentIndex(index);
                m_list->scrollTo(index);
            }
        }
        UpdateCommands();
    });
    // Each action gets the object name "itemlist<id>" and is stored under its id, where
    // UpdateCommands and the context menu look it up.
    const auto add = [this](int id, int textId, const QString& icon, auto handler) {
        auto* action = new QAction(LoadString(textId), this);
        action->setObjectName(u"itemlist%1"_s.arg(id));
        if (!icon.isEmpty()) {
            action->setIcon(QIcon(u":/trelvane/icons/%1.svg"_s.arg(icon)));
        }
        connect(action, &QAction::triggered, this, handler);
        m_actions.insert(id, action);
        return action;
    };
    m_toolBar->addAction(
        add(kFilterReset, IDS_CMD_ITEM_LIST_FILTER_CLEAR, {}, [this] { m_filter->clear(); }));
    m_toolBar->addAction(add(kSortReset, IDS_CMD_ITEM_LIST_SORT_RESET, {}, [this] {
        // Column -1 sorts back to load order and clears the header's indicator.
        m_model->sort(-1, Qt::AscendingOrder);
        m_list->header()->setSortIndicator(-1, Qt::AscendingOrder);
        UpdateCommands();
    }));
    m_toolBar->addSeparator();
    m_toolBar->addAction(add(cmd::kNewConnectedItem, IDS_CMD_NEW_CONNECTED_ITEM, u"newconnected"_s,
                             [this] { CreateNewItem(m_rootItem); }));
    m_toolBar->addAction(add(cmd::kNewItem, IDS_CMD_NEW_ITEM, u"newitem"_s, [this] { CreateNewItem(-1); }));
    m_toolBar->addAction(add(cmd::kDeleteItem, IDS_CMD_DELETE_ITEM, {}, [this] { DeleteSelectedRows(); }));
    m_actions[cmd::kDeleteItem]->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    m_toolBar->addAction(add(kSetRoot, IDS_CMD_ITEM_LIST_SET_ROOT, {}, [this] { ChooseAsRoot(); }));
    m_actions[kSetRoot]->setIcon(QIcon(u":/trelvane/icons/trelvane.svg"_s));
    // When checked, the columns follow their contents. When unchecked, they become adjustable
    // again and the name column returns to 200 pixels.
    QAction* fit = add(kFitColumns, IDS_CMD_ITEM_LIST_FIT_COLUMNS, {}, [this](bool on) {
        m_list->header()->setSectionResizeMode(on ? QHeaderView::ResizeToContents : QHeaderView::Interactive);
        if (!on) {
            m_list->setColumnWidth(CItemListData::NameColumn, 200);
        }
    });
    fit->setCheckable(true);
    m_toolBar->addAction(fit);
    m_actions[kFilterReset]->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    m_actions[kSortReset]->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_actions[kFitColumns]->setIcon(style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton));

    // UpdateCommands enables the cmd::kCopy and cmd::kPaste actions through m_actions, so it
    // relies on this call having added them.
    AddListEditKeys(
        m_list, this, m_actions, [this] { CopySelectedRows(); }, [this] { Paste(); }, u"itemlistkey"_s);
}

// Recomputed after changes of focus, filter, sort or content. Editing commands need edit mode and
// a store, and the new connected item also needs a root item. Delete, Set root and Copy need a
// current row. The filter reset needs filter text, and the sort reset needs a sorted column.
void CItemListView::UpdateCommands()
{
    const bool edit = AppFlags::Get().editMode;
    const bool store = m_doc.Store() != nullptr;
    const std::optional<ItemListRowKey> focused = FocusedRow();
    m_actions[kFilterReset]->setEnabled(!m_filter->text().isEmpty());
    m_actions[kSortReset]->setEnabled(m_model->Data().SortColumn() >= 0);
    m_actions[cmd::kNewItem]->setEnabled(edit && store);
    m_actions[cmd::kNewConnectedItem]->setEnabled(edit && store && m_rootItem >= 0);
    m_actions[cmd::kDeleteItem]->setEnabled(edit && store && focused.has_value());
    m_actions[kSetRoot]->setEnabled(focused.has_value());
    m_actions[cmd::kPaste]->setEnabled(edit && store);
    m_actions[cmd::kCopy]->setEnabled(focused.has_value());
}

std::optional<ItemListRowKey> CItemListView::FocusedRow() const
{
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) {
        return std::nullopt;
    }
    return m_model->KeyOf(current);
}

// Rows are ordered by their place on screen, not by the order of selection, so copies and
// deletions follow the list. With nothing selected, the current row is used on its own.
QList<ItemListRowKey> CItemListView::SelectedRows() const
{
    QList<ItemListRowKey> rows;
    QModelIndexList selected = m_list->selectionModel()->selectedRows(CItemListData::NameColumn);
    std::sort(selected.begin(), selected.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_list->visualRect(a).top() < m_list->visualRect(b).top();
    });
    for (const QModelIndex& index : selected) {
        rows.append(m_model->KeyOf(index));
    }
    if (rows.isEmpty() && FocusedRow()) {
        rows.append(*FocusedRow());
    }
    return rows;
}

bool CItemListView::IsEditing() const
{
    // Cell editors are children of the viewport.
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != m_list->viewport() && m_list->viewport()->isAncestorOf(focus);
}

void CItemListView::RestoreExpansion()
{
    // m_restoring keeps the expanded handler from changing m_expanded while it is being read.
    // Items that are filtered out are skipped but stay in the set for later.
    m_restoring = true;
    for (const int item : std::as_const(m_expanded)) {
        const QModelIndex index = m_model->IndexOf({item, -1});
        if (index.isValid()) {
            m_list->expand(index.siblingAtColumn(0));
        }
    }
    m_restoring = false;
}

// item >= 0 selects that item or attachment. Otherwise index >= 0 selects that item row, clamped
// to the last row. Otherwise the row focused before the reload is selected. mark makes item the
// root, or, with item < 0, the row chosen. Returns the chosen item id, or -1 when no row could be
// chosen.
int CItemListView::ReloadItemList(int item, int attachment, int index, bool mark)
{
    if (mark) {
        m_rootItem = item;
    }
    std::optional<ItemListRowKey> before;
    if (item < 0 && index < 0) {
        before = FocusedRow();
    }
    const QModelIndex top = m_list->indexAt(QPoint(1, 1));
    const ItemListRowKey topKey = m_model->KeyOf(top);
    const int scroll = m_list->verticalScrollBar()->value();
    m_restoring = true;
    m_model->SetRootItem(m_rootItem);
    m_model->Reload();
    RestoreExpansion();
    // RestoreExpansion clears m_restoring on return, so it is set again for the scrolling and
    // choosing below.
    m_restoring = true;
    // The same rows come back at the same place; when rows above changed, the top row stays on top.
    m_list->verticalScrollBar()->setValue(scroll);
    // Example: the scroll value is restored, but if two rows above were deleted, the old top row
    // has moved up; it is then scrolled back to the top.
    const QModelIndex topAgain = m_model->IndexOf(topKey);
    if (topAgain.isValid() &&
        m_list->indexAt(QPoint(1, 1)).siblingAtColumn(0) != topAgain.siblingAtColumn(0)) {
        m_list->scrollTo(topAgain, QAbstractItemView::PositionAtTop);
    }
    QModelIndex chosen;
    if (item >= 0) {
        chosen = m_model->IndexOf({item, attachment});
    } else if (index >= 0 && m_model->rowCount() > 0) {
        chosen = m_model->index(std::min(index, m_model->rowCount() - 1), CItemListData::NameColumn);
    } else if (before) {
        chosen = m_model->IndexOf(*before);
    }
    m_restoring = false;
    if (!chosen.isValid()) {
        UpdateCommands();
        return -1;
    }
    const ItemListRowKey key = m_model->KeyOf(chosen);
    // After the root was deleted, the row chosen by index becomes the new root.
    if (mark && item < 0) {
        m_rootItem = key.item;
        m_model->SetRootItem(m_rootItem);
    }
    // The earlier value is restored rather than cleared, so a caller that set m_suppressSync keeps
    // it set.
    const bool suppress = m_suppressSync;
    m_suppressSync = true;
    m_list->selectionModel()->setCurrentIndex(chosen, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    m_suppressSync = suppress;
    m_list->scrollTo(chosen);
    UpdateCommands();
    return key.item;
}

int CItemListView::SelectItemRow(int item, int attachment, bool mark)
{
    const QModelIndex index = m_model->IndexOf({item, attachment});
    if (!index.isValid()) {
        return -1;
    }
    if (mark) {
        m_rootItem = item;
        m_model->SetRootItem(item);
        // Redraws all item rows so the old and new root rows change their icon and bold font.
        emit m_model->dataChanged(m_model->index(0, 0), m_model->index(m_model->rowCount() - 1, 3));
    }
    const bool suppress = m_suppressSync;
    m_suppressSync = true;
    m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_suppressSync = suppress;
    m_list->scrollTo(index);
    UpdateCommands();
    return item;
}

void CItemListView::ShowRefused(int messageId) { ShowPaneMessage(this, IDS_PANE_ITEMS, messageId); }

void CItemListView::CreateNewItem(int parent)
{
    if (!AppFlags::Get().editMode || !m_doc.Store()) {
        return;
    }
    // Moves focus off an open cell editor before the new item is stored and the rows are reloaded.
    if (IsEditing()) {
        m_list->setFocus();
    }
    int relation = -1;
    const int item = CreateItemListItem(m_doc, parent, &relation);
    if (item < 0) {
        ShowRefused(IDS_CHANGE_NOT_STORED);
        return;
    }
    // A new unconnected item (parent < 0) becomes the root. A connected item keeps the current
    // root, which rootChosen passes on together with the new item.
    ReloadItemList(item, -1, -1, parent < 0);
    const int root = parent >= 0 ? parent : item;
    emit rootChosen(root, item);
    const QModelIndex index = m_model->IndexOf({item, -1});
    if (index.isValid()) {
        m_list->setFocus();
        // Opens the name editor on the new row straight away.
        m_list->edit(index);
    }
}

void CItemListView::DeleteSelectedRows()
{
    if (!AppFlags::Get().editMode || !m_doc.Store()) {
        return;
    }
    const QList<ItemListRowKey> rows = SelectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // smallest starts past the last row, and attachment rows count as their item's row.
    int smallest = m_model->rowCount();
    bool rootDeleted = false;
    for (const ItemListRowKey& row : rows) {
        const QModelIndex index = m_model->IndexOf({row.item, -1});
        if (index.isValid()) {
            smallest = std::min(smallest, index.row());
        }
        rootDeleted = rootDeleted || (row.attachment < 0 && row.item == m_rootItem);
    }
    if (!DeleteItemListRows(m_doc, rows)) {
        ShowRefused(IDS_CHANGE_NOT_STORED);
        return;
    }
    m_suppressSync = true;
    // The row above the first deleted one gets the selection: deleting rows 3 and 5 selects row 2,
    // and deleting row 0 selects the new row 0. If no deleted row was visible, smallest stays at
    // rowCount and ReloadItemList clamps it to the last row.
    const int at = std::max(0, smallest - 1);
    const int selected = ReloadItemList(-1, -1, at, rootDeleted);
    m_suppressSync = false;
    // When the root was deleted, ReloadItemList has made the selected row the root, and it is
    // announced as such; otherwise only a change is reported.
    if (rootDeleted) {
        emit rootChosen(selected, selected);
    } else {
        emit changed(selected, -1);
    }
}

void CItemListView::OnCellEdited(const ItemListRowKey& key, int column, const QString& text)
{
    // changed is sent whether or not the write succeeded.
    if (!SetItemListCell(m_doc, key, column, text)) {
        ShowRefused(IDS_CHANGE_NOT_STORED);
    }
    emit changed(key.item, -1);
}

void CItemListView::CopySelectedRows()
{
    QModelIndexList rows;
    for (const ItemListRowKey& key : SelectedRows()) {
        rows.append(m_model->IndexOf(key));
    }
    if (rows.isEmpty()) {
        return;
    }
    QMimeData* mime = m_model->mimeData(rows);
    // The clipboard format of the list records; the drag format stays with drags.
    mime->removeFormat(QString::fromLatin1(kDragDropMime));
    QApplication::clipboard()->setMimeData(mime);
}

void CItemListView::Paste()
{
    if (!AppFlags::Get().editMode || !m_doc.Store()) {
        return;
    }
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    // Pasting needs the list-records format and at least one row to receive the records.
    if (!mime || !mime->hasFormat(QString::fromLatin1(kListRecordsMime)) || m_model->rowCount() == 0) {
        return;
    }
    const auto records = RecordsOfThisKnowledgeBase(m_doc, mime->data(QString::fromLatin1(kListRecordsMime)));
    // Records from another knowledge base are refused with a message instead of being pasted.
    if (!records) {
        ShowRefused(IDS_ROWS_OF_OTHER_KNOWLEDGE_BASE);
        return;
    }
    int target = -1;
    int position = 0;
    const std::optional<ItemListRowKey> focused = FocusedRow();
    // A focused item row receives the records at position 0, and a focused attachment puts them
    // right after itself. With no current row, they go to the end of the last visible item.
    if (focused) {
        target = focused->item;
        if (focused->attachment >= 0) {
            position = m_model->IndexOf(*focused).row() + 1;
        }
    } else {
        target = m_model->KeyOf(m_model->index(m_model->rowCount() - 1, 0)).item;
        position = INT_MAX;
    }
    const ItemListPlaceOutcome outcome = PasteIntoItemList(m_doc, *records, target, position);
    if (!outcome.changed) {
        return;
    }
    // When new items were made, the last of them is selected. When only attachments were added,
    // the target is expanded and its last new attachment is selected.
    if (outcome.lastItem >= 0) {
        ReloadItemList(outcome.lastItem, -1, -1, false);
    } else {
        m_expanded.insert(target);
        ReloadItemList(target, outcome.lastAttachment, -1, false);
    }
    emit changed(outcome.lastItem >= 0 ? outcome.lastItem : target, outcome.lastRecord);
}

void CItemListView::ChooseAsRoot()
{
    const std::optional<ItemListRowKey> focused = FocusedRow();
    if (!focused) {
        return;
    }
    SelectItemRow(focused->item, focused->attachment, true);
    emit rootChosen(focused->item, focused->item);
}

// Maps a drop point to an item and a position among its attachments. Example: the upper half of
// item row 4 gives the end (INT_MAX) of item row 3. The lower half of row 4, or the upper half of
// row 0, gives position 0 of that row. On attachment row n the position is n or n + 1, and below
// all rows it is the end of the last item. Returns -1 for an empty list.
int CItemListView::Target(const QModelIndex& row, bool lowerHalf, int& position) const
{
    const int rows = m_model->rowCount();
    if (rows == 0) {
        return -1;
    }
    if (!row.isValid()) {
        position = INT_MAX;
        return m_model->KeyOf(m_model->index(rows - 1, 0)).item;
    }
    const ItemListRowKey key = m_model->KeyOf(row);
    if (key.attachment >= 0) {
        position = row.row() + (lowerHalf ? 1 : 0);
        return key.item;
    }
    if (lowerHalf || row.row() == 0) {
        position = 0;
        return key.item;
    }
    position = INT_MAX;
    return m_model->KeyOf(m_model->index(row.row() - 1, 0)).item;
}

// Runs queued after the drag has ended. Each refusal returns false: no edit mode or store, another
// knowledge base, records the list does not take, no target, or a failed store.
bool CItemListView::DropRecords(const QByteArray& payload, const QModelIndex& onRow, bool lowerHalf)
{
    if (!AppFlags::Get().editMode || !m_doc.Store()) {
        return false;
    }
    const auto records = RecordsOfThisKnowledgeBase(m_doc, payload);
    if (!records) {
        ShowRefused(IDS_ROWS_OF_OTHER_KNOWLEDGE_BASE);
        return false;
    }
    if (!ItemListAcceptsDrop(*records)) {
        return false;
    }
    int position = 0;
    const int target = Target(onRow, lowerHalf, position);
    if (target < 0) {
        return false;
    }
    const ItemListPlaceOutcome outcome = DropOntoItemList(m_doc, *records, target, position);
    if (!outcome.changed) {
        ShowRefused(IDS_CHANGE_NOT_STORED);
        return false;
    }
    // The target is expanded so the dropped attachments, including the selected one, are visible.
    m_expanded.insert(target);
    m_suppressSync = true;
    ReloadItemList(target, outcome.lastAttachment, -1, false);
    m_suppressSync = false;
    emit changed(target, outcome.lastRecord);
    return true;
}

bool CItemListView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        // Every drag over the viewport is handled and consumed here, so QTreeView's own drag
        // handling never runs. Only payloads the list accepts are taken, and only in edit mode
        // with at least one row.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            const QByteArray payload = drag->mimeData()->data(QString::fromLatin1(kDragDropMime));
            const auto decoded = DecodeListRecords(payload);
            if (decoded && ItemListAcceptsDrop(*decoded) && AppFlags::Get().editMode &&
                m_model->rowCount() > 0) {
                drag->setDropAction(Qt::MoveAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QPoint point = drop->position().toPoint();
            const QModelIndex row = m_list->indexAt(point);
            const QRect rect = m_list->visualRect(row);
            // A point at or below the middle of the row counts as the lower half.
            const bool lower = point.y() >= rect.center().y();
            const QByteArray payload = drop->mimeData()->data(QString::fromLatin1(kDragDropMime));
            // The drag's own loop is still running: the store changes after it.
            const QPersistentModelIndex kept(row);
            // A persistent index follows the row through model changes that happen before the
            // queued call runs.
            QMetaObject::invokeMethod(
                this, [this, payload, kept, lower] { DropRecords(payload, kept, lower); },
                Qt::QueuedConnection);
            // Reporting a copy keeps a QAbstractItemView source from removing the dragged rows
            // itself, as it does after a move.
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            return true;
        }
    }
    // Focus on the list or the filter field tells listeners the pane is active; the event is not
    // consumed.
    if (event->type() == QEvent::FocusIn && (watched == m_list || watched == m_filter)) {
        emit gotFocus();
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Delete and Insert without modifiers act on rows only while no cell editor is open, so
        // inside an editor they keep their text meaning. Insert is consumed even when it creates
        // nothing.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && !IsEditing()) {
            DeleteSelectedRows();
            return true;
        }
        if (key->key() == Qt::Key_Insert && key->modifiers() == Qt::NoModifier && !IsEditing()) {
            if (AppFlags::Get().editMode && m_rootItem >= 0) {
                CreateNewItem(m_rootItem);
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
