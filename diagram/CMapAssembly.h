#pragma once

#include "diagram/CDiagramRequest.h"
#include "diagram/CMapItemReader.h"
#include "diagram/JsonAnswer.h"
#include "store/CKnowledgeDB.h"

#include <QString>

#include <json/value.h>

#include <array>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// What the page asks a map for. Limits below 0 are taken from the display properties "dp",
// and 0 means 100; a children limit that is not above 0 counts as 100.
struct MapRequest
{
    int rootItem = -1;
    QString searchText;
    int maxItems = 100;
    int maxLevel = 100;
    std::array<int, 4> maxChildren{100, 100, 100, 100}; // levels 1, 2, 3, and 4 and deeper
    bool crossLinks = false;
    bool hierarchical = false;
    bool withBookmarks = false;
    IdSet imageCache;
    IdSet excludedItems;
    IdSet excludedItemTemplates;
    IdSet excludedRelations;
    IdSet excludedRelationTemplates;
    int knownTextNote = -1;
    bool withTextNote = true;
};

// Assembles the neighbourhood of a root item that the diagram page draws: a breadth-first walk
// over relations in both directions, level by level, within the limits, exclusions and the
// relations' visibility levels, plus cross links between items already shown. Reads through the
// store's cached statements. One object serves one answer at a time and must not outlive `db`.
class CMapAssembly
{
public:
    explicit CMapAssembly(CKnowledgeDB& db);

    // The map object as answer text in the styled layout (with its final line feed).
    std::string BuildMap(const MapRequest& request);

private:
    using ItemRead = CMapItemReader::Item;

    struct Node
    {
        int item = -1;
        int templateId = -1;
        int level = 0;
        int parent = -1;
        int children = 0;
        int moreRelations = 0;
        int hiddenRelations = 0;
        std::string name;
        bool hasDescription = false;
        CMapItemReader::Attachments attachments;
        std::string url;
        std::string properties;
    };

    struct Edge
    {
        int relation = -1;
        int relationTemplate = -1;
        int from = -1;
        int to = -1;
        QString label;
        QString url;
        QString properties;
        double weight = 0.25;
        int number = 0;
        int count = 1;
    };

    using MapRelation = CKnowledgeDB::MapRelation;

    void Reset(const MapRequest& request);
    int ResolveRoot(ItemRead& root);
    // Applies the limits of "dp" where the request leaves them to it; the text of "dp".
    std::string ApplyDisplayProperties();
    void Walk(int root, ItemRead& rootRead);
    void ExploreRoot();
    void ExploreNode(int parent, int level, int limit);
    void CloseNode(int node);
    int ChildLimit(int level) const;

    bool ReadItem(int item, ItemRead& read);
    int NodeIndex(int item) const;
    int AppendNode(int item, ItemRead& read, int level, int parent);
    void AppendEdge(MapRelation& relation, int explored, int related, double weight);
    bool IsExcluded(const MapRelation& relation, int itemTemplate) const;

    void NumberParallelEdges();
    Json::Value TextNoteOfRoot() const;
    void WriteNodes(CStyledWriter& out) const;
    void WriteEdges(CStyledWriter& out) const;
    void WriteItemTemplates(CStyledWriter& out);
    void WriteRelationTemplates(CStyledWriter& out);

    CKnowledgeDB& m_db;
    const MapRequest* m_request = nullptr;
    int m_maxItems = 100;
    int m_maxLevel = 100;
    std::array<int, 4> m_maxChildren{};
    std::unique_ptr<CMapItemReader> m_items;
    std::vector<Node> m_nodes;
    std::vector<Edge> m_edges;
    std::unordered_map<int, int> m_nodeIndex;
    std::unordered_set<int> m_drawnRelations;
    std::set<int> m_itemTemplates;
    std::set<int> m_relationTemplates;
    std::vector<MapRelation> m_relations;
};
