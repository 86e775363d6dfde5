#pragma once

#include <QByteArray>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <vector>

class CKnowledgeDB;
class QPainter;

// What a vector picture of the diagram shows and how large.
struct PictureOptions
{
    // Below 0: the saved root, else the oldest item.
    int rootItem = -1;
    // Drawing units per pixel of the diagram at zoom 1; any value above 0.
    double scale = 1.0;
    double zoom = 1.0;
    double stretch = 1.0;
    bool crossLinks = true;
    bool hierarchical = false;
    // The map's limits; below 0 the knowledge base's display properties decide, as for the page.
    int maxItems = -1;
    int maxLevel = -1;
};

// The diagram as vector graphics for SVG and PDF files: the same map the page asks for, laid out
// as the page's mind map without its force refinement (the picture of a knowledge base is the same
// on every run), drawn as boxes, lines and text. Names and labels stay text in both formats.
class CDiagramPicture
{
public:
    struct Node
    {
        int item = -1;
        QString name;
        QStringList lines;
        double x = 0;
        double y = 0;
        double halfWidth = 0;
        double halfHeight = 0;
        double fontSize = 12;
        bool bold = false;
        bool root = false;
        int level = 0;
    };

    struct Edge
    {
        int from = -1; // node indexes
        int to = -1;
        QString label;
    };

    // Reads the map from the store and lays it out; false when the knowledge base has no item or
    // the root does not exist.
    bool Build(CKnowledgeDB& db, const PictureOptions& options);

    // Size of the drawing in its own units (pixels of the diagram at its zoom); the files are
    // this size times the scale.
    QSizeF Size() const { return m_size; }

    double Scale() const { return m_scale; }

    const std::vector<Node>& Nodes() const { return m_nodes; }

    const std::vector<Edge>& Edges() const { return m_edges; }

    // The SVG document (UTF-8).
    QByteArray Svg() const;
    bool WriteSvg(const QString& path) const;
    // Paints the picture with its top-left corner at the painter's origin, in its own units.
    void Paint(QPainter& painter) const;
    // One page as large as the drawing; needs a QGuiApplication for the fonts. False when the
    // file cannot be written.
    bool WritePdf(const QString& path) const;

private:
    bool ReadMap(CKnowledgeDB& db, const PictureOptions& options);
    void Place(const PictureOptions& options);
    void SizeNodes(double zoom);

    std::vector<Node> m_nodes;
    std::vector<Edge> m_edges;
    std::vector<int> m_parent;
    std::vector<int> m_children;
    QSizeF m_size;
    double m_scale = 1.0;
};
