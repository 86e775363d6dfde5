#pragma once

#include "document/RelationViewActions.h"

#include <QSet>
#include <QWidget>

#include <optional>

class CTrvDoc;
class QAction;
class QStandardItem;
class QStandardItemModel;
class QToolBar;
class QTreeView;

// The "Verbindungen" pane: the relations of one item as rows below the item's own row, with the
// attachments of each relation below it.
class CRelationView : public QWidget
{
    Q_OBJECT

public:
    enum Column {
        ItemColumn = 0,
        RelationColumn,
        AttachmentColumn,
        NameColumn,
        ForwardColumn,
        BackColumn,
        DescriptionColumn
    };

    explicit CRelationView(CTrvDoc& doc, QWidget* parent = nullptr);

    // Lists the relations of `item` (-1: the current one). Nothing is rebuilt for the current
    // item without `force`. Focuses (focusItem, focusRelation, focusAttachment) when a relation is
    // given, else the row at `rowIndex` among the relation rows. The focused relation, or -1.
    int ReloadRelations(int item, int focusItem, int focusRelation, int focusAttachment, int rowIndex,
                        bool force);

    int Item() const { return m_item; }

    std::optional<RelationViewRowKey> FocusedRow() const;
    QList<RelationViewRowKey> SelectedRows() const;
    QModelIndex IndexOf(const RelationViewRowKey& key) const;

    QTreeView* List() const { return m_list; }

    QAction* Action(int id) const { return m_actions.value(id); }

    // The item list tells which item a new relation goes to, and the root it starts from.
    void SetNewRelationEnds(int root, int target);

    void CreateNewRelation();
    void DeleteSelectedRows();
    void ReverseSelected();
    void CopySelectedRows();
    void Paste();
    void ChooseAsRoot();
    // Drops rows of a payload on a row: items become relations of the view's item, records
    // attachments of the relation below the pointer. False when refused.
    bool DropRecords(const QByteArray& payload, const QModelIndex& onRow, bool lowerHalf);

    bool IsEditing() const;

signals:
    void rowSelected(int item, int relation, int attachment, int record);
    void rootChosen(int root);
    // The knowledge base changed here; the other views refresh.
    void changed(int selectedItem, int selectedRelation);
    void gotFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ShowPlaced(const RelationPlaceOutcome& outcome, int receivingRelation);
    QList<QStandardItem*> MakeRow(const RelationViewRowKey& key, const QStringList& texts,
                                  const QStringList& stored, bool blue);
    RelationViewRowKey KeyOf(const QModelIndex& index) const;
    void UpdateCommands();
    bool Place(const QList<ListRecord>& records, const std::optional<RelationViewRowKey>& target,
               bool lowerHalf);

    CTrvDoc& m_doc;
    QStandardItemModel* m_model;
    QTreeView* m_list;
    QToolBar* m_toolBar;
    QHash<int, QAction*> m_actions;
    QSet<int> m_expanded;
    int m_item = -1;
    int m_newRelationRoot = -1;
    int m_newRelationTarget = -1;
    bool m_loading = false;
};
