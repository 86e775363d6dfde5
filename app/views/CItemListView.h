#pragma once

#include "document/ItemListActions.h"
#include "document/ItemListData.h"

#include <QAbstractItemModel>
#include <QSet>
#include <QWidget>

#include <optional>

class CTrvDoc;
class QAction;
class QLineEdit;
class QMimeData;
class QToolBar;
class QTreeView;

// The rows of the item list for a tree view: item rows at the top, their attachments below them.
// Filtering and sorting happen in CItemListData on an index list, never row by row in Qt.
class CItemListModel : public QAbstractItemModel
{
    Q_OBJECT

public:
    explicit CItemListModel(CTrvDoc& doc, QObject* parent = nullptr);

    CItemListData& Data() { return m_data; }

    void Reload();
    void SetFilter(const QString& text);

    void SetRootItem(int item) { m_rootItem = item; }

    // The row of a key, or an invalid index when it is not shown.
    QModelIndex IndexOf(const ItemListRowKey& key) const;
    ItemListRowKey KeyOf(const QModelIndex& index) const;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDropActions() const override;
    Qt::DropActions supportedDragActions() const override;

signals:
    // An in-place edit of a cell finished; the view stores it.
    void cellEdited(ItemListRowKey key, int column, QString text);

private:
    CTrvDoc& m_doc;
    mutable CItemListData m_data;
    int m_rootItem = -1;
};

// The "Elemente" pane: a filter box and commands above the item list.
class CItemListView : public QWidget
{
    Q_OBJECT

public:
    explicit CItemListView(CTrvDoc& doc, QWidget* parent = nullptr);
    ~CItemListView() override;

    // Rebuilds all rows keeping expansion, scroll position and filter; then selects the row of
    // (item, attachment), else the row at `index`, else the row focused before. With `mark` the
    // item becomes the root. The selected item, or -1.
    int ReloadItemList(int item, int attachment, int index, bool mark);
    // Focuses the row, scrolls it into view and with `mark` makes its item the root.
    int SelectItemRow(int item, int attachment, bool mark);

    int RootItem() const { return m_rootItem; }

    std::optional<ItemListRowKey> FocusedRow() const;
    QList<ItemListRowKey> SelectedRows() const;

    QTreeView* List() const { return m_list; }

    QLineEdit* FilterBox() const { return m_filter; }

    CItemListModel* Model() const { return m_model; }

    QAction* Action(int id) const;

    // The commands; also behind the frame's menus.
    void CreateNewItem(int parent);
    void DeleteSelectedRows();
    void CopySelectedRows();
    void Paste();
    void ChooseAsRoot();
    // Drops rows of a payload on a row of the list; false when refused.
    bool DropRecords(const QByteArray& payload, const QModelIndex& onRow, bool lowerHalf);

    // The list is editing a cell: refreshes wait.
    bool IsEditing() const;

signals:
    // The focused row changed: the item and, for an attachment row, its record.
    void rowSelected(int item, int attachment, int record);
    // The list chose a new root (a new item, a deleted root, "Als Wurzel wählen").
    void rootChosen(int root, int selected);
    // The knowledge base changed here; the other views refresh (message 1037).
    void changed(int selectedItem, int selectedRecord);
    void gotFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildToolBar();
    void OnCellEdited(const ItemListRowKey& key, int column, const QString& text);
    void UpdateCommands();
    void ShowRefused(int messageId);
    void RestoreExpansion();
    int Target(const QModelIndex& row, bool lowerHalf, int& position) const;

    CTrvDoc& m_doc;
    CItemListModel* m_model;
    QTreeView* m_list;
    QToolBar* m_toolBar;
    QLineEdit* m_filter;
    QHash<int, QAction*> m_actions;
    QSet<int> m_expanded;
    int m_rootItem = -1;
    bool m_suppressSync = false;
    bool m_restoring = false;
};
