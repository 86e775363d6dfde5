/*
 * Builds the settings grid as a two-column tree: captions as model items on the left, live editors
 * placed into the right cells with setIndexWidget. Each row stores its string id in a custom role,
 * and when the current index changes the labels below show that string's first line and the
 * description kept in a hash. Rows go under a given parent item, else under the latest category,
 * else at the top level. The browse entries only forward their button's click as a signal.
 */
#include "app/dialogs/CSettingsGrid.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCaptionColumnWidth = 125;
// The role holding a row's string id; both cells carry it, so either can be selected and still
// lead to its caption and description.
constexpr int kStringRole = Qt::UserRole + 1;

} // namespace

CFileGridEntry::CFileGridEntry(QWidget* parent)
    : QWidget(parent)
    , m_box(new QComboBox(this))
    , m_browse(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_box->setEditable(true);
    m_box->setInsertPolicy(QComboBox::NoInsert);
    m_box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_box->setMinimumContentsLength(20);
    m_browse->setText(u"…"_s);
    m_browse->setToolTip(LoadString(IDS_CHOOSE_FILE_TITLE));
    layout->addWidget(m_box, 1);
    layout->addWidget(m_browse);
    // The button does no browsing itself: the click is forwarded as browseRequested for the owning
    // dialog to handle.
    connect(m_browse, &QToolButton::clicked, this, &CFileGridEntry::browseRequested);
}

QString CFileGridEntry::Text() const { return m_box->currentText(); }

void CFileGridEntry::SetText(const QString& text) { m_box->setEditText(text); }

void CFileGridEntry::SetRecent(const QStringList& files)
{
    // Replacing the items of an editable box can change its edit text, so the typed text is saved
    // first and put back afterwards.
    const QString text = Text();
    m_box->clear();
    m_box->addItems(files);
    m_box->setEditText(text);
}

QStringList CFileGridEntry::Recent() const
{
    QStringList files;
    for (int k = 0; k < m_box->count(); ++k) {
        files.append(m_box->itemText(k));
    }
    return files;
}

CBrowseGridEntry::CBrowseGridEntry(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_edit(new QLineEdit(text, this))
    , m_browse(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_edit->setFrame(false);
    m_browse->setText(u"…"_s);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_browse);
    connect(m_browse, &QToolButton::clicked, this, &CBrowseGridEntry::browseRequested);
}

QSize CSizeGridEntry::Value() const { return {width->value(), height->value()}; }

void CSizeGridEntry::SetValue(QSize size) const
{
    width->setValue(size.width());
    height->setValue(size.height());
}

CSettingsGrid::CSettingsGrid(QWidget* parent)
    : QWidget(parent)
    , m_tree(new QTreeView(this))
    , m_model(new QStandardItemModel(0, 2, this))
    , m_caption(new QLabel(this))
    , m_description(new QLabel(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setRootIsDecorated(true);
    m_tree->setAlternatingRowColors(false);
    // NoEditTriggers keeps the model's cells from opening their own editors; all editing happens
    // in the index widgets.
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->header()->setStretchLastSection(true);
    m_tree->setColumnWidth(0, kCaptionColumnWidth);
    m_caption->setStyleSheet(u"font-weight: bold"_s);
    m_description->setWordWrap(true);
    m_description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_description->setMinimumHeight(m_description->fontMetrics().height() * 2);
    layout->addWidget(m_tree, 1);
    layout->addWidget(m_caption);
    layout->addWidget(m_description);
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // The id is read from column 0 of the current row, so selecting an editor cell, or
                // a category's empty filler cell, shows the same caption as selecting the caption
                // itself.
                const int id = current.siblingAtColumn(0).data(kStringRole).toInt();
                m_caption->setText(LoadString(id).section(u'\n', 0, 0));
                m_description->setText(m_descriptions.value(id));
            });
}

void CSettingsGrid::AddCategory(int stringId)
{
    // Later rows added without a parent go under this category until the next AddCategory replaces
    // it.
    m_category = new QStandardItem(LoadString(stringId).section(u'\n', 0, 0));
    m_category->setData(stringId, kStringRole);
    m_category->setEditable(false);
    QFont bold = m_category->font();
    bold.setBold(true);
    m_category->setFont(bold);
    auto* filler = new QStandardItem;
    filler->setEditable(false);
    m_model->appendRow({m_category, filler});
    m_descriptions.insert(stringId, LoadString(stringId).section(u'\n', 1));
    m_tree->setFirstColumnSpanned(m_category->row(), QModelIndex(), true);
    m_tree->expand(m_category->index());
}

QStandardItem* CSettingsGrid::AddRow(int stringId, QWidget* editor, QStandardItem* parent)
{
    // The string's first line becomes the caption, everything after the first line break the
    // tooltip and description; a string without a line break has an empty description.
    const QString text = LoadString(stringId);
    auto* caption = new QStandardItem(text.section(u'\n', 0, 0));
    caption->setData(stringId, kStringRole);
    caption->setEditable(false);
    caption->setToolTip(text.section(u'\n', 1));
    auto* value = new QStandardItem;
    value->setData(stringId, kStringRole);
    // The row as high as its editor, so that spin boxes and drop-downs are not cut.
    value->setSizeHint(editor->sizeHint().expandedTo(editor->minimumSize()));
    if (parent) {
        parent->appendRow({caption, value});
    } else if (m_category) {
        m_category->appendRow({caption, value});
        m_tree->expand(m_category->index());
    } else {
        m_model->appendRow({caption, value});
    }
    m_descriptions.insert(stringId, text.section(u'\n', 1));
    // The item must already be in the model here, because value->index() is invalid until it has
    // one.
    m_tree->setIndexWidget(value->index(), editor);
    // At least the 125 pixels of the original grid; wider where a caption would be cut.
    const int depth = parent ? 3 : 2;
    // Example: a top-level caption 150 pixels wide with an indentation of 20 wants 150 + 2·20 + 24
    // = 214, so column 0 grows from 125 to 214; it never shrinks, since a larger current width is
    // kept.
    const int wanted =
        m_tree->fontMetrics().horizontalAdvance(caption->text()) + depth * m_tree->indentation() + 24;
    m_tree->setColumnWidth(0, std::max(m_tree->columnWidth(0), wanted));
    return caption;
}

QLineEdit* CSettingsGrid::AddText(int stringId, const QString& value)
{
    auto* edit = new QLineEdit(value, m_tree);
    edit->setFrame(false);
    AddRow(stringId, edit);
    return edit;
}

QComboBox* CSettingsGrid::AddYesNo(int stringId, bool value)
{
    auto* box = new QComboBox(m_tree);
    box->addItem(LoadString(IDS_YES), 1);
    box->addItem(LoadString(IDS_NO), 0);
    // Yes is index 0 and No index 1, matching the data 1 and 0 that YesNoValue reads.
    box->setCurrentIndex(value ? 0 : 1);
    AddRow(stringId, box);
    return box;
}

CFileGridEntry* CSettingsGrid::AddFile(int stringId)
{
    auto* entry = new CFileGridEntry(m_tree);
    AddRow(stringId, entry);
    return entry;
}

CBrowseGridEntry* CSettingsGrid::AddBrowse(int stringId, const QString& value)
{
    auto* entry = new CBrowseGridEntry(value, m_tree);
    AddRow(stringId, entry);
    return entry;
}

QSpinBox* CSettingsGrid::NumberBox(int value, int low, int high)
{
    auto* box = new QSpinBox(m_tree);
    // Framed: without its frame the style draws the arrows cut in half.
    box->setRange(low, high);
    box->setValue(std::clamp(value, low, high));
    // A grid scrolled with the wheel must not change the number under the pointer.
    box->setFocusPolicy(Qt::StrongFocus);
    return box;
}

QSpinBox* CSettingsGrid::AddNumber(int stringId, int value, int low, int high)
{
    QSpinBox* box = NumberBox(value, low, high);
    AddRow(stringId, box);
    return box;
}

CSizeGridEntry CSettingsGrid::AddSize(int stringId, QSize value, int low, int high)
{
    CSizeGridEntry entry{NumberBox(value.width(), low, high), NumberBox(value.height(), low, high)};
    auto* shown = new QLabel(m_tree);
    shown->setIndent(3);
    // The parent row shows both numbers in a label; width and height become its child rows, which
    // count as depth 3 in the column width.
    QStandardItem* caption = AddRow(stringId, shown);
    AddRow(IDS_GRID_SIZE_WIDTH, entry.width, caption);
    AddRow(IDS_GRID_SIZE_HEIGHT, entry.height, caption);
    // Captures the two box pointers by value and rewrites the label from them, so 1280 and 1600
    // show as "1280; 1600"; the connections use the label as context and end when it is destroyed.
    auto show = [entry, shown] {
        shown->setText(u"%1; %2"_s.arg(entry.width->value()).arg(entry.height->value()));
    };
    connect(entry.width, &QSpinBox::valueChanged, shown, show);
    connect(entry.height, &QSpinBox::valueChanged, shown, show);
    show();
    return entry;
}

QComboBox* CSettingsGrid::AddChoice(int stringId, const QStringList& texts, int value)
{
    auto* box = new QComboBox(m_tree);
    for (qsizetype k = 0; k < texts.size(); ++k) {
        box->addItem(texts[k], int(k));
    }
    // An out-of-range value picks the first or last text; for example value 5 with three texts
    // selects index 2.
    box->setCurrentIndex(std::clamp(value, 0, int(texts.size()) - 1));
    AddRow(stringId, box);
    return box;
}

// True for any nonzero data: Yes for an AddYesNo box, and any position but the first for an
// AddChoice box.
bool CSettingsGrid::YesNoValue(const QComboBox* box) { return box->currentData().toInt() != 0; }

QString CSettingsGrid::Description(int stringId) const { return m_descriptions.value(stringId); }
