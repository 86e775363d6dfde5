// Cutting a diagram into pages: page count, the part of each page and where glue marks go.
#include "app/PrintLayout.h"

#include <gtest/gtest.h>

TEST(PrintLayoutTest, AWideDiagramTakesThreePagesSideBySide)
{
    // With pages of 1200 by 1700, a 2500-wide diagram needs three columns, since two pages cover
    // only 2400, and its height of 1000 fits one row. Pages are counted from 1, so page 2 starts
    // at x 1200.
    const PrintLayout layout = PrintLayout::For({2500, 1000}, {1200, 1700});
    EXPECT_EQ(layout.columns, 3);
    EXPECT_EQ(layout.rows, 1);
    EXPECT_EQ(layout.Pages(), 3);
    EXPECT_TRUE(layout.GlueMarks());
    EXPECT_EQ(layout.PartOf(2), QRect(1200, 0, 1200, 1700));
    // Sides read left, top, right, bottom: the middle page has neighbours on both sides, page 1
    // only to its right and page 3 only to its left.
    EXPECT_EQ(layout.NeighboursOf(2), (PrintLayout::Sides{true, false, true, false}));
    EXPECT_EQ(layout.NeighboursOf(1), (PrintLayout::Sides{false, false, true, false}));
    EXPECT_EQ(layout.NeighboursOf(3), (PrintLayout::Sides{true, false, false, false}));
}

TEST(PrintLayoutTest, PagesRunAcrossThenDown)
{
    const struct
    {
        const char* name;
        QSize diagram;
        int columns;
        int rows;
    } kCases[] = {
        {"exactly one page wide and high", {1200, 1700}, 1, 1},
        {"one unit more in each direction", {1201, 1701}, 2, 2},
        {"an empty diagram still prints one page", {0, 0}, 1, 1},
        {"tall", {100, 5000}, 1, 3},
    };

    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const PrintLayout layout = PrintLayout::For(c.diagram, {1200, 1700});
        EXPECT_EQ(layout.columns, c.columns);
        EXPECT_EQ(layout.rows, c.rows);
        // Glue marks are expected exactly when more than one page is printed.
        EXPECT_EQ(layout.GlueMarks(), c.columns * c.rows > 1);
    }
    const PrintLayout grid = PrintLayout::For({1201, 1701}, {1200, 1700});
    // In the 2 by 2 grid pages run across then down, so page 3 is the lower left one and page 4
    // borders the pages to its left and above.
    EXPECT_EQ(grid.PartOf(3).topLeft(), QPoint(0, 1700));
    EXPECT_EQ(grid.NeighboursOf(4), (PrintLayout::Sides{true, true, false, false}));
}

TEST(PrintLayoutTest, MarginsConvertBetweenTwipsAndHundredthsOfMillimetres)
{
    EXPECT_EQ(TwipsToHundredthsMm(kDefaultMarginTwips), 2000);
    EXPECT_EQ(HundredthsMmToTwips(2000), kDefaultMarginTwips);
    // One inch in twips must come back unchanged after converting there and back.
    EXPECT_EQ(HundredthsMmToTwips(TwipsToHundredthsMm(1440)), 1440);
}
