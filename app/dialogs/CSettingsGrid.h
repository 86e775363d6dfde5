#pragma once

#include <QHash>
#include <QSize>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStandardItem;
class QStandardItemModel;
class QToolButton;
class QTreeView;

// The entry of a file: an edit box that drops down the recently chosen files, and a browse button.
class CFileGridEntry : public QWidget
{
    Q_OBJECT

public:
    explicit CFileGridEntry(QWidget* parent);

    QString Text() const;
    void SetText(const QString& text);
    // The drop-down, most recent first; the text stays.
    void SetRecent(const QStringList& files);
    QStringList Recent() const;

    QComboBox* Box() const { return m_box; }

    QToolButton* BrowseButton() const { return m_browse; }

signals:
    void browseRequested();

private:
    QComboBox* m_box;
    QToolButton* m_browse;
};

// The entry of a text with a browse button, for folders and file masks; the text is edited in place.
class CBrowseGridEntry : public QWidget
{
    Q_OBJECT

public:
    explicit CBrowseGridEntry(const QString& text, QWidget* parent);

    QLineEdit* Edit() const { return m_edit; }

    QToolButton* BrowseButton() const { return m_browse; }

signals:
    void browseRequested();

private:
    QLineEdit* m_edit;
    QToolButton* m_browse;
};

// A width and a height in pixels: one caption with the two numbers, "Breite" and "Höhe" below it.
struct CSizeGridEntry
{
    QSpinBox* width = nullptr;
    QSpinBox* height = nullptr;

    QSize Value() const;
    // Brought into the entry's range.
    void SetValue(QSize size) const;
};

// The settings grid of the dialogs: categories with entries below them, captions in the left
// column (125 pixels), editors in the right, and the selected entry's description underneath.
// Captions and descriptions are the two lines of an entry's string.
class CSettingsGrid : public QWidget
{
    Q_OBJECT

public:
    explicit CSettingsGrid(QWidget* parent);

    void AddCategory(int stringId);
    QLineEdit* AddText(int stringId, const QString& value);
    // "Ja" and "Nein"; the box's data is 1 and 0.
    QComboBox* AddYesNo(int stringId, bool value);
    CFileGridEntry* AddFile(int stringId);
    CBrowseGridEntry* AddBrowse(int stringId, const QString& value);
    // A whole number within low and high; a value outside comes in clamped, typing cannot leave the range.
    QSpinBox* AddNumber(int stringId, int value, int low, int high);
    // Both numbers within low and high.
    CSizeGridEntry AddSize(int stringId, QSize value, int low, int high);
    // One of several texts; the box's data is the position of the text, value picks it (clamped).
    QComboBox* AddChoice(int stringId, const QStringList& texts, int value);

    static bool YesNoValue(const QComboBox* box);

    QTreeView* Tree() const { return m_tree; }

    // The description shown for the entry of `stringId`.
    QString Description(int stringId) const;

private:
    QStandardItem* AddRow(int stringId, QWidget* editor, QStandardItem* parent = nullptr);
    QSpinBox* NumberBox(int value, int low, int high);

    QTreeView* m_tree;
    QStandardItemModel* m_model;
    QLabel* m_caption;
    QLabel* m_description;
    QStandardItem* m_category = nullptr;
    QHash<int, QString> m_descriptions;
};
