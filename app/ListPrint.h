#pragma once

#include <QColor>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPagedPaintDevice;
class QTreeView;

// A list pane as the user sees it, frozen for printing: the shown columns in their order and
// widths, and the shown rows (filtered, sorted, expanded) with their indentation.
struct PrintedList
{
    struct Column
    {
        QString caption;
        int width = 0; // in the view's pixels
    };

    struct Row
    {
        QStringList cells; // one per column
        QPixmap icon;      // drawn before the text of the tree column
        int depth = 0;     // 0 for a top row, 1 for its children, ...
        bool bold = false;
        QColor colour; // invalid: the default text colour
    };

    QString title;
    QList<Column> columns;
    QList<Row> rows;
    int treeColumn = 0; // the column that carries the indentation and the icon
    int indentation = 20;
    int iconSize = 16;
};

// Reads the rows shown by the view, top to bottom, through its model: the rows of collapsed
// parents and hidden columns are left out, as on screen.
PrintedList CaptureList(const QTreeView& view, const QString& title);

// Where the pages start: the first row of each page, for rows of the given heights on pages with
// `pageHeight` units below the column captions. A row taller than a page gets a page of its own.
// An empty list still prints one page (the captions).
QList<int> PageStarts(const QList<int>& rowHeights, int pageHeight);

// Prints the list on the device's pages: column captions on every page, the title and the page
// number below; columns wider than the paper are narrowed in proportion.
void PrintList(const PrintedList& list, QPagedPaintDevice& device);
