#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

// How a diagram larger than the paper is cut into pages: columns left to right, then rows top to
// bottom. All sizes are in the diagram's print units (1/300 inch while printing).
struct PrintLayout
{
    int columns = 1;
    int rows = 1;
    QSize printable;

    static PrintLayout For(QSize diagram, QSize printable);

    int Pages() const { return columns * rows; }

    bool GlueMarks() const { return Pages() > 1; }

    // Page numbers are 1-based.
    int Column(int page) const { return (page - 1) % columns; }

    int Row(int page) const { return (page - 1) / columns; }

    // The part of the diagram the page shows.
    QRect PartOf(int page) const;

    // The sides of the page that join a neighbouring page and get glue marks.
    struct Sides
    {
        bool left = false;
        bool top = false;
        bool right = false;
        bool bottom = false;

        bool operator==(const Sides&) const = default;
    };

    Sides NeighboursOf(int page) const;
};

// Print margins: four twips values (left, top, right, bottom), 1134 (2 cm) each by default.
inline constexpr int kDefaultMarginTwips = 1134;

// Page set-up shows margins in hundredths of millimetres; both conversions round to nearest.
int TwipsToHundredthsMm(int twips);
int HundredthsMmToTwips(int hundredths);
