/*
 * Cuts a diagram into printable-sized tiles, gives the rectangle each page shows and the page
 * sides that join another page, and converts margins between twips and hundredths of a millimetre
 * (1440 twips and 2540 hundredths to the inch).
 */
#include "app/PrintLayout.h"

#include <algorithm>
#include <cmath>

PrintLayout PrintLayout::For(QSize diagram, QSize printable)
{
    PrintLayout layout;
    // Clamping each dimension to at least 1 keeps the divisions below from dividing by zero.
    layout.printable = QSize(std::max(1, printable.width()), std::max(1, printable.height()));
    // A diagram of exactly one printable width fits on one column.
    layout.columns = std::max(1, (diagram.width() - 1) / layout.printable.width() + 1);
    // This is ceiling division. A height of 2500 over 1000 gives 3 rows, 2000 gives 2, and a size
    // of zero still gives one row.
    layout.rows = std::max(1, (diagram.height() - 1) / layout.printable.height() + 1);
    return layout;
}

QRect PrintLayout::PartOf(int page) const
{
    return QRect(QPoint(Column(page) * printable.width(), Row(page) * printable.height()), printable);
}

PrintLayout::Sides PrintLayout::NeighboursOf(int page) const
{
    const int column = Column(page);
    const int row = Row(page);
    return Sides{column > 0, row > 0, column + 1 < columns, row + 1 < rows};
}

int TwipsToHundredthsMm(int twips) { return static_cast<int>(std::lround(twips * 2540.0 / 1440.0)); }

int HundredthsMmToTwips(int hundredths)
{
    return static_cast<int>(std::lround(hundredths * 1440.0 / 2540.0));
}
