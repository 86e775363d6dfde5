/*
 * Shows the relations of one item as a tree: a single top row for the item, a child row for each
 * relation, and a grandchild row for each of that relation's attachments. Every cell carries its
 * row's key in item roles; KeyOf reads the key back and IndexOf searches the tree for it. Cell
 * edits, new relations, deletion, reversal, paste and drops all go to document-level functions.
 * Afterwards ReloadRelations rebuilds the whole model and `changed` tells the other views.
 * m_loading silences the signal handlers during a rebuild, and m_expanded keeps the open relation
 * rows across rebuilds of the same item.
 */
#include "app/views/CRelationView.h"

#include "app/AppFlags.h"
#include "app/CommandIds.h"
#include "app/views/PaneKeys.h"
#include "app/views/PaneMessage.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"
#include "document/ItemListData.h"
#include "document/ListRecords.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPixmap>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Key of the set-root action in m_actions, stored next to the command ids of the other three
// actions; QHash::insert would replace an action whose id equals it.
constexpr int kSetRoot = 1009;
// Every cell of a row carries the same key in these roles, so the key can be read from any column,
// hidden or not.
constexpr int kItemRole = Qt::UserRole + 1;
constexpr int kRelationRole = Qt::UserRole + 2;
constexpr int kAttachmentRole = Qt::UserRole + 3;
// The raw stored text of the cell, kept so that an edit that changes nothing is not written back.
constexpr int kStoredRole = Qt::UserRole + 4;
// Foreground of the Forward, Back and Description cells of relation rows that have a relation
// template (relationTemplateId >= 0).
const QColor kTemplateColor(0, 0, 255);

// Rows leave the pane as list records, so that the other panes, the diagram and the pane itself
// take them; whatever the target does with them, it does through the store, so the rows here
// are never removed by the drag.
class CRelationRowsModel : public QStandardItemModel
{
public:
    CRelationRowsModel(CTrvDoc& doc, QObject* parent)
        : QStandardItemModel(parent)
        , m_doc(doc)
    {
    }

    QStringList mimeTypes() const override
    {
        return {QString::fromLatin1(kDragDropMime), QString::fromLatin1(kListRecordsMime)};
    }

    // A row selection yields one index per column, so only NameColumn indexes make records;
    // without that filter each row would be encoded once per visible column. The database id goes
    // into the payload so a receiver can refuse rows of another knowledge base, as Paste and
    // DropRecords do.
    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        QList<ListRecord> records;
        for (const QModelIndex& index : indexes) {
            if (index.column() == CRelationView::NameColumn) {
                records.append({index.data(kItemRole).toInt(), ListRecordKind::RelationItem,
                                index.data(kAttachmentRole).toInt(), index.data(kRelationRole).toInt()});
            }
        }
        auto* mime = new QMimeData;
        const QByteArray payload = EncodeListRecords(records, m_doc.GetDatabaseId(false));
        // The same payload goes under both formats: this pane's own drop filter reads
        // kDragDropMime, and the clipboard path reads kListRecordsMime.
        mime->setData(QString::fromLatin1(kDragDropMime), payload);
        mime->setData(QString::fromLatin1(kListRecordsMime), payload);
        return mime;
    }

    // Both copy and move are offered; drops on this pane's viewport are always set to copy.
    Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction; }

private:
    CTrvDoc& m_doc;
};

} // namespace

CRelationView::CRelationView(CTrvDoc& doc, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_model(new CRelationRowsModel(doc, this))
    , m_list(new QTreeView(this))
    , m_toolBar(new QToolBar(this))
{
    setObjectName(u"RelationView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_list);
    // The first three headers are fixed text because their columns are hidden below and only hold
    // the row key.
    m_model->setHorizontalHeaderLabels({u"ItemID"_s, u"RelationID"_s, u"AttachmentID"_s,
                                        LoadString(IDS_COLUMN_NAME), LoadString(IDS_COLUMN_RELATION_NAME),
                                        LoadString(IDS_COLUMN_BACK_RELATION_NAME),
                                        LoadString(IDS_COLUMN_DESCRIPTION)});
    m_list->setObjectName(u"RelationList"_s);
    m_list->setModel(m_model);
    m_list->setUniformRowHeights(true);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Editing starts with the edit key or a click on an already selected cell, never with a double
    // click.
    m_list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    m_list->setDragEnabled(true);
    m_list->setDragDropMode(QAbstractItemView::DragDrop);
    m_list->setDefaultDropAction(Qt::CopyAction);
    m_list->setAcceptDrops(true);
    // The viewport filter handles drag enter, move and drop itself and returns true for them, so
    // QTreeView's built-in drop handling never runs.
    m_list->viewport()->installEventFilter(this);
    for (int column : {ItemColumn, RelationColumn, AttachmentColumn}) {
        m_list->setColumnHidden(column, true);
    }
    // The three key columns are hidden, so the expand arrows are drawn in the name column.
    m_list->setTreePosition(NameColumn);
    m_list->setColumnWidth(NameColumn, 170);
    m_list->setColumnWidth(ForwardColumn, 110);
    m_list->setColumnWidth(BackColumn, 110);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The filter on the list itself reports focus and catches the Delete key.
    m_list->installEventFilter(this);

    // Rebuilding the model also emits itemChanged, which m_loading turns away. A committed text
    // that equals the stored raw text writes nothing.
    connect(m_model, &QStandardItemModel::itemChanged, this, [this](QStandardItem* cell) {
        if (m_loading) {
            return;
        }
        const RelationViewRowKey key = KeyOf(cell->index());
        const int column = cell->column();
        const QString text = cell->text();
        if (text == cell->data(kStoredRole).toString()) {
            return;
        }
        // After the editor has closed: the rows are built again.
        QTimer::singleShot(0, this, [this, key, column, text] {
            // A failed store only shows a message; the reload still runs, so the cell shows the
            // stored value again.
            if (!SetRelationViewCell(m_doc, key, column, text)) {
                ShowPaneMessage(this, IDS_PANE_RELATIONS, IDS_CHANGE_NOT_STORED);
            }
            ReloadRelations(-1, key.item, key.relation, key.attachment, -1, true);
            emit changed(key.item, key.relation);
        });
    });
    // Only relation rows are remembered as open. The item row has relation -1 and is expanded on
    // every rebuild anyway.
    connect(m_list, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (!m_loading && KeyOf(index).relation >= 0) {
            m_expanded.insert(KeyOf(index).relation);
        }
    });
    connect(m_list, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_loading) {
            m_expanded.remove(KeyOf(index).relation);
        }
    });
    // Commands are updated even while loading, because the current row may vanish during a
    // rebuild.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                UpdateCommands();
                if (m_loading || !current.isValid()) {
                    return;
                }
                const RelationViewRowKey key = KeyOf(current);
                // Only attachment rows have a record; for the item row and relation rows -1 is
                // sent.
                const int record =
                    key.attachment >= 0
                        ? m_doc.Read(&CKnowledgeDB::GetRelationAttachmentRecord, key.attachment)
                        : -1;
                emit rowSelected(key.item, key.relation, key.attachment, record);
            });
    // The menu only opens over a row. It reuses the toolbar actions, so enabled states match.
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& point) {
        if (!m_list->indexAt(point).isValid()) {
            return;
        }
        QMenu menu(this);
        for (int id : {kSetRoot, cmd::kNewRelation, cmd::kDeleteRelation, cmd::kReverseRelation}) {
            menu.addAction(m_actions.value(id));
        }
        menu.exec(m_list->viewport()->mapToGlobal(point));
    });

    // Creates a toolbar action whose object name is built from its id and files it in m_actions
    // under that id, so UpdateCommands and the context menu can reach it.
    const auto add = [this](int id, int textId, QStyle::StandardPixmap icon, auto handler) {
        auto* action = m_toolBar->addAction(style()->standardIcon(icon), LoadString(textId));
        action->setObjectName(u"relation%1"_s.arg(id));
        connect(action, &QAction::triggered, this, handler);
        m_actions.insert(id, action);
        return action;
    };
    m_toolBar->setIconSize(QSize(16, 16));
    add(cmd::kNewRelation, IDS_CMD_NEW_RELATION, QStyle::SP_FileDialogNewFolder,
        [this] { CreateNewRelation(); });
    add(cmd::kDeleteRelation, IDS_CMD_DELETE_RELATION, QStyle::SP_TrashIcon,
        [this] { DeleteSelectedRows(); });
    add(cmd::kReverseRelation, IDS_CMD_REVERSE_RELATION, QStyle::SP_BrowserReload,
        [this] { ReverseSelected(); });
    add(kSetRoot, IDS_CMD_RELATION_VIEW_SET_ROOT, QStyle::SP_ArrowUp, [this] { ChooseAsRoot(); });
    // The set-root action gets the application icon, replacing the standard icon it was created
    // with.
    m_actions[kSetRoot]->setIcon(QIcon(u":/trelvane/icons/trelvane.svg"_s));
    AddListEditKeys(
        m_list, this, m_actions, [this] { CopySelectedRows(); }, [this] { Paste(); });
    // No item is shown yet, so only the new-relation action may be enabled, and only once both
    // ends are set.
    UpdateCommands();
}

// Builds the seven cells of a row. Columns 0 to 2 get the key numbers and columns 3 to 6 get
// texts[column - NameColumn]. For the key columns, stored.value() is called with a negative index
// and yields an empty string. A cell is editable only in edit mode, from NameColumn on, when not
// HTML, and when its text is not null. So passing QString() locks a cell while "" would not: the
// item row passes {name, QString(), QString(), QString()}, which leaves at most its name editable.
QList<QStandardItem*> CRelationView::MakeRow(const RelationViewRowKey& key, const QStringList& texts,
                                             const QStringList& stored, bool blue)
{
    QList<QStandardItem*> row;
    const QStringList keys{QString::number(key.item + 0.2), QString::number(key.relation),
                           QString::number(key.attachment)};
    for (int column = 0; column <= DescriptionColumn; ++column) {
        auto* cell = new QStandardItem(column < NameColumn ? keys[column] : texts.value(column - NameColumn));
        cell->setData(key.item, kItemRole);
        cell->setData(key.relation, kRelationRole);
        cell->setData(key.attachment, kAttachmentRole);
        const QString raw = stored.value(column - NameColumn);
        cell->setData(raw, kStoredRole);
        // A cell stored as HTML is not edited in place: its plain text would replace the HTML.
        const bool html = raw.startsWith(u"<html>"_s, Qt::CaseInsensitive);
        cell->setEditable(AppFlags::Get().editMode && column >= NameColumn && !html &&
                          !texts.value(column - NameColumn).isNull());
        if (blue && column >= ForwardColumn) {
            cell->setForeground(kTemplateColor);
        }
        row.append(cell);
    }
    return row;
}

// An invalid index gives a default-constructed key. Any column of a row gives the same key.
RelationViewRowKey CRelationView::KeyOf(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return {};
    }
    return {index.data(kItemRole).toInt(), index.data(kRelationRole).toInt(),
            index.data(kAttachmentRole).toInt()};
}

// Searches depth-first, comparing name-column indexes. A row matches on relation and attachment,
// and on the item only when key.relation < 0. So relation and attachment rows are found by
// relation id alone, and callers may pass -1 as the item. For example, {-1, 7, -1} skips the item
// row (relation -1) and finds relation row 7 below it.
QModelIndex CRelationView::IndexOf(const RelationViewRowKey& key) const
{
    std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) -> QModelIndex {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, NameColumn, parent);
            const RelationViewRowKey here = KeyOf(index);
            if (here.relation == key.relation && here.attachment == key.attachment &&
                (key.relation >= 0 || here.item == key.item)) {
                return index;
            }
            // Children hang on the column-0 cell, so the search descends through column 0, not
            // through the name cell.
            const QModelIndex deeper = walk(m_model->index(row, 0, parent));
            if (deeper.isValid()) {
                return deeper;
            }
        }
        return {};
    };
    return walk({});
}

int CRelationView::ReloadRelations(int item, int focusItem, int focusRelation, int focusAttachment,
                                   int rowIndex, bool force)
{
    // With -1 the current item is reloaded. Nothing happens when there is no item, or when it is
    // the same item and `force` is not set.
    if (item < 0) {
        item = m_item;
    }
    if (item < 0 || (item == m_item && !force)) {
        return -1;
    }
    const bool sameItem = item == m_item;
    const int scroll = m_list->verticalScrollBar()->value();
    // A new item starts with all relation rows closed. For the same item with no focus asked for,
    // the row focused now is focused again after the rebuild.
    if (!sameItem) {
        m_expanded.clear();
    } else if (focusRelation < 0 && rowIndex < 0) {
        if (const auto focused = FocusedRow()) {
            focusItem = focused->item;
            focusRelation = focused->relation;
            focusAttachment = focused->attachment;
        }
    }
    // removeRows and the rebuild emit itemChanged, expanded and currentChanged; the handlers
    // ignore them while this is set.
    m_loading = true;
    m_model->removeRows(0, m_model->rowCount());
    m_item = item;
    QString name;
    QString raw;
    // Without a store, or when the item's name cannot be read, the model stays empty and only the
    // focus and scroll steps below run.
    if (m_doc.Store() && m_doc.Store()->GetItemName(item, raw)) {
        name = CItemListData::Shown(raw);
        QList<QStandardItem*> itemRow =
            MakeRow({item, -1, -1}, {name, QString(), QString(), QString()}, {raw}, false);
        itemRow[NameColumn]->setIcon(QIcon(u":/trelvane/icons/trelvane.svg"_s));
        QFont bold = itemRow[NameColumn]->font();
        bold.setBold(true);
        itemRow[NameColumn]->setFont(bold);
        // Loaded once for the item and looked up by relation id for each relation row.
        const auto attachments = LoadRelationViewAttachments(m_doc, item);
        // One icon each for all rows, not one per row.
        const QIcon outgoing = style()->standardIcon(QStyle::SP_ArrowRight);
        const QIcon incoming = style()->standardIcon(QStyle::SP_ArrowLeft);
        // Each relation row shows the other item's name, with an arrow icon giving the relation's
        // direction as seen from this item.
        for (const RelationViewRow& relation : LoadRelationViewRows(m_doc, item)) {
            QList<QStandardItem*> row =
                MakeRow({relation.otherItem, relation.relationId, -1},
                        {CItemListData::Shown(relation.otherName), CItemListData::Shown(relation.name),
                         CItemListData::Shown(relation.backName), CItemListData::Shown(relation.description)},
                        {relation.otherName, relation.name, relation.backName, relation.description},
                        relation.relationTemplateId >= 0);
            row[NameColumn]->setIcon(relation.outgoing ? outgoing : incoming);
            for (const RelationViewAttachment& attachment : attachments.value(relation.relationId)) {
                // An attachment row puts its name in the Name column and its description in the
                // Forward column; the last two columns stay empty.
                QList<QStandardItem*> child =
                    MakeRow({relation.otherItem, relation.relationId, attachment.attachmentId},
                            {CItemListData::Shown(attachment.name),
                             CItemListData::Shown(attachment.description), QString(), QString()},
                            {attachment.name, attachment.description}, false);
                const QByteArray preview =
                    m_doc.Store()->GetRelationAttachmentPreview(attachment.attachmentId);
                QPixmap picture;
                // A preview that is missing or cannot be decoded falls back to the standard file
                // icon.
                if (!preview.isEmpty() && picture.loadFromData(preview)) {
                    child[NameColumn]->setIcon(QIcon(picture));
                } else {
                    child[NameColumn]->setIcon(style()->standardIcon(QStyle::SP_FileIcon));
                }
                child[BackColumn]->setEditable(false);
                child[DescriptionColumn]->setEditable(false);
                // Child rows are attached to column 0, where the tree view looks for children.
                row[0]->appendRow(child);
            }
            itemRow[0]->appendRow(row);
        }
        // Of the item row, only the name can be edited.
        for (int column = ForwardColumn; column <= DescriptionColumn; ++column) {
            itemRow[column]->setEditable(false);
        }
        m_model->appendRow(itemRow);
        m_list->expand(m_model->index(0, 0));
        // Reopens the relation rows that were open before, matched by relation id, since the
        // rebuild closes them.
        for (int row = 0; row < m_model->rowCount(m_model->index(0, 0)); ++row) {
            const QModelIndex relation = m_model->index(row, 0, m_model->index(0, 0));
            if (m_expanded.contains(KeyOf(relation).relation)) {
                m_list->expand(relation);
            }
        }
    }
    QModelIndex focus;
    // A given relation is looked up by key. Otherwise rowIndex is clamped to the last relation
    // row: rowIndex 5 with 3 relations focuses row 2. With no relations, the item row is focused.
    if (focusRelation >= 0) {
        focus = IndexOf({focusItem, focusRelation, focusAttachment});
    } else if (rowIndex >= 0 && m_model->rowCount() > 0) {
        const QModelIndex top = m_model->index(0, 0);
        const int relations = m_model->rowCount(top);
        focus = relations > 0 ? m_model->index(std::min(rowIndex, relations - 1), NameColumn, top)
                              : m_model->index(0, NameColumn);
    }
    if (focus.isValid()) {
        m_list->selectionModel()->setCurrentIndex(focus, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
        m_list->scrollTo(focus);
    }
    // Runs after scrollTo: the same item keeps its earlier scroll position, and a new item starts
    // at the top.
    m_list->verticalScrollBar()->setValue(sameItem ? scroll : 0);
    m_loading = false;
    UpdateCommands();
    // The item row has relation -1, so focusing it also returns -1.
    return focus.isValid() ? KeyOf(focus).relation : -1;
}

std::optional<RelationViewRowKey> CRelationView::FocusedRow() const
{
    const QModelIndex current = m_list->currentIndex();
    if (!current.isValid()) {
        return std::nullopt;
    }
    return KeyOf(current);
}

// Selected rows are ordered top to bottom on screen, not in the order they were selected. With
// nothing selected, the focused row is used alone.
QList<RelationViewRowKey> CRelationView::SelectedRows() const
{
    QList<RelationViewRowKey> rows;
    QModelIndexList selected = m_list->selectionModel()->selectedRows(NameColumn);
    std::sort(selected.begin(), selected.end(), [this](const QModelIndex& a, const QModelIndex& b) {
        return m_list->visualRect(a).top() < m_list->visualRect(b).top();
    });
    for (const QModelIndex& index : selected) {
        rows.append(KeyOf(index));
    }
    if (rows.isEmpty() && FocusedRow()) {
        rows.append(*FocusedRow());
    }
    return rows;
}

// An open editor is a child widget of the viewport, so focus inside the viewport but not on it
// means a cell is being edited.
bool CRelationView::IsEditing() const
{
    const QWidget* focus = QApplication::focusWidget();
    return focus && focus != m_list->viewport() && m_list->viewport()->isAncestorOf(focus);
}

void CRelationView::SetNewRelationEnds(int root, int target)
{
    m_newRelationRoot = root;
    m_newRelationTarget = target;
    UpdateCommands();
}

// A new relation needs both ends set and different. Choosing a root needs only a focused row, even
// outside edit mode.
void CRelationView::UpdateCommands()
{
    const bool edit = AppFlags::Get().editMode && m_doc.Store();
    const bool rows = FocusedRow().has_value();
    m_actions[cmd::kNewRelation]->setEnabled(edit && m_newRelationRoot >= 0 && m_newRelationTarget >= 0 &&
                                             m_newRelationRoot != m_newRelationTarget);
    m_actions[cmd::kDeleteRelation]->setEnabled(edit && rows);
    m_actions[cmd::kReverseRelation]->setEnabled(edit && rows);
    m_actions[kSetRoot]->setEnabled(rows);
}

void CRelationView::CreateNewRelation()
{
    // A negative result means no relation was created and nothing is reloaded.
    const int relation = CreateRelationFromRoot(m_doc, m_newRelationRoot, m_newRelationTarget);
    if (relation < 0) {
        return;
    }
    ReloadRelations(-1, m_newRelationTarget, relation, -1, -1, true);
    emit changed(m_newRelationTarget, relation);
    const QModelIndex row = IndexOf({m_newRelationTarget, relation, -1});
    // The new row's Forward column opens in an editor right away, so the relation's name can be
    // typed.
    if (row.isValid()) {
        m_list->setFocus();
        m_list->edit(row.siblingAtColumn(ForwardColumn));
    }
}

void CRelationView::DeleteSelectedRows()
{
    const QList<RelationViewRowKey> rows = SelectedRows();
    // The smallest row index among the deleted relation rows, taken before deleting. Focus then
    // lands on the row that moves into that place: deleting rows 2 and 4 focuses row 2, and
    // ReloadRelations clamps it when the deleted rows were last. Attachment rows are skipped
    // because their row index counts within their relation; if only attachments are deleted, row 0
    // is focused.
    int smallest = INT_MAX;
    for (const RelationViewRowKey& row : rows) {
        const QModelIndex index = IndexOf(row);
        if (index.isValid() && row.attachment < 0) {
            smallest = std::min(smallest, index.row());
        }
    }
    if (!DeleteRelationViewRows(m_doc, rows)) {
        return;
    }
    const int focused = ReloadRelations(-1, -1, -1, -1, smallest == INT_MAX ? 0 : smallest, true);
    emit changed(-1, focused);
}

void CRelationView::ReverseSelected()
{
    if (!ReverseRelations(m_doc, SelectedRows())) {
        return;
    }
    ReloadRelations(-1, -1, -1, -1, -1, true);
    emit changed(-1, -1);
}

// Uses the same record layout as a drag, but only the list-records format. The clipboard takes
// ownership of the mime data.
void CRelationView::CopySelectedRows()
{
    QList<ListRecord> records;
    for (const RelationViewRowKey& key : SelectedRows()) {
        records.append({key.item, ListRecordKind::RelationItem, key.attachment, key.relation});
    }
    if (records.isEmpty()) {
        return;
    }
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kListRecordsMime),
                  EncodeListRecords(records, m_doc.GetDatabaseId(false)));
    QApplication::clipboard()->setMimeData(mime);
}

// Needs edit mode, a store and a shown item. Records go in after the focused row, because
// lowerHalf is passed as true.
void CRelationView::Paste()
{
    if (!AppFlags::Get().editMode || !m_doc.Store() || m_item < 0) {
        return;
    }
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!mime || !mime->hasFormat(QString::fromLatin1(kListRecordsMime))) {
        return;
    }
    const auto records = RecordsOfThisKnowledgeBase(m_doc, mime->data(QString::fromLatin1(kListRecordsMime)));
    if (!records) {
        ShowPaneMessage(this, IDS_PANE_RELATIONS, IDS_ROWS_OF_OTHER_KNOWLEDGE_BASE);
        return;
    }
    Place(*records, FocusedRow(), true);
}

bool CRelationView::Place(const QList<ListRecord>& records, const std::optional<RelationViewRowKey>& target,
                          bool lowerHalf)
{
    // The receiving row: attachments go to the relation of the target row, relations next to it.
    const bool attachments = !records.isEmpty() && (records.first().kind == ListRecordKind::Record ||
                                                    records.first().attachment >= 0);
    int receivingRelation = -1;
    int position = 0;
    // Without a target, or on the item row, receivingRelation stays -1 and position 0. On an
    // attachment row, records go into that row's relation, after the row. On a relation row,
    // attachments go first into that relation, and relations go right after the row.
    if (target && target->relation >= 0) {
        const QModelIndex index = IndexOf(*target);
        if (target->attachment >= 0) {
            receivingRelation = target->relation;
            position = index.row() + (lowerHalf ? 1 : 0);
        } else if (attachments) {
            receivingRelation = target->relation;
        } else {
            position = index.row() + (lowerHalf ? 1 : 0);
        }
    }
    const RelationPlaceOutcome outcome =
        PasteIntoRelationView(m_doc, records, m_item, m_item, receivingRelation, position);
    return ShowPlaced(outcome, receivingRelation);
}

bool CRelationView::DropRecords(const QByteArray& payload, const QModelIndex& onRow, bool lowerHalf)
{
    if (!AppFlags::Get().editMode || !m_doc.Store() || m_item < 0) {
        return false;
    }
    const auto records = RecordsOfThisKnowledgeBase(m_doc, payload);
    if (!records) {
        ShowPaneMessage(this, IDS_PANE_RELATIONS, IDS_ROWS_OF_OTHER_KNOWLEDGE_BASE);
        return false;
    }
    if (records->isEmpty() || m_model->rowCount() == 0) {
        return false;
    }
    // The receiving row: the item row (relations are placed among its relation rows) or a
    // relation row (attachments are placed among its attachment rows).
    const ListRecord& first = records->first();
    const bool attachments = first.kind == ListRecordKind::Record || first.attachment >= 0;
    const QModelIndex itemRow = m_model->index(0, 0);
    const int relationRows = m_model->rowCount(itemRow);
    const auto relationRow = [this, &itemRow](int row) { return m_model->index(row, NameColumn, itemRow); };
    int receivingRelation = -1;
    int position = 0;
    const RelationViewRowKey target = onRow.isValid() ? KeyOf(onRow) : RelationViewRowKey{};
    // The number of attachment rows of a relation, which is the position after its last
    // attachment.
    const auto lastRowOf = [this](int relation) {
        const QModelIndex row = IndexOf({-1, relation, -1});
        return m_model->rowCount(row.siblingAtColumn(0));
    };
    // Below all rows: attachments go to the end of the last relation, and relations after the last
    // relation row.
    if (!onRow.isValid()) {
        if (attachments && relationRows > 0) {
            receivingRelation = KeyOf(relationRow(relationRows - 1)).relation;
            position = lastRowOf(receivingRelation);
        } else {
            position = relationRows;
        }
    } else if (target.relation < 0) {
        position = 0;
    } else if (target.attachment >= 0) {
        receivingRelation = target.relation;
        position = onRow.row() + (lowerHalf ? 1 : 0);
    } else {
        // On a relation row: the lower half of an open relation, or any drop of attachments on the
        // lower half, goes to the top of that relation. Attachments on the upper half go to the
        // end of the relation above. On relation row 3 that is row 2; on row 0, max(0, -1) keeps
        // relation row 0 itself. Relations go before or after the row.
        const QModelIndex row = onRow.siblingAtColumn(0);
        const bool open = m_list->isExpanded(row) && m_model->rowCount(row) > 0;
        if (lowerHalf && (open || attachments)) {
            receivingRelation = target.relation;
            position = 0;
        } else if (attachments) {
            receivingRelation = KeyOf(relationRow(std::max(0, row.row() - 1))).relation;
            position = lastRowOf(receivingRelation);
        } else {
            position = row.row() + (lowerHalf ? 1 : 0);
        }
    }
    const RelationPlaceOutcome outcome =
        DropIntoRelationView(m_doc, *records, m_item, receivingRelation, position);
    return ShowPlaced(outcome, receivingRelation);
}

// After a paste or drop: the refusal said, or the placed rows shown and focused.
bool CRelationView::ShowPlaced(const RelationPlaceOutcome& outcome, int receivingRelation)
{
    if (outcome.failed) {
        ShowPaneMessage(this, IDS_PANE_RELATIONS, IDS_CHANGE_NOT_STORED);
    }
    if (!outcome.changed) {
        return false;
    }
    // The receiving relation is opened so the rebuilt tree shows the new attachments.
    if (receivingRelation >= 0) {
        m_expanded.insert(receivingRelation);
    }
    // The item of the last placed relation is read before the rebuild. When that relation is new
    // and not yet in the tree, -1 is passed, which IndexOf accepts for relation rows.
    const QModelIndex row = IndexOf({-1, outcome.lastRelation, -1});
    ReloadRelations(-1, row.isValid() ? KeyOf(row).item : -1, outcome.lastRelation, outcome.lastAttachment,
                    -1, true);
    emit changed(-1, outcome.lastRelation);
    return true;
}

void CRelationView::ChooseAsRoot()
{
    // Attachment rows carry the relation's other item, so choosing one makes that item the root.
    // The item row reloads nothing without `force`, but rootChosen is still emitted.
    const std::optional<RelationViewRowKey> focused = FocusedRow();
    if (!focused || focused->item < 0) {
        return;
    }
    ReloadRelations(focused->item, -1, -1, -1, -1, false);
    emit rootChosen(focused->item);
}

bool CRelationView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport()) {
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Only this pane's drag format is taken, and only in edit mode with an item shown.
            // True is returned either way, so the tree view never handles the event itself.
            if (drag->mimeData()->hasFormat(QString::fromLatin1(kDragDropMime)) && AppFlags::Get().editMode &&
                m_item >= 0) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QPoint point = drop->position().toPoint();
            // A persistent index, because it is used after the queued call; it becomes invalid if
            // the rows are rebuilt first. A drop on the lower half of the row's rectangle counts
            // as placing after the row.
            const QPersistentModelIndex row(m_list->indexAt(point).siblingAtColumn(NameColumn));
            const bool lower = point.y() >= m_list->visualRect(m_list->indexAt(point)).center().y();
            const QByteArray payload = drop->mimeData()->data(QString::fromLatin1(kDragDropMime));
            // The drag's own loop is still running: the store changes after it.
            QMetaObject::invokeMethod(
                this, [this, payload, row, lower] { DropRecords(payload, row, lower); },
                Qt::QueuedConnection);
            drop->setDropAction(Qt::CopyAction);
            drop->accept();
            return true;
        }
    }
    // Focus is reported but not consumed, so the list still gets it.
    if (watched == m_list && event->type() == QEvent::FocusIn) {
        emit gotFocus();
    }
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Only a plain Delete deletes rows; while a cell editor is open, the key stays with the
        // editor.
        if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier && !IsEditing()) {
            DeleteSelectedRows();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
