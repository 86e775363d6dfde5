/*
 * Turns the knowledge base's map into a laid-out picture in three steps. ReadMap asks CMapAssembly
 * for the JSON map the page uses and copies its nodes, parent indexes, child counts and edges.
 * SizeNodes gives each node a font, wrapped label lines and a box sized from its edge degree.
 * Place fans the nodes out radially from the root and shifts everything inside a margin. Build
 * runs the steps in this order: Place needs the boxes from SizeNodes, and both read the parent and
 * child data that ReadMap fills, with node 0 as the root.
 */
#include "diagram/CDiagramPicture.h"

#include "diagram/CMapAssembly.h"
#include "diagram/DiagramProtocol.h"
#include "diagram/DiagramSettings.h"
#include "diagram/JsonAnswer.h"
#include "store/CKnowledgeDB.h"

#include <QFile>
#include <QRegularExpression>

#include <json/value.h>

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Qt::StringLiterals;

namespace dm = diagram::map;

namespace {

// Labels wrap to at most this many lines.
constexpr int kMaxLines = 3;
constexpr double kPi = std::numbers::pi;

// Names stored as HTML show their text, as on the page.
QString PlainName(const QString& name)
{
    if (!name.startsWith(u"<html>"_s, Qt::CaseInsensitive)) {
        return name;
    }
    // Line breaks become spaces before the other tags are removed, so words on separate lines do
    // not run together.
    static const QRegularExpression kBreak(u"<br\\s*/?>"_s, QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kTag(u"<[^>]*>"_s);
    QString text = QString(name).replace(kBreak, u" "_s).remove(kTag);
    // &amp; is decoded last, so '&amp;lt;' becomes '&lt;' and not '<'.
    text.replace(u"&nbsp;"_s, u" "_s)
        .replace(u"&lt;"_s, u"<"_s)
        .replace(u"&gt;"_s, u">"_s)
        .replace(u"&quot;"_s, u"\""_s)
        .replace(u"&#39;"_s, u"'"_s)
        .replace(u"&amp;"_s, u"&"_s);
    return text.trimmed();
}

// Without fonts at hand (the command line), widths are estimated the same way for SVG and PDF,
// so both files break the labels alike.
double TextWidth(const QString& text, double fontSize, bool bold)
{
    // Example: 'Hello' at size 10 is 5·10·0.6 = 30 wide, or 34 when bold.
    return static_cast<double>(text.size()) * fontSize * (bold ? 0.68 : 0.6);
}

// Greedy word wrap: a word joins the current line while the estimated width still fits, and a
// single word wider than the limit still gets a line of its own. Empty text gives one blank line,
// so the box keeps the height of one line.
QStringList WrapLabel(const QString& text, double width, double fontSize, bool bold)
{
    const QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    QStringList lines;
    QString line;
    for (qsizetype k = 0; k < words.size(); ++k) {
        const QString candidate = line.isEmpty() ? words[k] : line + u' ' + words[k];
        if (line.isEmpty() || TextWidth(candidate, fontSize, bold) <= width) {
            line = candidate;
            continue;
        }
        if (lines.size() == kMaxLines - 1) {
            // The last line takes the rest and ends in an ellipsis; the full name stays in the title.
            lines.append(line + u" …"_s);
            return lines;
        }
        lines.append(line);
        line = words[k];
    }
    lines.append(line.isEmpty() ? u" "_s : line);
    return lines;
}

} // namespace

bool CDiagramPicture::Build(CKnowledgeDB& db, const PictureOptions& options)
{
    // Earlier results are cleared first, so a failed read leaves no nodes or edges; a scale or
    // zoom of 0 or below falls back to 1.
    m_nodes.clear();
    m_edges.clear();
    m_scale = options.scale > 0 ? options.scale : 1.0;
    if (!ReadMap(db, options)) {
        return false;
    }
    SizeNodes(options.zoom > 0 ? options.zoom : 1.0);
    Place(options);
    return true;
}

bool CDiagramPicture::ReadMap(CKnowledgeDB& db, const PictureOptions& options)
{
    MapRequest request;
    // A root option of 0 or more is used as given; otherwise ReadDiagramRoot decides, and a
    // negative result fails the read.
    request.rootItem = options.rootItem >= 0 ? options.rootItem : ReadDiagramRoot(db);
    if (request.rootItem < 0) {
        return false;
    }
    request.maxItems = options.maxItems;
    request.maxLevel = options.maxLevel;
    request.maxChildren = {-1, -1, -1, -1};
    request.crossLinks = options.crossLinks;
    request.hierarchical = options.hierarchical;
    request.withTextNote = false;
    const std::string text = CMapAssembly(db).BuildMap(request);
    Json::Value map;
    if (!ParseLenientJson(text.data(), text.data() + text.size(), map) || !map.isObject()) {
        return false;
    }
    const Json::Value& nodes = map[dm::kNodes];
    // The layout depends on node 0 being the root, so an empty node list, or a first node that is
    // not the requested root, fails the build.
    if (!nodes.isArray() || nodes.empty() || nodes[0][dm::kNodeItem].asInt() != request.rootItem) {
        return false;
    }
    std::unordered_map<int, int> indexOf;
    m_parent.assign(nodes.size(), -1);
    m_children.assign(nodes.size(), 0);
    for (Json::ArrayIndex k = 0; k < nodes.size(); ++k) {
        const Json::Value& node = nodes[k];
        Node picture;
        picture.item = node[dm::kNodeItem].asInt();
        picture.name = PlainName(QString::fromStdString(node[dm::kNodeName].asString()));
        picture.level = node[dm::kNodeLevel].asInt();
        picture.root = k == 0;
        // The parent is used as an index into the node array by Place; a missing or non-integer
        // parent becomes -1.
        m_parent[k] = node[dm::kNodeParent].isInt() ? node[dm::kNodeParent].asInt() : -1;
        m_children[k] = std::max(0, node[dm::kNodeChildren].asInt());
        // Maps item id to node index; if an item appears twice, emplace keeps its first index.
        indexOf.emplace(picture.item, static_cast<int>(k));
        m_nodes.push_back(std::move(picture));
    }
    // Edges whose ends are not both among the nodes are dropped, so every stored edge refers to
    // valid node indexes.
    for (const Json::Value& edge : map[dm::kEdges]) {
        const auto from = indexOf.find(edge[dm::kEdgeFrom].asInt());
        const auto to = indexOf.find(edge[dm::kEdgeTo].asInt());
        if (from != indexOf.end() && to != indexOf.end()) {
            m_edges.push_back(
                {from->second, to->second, QString::fromStdString(edge[dm::kEdgeLabel].asString())});
        }
    }
    return true;
}

// The page's node sizes of the mind map: weights from the degrees, the root larger and bold.
void CDiagramPicture::SizeNodes(double zoom)
{
    const std::size_t n = m_nodes.size();
    // Degrees start at 1, so every node counts itself.
    std::vector<double> degree(n, 1.0);
    for (const Edge& edge : m_edges) {
        degree[static_cast<std::size_t>(edge.from)] += 1;
        degree[static_cast<std::size_t>(edge.to)] += 1;
    }
    double low = 1e300;
    double high = -1e300;
    // The range covers non-root nodes only (k from 1), so the root's degree does not stretch the
    // scale.
    for (std::size_t k = 1; k < n; ++k) {
        low = std::min(low, degree[k]);
        high = std::max(high, degree[k]);
    }
    // When all degrees are equal, gain is 1 and every weight comes out as 0.
    const double gain = high > low ? 1.0 / (high - low) : 1.0;
    for (std::size_t k = 0; k < n; ++k) {
        Node& node = m_nodes[k];
        // Example: non-root degrees 2, 3 and 6 give low 2 and gain 1/4, so the weights are 0, 0.25
        // and 1.
        const double weight = k == 0 || n < 2 ? 1.0 : std::max(0.0, (degree[k] - low) * gain);
        // Names longer than 20 characters narrow the label slightly; a 70-character name gives
        // shrink 1.1.
        const double shrink = 1 + std::max<double>(0, static_cast<double>(node.name.size()) - 20) / 500;
        const double grow = std::sqrt(1 + weight);
        const double labelWidth = node.root ? 250 * zoom / shrink : 125 * grow * zoom / shrink;
        const double boxWidth = node.root ? 250 * zoom : 150 * grow * zoom;
        const double radius = node.root ? 18 * zoom : (6 + 10 * weight) * zoom;
        // Example at zoom 1: weight 1 gives 14.5, which rounds to 15; the size never drops below
        // 7.
        node.fontSize = std::max(7.0, std::round((node.root ? 16 : 11.5 + 3 * weight) * zoom));
        node.bold = node.root || weight > 0.6;
        node.lines = WrapLabel(node.name, labelWidth, node.fontSize, node.bold);
        double textWidth = 0;
        for (const QString& line : std::as_const(node.lines)) {
            textWidth = std::max(textWidth, TextWidth(line, node.fontSize, node.bold));
        }
        const double padX = std::round(7 * zoom + 0.3 * radius);
        const double padY = std::round(3.5 * zoom + 0.15 * radius);
        // Same rounding as LineHeight in the drawing code, so the text fills exactly the height
        // the box was given.
        const double lineHeight = std::round(node.fontSize * 1.28);
        // The box is the widest wrapped line plus padding, capped at boxWidth.
        node.halfWidth = std::min(boxWidth, textWidth + 2 * padX) / 2;
        node.halfHeight = (static_cast<double>(node.lines.size()) * lineHeight + 2 * padY) / 2;
    }
}

// The page's radial placement around the root, then zoom and a margin around every box.
void CDiagramPicture::Place(const PictureOptions& options)
{
    const std::size_t n = m_nodes.size();
    const double zoom = options.zoom > 0 ? options.zoom : 1.0;
    const double stretch = options.stretch > 0 ? options.stretch : 1.0;
    // grandchildren[g] counts the nodes two levels below g, found by following the parent link
    // twice; out-of-range parents are skipped.
    std::vector<double> grandchildren(n, 0);
    for (std::size_t k = 0; k < n; ++k) {
        const int p = m_parent[k];
        if (p >= 0 && static_cast<std::size_t>(p) < n && m_parent[static_cast<std::size_t>(p)] >= 0) {
            grandchildren[static_cast<std::size_t>(m_parent[static_cast<std::size_t>(p)])] += 1;
        }
    }
    double labelSum = 0;
    for (const Edge& edge : m_edges) {
        labelSum += static_cast<double>(edge.label.size());
    }
    // Long edge labels push nodes apart: 5 times the average label length is added to the link
    // distance.
    const double allowance = m_edges.empty() ? 0 : 5 * labelSum / static_cast<double>(m_edges.size());
    // Example: 300 edges give 0.8 + min(1.2, 2) = 2.0, so at stretch 1 the distance is 300 plus
    // the allowance.
    const double scale = stretch * (0.8 + std::min(1.2, static_cast<double>(m_edges.size()) / 150));
    const double distance = 150 * scale + allowance;
    const auto c = [this](std::size_t k) { return static_cast<double>(m_children[k]); };
    std::vector<double> x(n, 0);
    std::vector<double> y(n, 0);
    const auto place = [&](std::size_t a, std::size_t p, double direction) {
        const double both = c(p) + c(a);
        // Child counts at both ends lengthen a link: parent and child with 4 children each give
        // both = 8, so dist = distance·(1 + 0.2 + 0.2) = 1.4·distance.
        const double dist = distance * (1 + 0.025 * both + (both > 0 ? 0.1 * c(p) * c(a) / both : 0));
        x[a] = x[p] + std::round(dist * std::cos(direction));
        y[a] = y[p] + std::round(dist * std::sin(direction));
    };
    // Root children start at 1.1π, and each gets a share proportional to 1 plus its child count;
    // half the share is added before placing and half after, so the node sits in the middle of its
    // share.
    double angle = 1.1 * kPi;
    // The floor keeps the division defined when the root has no children or grandchildren counted.
    const double rootShare = std::max(1e-9, c(0) + grandchildren[0]);
    int previousParent = -1;
    double spread = 0;
    for (std::size_t a = 1; a < n; ++a) {
        const int parent = m_parent[a];
        // Only nodes whose parent comes earlier are placed, because the parent's position must
        // already exist; the others stay at the origin.
        if (parent < 0 || static_cast<std::size_t>(parent) >= a) {
            continue;
        }
        const auto p = static_cast<std::size_t>(parent);
        if (p == 0) {
            const double h = kPi * (1 + c(a)) / rootShare;
            angle += h;
            place(a, 0, angle);
            angle += h;
            continue;
        }
        // A change of parent restarts the fan at -spread, so siblings are expected to come one
        // after another.
        if (parent != previousParent) {
            previousParent = parent;
            // Example: a parent with 3 children and 4 grandchildren gives spread π·(3+1+1)/18 =
            // 5π/18.
            spread = kPi * std::min(1.0, (c(p) + 0.25 * grandchildren[p] + 1) / 18);
            angle = -spread;
        }
        const int grandparent = m_parent[p];
        // Angles are measured from the direction running from grandparent to parent, so children
        // continue outward.
        const double base = grandparent >= 0 ? std::atan2(y[p] - y[static_cast<std::size_t>(grandparent)],
                                                          x[p] - x[static_cast<std::size_t>(grandparent)])
                                             : 0;
        const double h = spread * (1 + c(a)) / std::max(1e-9, c(p) + grandchildren[p]);
        angle += h;
        place(a, p, base + angle);
        angle += h;
    }
    double left = 1e300;
    double top = 1e300;
    double right = -1e300;
    double bottom = -1e300;
    for (std::size_t k = 0; k < n; ++k) {
        Node& node = m_nodes[k];
        // Positions are zoomed here, while the box sizes were already zoomed in SizeNodes.
        node.x = x[k] * zoom;
        node.y = y[k] * zoom;
        left = std::min(left, node.x - node.halfWidth);
        right = std::max(right, node.x + node.halfWidth);
        top = std::min(top, node.y - node.halfHeight);
        bottom = std::max(bottom, node.y + node.halfHeight);
    }
    // Every node shifts so the leftmost and topmost box edges sit one margin in; the size adds the
    // margin on both sides.
    const double margin = 40 * zoom;
    for (Node& node : m_nodes) {
        node.x += margin - left;
        node.y += margin - top;
    }
    m_size = QSizeF(right - left + 2 * margin, bottom - top + 2 * margin);
}
