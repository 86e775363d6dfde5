/*
 * Builds the "Anpassen" dialog and stores its results. The dialog works on a copy of every
 * command's shortcut in m_keys, and a list sorted by plain command text shows that copy. Assign
 * changes m_keys and rebuilds the list, and no QAction is touched while the dialog is open. The
 * static LoadKeys and SaveKeys move shortcuts between the actions, the copy and the
 * "CommandBarsKeys" group. CommandBarOptions does the same for the toolbar look in
 * "CommandBarsOptions". CToolTipSwitch puts a per-toolbar event filter on the toolbar's buttons
 * that swallows tool tip events.
 */
#include "app/dialogs/CCustomizeDlg.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// Item data role on column 0 that holds the command id of each list row.
constexpr int kIdRole = Qt::UserRole + 1;
const QString kKeysGroup = u"CommandBarsKeys"_s;
const QString kOptionsGroup = u"CommandBarsOptions"_s;

// Strips "&" mnemonic markers and every "..." from the action text, both for display and for
// sorting.
QString Plain(const QAction* action) { return QString(action->text()).remove(u'&').remove(u"..."_s); }

} // namespace

CommandBarOptions CommandBarOptions::Load(QSettings& settings)
{
    CommandBarOptions options;
    // A missing setting keeps the struct's default: large icons off, text beside icons off, tool
    // tips on.
    options.largeIcons = settings.value(kOptionsGroup + u"/LargeIcons"_s, false).toBool();
    options.textBesideIcons = settings.value(kOptionsGroup + u"/TextBesideIcons"_s, false).toBool();
    options.toolTips = settings.value(kOptionsGroup + u"/ToolTips"_s, true).toBool();
    return options;
}

void CommandBarOptions::Save(QSettings& settings) const
{
    settings.setValue(kOptionsGroup + u"/LargeIcons"_s, largeIcons);
    settings.setValue(kOptionsGroup + u"/TextBesideIcons"_s, textBesideIcons);
    settings.setValue(kOptionsGroup + u"/ToolTips"_s, toolTips);
}

void CToolTipSwitch::Apply(QToolBar* bar, bool show)
{
    // At most one switch is made per toolbar: an existing direct child is reused and only its flag
    // changes. Buttons added later get the filter on the next call.
    auto* filter = bar->findChild<CToolTipSwitch*>(QString(), Qt::FindDirectChildrenOnly);
    if (!filter) {
        filter = new CToolTipSwitch(bar);
    }
    filter->m_show = show;
    // Installing twice keeps one filter.
    for (QToolButton* button : bar->findChildren<QToolButton*>()) {
        button->installEventFilter(filter);
    }
}

bool CToolTipSwitch::eventFilter(QObject* watched, QEvent* event)
{
    // Only tool tip events are swallowed, and only while tips are off. Every other event goes
    // through.
    if (!m_show && event->type() == QEvent::ToolTip) {
        return true;
    }
    return QObject::eventFilter(watched, event);
}

CCustomizeDlg::CCustomizeDlg(const QHash<int, QAction*>& commands, const CommandBarOptions& options,
                             QWidget* parent)
    : QDialog(parent)
    , m_commands(commands)
    , m_list(new QTreeWidget(this))
    , m_edit(new QKeySequenceEdit(this))
    , m_note(new QLabel(this))
    , m_largeIcons(new QCheckBox(LoadString(IDS_CUSTOMIZE_LARGE_ICONS), this))
    , m_textBeside(new QCheckBox(LoadString(IDS_CUSTOMIZE_TEXT_BESIDE_ICONS), this))
    , m_toolTips(new QCheckBox(LoadString(IDS_CUSTOMIZE_TOOLTIPS), this))
{
    setWindowTitle(LoadString(IDS_CUSTOMIZE_TITLE));
    // Snapshot of each command's current shortcut, which every later edit works on.
    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        m_keys.insert(it.key(), it.value()->shortcut());
    }
    auto* tabs = new QTabWidget(this);
    auto* keyboard = new QWidget(tabs);
    auto* keyLayout = new QVBoxLayout(keyboard);
    m_list->setHeaderLabels({LoadString(IDS_CUSTOMIZE_COMMAND), LoadString(IDS_CUSTOMIZE_SHORTCUT)});
    m_list->setRootIsDecorated(false);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    keyLayout->addWidget(m_list, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(LoadString(IDS_CUSTOMIZE_NEW_SHORTCUT), keyboard));
    row->addWidget(m_edit, 1);
    auto* assign = new QPushButton(LoadString(IDS_CUSTOMIZE_ASSIGN), keyboard);
    auto* remove = new QPushButton(LoadString(IDS_CUSTOMIZE_REMOVE), keyboard);
    row->addWidget(assign);
    row->addWidget(remove);
    keyLayout->addLayout(row);
    // The edit's own hint is English; its line edit takes ours.
    if (auto* line = m_edit->findChild<QLineEdit*>()) {
        line->setPlaceholderText(LoadString(IDS_CUSTOMIZE_PRESS_KEYS));
    }
    m_note->setWordWrap(true);
    keyLayout->addWidget(m_note);
    tabs->addTab(keyboard, LoadString(IDS_CUSTOMIZE_KEYBOARD));
    auto* optionsPage = new QWidget(tabs);
    auto* optionsLayout = new QVBoxLayout(optionsPage);
    for (QCheckBox* box : {m_largeIcons, m_textBeside, m_toolTips}) {
        optionsLayout->addWidget(box);
    }
    optionsLayout->addStretch(1);
    m_largeIcons->setChecked(options.largeIcons);
    m_textBeside->setChecked(options.textBesideIcons);
    m_toolTips->setChecked(options.toolTips);
    tabs->addTab(optionsPage, LoadString(IDS_CUSTOMIZE_OPTIONS));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(LoadString(IDS_BUTTON_DIALOG_OK), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(LoadString(IDS_BUTTON_CANCEL), QDialogButtonBox::RejectRole);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs, 1);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(assign, &QPushButton::clicked, this,
            [this] { Assign(SelectedCommand(), m_edit->keySequence()); });
    connect(remove, &QPushButton::clicked, this, [this] { Assign(SelectedCommand(), QKeySequence()); });
    // Selecting a row loads that command's key into the edit, so Assign starts from what the
    // command already has. It also clears any old conflict note.
    connect(m_list, &QTreeWidget::currentItemChanged, this, [this] {
        m_edit->setKeySequence(m_keys.value(SelectedCommand()));
        m_note->clear();
    });
    // Nothing is selected yet, so Fill restores no current row.
    Fill();
    resize(620, 480);
}

void CCustomizeDlg::Fill()
{
    // Clearing the list drops the current item. The selected id is kept so the same command can be
    // selected again in the rebuilt list.
    const int selected = SelectedCommand();
    m_list->clear();
    QList<int> ids = m_commands.keys();
    // Sorted by the visible plain text with the locale's collation, not by command id.
    std::sort(ids.begin(), ids.end(), [this](int a, int b) {
        return Plain(m_commands[a]).localeAwareCompare(Plain(m_commands[b])) < 0;
    });
    for (int id : ids) {
        auto* item = new QTreeWidgetItem(
            m_list, {Plain(m_commands[id]), m_keys.value(id).toString(QKeySequence::NativeText)});
        item->setData(0, kIdRole, id);
        if (id == selected) {
            m_list->setCurrentItem(item);
        }
    }
}

int CCustomizeDlg::SelectedCommand() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    return item ? item->data(0, kIdRole).toInt() : 0;
}

void CCustomizeDlg::Assign(int command, const QKeySequence& key)
{
    // An id that is not a command, such as the 0 that SelectedCommand returns with no row
    // selected, changes nothing.
    if (!m_commands.contains(command)) {
        return;
    }
    m_note->clear();
    // Empty keys are skipped in the scan, so removing a key never clears other commands. When
    // several other commands held the key, every one of them loses it and the note names the last
    // one found.
    if (!key.isEmpty()) {
        for (auto it = m_keys.begin(); it != m_keys.end(); ++it) {
            if (it.key() != command && it.value() == key) {
                m_note->setText(
                    LoadString(IDS_CUSTOMIZE_SHORTCUT_TAKEN)
                        .arg(key.toString(QKeySequence::NativeText), Plain(m_commands[it.key()])));
                it.value() = QKeySequence();
            }
        }
    }
    m_keys[command] = key;
    Fill();
}

CommandBarOptions CCustomizeDlg::Options() const
{
    // Brace order follows the struct's fields: largeIcons, textBesideIcons, toolTips.
    return {m_largeIcons->isChecked(), m_textBeside->isChecked(), m_toolTips->isChecked()};
}

void CCustomizeDlg::LoadKeys(QSettings& settings, const QHash<int, QAction*>& commands)
{
    for (auto it = commands.cbegin(); it != commands.cend(); ++it) {
        // The key name is the id, for example id 32771 gives "CommandBarsKeys/cmd32771". Only
        // commands with a stored entry change, and an empty stored string clears the shortcut.
        const QString name = kKeysGroup + u"/cmd%1"_s.arg(it.key());
        if (settings.contains(name)) {
            it.value()->setShortcut(
                QKeySequence(settings.value(name).toString(), QKeySequence::PortableText));
        }
    }
}

void CCustomizeDlg::SaveKeys(QSettings& settings, const QHash<int, QKeySequence>& keys)
{
    for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
        // PortableText keeps the stored text independent of the locale. Empty keys are written
        // too, so a removed shortcut stays removed at the next LoadKeys.
        settings.setValue(kKeysGroup + u"/cmd%1"_s.arg(it.key()),
                          it.value().toString(QKeySequence::PortableText));
    }
}
