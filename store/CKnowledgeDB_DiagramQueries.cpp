/*
 * Collects the relations of one item that are visible at a given map level, whether the item is
 * their source or their target. One cached UNION query reads both directions. For each of the
 * name, back name and link, a relation's own non-empty text wins, then its template's, then an
 * empty string. The loop then turns every row into a MapRelation seen from the item's side.
 */
#include "store/CKnowledgeDB.h"

namespace {

// The two branches differ only in matching IDFrom or IDTo and in ordering by SequenceFrom or
// SequenceTo. Visibility uses the template's VisibleUpToLevel whenever it is non-null, and the
// relation's own otherwise. UNION drops a row that both branches produce identically.
constexpr const char* kMapRelationsSql =
    R"sql(SELECT r.RelationID AS RelationID, r.RelationTemplateID AS RelationTemplateID, r.IDFrom AS IDFrom, r.IDTo AS IDTo, COALESCE(NULLIF(r.Name,""),t.Name,"") AS Name, COALESCE(NULLIF(r.BackRelName,""),t.BackRelName,"") AS BackRelName, COALESCE(NULLIF(r.DirectLinkURL,""),t.DirectLinkURL,"") AS DirectLinkURL, r.Properties AS Properties, r.SequenceFrom AS RelationOrder FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.IDFrom=? AND COALESCE(t.VisibleUpToLevel,r.VisibleUpToLevel)>=CAST(? AS INTEGER) UNION SELECT r.RelationID AS RelationID, r.RelationTemplateID AS RelationTemplateID, r.IDFrom AS IDFrom, r.IDTo AS IDTo, COALESCE(NULLIF(r.Name,""),t.Name,"") AS Name, COALESCE(NULLIF(r.BackRelName,""),t.BackRelName,"") AS BackRelName, COALESCE(NULLIF(r.DirectLinkURL,""),t.DirectLinkURL,"") AS DirectLinkURL, r.Properties AS Properties, r.SequenceTo AS RelationOrder FROM Relations r LEFT OUTER JOIN RelationTemplates t ON r.RelationTemplateID=t.RelationTemplateID WHERE r.IDTo=? AND COALESCE(t.VisibleUpToLevel,r.VisibleUpToLevel)>=CAST(? AS INTEGER) ORDER BY RelationOrder ASC;)sql";

// Indices follow the SELECT column order; RelationOrder, column 8, is only used for sorting and is
// never read.
enum Column { kRelationId, kTemplateId, kIdFrom, kIdTo, kName, kBackRelName, kLink, kProperties };

} // namespace

void CKnowledgeDB::GetMapRelationsOfItem(int itemId, int level, std::vector<MapRelation>& relations)
{
    // Cleared first, so a statement that cannot be obtained leaves the output empty.
    relations.clear();
    CStatementLease stmt(Cached(CacheSlot::MapRelationsOfItem, kMapRelationsSql));
    if (!stmt) {
        return;
    }
    // Each branch has its own item and level placeholders, so both values are bound twice.
    BindInt(stmt.get(), 1, itemId);
    BindInt(stmt.get(), 2, level);
    BindInt(stmt.get(), 3, itemId);
    BindInt(stmt.get(), 4, level);
    sqlite3_stmt* s = stmt.get();
    while (Step(s) == SQLITE_ROW) {
        MapRelation& entry = relations.emplace_back();
        entry.relationId = sqlite3_column_int(s, kRelationId);
        entry.relationTemplateId = sqlite3_column_int(s, kTemplateId);
        const int idFrom = sqlite3_column_int(s, kIdFrom);
        // A relation from the item to itself counts as outgoing, as the first branch finds it.
        const bool outgoing = idFrom == itemId;
        entry.relatedItemId = outgoing ? sqlite3_column_int(s, kIdTo) : idFrom;
        QString backRelName;
        if (!outgoing) {
            ColumnText(s, kBackRelName, backRelName);
        }
        // An incoming relation with a back name reads forward under that name. For example, for
        // item 5 and a row from 8 to 5 with back name "part of", the result is relatedItemId 8,
        // forward true and name "part of". With an empty back name, forward is false and the
        // forward name is used.
        entry.forward = outgoing || !backRelName.isEmpty();
        if (!outgoing && !backRelName.isEmpty()) {
            entry.name = std::move(backRelName);
        } else {
            ColumnText(s, kName, entry.name);
        }
        ColumnText(s, kLink, entry.directLinkUrl);
        ColumnText(s, kProperties, entry.properties);
    }
}
