#pragma once

#include "document/RepositoryListData.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPixmap>
#include <QWidget>

#include <optional>

class CTrvDoc;
class QAction;
class QLineEdit;
class QToolBar;
class QTreeView;

// The records for a flat list; previews are read for the rows drawn, and kept for a while.
class CRepositoryModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit CRepositoryModel(CTrvDoc& doc, QObject* parent = nullptr);

    CRepositoryListData& Data() { return m_data; }

    void Reload();
    void SetFilter(const QString& text);
    int RecordAt(const QModelIndex& index) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order) override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    Qt::DropActions supportedDragActions() const override;

signals:
    void cellEdited(int record, int column, QString text);

private:
    CTrvDoc& m_doc;
    CRepositoryListData m_data;
    mutable QHash<int, QPixmap> m_previews;
};

// The "Archiv" pane: every record of the repository with its preview.
class CRepositoryView : public QWidget
{
    Q_OBJECT

public:
    explicit CRepositoryView(CTrvDoc& doc, QWidget* parent = nullptr);

    // Rebuilds the rows keeping the scroll position; focuses the record, else the row at the
    // index, else the row focused before. The focused record, or -1.
    int ReloadRepository(int record, int index);
    void FocusRecord(int record);
    int FocusedRecord() const;
    QList<int> SelectedRecords() const;

    QTreeView* List() const { return m_list; }

    QLineEdit* FilterBox() const { return m_filter; }

    CRepositoryModel* Model() const { return m_model; }

    QAction* Action(int id) const { return m_actions.value(id); }

    void DeleteSelected();
    void CopySelected();
    // Opens the record with the desktop's program for its type, from a file in the temporary
    // folder; a record that is only an address opens it when it is a web address.
    void OpenRecord(int record);
    bool IsEditing() const;

signals:
    void recordSelected(int record);
    void changed(int record);
    void gotFocus();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateCommands();

    CTrvDoc& m_doc;
    CRepositoryModel* m_model;
    QTreeView* m_list;
    QToolBar* m_toolBar;
    QLineEdit* m_filter;
    QHash<int, QAction*> m_actions;
};
