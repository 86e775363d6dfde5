#pragma once

#include <QDialog>
#include <QHash>
#include <QKeySequence>

class QAction;
class QCheckBox;
class QKeySequenceEdit;
class QLabel;
class QSettings;
class QToolBar;
class QTreeWidget;

// How the command bars look, kept in the settings next to their layout.
struct CommandBarOptions
{
    bool largeIcons = false;
    bool textBesideIcons = false;
    bool toolTips = true;

    static CommandBarOptions Load(QSettings& settings);
    void Save(QSettings& settings) const;
};

// Keeps the tool tips of a command bar's buttons from showing while they are turned off; the bar
// owns it.
class CToolTipSwitch : public QObject
{
    Q_OBJECT

public:
    // Call again after buttons were added to the bar.
    static void Apply(QToolBar* bar, bool show);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;

    bool m_show = true;
};

// "Anpassen": a keyboard page that gives each command its key (a key taken from another command
// moves) and an options page for the toolbars. Nothing changes before OK.
class CCustomizeDlg : public QDialog
{
    Q_OBJECT

public:
    // `commands` by id; the dialog edits copies of their keys.
    CCustomizeDlg(const QHash<int, QAction*>& commands, const CommandBarOptions& options, QWidget* parent);

    // After OK: the keys the commands get, and the options.
    const QHash<int, QKeySequence>& Keys() const { return m_keys; }

    CommandBarOptions Options() const;

    // The key of the selected command becomes `key` (empty removes it); another command that had
    // it loses it.
    void Assign(int command, const QKeySequence& key);

    QTreeWidget* CommandList() const { return m_list; }

    // The keys of the commands as kept in the settings ("CommandBarsKeys/cmdID").
    static void LoadKeys(QSettings& settings, const QHash<int, QAction*>& commands);
    static void SaveKeys(QSettings& settings, const QHash<int, QKeySequence>& keys);

private:
    void Fill();
    int SelectedCommand() const;

    QHash<int, QAction*> m_commands;
    QHash<int, QKeySequence> m_keys;
    QTreeWidget* m_list;
    QKeySequenceEdit* m_edit;
    QLabel* m_note;
    QCheckBox* m_largeIcons;
    QCheckBox* m_textBeside;
    QCheckBox* m_toolTips;
};
