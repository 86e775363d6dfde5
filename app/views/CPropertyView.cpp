/*
 * Shows the properties of the selected record, item or relation in a two-column grid of captions
 * and values, and lets them be edited. The cells are either grouped under bold category rows or
 * listed flat and sorted by caption. Each value cell carries its entry id, editor kind, raw value
 * and choice list in custom roles, and the delegate builds its editor from those roles. A finished
 * edit emits valueEntered, and the view then calls EnterValue one event-loop turn later.
 * EnterValue applies the change to the document and rebuilds the grid from m_selection, m_grouped
 * and m_focusEntry.
 */
#include "app/views/CPropertyView.h"

#include "app/AppFlags.h"
#include "common/StringIds.h"
#include "common/StringTable.h"
#include "document/CTrvDoc.h"

#include <QAction>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QStandardItemModel>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Command ids: the keys of m_actions and the suffix of each toolbar action's object name,
// "property<id>".
constexpr int kByCategory = 32785;
constexpr int kAlphabetical = 32786;
constexpr int kCreateTemplate = 32787;
constexpr int kDeleteTemplate = 32788;

// Returns an invalid QColor when the text does not parse or parses as "automatic"; callers test
// isValid to decide whether to show a swatch or which colour the dialog starts with.
QColor SwatchOf(const QString& text)
{
    bool automatic = false;
    int rgb[3] = {0, 0, 0};
    if (!ParseColour(text, automatic, rgb) || automatic) {
        return {};
    }
    return QColor(rgb[0], rgb[1], rgb[2]);
}

// Small pictures of the line styles and arrow ends in their drop-downs.
constexpr QSize kPictureSize(40, 12);

// Example with the 40x12 picture: middle is 6, the line runs from x 3 to 37, and the end arrow is
// a triangle with its tip at x 39 and its base at x 31, 8 px high.
QPixmap LinePicture(bool dotted, bool arrowAtStart, bool arrowAtEnd)
{
    QPixmap picture(kPictureSize);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black, 1.5);
    if (dotted) {
        pen.setStyle(Qt::DotLine);
    }
    painter.setPen(pen);
    const int middle = kPictureSize.height() / 2;
    painter.drawLine(QPointF(3, middle), QPointF(kPictureSize.width() - 3, middle));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    if (arrowAtStart) {
        painter.drawPolygon(QPolygonF({QPointF(1, middle), QPointF(9, middle - 4), QPointF(9, middle + 4)}));
    }
    if (arrowAtEnd) {
        const double end = kPictureSize.width() - 1;
        painter.drawPolygon(
            QPolygonF({QPointF(end, middle), QPointF(end - 8, middle - 4), QPointF(end - 8, middle + 4)}));
    }
    return picture;
}

// Only line-style and arrow entries get pictures: style value 1 is dotted; arrow value 1 puts the
// head at the start, 2 at the end, 3 at both. Any other entry returns a null pixmap, so its
// choices stay text-only.
QPixmap ChoicePicture(int entry, int value)
{
    switch (entry) {
    case IDS_PROP_RELATION_LINE_STYLE:
    case IDS_PROP_RELATION_TEMPLATE_LINE_STYLE:
        return LinePicture(value == 1, false, false);
    case IDS_PROP_RELATION_ARROWS:
    case IDS_PROP_RELATION_TEMPLATE_ARROWS:
        return LinePicture(false, value == 1 || value == 3, value == 2 || value == 3);
    default:
        return {};
    }
}

// Path entries get a file-chooser button in their line edit.
bool IsPathEntry(int entry)
{
    return entry == IDS_PROP_RECORD_ABSOLUTE_PATH || entry == IDS_PROP_RECORD_RELATIVE_PATH;
}

} // namespace

// --- delegate ---

QWidget* CPropertyDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    // The editor kind comes from kEditorRole, which Rebuild sets on every value cell.
    const auto editor = static_cast<PropertyEditor>(index.data(CPropertyView::kEditorRole).toInt());
    switch (editor) {
    case PropertyEditor::YesNo:
    case PropertyEditor::Choice: {
        auto* box = new QComboBox(parent);
        // Each choice is a [caption, value] pair built in Rebuild; the value is stored as item
        // data so it can be found again by findData.
        const QVariantList choices = index.data(CPropertyView::kChoicesRole).toList();
        const int entry = index.data(CPropertyView::kEntryRole).toInt();
        for (const QVariant& choice : choices) {
            const QVariantList pair = choice.toList();
            const QPixmap picture = ChoicePicture(entry, pair.value(1).toInt());
            if (picture.isNull()) {
                box->addItem(pair.value(0).toString(), pair.value(1));
            } else {
                box->addItem(QIcon(picture), pair.value(0).toString(), pair.value(1));
                box->setIconSize(kPictureSize);
            }
        }
        // A choice is stored as soon as it is made.
        connect(box, &QComboBox::activated, this,
                [this, box] { emit const_cast<CPropertyDelegate*>(this)->commitData(box); });
        return box;
    }
    case PropertyEditor::Colour: {
        auto* box = new QComboBox(parent);
        box->setEditable(true);
        // Entry 0 is the "automatic" caption; the swatch entries below carry their hex text as
        // item text, so currentText yields a storable value.
        box->addItem(LoadString(IDS_COLOR_AUTOMATIC));
        for (const auto& [name, value] :
             {std::pair{"Schwarz", "#000000"}, std::pair{"Rot", "#ff0000"}, std::pair{"Grün", "#008000"},
              std::pair{"Blau", "#0000ff"}, std::pair{"Gelb", "#ffff00"}, std::pair{"Grau", "#808080"}}) {
            box->addItem(QString::fromUtf8(value));
            box->setItemData(box->count() - 1, QColor(QString::fromLatin1(value)), Qt::DecorationRole);
            box->setItemData(box->count() - 1, QString::fromUtf8(name), Qt::ToolTipRole);
        }
        // Any other colour through the colour dialog; it is a child of the editor, so that the
        // editor stays open while the dialog has the focus.
        box->addItem(LoadString(IDS_COLOR_OTHER));
        // Picking any entry other than "other" only changes the combo text; it is stored when the
        // editor closes through setModelData.
        const int other = box->count() - 1;
        // Captured at creation, this text is the dialog's start colour and is put back on cancel,
        // so the "other" caption never becomes the value.
        const QString shown = index.data(Qt::DisplayRole).toString();
        connect(box, &QComboBox::activated, this, [this, box, other, shown](int chosen) {
            if (chosen != other) {
                return;
            }
            const QColor start = SwatchOf(shown);
            // Starts at black when the current text has no swatch, for example when it is
            // "automatic".
            const QColor colour = QColorDialog::getColor(start.isValid() ? start : QColor(Qt::black), box,
                                                         LoadString(IDS_COLOR_OTHER));
            box->setCurrentText(colour.isValid() ? colour.name() : shown);
            if (colour.isValid()) {
                emit const_cast<CPropertyDelegate*>(this)->commitData(box);
            }
        });
        return box;
    }
    case PropertyEditor::Text: {
        const int entry = index.data(CPropertyView::kEntryRole).toInt();
        // Ordinary text entries use the default line edit.
        if (!IsPathEntry(entry)) {
            return QStyledItemDelegate::createEditor(parent, option, index);
        }
        auto* line = new QLineEdit(parent);
        QAction* choose = line->addAction(QApplication::style()->standardIcon(QStyle::SP_DirOpenIcon),
                                          QLineEdit::TrailingPosition);
        choose->setToolTip(LoadString(IDS_CHOOSE_FILE));
        const bool relative = entry == IDS_PROP_RECORD_RELATIVE_PATH;
        connect(choose, &QAction::triggered, this, [this, line, relative] {
            // Empty when no callback is set or the document has no file name, as the constructor's
            // callback returns.
            const QString base = m_baseFolder ? m_baseFolder() : QString();
            QString start = line->text();
            // A relative path is resolved against the document folder so the dialog opens at the
            // file it names.
            if (relative && !base.isEmpty() && !start.isEmpty()) {
                start = QDir(base).absoluteFilePath(start);
            }
            // The dialog reads the folders only; symbolic links are shown as what they are.
            const QString chosen =
                QFileDialog::getOpenFileName(line, LoadString(IDS_CHOOSE_FILE), start, QString(), nullptr,
                                             QFileDialog::DontResolveSymlinks);
            if (chosen.isEmpty()) {
                return;
            }
            // Example: base /data and chosen /data/img/a.png store img/a.png; without a base
            // folder even a relative entry stores the absolute path with native separators.
            line->setText(relative && !base.isEmpty() ? QDir(base).relativeFilePath(chosen)
                                                      : QDir::toNativeSeparators(chosen));
            emit const_cast<CPropertyDelegate*>(this)->commitData(line);
        });
        return line;
    }
    // Read-only cells open no editor.
    case PropertyEditor::ReadOnly:
        return nullptr;
    default:
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
}

// Editable combos are colour boxes and show the displayed text; choice combos select by
// kValueRole, and a stored value not among the choices gives findData -1, which std::max turns
// into the first entry.
void CPropertyDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        if (box->isEditable()) {
            box->setCurrentText(index.data(Qt::DisplayRole).toString());
        } else {
            box->setCurrentIndex(std::max(0, box->findData(index.data(CPropertyView::kValueRole))));
        }
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

// The model is never written here: the change goes out through valueEntered, and only when it
// differs from what the cell held.
void CPropertyDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    const int entry = index.data(CPropertyView::kEntryRole).toInt();
    QString value;
    QString before = index.data(Qt::DisplayRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
        if (box->isEditable()) {
            value = box->currentText();
        } else {
            // For choice combos the numbers are compared, not the captions. Example: a stored
            // value of 2 with the choice 2 picked again emits nothing.
            value = QString::number(box->currentData().toInt());
            before = QString::number(index.data(CPropertyView::kValueRole).toInt());
        }
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        value = line->text();
    }
    if (value != before) {
        emit valueEntered(entry, value);
    }
}

// --- view ---

CPropertyView::CPropertyView(CTrvDoc& doc, QWidget* parent)
    : QWidget(parent)
    , m_doc(doc)
    , m_toolBar(new QToolBar(this))
    , m_grid(new QTreeView(this))
    , m_model(new QStandardItemModel(this))
    , m_delegate(new CPropertyDelegate(this))
    , m_description(new QLabel(this))
{
    // Toolbar on top, the grid taking all spare height, and the description label below it.
    setObjectName(u"PropertyView"_s);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_description);
    m_description->setWordWrap(true);
    m_description->setContentsMargins(6, 4, 6, 4);
    m_description->setMinimumHeight(40);
    m_description->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    m_grid->setObjectName(u"PropertyGrid"_s);
    m_grid->setModel(m_model);
    // Only the value column uses the custom delegate; caption cells are never editable.
    m_grid->setItemDelegateForColumn(1, m_delegate);
    // Relative paths are taken against the folder of the document's file; an unsaved document
    // gives an empty base.
    m_delegate->SetBaseFolder([this] {
        return m_doc.PathName().isEmpty() ? QString() : QFileInfo(m_doc.PathName()).absolutePath();
    });
    m_grid->setAlternatingRowColors(true);
    m_grid->setRootIsDecorated(true);
    m_grid->setUniformRowHeights(true);
    // CurrentChanged makes moving onto a value cell open its editor, as when Rebuild sets the
    // current index for m_focusEntry.
    m_grid->setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::SelectedClicked |
                            QAbstractItemView::EditKeyPressed);
    m_grid->header()->setStretchLastSection(true);
    m_grid->header()->hide();
    // valueEntered is emitted from inside setModelData; EnterValue clears and refills the model,
    // which would remove the cell being committed, so it waits for the next event-loop turn.
    connect(m_delegate, &CPropertyDelegate::valueEntered, this, [this](int entry, const QString& value) {
        // After the editor has closed: the grid is built again.
        QTimer::singleShot(0, this, [this, entry, value] { EnterValue(entry, value); });
    });
    // The description shows the current row's caption in bold, HTML-escaped.
    connect(m_grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& index) {
                m_description->setText(
                    u"<b>%1</b>"_s.arg(index.siblingAtColumn(0).data().toString().toHtmlEscaped()));
            });

    // Adds a toolbar action, registers it in m_actions under its command id and returns it so the
    // caller can make it checkable.
    const auto add = [this](int id, int textId, QStyle::StandardPixmap icon, auto handler) {
        auto* action = m_toolBar->addAction(style()->standardIcon(icon), LoadString(textId));
        action->setObjectName(u"property%1"_s.arg(id));
        connect(action, &QAction::triggered, this, handler);
        m_actions.insert(id, action);
        return action;
    };
    m_toolBar->setIconSize(QSize(16, 16));
    add(kByCategory, IDS_CMD_PROPERTIES_BY_CATEGORY, QStyle::SP_FileDialogListView, [this] {
        SetCategorized(true);
    })->setCheckable(true);
    add(kAlphabetical, IDS_CMD_PROPERTIES_ALPHABETICAL, QStyle::SP_FileDialogDetailedView, [this] {
        SetCategorized(false);
    })->setCheckable(true);
    m_toolBar->addSeparator();
    add(kCreateTemplate, IDS_CMD_CREATE_TEMPLATE, QStyle::SP_FileDialogNewFolder, [this] {
        // A negative result means no template was created; the reason goes to the description
        // line.
        if (CreateTemplateFromSelection(m_doc, m_selection) < 0) {
            m_description->setText(LoadString(IDS_CHANGE_NOT_STORED));
            return;
        }
        emit changed();
        // A relation selected without an item asks to show the relation template name; anything
        // else asks for the item template name.
        emit showAgain(m_selection.relation >= 0 && m_selection.item < 0 ? IDS_PROP_RELATION_TEMPLATE_NAME
                                                                         : IDS_PROP_ITEM_TEMPLATE_NAME);
    });
    add(kDeleteTemplate, IDS_CMD_DELETE_TEMPLATE, QStyle::SP_TrashIcon, [this] {
        if (!DeleteTemplateOfSelection(m_doc, m_selection)) {
            m_description->setText(LoadString(IDS_CHANGE_NOT_STORED));
            return;
        }
        emit changed();
        // 0 names no entry to focus.
        emit showAgain(0);
    });
    // Sets the initial check marks and enabled states before any selection arrives.
    UpdateCommands();
}

// Rebuild also refreshes the check marks through UpdateCommands.
void CPropertyView::SetCategorized(bool grouped)
{
    m_grouped = grouped;
    Rebuild();
}

void CPropertyView::UpdateCommands()
{
    m_actions[kByCategory]->setChecked(m_grouped);
    m_actions[kAlphabetical]->setChecked(!m_grouped);
    // Example: relation 3, item 5, record -1 makes relationOnly true, so Create is enabled, but
    // Delete stays disabled because it also needs item < 0.
    const bool itemOnly = m_selection.item >= 0 && m_selection.relation < 0 && m_selection.record < 0;
    const bool relationOnly = m_selection.relation >= 0 && m_selection.record < 0;
    m_actions[kCreateTemplate]->setEnabled(AppFlags::Get().editMode && (itemOnly || relationOnly));
    m_actions[kDeleteTemplate]->setEnabled(
        AppFlags::Get().editMode &&
        ((itemOnly && m_selection.itemTemplate >= 0) ||
         (relationOnly && m_selection.item < 0 && m_selection.relationTemplate >= 0)));
}

void CPropertyView::ShowInPropertyView(int record, int item, int relation, int focusEntry, bool force)
{
    // An unforced call for the shown selection does nothing, so an open editor and the current
    // cell stay as they are.
    if (!force && record == m_selection.record && item == m_selection.item &&
        relation == m_selection.relation) {
        return;
    }
    // A forced call with all three negative keeps the current selection and only rebuilds it.
    if (!(force && record < 0 && item < 0 && relation < 0)) {
        m_selection = PropertySelection{record, item, relation};
    }
    // Negative ids become 0, which means no cell gets focus.
    m_focusEntry = focusEntry > 0 ? focusEntry : 0;
    Rebuild();
}

// With nothing selected the out-parameters are left untouched, so the caller's own values remain.
void CPropertyView::Shown(int& record, int& item, int& relation) const
{
    if (m_selection.record < 0 && m_selection.item < 0 && m_selection.relation < 0) {
        return;
    }
    record = m_selection.record;
    item = m_selection.item;
    relation = m_selection.relation;
}

bool CPropertyView::IsEditing() const
{
    // Cell editors are children of the viewport.
    const QWidget* focus = QApplication::focusWidget();
    // Focus on the viewport itself means the grid has focus but no editor is open.
    return focus && focus != m_grid->viewport() && m_grid->viewport()->isAncestorOf(focus);
}

void CPropertyView::Rebuild()
{
    const bool editing = AppFlags::Get().editMode;
    // The model is cleared, so every index and editor from before the rebuild is gone afterwards.
    m_entries = BuildPropertyEntries(m_doc, m_selection);
    m_model->clear();
    m_model->setColumnCount(2);
    QHash<int, QStandardItem*> categories;
    QStandardItem* root = m_model->invisibleRootItem();
    for (const PropertyEntry& entry : m_entries) {
        // The caption is the first line of the string; the full string is its tooltip.
        auto* caption = new QStandardItem(LoadString(entry.id).section(u'\n', 0, 0));
        caption->setEditable(false);
        caption->setToolTip(LoadString(entry.id));
        auto* value = new QStandardItem(entry.text);
        value->setData(entry.id, kEntryRole);
        value->setData(static_cast<int>(entry.editor), kEditorRole);
        value->setData(entry.value, kValueRole);
        QVariantList choices;
        for (const PropertyChoice& choice : entry.choices) {
            choices.append(QVariant(QVariantList{choice.caption, choice.value}));
        }
        value->setData(choices, kChoicesRole);
        // Values are editable only in edit mode and never when read-only; read-only values are
        // shown in italics.
        value->setEditable(editing && entry.editor != PropertyEditor::ReadOnly);
        if (entry.editor == PropertyEditor::ReadOnly) {
            QFont italic = value->font();
            italic.setItalic(true);
            value->setFont(italic);
        }
        if (entry.editor == PropertyEditor::Colour) {
            const QColor swatch = SwatchOf(entry.text);
            if (swatch.isValid()) {
                value->setData(swatch, Qt::DecorationRole);
            }
        }
        // The percent sign is added to the display text only; kValueRole keeps the raw value.
        if (entry.editor == PropertyEditor::Percent) {
            value->setText(entry.text + u" %"_s);
        }
        QStandardItem* parent = root;
        if (m_grouped) {
            // "Mehr" hangs below the category it belongs to.
            QStandardItem*& category = categories[entry.category == IDS_PROP_CAT_MORE ? 0 : entry.category];
            if (entry.category == IDS_PROP_CAT_MORE) {
                // A "Mehr" entry nests under the last top-level row, which is the category
                // appended most recently; one "Mehr" node is reused while it is still that
                // category's last child. Example: A (category 1), B (Mehr), C (Mehr) puts A and a
                // single Mehr{B, C} under category 1.
                QStandardItem* owner = root->child(root->rowCount() - 1);
                auto* more = new QStandardItem(LoadString(IDS_PROP_CAT_MORE));
                more->setEditable(false);
                if (owner &&
                    (owner->rowCount() == 0 || owner->child(owner->rowCount() - 1)->text() != more->text())) {
                    owner->appendRow({more, new QStandardItem()});
                } else {
                    delete more;
                }
                // With no top-level row yet, root->child(-1) gives nullptr and the entry goes to
                // the top level.
                parent = owner ? owner->child(owner->rowCount() - 1) : root;
            } else {
                // Categories are created on first use, in the order of m_entries; a category seen
                // again later reuses its node.
                if (!category) {
                    category = new QStandardItem(LoadString(entry.category));
                    QFont bold = category->font();
                    bold.setBold(true);
                    category->setFont(bold);
                    category->setEditable(false);
                    auto* filler = new QStandardItem();
                    filler->setEditable(false);
                    root->appendRow({category, filler});
                }
                parent = category;
            }
        }
        parent->appendRow({caption, value});
    }
    // Alphabetical mode sorts by caption.
    if (!m_grouped) {
        m_model->sort(0);
    }
    // Opens the top-level category rows only; "Mehr" nodes stay collapsed.
    m_grid->expandToDepth(0);
    m_grid->resizeColumnToContents(0);
    // The caption column is never narrower than 150 px.
    m_grid->setColumnWidth(0, std::max(m_grid->columnWidth(0), 150));
    UpdateCommands();
    // The focus request is consumed once and opens the editor on that value cell.
    if (m_focusEntry > 0) {
        const QModelIndex index = ValueIndex(m_focusEntry);
        m_focusEntry = 0;
        if (index.isValid()) {
            m_grid->setCurrentIndex(index);
            m_grid->edit(index);
        }
    }
}

QModelIndex CPropertyView::ValueIndex(int entryId) const
{
    // Fast lookup with match; the walk below handles the case where it finds nothing.
    const QModelIndexList found =
        m_model->match(m_model->index(0, 1), kEntryRole, entryId, 1, Qt::MatchExactly | Qt::MatchRecursive);
    if (!found.isEmpty()) {
        return found.first();
    }
    // Entries hang below categories: search column 1 of every level.
    std::function<QModelIndex(const QModelIndex&)> walk = [&](const QModelIndex& parent) -> QModelIndex {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex value = m_model->index(row, 1, parent);
            if (value.data(kEntryRole).toInt() == entryId) {
                return value;
            }
            // Children hang from column 0, so the search descends through the caption cell of each
            // row, depth first.
            const QModelIndex deeper = walk(m_model->index(row, 0, parent));
            if (deeper.isValid()) {
                return deeper;
            }
        }
        return {};
    };
    return walk({});
}

PropertyChange CPropertyView::EnterValue(int entryId, const QString& value)
{
    // The grid is rebuilt whatever the result, so it shows the stored value or goes back to the
    // old one.
    const PropertyChange result = ApplyPropertyChange(m_doc, m_selection, entryId, value);
    Rebuild();
    // Invalid input names the entered value in place of %1; the whole message is escaped and shown
    // in red.
    if (result == PropertyChange::Invalid || result == PropertyChange::Failed) {
        m_description->setText(u"<span style='color:#b00000'>%1</span>"_s.arg(
            (result == PropertyChange::Invalid
                 ? LoadString(IDS_PROPERTY_VALUE_INVALID).replace(u"%1"_s, value)
                 : LoadString(IDS_CHANGE_NOT_STORED))
                .toHtmlEscaped()));
    }
    // Only a stored change notifies the other views; any other result emits nothing.
    if (result == PropertyChange::Stored) {
        emit changed();
    }
    return result;
}
