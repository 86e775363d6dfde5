/*
 * Prints a tree view's list as a paged table. CaptureList walks the view's model depth-first and
 * copies the shown columns, in header order, and the rows of expanded parents into a PrintedList,
 * with each cell flattened to one line. PrintList scales the view's pixel widths to device units
 * by the device's DPI over 96 and narrows the columns if they are wider than the paper. It then
 * measures every row, splits the rows into pages with PageStarts, and on each page draws the
 * captions, the rows, and a footer with the title and the page number. The captured list holds no
 * reference to the view, so printing reads only the PrintedList.
 */
#include "app/ListPrint.h"

#include "common/StringIds.h"
#include "common/StringTable.h"

#include <QApplication>
#include <QBrush>
#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTreeView>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Screen pixels the column widths and icon sizes of the views are measured in.
constexpr double kScreenDpi = 96.0;
// Every cell border, in the captions and in the rows, is drawn in this grey.
const QColor kGridColour(192, 192, 192);
const QColor kCaptionBackground(235, 235, 235);

// Each cell is drawn as a single elided line, so line breaks and tabs become spaces; a multi-line
// value would otherwise spill out of the row's one text line.
QString OneLine(QString text)
{
    text.replace(u'\n', u' ');
    text.replace(u'\r', u' ');
    text.replace(u'\t', u' ');
    return text;
}

// Handles the three decoration types a model may return. A pixmap or image taller than `size` is
// scaled down to that height, keeping its aspect ratio, and a smaller one is kept as it is. An
// icon is rendered at size×size, and any other value gives a null pixmap, so that row gets no
// icon.
QPixmap IconOf(const QVariant& decoration, int size)
{
    if (decoration.canConvert<QPixmap>() && decoration.typeId() == QMetaType::QPixmap) {
        const QPixmap picture = decoration.value<QPixmap>();
        return picture.height() > size ? picture.scaledToHeight(size, Qt::SmoothTransformation) : picture;
    }
    if (decoration.typeId() == QMetaType::QIcon) {
        return decoration.value<QIcon>().pixmap(size, size);
    }
    if (decoration.typeId() == QMetaType::QImage) {
        const QImage picture = decoration.value<QImage>();
        return QPixmap::fromImage(picture.height() > size ? picture.scaledToHeight(size) : picture);
    }
    return {};
}

// Depth-first: each row is appended before its children, so list.rows comes out in on-screen order
// from top to bottom. Cells are read in `logical` order, which is the visual order of the columns.
// Font, colour and icon come from the tree column only.
void AddRows(const QTreeView& view, const QModelIndex& parent, int depth, const QList<int>& logical,
             int treeLogical, PrintedList& list)
{
    const QAbstractItemModel* model = view.model();
    const int count = model->rowCount(parent);
    for (int row = 0; row < count; ++row) {
        if (view.isRowHidden(row, parent)) {
            continue;
        }
        const QModelIndex first = model->index(row, 0, parent);
        PrintedList::Row printed;
        printed.depth = depth;
        printed.cells.reserve(logical.size());
        for (int column : logical) {
            printed.cells.append(OneLine(model->index(row, column, parent).data(Qt::DisplayRole).toString()));
        }
        const QModelIndex tree = model->index(row, treeLogical, parent);
        // A model that gives no font role yields a default QFont, which is not bold.
        printed.bold = tree.data(Qt::FontRole).value<QFont>().bold();
        const QVariant foreground = tree.data(Qt::ForegroundRole);
        // If the foreground is neither a brush nor a colour, row.colour stays invalid and DrawRow
        // falls back to black.
        if (foreground.typeId() == QMetaType::QBrush) {
            printed.colour = foreground.value<QBrush>().color();
        } else if (foreground.typeId() == QMetaType::QColor) {
            printed.colour = foreground.value<QColor>();
        }
        // list.iconSize is already set by CaptureList before this recursion starts.
        printed.icon = IconOf(tree.data(Qt::DecorationRole), list.iconSize);
        list.rows.append(std::move(printed));
        // The children of a row are visited only when the view shows that row expanded, just as
        // they appear on screen.
        if (view.isExpanded(first) && model->hasChildren(first)) {
            AddRows(view, first, depth + 1, logical, treeLogical, list);
        }
    }
}

// Device-unit sizes for one print run. `widths` holds one entry per printed column, already
// narrowed to fit the page.
struct Metrics
{
    double scale = 1.0; // device units per view pixel
    int padding = 0;
    int lineHeight = 0;
    int iconSize = 0;
    int indentation = 0;
    QList<int> widths;
    int captionHeight = 0;
    int footerHeight = 0;
};

// A row is as tall as one text line or its scaled icon, whichever is larger, capped at iconSize,
// plus padding above and below. At 600 DPI the scale is 6.25 and the padding is lround(12.5) = 13;
// a 16 px icon becomes 100, so a row with an 80-unit line height is 100 + 26 = 126.
int RowHeight(const PrintedList::Row& row, const Metrics& metrics)
{
    const int icon =
        row.icon.isNull()
            ? 0
            : std::min(metrics.iconSize, static_cast<int>(std::lround(row.icon.height() * metrics.scale)));
    return std::max(metrics.lineHeight, icon) + 2 * metrics.padding;
}

// The caption band sits at y = 0 with one bold, grey-framed cell per column. save/restore keeps
// the bold font and the pens from leaking into the rows.
void DrawCaptions(QPainter& painter, const PrintedList& list, const Metrics& metrics, const QFont& bold)
{
    painter.save();
    painter.setFont(bold);
    int x = 0;
    for (qsizetype n = 0; n < list.columns.size(); ++n) {
        const QRect cell(x, 0, metrics.widths[n], metrics.captionHeight);
        painter.fillRect(cell, kCaptionBackground);
        painter.setPen(kGridColour);
        painter.drawRect(cell);
        painter.setPen(Qt::black);
        const QRect text = cell.adjusted(metrics.padding, 0, -metrics.padding, 0);
        painter.drawText(
            text, Qt::AlignVCenter | Qt::AlignLeft,
            painter.fontMetrics().elidedText(list.columns[n].caption, Qt::ElideRight, text.width()));
        x += metrics.widths[n];
    }
    painter.restore();
}

// In the tree column the text is first indented by depth × indentation. The icon is then fitted
// into the row height minus padding, and may be up to four icon sizes wide. Columns with no
// matching entry in row.cells are drawn empty.
void DrawRow(QPainter& painter, const PrintedList& list, const PrintedList::Row& row, int top, int height,
             const Metrics& metrics, const QFont& normal, const QFont& bold)
{
    painter.setFont(row.bold ? bold : normal);
    int x = 0;
    for (qsizetype n = 0; n < list.columns.size(); ++n) {
        const QRect cell(x, top, metrics.widths[n], height);
        painter.setPen(kGridColour);
        painter.drawRect(cell);
        QRect text = cell.adjusted(metrics.padding, 0, -metrics.padding, 0);
        if (n == list.treeColumn) {
            text.setLeft(text.left() + row.depth * metrics.indentation);
            if (!row.icon.isNull()) {
                const QSize size = row.icon.size().scaled(
                    QSize(metrics.iconSize * 4, height - 2 * metrics.padding), Qt::KeepAspectRatio);
                const QRect target(text.left(), top + (height - size.height()) / 2, size.width(),
                                   size.height());
                // An icon whose right edge would cross the cell's edge is left out entirely, and
                // the text starts at the indented left edge.
                if (target.right() < cell.right()) {
                    painter.drawPixmap(target, row.icon);
                    text.setLeft(target.right() + metrics.padding * 2);
                }
            }
        }
        // Deep indentation can push the left edge past the right one; such a cell keeps its border
        // but gets no text.
        if (text.width() > 0) {
            painter.setPen(row.colour.isValid() ? row.colour : QColor(Qt::black));
            const QString shown = painter.fontMetrics().elidedText(
                n < row.cells.size() ? row.cells[n] : QString(), Qt::ElideRight, text.width());
            painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft, shown);
        }
        x += metrics.widths[n];
    }
}

} // namespace

// With no model, or with no column shown, this returns a list with a title but no columns or rows.
// PrintList then prints one page that carries only the footer.
PrintedList CaptureList(const QTreeView& view, const QString& title)
{
    PrintedList list;
    list.title = title;
    list.indentation = view.indentation();
    // Icons are never printed smaller than 16 view pixels.
    list.iconSize = std::max(view.iconSize().height(), 16);
    const QAbstractItemModel* model = view.model();
    if (!model) {
        return list;
    }
    const QHeaderView* header = view.header();
    QList<int> logical;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int column = header->logicalIndex(visual);
        // Hidden sections and sections of zero width are skipped. The logical index is kept so the
        // model can be read, and the caption and width are kept for printing.
        if (column < 0 || header->isSectionHidden(column) || header->sectionSize(column) <= 0) {
            continue;
        }
        logical.append(column);
        list.columns.append({model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(),
                             header->sectionSize(column)});
    }
    if (logical.isEmpty()) {
        return list;
    }
    // Without a set tree column the tree sits in the first column shown.
    const int treeLogical = view.treePosition() >= 0 && logical.contains(view.treePosition())
                                ? view.treePosition()
                                : logical.first();
    // treeColumn is a position among the printed columns, not a model column. For example, logical
    // {3, 0, 5} with tree column 0 gives treeColumn 1.
    list.treeColumn = static_cast<int>(logical.indexOf(treeLogical));
    AddRows(view, view.rootIndex(), 0, logical, treeLogical, list);
    return list;
}

// Greedy: a page takes rows until the next one would overflow it. Heights {50, 50, 50} on a page
// of 120 give {0, 2}. The `used > 0` test stops an oversized first row from leaving a blank page
// before it.
QList<int> PageStarts(const QList<int>& rowHeights, int pageHeight)
{
    QList<int> starts{0};
    int used = 0;
    for (qsizetype row = 0; row < rowHeights.size(); ++row) {
        const int height = rowHeights[row];
        if (used > 0 && used + height > pageHeight) {
            starts.append(static_cast<int>(row));
            used = 0;
        }
        used += height;
    }
    return starts;
}

void PrintList(const PrintedList& list, QPagedPaintDevice& device)
{
    QPainter painter;
    // If the device cannot be opened for painting, nothing is printed.
    if (!painter.begin(&device)) {
        return;
    }
    const int dpi = device.logicalDpiY();
    // The paint rectangle comes in device pixels at the device's logical DPI, the same units the
    // fonts and the metrics use.
    const QRect page = device.pageLayout().paintRectPixels(dpi);
    const QSize area(page.width(), page.height());

    // The font is bound to the device, so its point size maps to the printer's resolution rather
    // than the screen's.
    QFont normal(QApplication::font(), &device);
    QFont bold(normal);
    bold.setBold(true);
    const QFontMetrics fm(normal, &device);

    Metrics metrics;
    // At 600 DPI, scale = 600 / 96 = 6.25 device units per view pixel.
    metrics.scale = dpi / kScreenDpi;
    metrics.padding = std::max(1, static_cast<int>(std::lround(2 * metrics.scale)));
    metrics.lineHeight = fm.height();
    metrics.iconSize = static_cast<int>(std::lround(list.iconSize * metrics.scale));
    metrics.indentation = static_cast<int>(std::lround(list.indentation * metrics.scale));
    metrics.captionHeight = fm.height() + 3 * metrics.padding;
    metrics.footerHeight = fm.height() * 2;

    double total = 0;
    for (const auto& column : list.columns) {
        total += column.width * metrics.scale;
    }
    // Columns wider than the page are all scaled by the same factor: 6000 units of columns on a
    // 4800-unit page gives 0.8. Truncating each width can leave the total a few units short of the
    // page width.
    const double narrow = total > area.width() ? area.width() / total : 1.0;
    for (const auto& column : list.columns) {
        metrics.widths.append(static_cast<int>(column.width * metrics.scale * narrow));
    }

    QList<int> heights;
    heights.reserve(list.rows.size());
    for (const auto& row : list.rows) {
        heights.append(RowHeight(row, metrics));
    }
    // The rows' space is kept at least 1 unit, so PageStarts always gets a positive page height.
    const int body = std::max(1, area.height() - metrics.captionHeight - metrics.footerHeight);
    const QList<int> starts = PageStarts(heights, body);
    const QString pageText = LoadString(IDS_PRINT_PAGE_NUMBER);

    for (qsizetype page = 0; page < starts.size(); ++page) {
        if (page > 0) {
            device.newPage();
        }
        painter.save();
        // The clip stops rows from drawing into the footer band; a row taller than the page is cut
        // off at the footer.
        painter.setClipRect(QRect(0, 0, area.width(), area.height() - metrics.footerHeight));
        DrawCaptions(painter, list, metrics, bold);
        // A page ends where the next one starts, and the last page ends at the final row.
        const qsizetype end = page + 1 < starts.size() ? starts[page + 1] : list.rows.size();
        int top = metrics.captionHeight;
        for (qsizetype row = starts[page]; row < end; ++row) {
            DrawRow(painter, list, list.rows[row], top, heights[row], metrics, normal, bold);
            top += heights[row];
        }
        painter.restore();
        // After restore the clip is gone, so the footer can draw below the rows' area.
        painter.setFont(normal);
        painter.setPen(Qt::black);
        const QRect footer(0, area.height() - fm.height(), area.width(), fm.height());
        painter.drawText(footer, Qt::AlignLeft | Qt::AlignVCenter, list.title);
        // The string's two arg markers receive the page number and the page count, for example 2
        // and 3.
        painter.drawText(footer, Qt::AlignRight | Qt::AlignVCenter,
                         pageText.arg(page + 1).arg(starts.size()));
    }
    painter.end();
}
