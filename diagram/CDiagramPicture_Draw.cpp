/*
 * Renders a built CDiagramPicture in two ways that share geometry helpers: Svg writes SVG text,
 * and Paint draws the same scene with QPainter, which WritePdf drives on a PDF page. Both draw in
 * the same order: edge lines with arrowheads, then edge labels at the midpoints, then node boxes
 * with their wrapped lines on top. Edges index the nodes directly, so both rely on Build having
 * filled matching node and edge lists.
 */
#include "diagram/CDiagramPicture.h"

#include <QFile>
#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// PDF readers refuse pages beyond 200 inches; a larger picture is scaled down to fit.
constexpr double kLargestPagePt = 14400;
// At 96 pixels and 72 points per inch, one pixel is 0.75 points.
constexpr double kPointsPerPixel = 0.75;

struct Colours
{
    const char* fill;
    const char* stroke;
    const char* text;
};

// Levels above 3 share the last colour set and negative levels the first, through clamp.
const Colours& ColoursOfLevel(int level)
{
    static const Colours kLevels[] = {
        {"#2c7fb8", "#1d5a84", "#ffffff"},
        {"#7fcdbb", "#4f9e8c", "#0b2b26"},
        {"#c7e9b4", "#8fb97a", "#1b2b12"},
        {"#edf8b1", "#b9c47e", "#2b2b12"},
    };
    return kLevels[std::clamp(level, 0, 3)];
}

struct EdgeLine
{
    QPointF start;
    QPointF end;
    QPointF arrowLeft;
    QPointF arrowRight;
};

// Where the line from `centre` towards `towards` leaves the box of half sizes `hx`, `hy`.
QPointF BoxExit(QPointF centre, QPointF towards, double hx, double hy)
{
    const double dx = towards.x() - centre.x();
    const double dy = towards.y() - centre.y();
    // When the two centres coincide, the centre itself is returned, which avoids a zero direction.
    if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) {
        return centre;
    }
    // t scales the direction to the nearer box edge and is capped at 1, so a target inside the box
    // is returned as it is. Example: half sizes 50 and 20, target 100 right and 10 down, gives t =
    // min(0.5, 2) = 0.5 and an exit at (+50, +5).
    const double t = std::min(std::abs(dx) > 1e-9 ? hx / std::abs(dx) : 1e300,
                              std::abs(dy) > 1e-9 ? hy / std::abs(dy) : 1e300);
    return {centre.x() + std::min(t, 1.0) * dx, centre.y() + std::min(t, 1.0) * dy};
}

EdgeLine LineOf(const CDiagramPicture::Node& from, const CDiagramPicture::Node& to, double arrow)
{
    const QPointF a(from.x, from.y);
    const QPointF b(to.x, to.y);
    EdgeLine line{
        BoxExit(a, b, from.halfWidth, from.halfHeight), BoxExit(b, a, to.halfWidth, to.halfHeight), {}, {}};
    const double dx = line.end.x() - line.start.x();
    const double dy = line.end.y() - line.start.y();
    // The floor keeps the divisions defined when both exit points coincide.
    const double length = std::max(1e-9, std::hypot(dx, dy));
    const QPointF back(line.end.x() - dx / length * arrow, line.end.y() - dy / length * arrow);
    // The arrowhead's back corners lie `arrow` back from the tip and 0.45·arrow to each side of
    // the line.
    const QPointF normal(-dy / length * arrow * 0.45, dx / length * arrow * 0.45);
    line.arrowLeft = back + normal;
    line.arrowRight = back - normal;
    return line;
}

// Fixed notation with one decimal, so the SVG never gets exponent notation.
QByteArray Number(double value) { return QByteArray::number(value, 'f', 1); }

QByteArray Escaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

double LineHeight(const CDiagramPicture::Node& node) { return std::round(node.fontSize * 1.28); }

// The baseline of line `k` of a node's label, centred in its box.
double Baseline(const CDiagramPicture::Node& node, qsizetype k)
{
    const double height = LineHeight(node);
    const double first = node.y - static_cast<double>(node.lines.size()) * height / 2;
    return first + static_cast<double>(k) * height + height * 0.75;
}

// Edge labels are 0.75 of the given font size and at least 7; for example, 15 gives 11.25, which
// rounds to 11.
double LabelSize(double zoomedFont) { return std::max(7.0, std::round(zoomedFont * 0.75)); }

} // namespace

QByteArray CDiagramPicture::Svg() const
{
    QByteArray svg;
    svg.reserve(static_cast<qsizetype>(m_nodes.size()) * 400 + 1024);
    svg += R"(<?xml version="1.0" encoding="UTF-8"?>)"
           "\n";
    // width and height are the drawing size times m_scale, while viewBox stays in drawing units,
    // so viewers scale the content by m_scale.
    svg += R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + Number(m_size.width() * m_scale) +
           R"(" height=")" + Number(m_size.height() * m_scale) + R"(" viewBox="0 0 )" +
           Number(m_size.width()) + ' ' + Number(m_size.height()) + "\">\n";
    svg += R"(<rect width="100%" height="100%" fill="#ffffff"/>)"
           "\n";
    svg += R"(<g font-family="DejaVu Sans, Noto Sans, sans-serif">)"
           "\n";
    // The arrow length follows the root's font size (node 0), is at least 4, and is 8 when there
    // are no nodes.
    const double arrow = m_nodes.empty() ? 8 : std::max(4.0, m_nodes.front().fontSize / 2);
    svg += R"(<g stroke="#8a8f96" stroke-width="1.2" fill="#8a8f96">)"
           "\n";
    for (const Edge& edge : m_edges) {
        const EdgeLine line = LineOf(m_nodes[static_cast<std::size_t>(edge.from)],
                                     m_nodes[static_cast<std::size_t>(edge.to)], arrow);
        svg += "<line x1=\"" + Number(line.start.x()) + "\" y1=\"" + Number(line.start.y()) + "\" x2=\"" +
               Number(line.end.x()) + "\" y2=\"" + Number(line.end.y()) + "\"/>";
        svg += "<polygon stroke=\"none\" points=\"" + Number(line.end.x()) + ',' + Number(line.end.y()) +
               ' ' + Number(line.arrowLeft.x()) + ',' + Number(line.arrowLeft.y()) + ' ' +
               Number(line.arrowRight.x()) + ',' + Number(line.arrowRight.y()) + "\"/>\n";
    }
    svg += "</g>\n";
    // Edge labels take their size from the last node's font, or from 12 when there are no nodes.
    const double labelSize = LabelSize(m_nodes.empty() ? 12 : m_nodes.back().fontSize);
    svg += R"(<g font-style="italic" fill="#5a6068" text-anchor="middle" font-size=")" + Number(labelSize) +
           "\">\n";
    for (const Edge& edge : m_edges) {
        if (edge.label.isEmpty()) {
            continue;
        }
        const Node& from = m_nodes[static_cast<std::size_t>(edge.from)];
        const Node& to = m_nodes[static_cast<std::size_t>(edge.to)];
        svg += "<text x=\"" + Number((from.x + to.x) / 2) + "\" y=\"" + Number((from.y + to.y) / 2 - 2) +
               "\">" + Escaped(edge.label) + "</text>\n";
    }
    svg += "</g>\n";
    for (const Node& node : m_nodes) {
        const Colours& colours = ColoursOfLevel(node.level);
        // The title carries the full name, including any part cut off by the ellipsis in the
        // wrapped lines; toHtmlEscaped escapes <, >, & and quotes.
        svg += "<g><title>" + Escaped(node.name) + "</title><rect x=\"" + Number(node.x - node.halfWidth) +
               "\" y=\"" + Number(node.y - node.halfHeight) + "\" width=\"" + Number(2 * node.halfWidth) +
               "\" height=\"" + Number(2 * node.halfHeight) + "\" rx=\"" + Number(node.halfHeight / 2) +
               "\" fill=\"" + colours.fill + "\" stroke=\"" + colours.stroke + "\"/>";
        svg += "<text text-anchor=\"middle\" font-size=\"" + Number(node.fontSize) + "\" fill=\"" +
               colours.text + '"' + (node.bold ? " font-weight=\"bold\"" : "") + '>';
        for (qsizetype k = 0; k < node.lines.size(); ++k) {
            svg += "<tspan x=\"" + Number(node.x) + "\" y=\"" + Number(Baseline(node, k)) + "\">" +
                   Escaped(node.lines[k]) + "</tspan>";
        }
        svg += "</text></g>\n";
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

bool CDiagramPicture::WriteSvg(const QString& path) const
{
    QFile file(path);
    const QByteArray svg = Svg();
    // True only when the whole document was written and flushed; the file is truncated first.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(svg) == svg.size() &&
           file.flush();
}

void CDiagramPicture::Paint(QPainter& painter) const
{
    // save and restore keep the caller's painter state unchanged.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), m_size), Qt::white);
    const double arrow = m_nodes.empty() ? 8 : std::max(4.0, m_nodes.front().fontSize / 2);
    const QColor edgeColour(u"#8a8f96"_s);
    painter.setPen(QPen(edgeColour, 1.2));
    for (const Edge& edge : m_edges) {
        const EdgeLine line = LineOf(m_nodes[static_cast<std::size_t>(edge.from)],
                                     m_nodes[static_cast<std::size_t>(edge.to)], arrow);
        // The brush is cleared for the line and set again for the filled arrowhead on every edge.
        painter.setBrush(Qt::NoBrush);
        painter.drawLine(line.start, line.end);
        painter.setBrush(edgeColour);
        const QPointF head[] = {line.end, line.arrowLeft, line.arrowRight};
        painter.drawPolygon(head, 3);
    }
    QFont labelFont(u"DejaVu Sans"_s);
    labelFont.setItalic(true);
    labelFont.setPointSizeF(LabelSize(m_nodes.empty() ? 12 : m_nodes.back().fontSize));
    painter.setFont(labelFont);
    painter.setPen(QColor(u"#5a6068"_s));
    for (const Edge& edge : m_edges) {
        if (edge.label.isEmpty()) {
            continue;
        }
        const Node& from = m_nodes[static_cast<std::size_t>(edge.from)];
        const Node& to = m_nodes[static_cast<std::size_t>(edge.to)];
        const QPointF middle((from.x + to.x) / 2, (from.y + to.y) / 2);
        // Each label goes in a 400-wide box centred on the midpoint and bottom-aligned just above
        // it, close to the SVG's 2-unit lift.
        painter.drawText(QRectF(middle.x() - 200, middle.y() - labelFont.pointSizeF() * 1.4, 400,
                                labelFont.pointSizeF() * 1.4),
                         Qt::AlignHCenter | Qt::AlignBottom, edge.label);
    }
    for (const Node& node : m_nodes) {
        const Colours& colours = ColoursOfLevel(node.level);
        const QRectF box(node.x - node.halfWidth, node.y - node.halfHeight, 2 * node.halfWidth,
                         2 * node.halfHeight);
        painter.setPen(QPen(QColor(QString::fromLatin1(colours.stroke)), 1));
        painter.setBrush(QColor(QString::fromLatin1(colours.fill)));
        painter.drawRoundedRect(box, node.halfHeight / 2, node.halfHeight / 2);
        QFont font(u"DejaVu Sans"_s);
        font.setPointSizeF(node.fontSize);
        font.setBold(node.bold);
        painter.setFont(font);
        painter.setPen(QColor(QString::fromLatin1(colours.text)));
        const double height = LineHeight(node);
        for (qsizetype k = 0; k < node.lines.size(); ++k) {
            const double top = node.y - static_cast<double>(node.lines.size()) * height / 2 +
                               static_cast<double>(k) * height;
            // Each line gets a rectangle one line high, centred on the node and wider than the
            // box, at the same positions the SVG baselines use.
            painter.drawText(QRectF(node.x - node.halfWidth - 50, top, 2 * node.halfWidth + 100, height),
                             Qt::AlignCenter, node.lines[k]);
        }
    }
    painter.restore();
}

bool CDiagramPicture::WritePdf(const QString& path) const
{
    // Example: a 1000×800 drawing at scale 1 gives 750×600 points; a 30000-wide drawing would be
    // 22500 points and is scaled by 14400/22500 = 0.64.
    double scale = m_scale * kPointsPerPixel;
    const double largest = std::max(m_size.width(), m_size.height()) * scale;
    if (largest > kLargestPagePt) {
        scale *= kLargestPagePt / largest;
    }
    QPdfWriter writer(path);
    // The page is the scaled drawing with zero margins, so the drawing fills the page exactly.
    if (!writer.setPageSize(QPageSize(m_size * scale, QPageSize::Point)) ||
        !writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point)) {
        return false;
    }
    // One unit a point, so the fonts' point sizes are the drawing's pixel sizes before the scale.
    writer.setResolution(72);
    writer.setCreator(u"Trelvane"_s);
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    // The painter's scale maps drawing units to points.
    painter.scale(scale, scale);
    Paint(painter);
    return painter.end();
}
