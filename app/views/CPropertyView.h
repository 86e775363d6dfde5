#pragma once

#include "document/PropertyEntries.h"

#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

class CTrvDoc;
class QAction;
class QLabel;
class QStandardItemModel;
class QToolBar;
class QTreeView;

// The editors of the property grid: lists for choices and yes/no, a list with "Automatisch" and
// free entry for colours, a line for texts and percent. The value goes to the grid's owner, never
// into the model: the owner stores it and builds the grid again.
class CPropertyDelegate : public QStyledItemDelegate
{
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The folder relative paths are taken from (the knowledge base's); empty when it has none.
    void SetBaseFolder(std::function<QString()> folder) { m_baseFolder = std::move(folder); }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

signals:
    void valueEntered(int entryId, QString value) const;

private:
    std::function<QString()> m_baseFolder;
};

// The "Eigenschaften" pane: a grid of what the other views selected, one undo step per change.
// The import and export dialogs use the same grid through PropertyGrid().
class CPropertyView : public QWidget
{
    Q_OBJECT

public:
    // Roles of the value cells.
    static constexpr int kEntryRole = Qt::UserRole + 1;
    static constexpr int kEditorRole = Qt::UserRole + 2;
    static constexpr int kChoicesRole = Qt::UserRole + 3;
    static constexpr int kValueRole = Qt::UserRole + 4;

    explicit CPropertyView(CTrvDoc& doc, QWidget* parent = nullptr);

    // Shows the record, item and relation; without `force` nothing happens when they are shown
    // already; with `force` and all three negative the current ones are shown again. A focus
    // entry above 0 is put in edit.
    void ShowInPropertyView(int record, int item, int relation, int focusEntry, bool force);
    // What is shown; outputs stay as they are when nothing is.
    void Shown(int& record, int& item, int& relation) const;

    const PropertySelection& Selection() const { return m_selection; }

    bool IsEditing() const;

    QTreeView* Grid() const { return m_grid; }

    // The value cell of an entry, for tests and the dialogs.
    QModelIndex ValueIndex(int entryId) const;
    // Stores a value as typed into the entry's editor (the choice's value for lists).
    PropertyChange EnterValue(int entryId, const QString& value);
    void SetCategorized(bool grouped);

signals:
    // The knowledge base changed here; the other views refresh.
    void changed();
    // Message 1043: show the selection again, focusing an entry.
    void showAgain(int entry);

private:
    void Rebuild();
    void UpdateCommands();

    CTrvDoc& m_doc;
    QToolBar* m_toolBar;
    QTreeView* m_grid;
    QStandardItemModel* m_model;
    CPropertyDelegate* m_delegate;
    QLabel* m_description;
    QHash<int, QAction*> m_actions;
    PropertySelection m_selection;
    std::vector<PropertyEntry> m_entries;
    bool m_grouped = true;
    int m_focusEntry = 0;
};
