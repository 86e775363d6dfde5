/*
 * Builds the map answer for one request. BuildMap resets the per-answer state, picks the root,
 * settles the limits from the stored display properties and then walks breadth-first. ExploreRoot
 * handles the root, ExploreNode handles each later level, and CloseNode handles the nodes of the
 * final level. Nodes and edges are appended to vectors, with m_nodeIndex mapping item ids to node
 * positions and m_drawnRelations recording the relations already drawn. After the walk, parallel
 * edges are numbered, and the template ids gathered along the way drive the template lists.
 * CStyledWriter then writes everything member by member. m_relations is one buffer refilled by
 * each GetMapRelationsOfItem call.
 */
#include "diagram/CMapAssembly.h"

#include "diagram/CSearchTextQuery.h"
#include "diagram/DiagramProtocol.h"
#include "diagram/DiagramText.h"
#include "diagram/JsonAnswer.h"

#include <QStringList>

#include <algorithm>

using namespace Qt::StringLiterals;
namespace dm = diagram::map;

namespace {

// Used when neither the request nor the display properties give a limit above zero.
constexpr int kDefaultLimit = 100;

// Gives the journal step descriptions of one direction as a JSON array of UTF-8 strings.
Json::Value StepDescriptions(CKnowledgeDB& db, JournalDirection direction)
{
    QStringList descriptions;
    db.FillStepList(descriptions, direction);
    Json::Value list(Json::arrayValue);
    for (const QString& description : descriptions) {
        list.append(description.toStdString());
    }
    return list;
}

// The pair key of an edge: its two item ids, the smaller first.
quint64 PairKey(int a, int b)
{
    // Ordering the ids makes the key independent of direction: (7, 3) and (3, 7) both give (3 <<
    // 32) | 7, so edges in opposite directions between the same items form one pair.
    const auto low = static_cast<quint32>(std::min(a, b));
    const auto high = static_cast<quint32>(std::max(a, b));
    return (quint64(low) << 32) | high;
}

} // namespace

CMapAssembly::CMapAssembly(CKnowledgeDB& db)
    : m_db(db)
{
}

std::string CMapAssembly::BuildMap(const MapRequest& request)
{
    // Reset must come first, because it sets m_request, which every later step reads.
    Reset(request);
    ItemRead rootRead;
    const int root = ResolveRoot(rootRead);
    // This must run before Walk, since it settles m_maxItems, m_maxLevel and m_maxChildren.
    const std::string displayProperties = ApplyDisplayProperties();
    QString bookmarks;
    if (request.withBookmarks) {
        m_db.GetDiagramProperty(QString::fromLatin1(dm::kBookmarksPropertyName), bookmarks);
    }
    if (root >= 0) {
        // NumberParallelEdges also collects the relation template ids, so it must run before
        // WriteRelationTemplates. Without a root, both the edges and the template lists stay
        // empty.
        Walk(root, rootRead);
        NumberParallelEdges();
    }
    // Members in the byte order of their keys, as the styled layout has them.
    CStyledWriter out;
    out.BeginObject();
    out.Key(dm::kTextNote);
    // TextNoteOfRoot reads m_nodes[0], which exists only when a root was found.
    out.Value(root >= 0 ? TextNoteOfRoot() : Json::Value());
    out.Key(dm::kBookmarks);
    out.String(bookmarks.toStdString());
    out.Key(dm::kD);
    out.Int(-1);
    out.Key(dm::kNodes);
    WriteNodes(out);
    out.Key(dm::kItemTemplates);
    WriteItemTemplates(out);
    out.Key(dm::kL);
    out.Int(0);
    out.Key(dm::kN);
    out.Int(0);
    out.Key(dm::kDisplayProperties);
    out.String(displayProperties);
    out.Key(dm::kEdges);
    WriteEdges(out);
    out.Key(dm::kRedoList);
    out.Value(StepDescriptions(m_db, JournalDirection::Redo));
    out.Key(dm::kRelationTemplates);
    WriteRelationTemplates(out);
    out.Key(dm::kUndoList);
    out.Value(StepDescriptions(m_db, JournalDirection::Undo));
    out.EndObject();
    return out.Take();
}

void CMapAssembly::Reset(const MapRequest& request)
{
    // The request is kept by pointer and must stay alive until BuildMap returns. The limits are
    // copied so that ApplyDisplayProperties can fill them in without changing the request.
    m_request = &request;
    m_maxItems = request.maxItems;
    m_maxLevel = request.maxLevel;
    m_maxChildren = request.maxChildren;
    m_nodes.clear();
    m_edges.clear();
    m_nodeIndex.clear();
    m_drawnRelations.clear();
    m_itemTemplates.clear();
    m_relationTemplates.clear();
    // The item reader is created on first use and then reused by later answers.
    if (!m_items) {
        m_items = std::make_unique<CMapItemReader>(m_db);
    }
}

// A typed name chooses the root; a root that does not exist gives way to the first item.
int CMapAssembly::ResolveRoot(ItemRead& root)
{
    int item = m_request->rootItem;
    // A search that finds nothing leaves the requested root id in place.
    if (!m_request->searchText.isEmpty()) {
        const int found = FindItemBySearchText(m_db, m_request->searchText);
        if (found >= 0) {
            item = found;
        }
    }
    if (item >= 0 && ReadItem(item, root)) {
        return item;
    }
    // The first item of the table, the oldest. Unordered, the database answers from the covering
    // index by template, which puts items without a template first and starts the page elsewhere.
    item = m_db.FirstItemId();
    if (item >= 0) {
        // Clears whatever the failed read of the requested item may have left.
        root = ItemRead();
        ReadItem(item, root);
        return item;
    }
    // The table has no item, so the map is built with no nodes.
    return -1;
}

std::string CMapAssembly::ApplyDisplayProperties()
{
    QString text;
    std::string utf8;
    if (m_db.GetDiagramProperty(QString::fromLatin1(dm::kDisplayPropertyName), text)) {
        utf8 = text.toStdString();
        Json::Value display;
        // If the text fails to parse or is not an object, the request's limits stay as they are,
        // and negative ones are fixed just below.
        if (ParseLenientJson(utf8.data(), utf8.data() + utf8.size(), display) && display.isObject()) {
            const CDiagramRequest members(display);
            if (m_maxItems < 0) {
                m_maxItems = members.Int(dm::kDisplayMaxItems, kDefaultLimit);
            }
            if (m_maxLevel < 0) {
                m_maxLevel = members.Int(dm::kDisplayMaxLevel, kDefaultLimit);
            }
            for (std::size_t i = 0; i < m_maxChildren.size(); ++i) {
                if (m_maxChildren[i] < 0) {
                    m_maxChildren[i] = members.Int(dm::kDisplayChildren[i], kDefaultLimit);
                }
            }
        }
    }
    // Zero and negative limits become 100, whether they came from the request or from the display
    // properties. For example, a request maxItems of 0 skips the lookup above and becomes 100. A
    // request of -1 with a stored 0 also becomes 100. The children limits are left alone here;
    // ChildLimit handles them.
    if (m_maxItems < 1) {
        m_maxItems = kDefaultLimit;
    }
    if (m_maxLevel < 1) {
        m_maxLevel = kDefaultLimit;
    }
    return utf8;
}

int CMapAssembly::ChildLimit(int level) const
{
    // The level is clamped to 1..4, so level 7 uses index 3, the same as level 4. A stored 0 or a
    // negative limit counts as 100.
    const int limit = m_maxChildren[static_cast<std::size_t>(std::clamp(level, 1, 4) - 1)];
    return limit > 0 ? limit : kDefaultLimit;
}

void CMapAssembly::Walk(int root, ItemRead& rootRead)
{
    // The root is always node 0. ExploreRoot appends the level-1 nodes from index 1 on, which is
    // why firstOfPrevious starts at 1.
    AppendNode(root, rootRead, 0, -1);
    ExploreRoot();
    int firstOfPrevious = 1;
    // Each pass explores the nodes the previous pass appended, in the range [firstOfPrevious,
    // end), and gives the nodes it appends this pass's level. The loop stops once a pass adds
    // nothing. Without hierarchical mode it also stops after m_maxLevel; with it, it goes on until
    // the walk runs dry.
    for (int level = 2; m_request->hierarchical || level <= m_maxLevel; ++level) {
        const int end = static_cast<int>(m_nodes.size());
        if (firstOfPrevious == end) {
            break;
        }
        const int limit = ChildLimit(level);
        for (int node = firstOfPrevious; node < end; ++node) {
            ExploreNode(node, level, limit);
        }
        firstOfPrevious = end;
    }
    // This closes the nodes of the last level, which were never explored. For example, with
    // m_maxLevel 1 the loop never runs, and every level-1 node is closed. After a break the range
    // is empty.
    for (int node = firstOfPrevious; node < static_cast<int>(m_nodes.size()); ++node) {
        CloseNode(node);
    }
}

// Level 1 differs from the deeper ones: every relation followed is drawn as a full edge, also
// when its far end is already shown.
void CMapAssembly::ExploreRoot()
{
    m_db.GetMapRelationsOfItem(m_nodes[0].item, 1, m_relations);
    const int limit = ChildLimit(1);
    int newChildren = 0;
    // Once the children limit or m_maxItems is reached, relations to items not yet shown only
    // raise moreRelations. Relations to items already shown are dropped without being counted.
    for (MapRelation& relation : m_relations) {
        int related = NodeIndex(relation.relatedItemId);
        if (newChildren >= limit || static_cast<int>(m_nodes.size()) >= m_maxItems) {
            if (related < 0) {
                ++m_nodes[0].moreRelations;
            }
            continue;
        }
        ItemRead read;
        if (related < 0) {
            ReadItem(relation.relatedItemId, read);
        }
        // The item is read only when it is new; an item already shown supplies its template from
        // its node.
        if (IsExcluded(relation, related < 0 ? read.templateId : m_nodes[related].templateId)) {
            ++m_nodes[0].hiddenRelations;
            continue;
        }
        if (related < 0) {
            related = AppendNode(relation.relatedItemId, read, 1, 0);
            ++m_nodes[0].children;
            ++newChildren;
        }
        // The weight is always 1.0 here, and the drawn set is not consulted, so a relation to an
        // item already shown still gets an edge without a new node.
        AppendEdge(relation, 0, related, 1.0);
    }
}

void CMapAssembly::ExploreNode(int parent, int level, int limit)
{
    m_db.GetMapRelationsOfItem(m_nodes[parent].item, level, m_relations);
    // This is only true in hierarchical mode, on the passes past m_maxLevel.
    const bool beyondMaxLevel = m_request->hierarchical && level > m_maxLevel;
    int newChildren = 0;
    for (MapRelation& relation : m_relations) {
        int related = NodeIndex(relation.relatedItemId);
        if (newChildren >= limit || static_cast<int>(m_nodes.size()) >= m_maxItems) {
            if (related < 0) {
                ++m_nodes[parent].moreRelations;
            }
            continue;
        }
        // Past the level limit a hierarchy goes on only along incoming relations to new items.
        if (beyondMaxLevel) {
            // A relation already drawn from its other end is skipped without being counted. A
            // forward relation, or one leading to an item already shown, only counts as more.
            if (m_drawnRelations.count(relation.relationId) != 0) {
                continue;
            }
            if (relation.forward || related >= 0) {
                ++m_nodes[parent].moreRelations;
                continue;
            }
        }
        ItemRead read;
        if (related < 0) {
            ReadItem(relation.relatedItemId, read);
        }
        if (IsExcluded(relation, related < 0 ? read.templateId : m_nodes[related].templateId)) {
            ++m_nodes[parent].hiddenRelations;
            continue;
        }
        const bool isNew = related < 0;
        if (isNew) {
            related = AppendNode(relation.relatedItemId, read, level, parent);
            ++m_nodes[parent].children;
            ++newChildren;
        }
        // An edge to an item already shown is drawn only with cross links enabled, and only if it
        // has not been drawn already. New children get weight 1.0 and cross links get 0.25.
        if ((!m_request->crossLinks && !isNew) || m_drawnRelations.count(relation.relationId) != 0) {
            continue;
        }
        AppendEdge(relation, parent, related, isNew ? 1.0 : 0.25);
        // One of the related node's hidden relations is drawn now.
        if (!isNew && m_nodes[related].moreRelations != 0) {
            --m_nodes[related].moreRelations;
        }
    }
}

// The nodes of the last level: their relations among shown items become cross links, the rest
// are counted as not shown.
void CMapAssembly::CloseNode(int node)
{
    // The relations are fetched at the node's own level. Only the relation exclusions are checked
    // here, not the item ones.
    m_db.GetMapRelationsOfItem(m_nodes[node].item, m_nodes[node].level, m_relations);
    for (MapRelation& relation : m_relations) {
        if (m_drawnRelations.count(relation.relationId) != 0) {
            continue;
        }
        const int related = NodeIndex(relation.relatedItemId);
        // A relation leading outside the shown items is counted, not drawn.
        if (related < 0) {
            ++m_nodes[node].moreRelations;
        } else if (m_request->excludedRelations.count(relation.relationId) != 0 ||
                   m_request->excludedRelationTemplates.count(relation.relationTemplateId) != 0) {
            ++m_nodes[node].hiddenRelations;
        } else if (m_request->crossLinks) {
            AppendEdge(relation, node, related, 0.25);
            // Here a cross link also raises the node's children count. Without cross links,
            // relations between shown items are neither drawn nor counted.
            ++m_nodes[node].children;
            if (m_nodes[related].moreRelations != 0) {
                --m_nodes[related].moreRelations;
            }
        }
    }
}

bool CMapAssembly::ReadItem(int item, ItemRead& read) { return m_items->Read(item, read); }

int CMapAssembly::NodeIndex(int item) const
{
    const auto found = m_nodeIndex.find(item);
    return found == m_nodeIndex.end() ? -1 : found->second;
}

int CMapAssembly::AppendNode(int item, ItemRead& read, int level, int parent)
{
    const int index = static_cast<int>(m_nodes.size());
    // The node's index is its position in m_nodes, and that is what the parent fields and
    // m_nodeIndex hold.
    Node& node = m_nodes.emplace_back();
    node.item = item;
    node.templateId = read.templateId;
    node.level = level;
    node.parent = parent;
    node.name = std::move(read.name);
    node.hasDescription = read.hasDescription;
    node.url = std::move(read.url);
    node.properties = std::move(read.properties);
    // Attachments are read only for items that have them. The flag passed says whether the item is
    // absent from the request's image cache.
    if (read.hasAttachments) {
        node.attachments = m_items->ReadAttachments(item, m_request->imageCache.count(item) == 0);
    }
    // Callers append only items that NodeIndex did not find, so this never meets an existing key.
    m_nodeIndex.emplace(item, index);
    // Only ids of 0 or more are collected; the ordered set yields each template once, in ascending
    // order.
    if (node.templateId >= 0) {
        m_itemTemplates.insert(node.templateId);
    }
    return index;
}

void CMapAssembly::AppendEdge(MapRelation& relation, int explored, int related, double weight)
{
    Edge& edge = m_edges.emplace_back();
    edge.relation = relation.relationId;
    edge.relationTemplate = relation.relationTemplateId;
    const int exploredItem = m_nodes[explored].item;
    const int relatedItem = m_nodes[related].item;
    // The edge keeps the stored direction of the relation, whichever end was being explored.
    edge.from = relation.forward ? exploredItem : relatedItem;
    edge.to = relation.forward ? relatedItem : exploredItem;
    // The text fields are moved out, so the relation in m_relations is spent once its edge is
    // drawn.
    edge.label = std::move(relation.name);
    edge.url = std::move(relation.directLinkUrl);
    edge.properties = std::move(relation.properties);
    edge.weight = weight;
    m_drawnRelations.insert(relation.relationId);
}

bool CMapAssembly::IsExcluded(const MapRelation& relation, int itemTemplate) const
{
    // The caller supplies the template, because it comes either from a fresh read or from an
    // existing node.
    return m_request->excludedItems.count(relation.relatedItemId) != 0 ||
           m_request->excludedItemTemplates.count(itemTemplate) != 0 ||
           m_request->excludedRelations.count(relation.relationId) != 0 ||
           m_request->excludedRelationTemplates.count(relation.relationTemplateId) != 0;
}

Json::Value CMapAssembly::TextNoteOfRoot() const
{
    const int record = m_nodes[0].attachments.textNote;
    // The note is null when the request turns notes off or the root has no text note.
    if (!m_request->withTextNote || record < 0) {
        return Json::Value();
    }
    Json::Value note(Json::objectValue);
    note[dm::kNoteRecord] = record;
    note[dm::kNoteHtml] = Json::Value();
    // The HTML is read only when the record differs from knownTextNote. Otherwise, or if the read
    // fails, "html" stays null.
    if (m_request->knownTextNote != record) {
        if (auto html = ReadTextNoteHtml(m_db, record)) {
            note[dm::kNoteHtml] = *html;
        }
    }
    return note;
}

// Edges between the same two items are numbered in the order found and all carry their count.
void CMapAssembly::NumberParallelEdges()
{
    std::unordered_map<quint64, int> lastOfPair;
    lastOfPair.reserve(m_edges.size());
    for (int index = 0; index < static_cast<int>(m_edges.size()); ++index) {
        Edge& edge = m_edges[static_cast<std::size_t>(index)];
        // try_emplace stores the index only for a pair's first edge. For any later edge, `last`
        // points to the pair's most recent edge.
        const auto [last, first] = lastOfPair.try_emplace(PairKey(edge.from, edge.to), index);
        if (!first) {
            const Edge& previous = m_edges[static_cast<std::size_t>(last->second)];
            // For example, with edges A→B, B→A and A→B at indices 0, 1 and 2, this pass gives them
            // numbers 0, 1, 2 and counts 1, 2, 3. The second pass then copies count 3 from index 2
            // to all three.
            edge.number = previous.number + 1;
            edge.count = previous.count + 1;
            last->second = index;
        }
        if (edge.relationTemplate >= 0) {
            m_relationTemplates.insert(edge.relationTemplate);
        }
    }
    for (Edge& edge : m_edges) {
        // Every pair's key was inserted in the first pass, so this lookup never adds an entry.
        edge.count = m_edges[static_cast<std::size_t>(lastOfPair[PairKey(edge.from, edge.to)])].count;
    }
}

void CMapAssembly::WriteNodes(CStyledWriter& out) const
{
    out.BeginArray();
    for (const Node& node : m_nodes) {
        out.BeginObject();
        out.Key(dm::kNodeTextNote);
        out.Int(node.attachments.textNote);
        out.Key(dm::kNodeChildren);
        out.Int(node.children);
        out.Key(dm::kNodeHasDescription);
        // Booleans are written as the integers 1 and 0.
        out.Int(node.hasDescription ? 1 : 0);
        out.Key(dm::kNodePreviewFits);
        out.Int(node.attachments.previewFits ? 1 : 0);
        out.Key(dm::kNodeHiddenRelations);
        out.Int(node.hiddenRelations);
        out.Key(dm::kNodeItem);
        out.Int(node.item);
        out.Key(dm::kNodePreview);
        out.String(node.attachments.preview);
        out.Key(dm::kNodeLevel);
        out.Int(node.level);
        out.Key(dm::kNodeMoreRelations);
        out.Int(node.moreRelations);
        out.Key(dm::kNodeName);
        out.String(node.name);
        out.Key(dm::kNodeProperties);
        out.String(node.properties);
        out.Key(dm::kNodeParent);
        out.Int(node.parent);
        out.Key(dm::kNodeShowsPreview);
        out.Int(node.attachments.showsPreview ? 1 : 0);
        out.Key(dm::kNodeTemplate);
        out.Int(node.templateId);
        out.Key(dm::kNodeUrl);
        out.String(node.url);
        out.EndObject();
    }
    out.EndArray();
}

void CMapAssembly::WriteEdges(CStyledWriter& out) const
{
    out.BeginArray();
    for (const Edge& edge : m_edges) {
        out.BeginObject();
        out.Key(dm::kEdgeCount);
        out.Int(edge.count);
        out.Key(dm::kEdgeFrom);
        out.Int(edge.from);
        out.Key(dm::kEdgeLabel);
        out.String(edge.label.toStdString());
        out.Key(dm::kEdgeNumber);
        out.Int(edge.number);
        out.Key(dm::kEdgeProperties);
        out.String(edge.properties.toStdString());
        out.Key(dm::kEdgeRelation);
        out.Int(edge.relation);
        out.Key(dm::kEdgeS);
        out.String("");
        out.Key(dm::kEdgeTo);
        out.Int(edge.to);
        out.Key(dm::kEdgeTemplate);
        out.Int(edge.relationTemplate);
        out.Key(dm::kEdgeUrl);
        out.String(edge.url.toStdString());
        out.Key(dm::kEdgeWeight);
        out.Real(edge.weight);
        out.EndObject();
    }
    out.EndArray();
}

void CMapAssembly::WriteItemTemplates(CStyledWriter& out)
{
    out.BeginArray();
    for (const int id : m_itemTemplates) {
        std::string name;
        std::string properties;
        // A template the reader cannot find is left out of the list.
        if (m_items->ReadItemTemplate(id, name, properties)) {
            out.BeginObject();
            out.Key(dm::kTemplateProperties);
            out.String(properties);
            out.Key(dm::kItemTemplateId);
            out.Int(id);
            out.Key(dm::kTemplateName);
            out.String(name);
            out.EndObject();
        }
    }
    out.EndArray();
}

void CMapAssembly::WriteRelationTemplates(CStyledWriter& out)
{
    out.BeginArray();
    for (const int id : m_relationTemplates) {
        std::string name;
        std::string properties;
        if (m_items->ReadRelationTemplate(id, name, properties)) {
            out.BeginObject();
            out.Key(dm::kTemplateProperties);
            out.String(properties);
            out.Key(dm::kTemplateName);
            out.String(name);
            out.Key(dm::kRelationTemplateId);
            out.Int(id);
            out.EndObject();
        }
    }
    out.EndArray();
}
