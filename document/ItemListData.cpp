/*
 * Builds the item list's rows from the store. Load reads every item's name and then every
 * attachment, both ordered by item id, and merges the two by walking them together. ApplySort
 * fills m_order with item indexes, sorted by collator keys when a column is chosen. Rebuild then
 * derives m_visible and its reverse map m_visibleRow from m_order and the filter. Descriptions
 * come either from m_allDescriptions, read whole for a description sort, or one at a time through
 * a bounded cache. The merges and IndexOfItem's binary search depend on m_items staying in
 * ascending itemId order.
 */
#include "document/ItemListData.h"

#include "store/CKnowledgeDB.h"

#include <QCollator>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A name that is empty or NULL falls back to the template's name, then to ''; the LEFT JOIN keeps
// items that have no template.
constexpr const char* kItemNamesSql =
    "SELECT i.ItemID, i.ItemTemplateID, COALESCE(NULLIF(i.Name,''),t.Name,'') FROM Items i LEFT OUTER "
    "JOIN ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID ORDER BY i.ItemID;";
// The same fallback for descriptions: for every item in item order here, and for one item by id in
// the next query.
constexpr const char* kItemDescriptionsSql =
    "SELECT i.ItemID, COALESCE(NULLIF(i.Description,''),t.Description,'') FROM Items i LEFT OUTER JOIN "
    "ItemTemplates t ON i.ItemTemplateID=t.ItemTemplateID ORDER BY i.ItemID;";
constexpr const char* kItemDescriptionSql =
    "SELECT COALESCE(NULLIF(i.Description,''),t.Description,'') FROM Items i LEFT OUTER JOIN ItemTemplates "
    "t ON i.ItemTemplateID=t.ItemTemplateID WHERE i.ItemID=?;";
// The INNER JOIN leaves out attachments whose record is not in Repository. Sequence gives the
// order of the attachments under each item.
constexpr const char* kAttachmentsSql =
    "SELECT a.ItemID, a.AttachmentID, a.RecordID, r.MimeType, r.Name, r.Description FROM ItemAttachments a "
    "INNER JOIN Repository r ON (a.RecordID=r.RecordID) ORDER BY a.ItemID ASC, a.Sequence ASC;";

// Descriptions read for shown rows; a screen holds far fewer.
constexpr qsizetype kDescriptionCacheSize = 4096;

QString ColumnOrEmpty(sqlite3_stmt* stmt, int column)
{
    QString text;
    CSQLiteDB::ColumnText(stmt, column, text);
    return text;
}

} // namespace

// Empties all loaded data and caches, including the sort keys, but keeps the filter, the sort
// column and the direction, so that Load applies them again.
void CItemListData::Clear()
{
    m_items.clear();
    m_attachments.clear();
    m_order.clear();
    m_visible.clear();
    m_visibleRow.clear();
    m_sortKeys.clear();
    m_sortKeysColumn = -1;
    m_descriptions.clear();
    m_allDescriptions.clear();
}

bool CItemListData::Load(CKnowledgeDB& store)
{
    // A reload finds most names as they were: those keep their texts, so that only changed names
    // are converted and folded again.
    std::vector<Item> previous = std::move(m_items);
    Clear();
    m_items.reserve(previous.size());
    Statement items;
    if (!store.Prepare(items, kItemNamesSql)) {
        return false;
    }
    // `old` walks the previous list in step with the new rows. Both lists are ordered by item id,
    // so each previous entry is passed at most once.
    size_t old = 0;
    while (store.Step(items.get()) == SQLITE_ROW) {
        Item& item = m_items.emplace_back();
        item.itemId = sqlite3_column_int(items.get(), 0);
        item.templateId =
            sqlite3_column_type(items.get(), 1) == SQLITE_NULL ? -1 : sqlite3_column_int(items.get(), 1);
        while (old < previous.size() && previous[old].itemId < item.itemId) {
            ++old;
        }
        // The stored name is compared as UTF-8 without converting it; a NULL text gives an empty
        // view.
        const auto* utf8 = reinterpret_cast<const char*>(sqlite3_column_text(items.get(), 2));
        const QUtf8StringView stored(utf8, utf8 ? sqlite3_column_bytes(items.get(), 2) : 0);
        // Old texts are reused only for the same item with an identical stored name; otherwise the
        // name is converted and its shown form is folded.
        if (old < previous.size() && previous[old].itemId == item.itemId &&
            QAnyStringView::equal(previous[old].name, stored)) {
            item.name = std::move(previous[old].name);
            item.folded = std::move(previous[old].folded);
        } else {
            item.name = stored.toString();
            item.folded = Shown(item.name).toCaseFolded();
        }
    }
    items.reset();
    previous = {};

    Statement attachments;
    // A failed attachment query does not fail the load; the items are then listed without
    // attachments.
    if (store.Prepare(attachments, kAttachmentsSql)) {
        size_t itemIndex = 0;
        while (store.Step(attachments.get()) == SQLITE_ROW) {
            const int itemId = sqlite3_column_int(attachments.get(), 0);
            // Rows come by item id and then Sequence, so itemIndex only moves forward. Each item's
            // attachments therefore lie together in m_attachments, starting at firstAttachment.
            while (itemIndex < m_items.size() && m_items[itemIndex].itemId < itemId) {
                ++itemIndex;
            }
            // An item id beyond the last loaded item ends the scan, because no later row can
            // match.
            if (itemIndex == m_items.size()) {
                break;
            }
            if (m_items[itemIndex].itemId != itemId) {
                continue; // an attachment of an item that is gone
            }
            Item& item = m_items[itemIndex];
            if (item.attachmentCount == 0) {
                item.firstAttachment = static_cast<int>(m_attachments.size());
            }
            ++item.attachmentCount;
            Attachment& attachment = m_attachments.emplace_back();
            attachment.item = static_cast<int>(itemIndex);
            attachment.attachmentId = sqlite3_column_int(attachments.get(), 1);
            attachment.recordId = sqlite3_column_int(attachments.get(), 2);
            attachment.iconClass = CKnowledgeDB::IconClassOfMimeType(ColumnOrEmpty(attachments.get(), 3));
            attachment.name = Shown(ColumnOrEmpty(attachments.get(), 4));
            attachment.description = Shown(ColumnOrEmpty(attachments.get(), 5));
            attachment.folded = attachment.name.toCaseFolded();
        }
    }
    // A description sort needs every description before ApplySort builds its keys, and Clear
    // emptied them.
    if (m_sortColumn == DescriptionColumn) {
        LoadAllDescriptions(store);
    }
    ApplySort();
    Rebuild();
    return true;
}

int CItemListData::IndexOfItem(int itemId) const
{
    // The binary search is valid only because m_items keeps the ascending ItemID order of the
    // query.
    const auto found = std::lower_bound(m_items.begin(), m_items.end(), itemId,
                                        [](const Item& item, int id) { return item.itemId < id; });
    return found != m_items.end() && found->itemId == itemId ? static_cast<int>(found - m_items.begin()) : -1;
}

int CItemListData::IndexOfAttachment(int attachmentId) const
{
    if (attachmentId < 0) {
        return -1;
    }
    // A linear scan over all attachments.
    for (size_t n = 0; n < m_attachments.size(); ++n) {
        if (m_attachments[n].attachmentId == attachmentId) {
            return static_cast<int>(n);
        }
    }
    return -1;
}

int CItemListData::VisibleRowOf(int itemIndex) const
{
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= m_visibleRow.size()) {
        return -1;
    }
    return m_visibleRow[static_cast<size_t>(itemIndex)];
}

void CItemListData::SetFilter(const QString& text)
{
    m_filter = text;
    // Folding once here lets Rebuild compare against the names folded at load.
    m_foldedFilter = text.toCaseFolded();
    Rebuild();
}

void CItemListData::Sort(CKnowledgeDB& store, int column, bool ascending)
{
    // A column other than name or description falls back to load order. The same column and
    // direction does nothing. The same column in the other direction reverses the current order
    // without sorting again. A new column is sorted afresh; for a description sort, a failed load
    // of descriptions falls back to load order.
    if (column != NameColumn && column != DescriptionColumn) {
        m_sortColumn = -1;
        m_ascending = true;
    } else if (column == m_sortColumn) {
        if (ascending == m_ascending) {
            return;
        }
        m_ascending = ascending;
        std::reverse(m_order.begin(), m_order.end());
        Rebuild();
        return;
    } else {
        m_sortColumn = column;
        m_ascending = ascending;
        if (column == DescriptionColumn && !LoadAllDescriptions(store)) {
            m_sortColumn = -1;
        }
    }
    ApplySort();
    Rebuild();
}

QString CItemListData::Description(CKnowledgeDB& store, int itemIndex)
{
    if (itemIndex < 0 || static_cast<size_t>(itemIndex) >= m_items.size()) {
        return {};
    }
    // With all descriptions loaded, the index is read directly. Otherwise a cached text is used,
    // or else one row is read by id. A failed read is cached and returned as an empty string.
    if (!m_allDescriptions.empty()) {
        return m_allDescriptions[static_cast<size_t>(itemIndex)];
    }
    const int itemId = m_items[static_cast<size_t>(itemIndex)].itemId;
    const auto cached = m_descriptions.constFind(itemId);
    if (cached != m_descriptions.cend()) {
        return *cached;
    }
    QString description;
    Statement stmt;
    if (store.Prepare(stmt, kItemDescriptionSql) && CSQLiteDB::BindInt(stmt.get(), 1, itemId) &&
        store.Step(stmt.get()) == SQLITE_ROW) {
        description = Shown(ColumnOrEmpty(stmt.get(), 0));
    }
    // When the cache holds 4096 entries it is emptied whole before the new one goes in.
    if (m_descriptions.size() >= kDescriptionCacheSize) {
        m_descriptions.clear();
    }
    m_descriptions.insert(itemId, description);
    return description;
}

bool CItemListData::LoadAllDescriptions(CKnowledgeDB& store)
{
    // Does nothing when the descriptions are already loaded, or when there are no items; in that
    // case m_allDescriptions stays empty and Description keeps using the cache.
    if (!m_allDescriptions.empty() || m_items.empty()) {
        return true;
    }
    std::vector<QString> all(m_items.size());
    Statement stmt;
    if (!store.Prepare(stmt, kItemDescriptionsSql)) {
        return false;
    }
    size_t index = 0;
    while (store.Step(stmt.get()) == SQLITE_ROW) {
        const int itemId = sqlite3_column_int(stmt.get(), 0);
        while (index < m_items.size() && m_items[index].itemId < itemId) {
            ++index;
        }
        if (index == m_items.size()) {
            break;
        }
        // Each description lands at its item's index; items without a row keep an empty string.
        if (m_items[index].itemId == itemId) {
            all[index] = Shown(ColumnOrEmpty(stmt.get(), 1));
        }
    }
    m_allDescriptions = std::move(all);
    return true;
}

QString CItemListData::Shown(const QString& stored)
{
    // The test is case-insensitive and looks only at the start, so a text with "<html>" elsewhere
    // is returned unchanged.
    if (!stored.startsWith(u"<html>"_s, Qt::CaseInsensitive)) {
        return stored;
    }
    return CKnowledgeDB::HtmlToText(stored);
}

void CItemListData::ApplySort()
{
    std::vector<int>& order = m_order;
    order.resize(m_items.size());
    // Always starts again from load order 0..n-1.
    for (size_t n = 0; n < order.size(); ++n) {
        order[n] = static_cast<int>(n);
    }
    if (m_sortColumn >= 0) {
        // Keys are built only for a column other than the one they were last built for, so later
        // sorts after a load reuse them; Clear resets m_sortKeysColumn so that each load builds
        // them anew.
        if (m_sortKeysColumn != m_sortColumn) {
            QCollator collator;
            collator.setCaseSensitivity(Qt::CaseInsensitive);
            collator.setNumericMode(false);
            m_sortKeys.clear();
            m_sortKeys.reserve(m_items.size());
            // Description keys fold each description here. When descriptions are not loaded every
            // key is empty, and the stable sort keeps load order.
            for (size_t n = 0; n < m_items.size(); ++n) {
                // Folded first: the C locale's collation would otherwise put capitals first.
                m_sortKeys.push_back(collator.sortKey(m_sortColumn == NameColumn ? m_items[n].folded
                                                      : m_allDescriptions.empty()
                                                          ? QString()
                                                          : m_allDescriptions[n].toCaseFolded()));
            }
            m_sortKeysColumn = m_sortColumn;
        }
        // stable_sort keeps load order among equal keys. Descending is that result reversed, so
        // ties then come out in reverse load order.
        std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
            return m_sortKeys[static_cast<size_t>(a)].compare(m_sortKeys[static_cast<size_t>(b)]) < 0;
        });
        if (!m_ascending) {
            std::reverse(order.begin(), order.end());
        }
    }
}

void CItemListData::Rebuild()
{
    m_visible.clear();
    // Without a filter every row of m_order is shown.
    if (m_foldedFilter.isEmpty()) {
        m_visible = m_order;
    } else {
        m_visible.reserve(m_order.size() / 8);
        for (int index : m_order) {
            const Item& item = m_items[static_cast<size_t>(index)];
            bool shown = item.folded.contains(m_foldedFilter);
            // An item is also shown when any of its attachments' folded names contains the filter;
            // the attachments of an item lie together, starting at firstAttachment.
            for (int a = 0; !shown && a < item.attachmentCount; ++a) {
                shown = m_attachments[static_cast<size_t>(item.firstAttachment) + static_cast<size_t>(a)]
                            .folded.contains(m_foldedFilter);
            }
            if (shown) {
                m_visible.push_back(index);
            }
        }
    }
    // Rebuilt for every item, with -1 for hidden ones, so VisibleRowOf is a direct lookup.
    m_visibleRow.assign(m_items.size(), -1);
    for (size_t row = 0; row < m_visible.size(); ++row) {
        m_visibleRow[static_cast<size_t>(m_visible[row])] = static_cast<int>(row);
    }
}
