/*
 * Holds the repository list's rows apart from any widget. Load reads every Repository record in
 * one query and keeps the shown name and description, plus one case-folded copy of both. Sort
 * builds m_order, a permutation of record indexes. Rebuild filters m_order into m_visible, so a
 * visible row number reaches its record through m_visible. A record shows when the folded filter
 * occurs in its folded text, or when its id is among a text search's hits. The two free functions
 * wrap a deletion and a cell edit in one undo step each.
 */
#include "document/RepositoryListData.h"

#include "common/StringIds.h"
#include "document/CTrvDoc.h"
#include "document/CUndoBracket.h"
#include "document/ItemListData.h"
#include "store/CKnowledgeDB.h"

#include <QCollator>

#include <algorithm>

namespace {

constexpr const char* kRecordsSql =
    "SELECT RecordID, MimeType, Name, Description FROM Repository ORDER BY RecordID;";

} // namespace

bool CRepositoryListData::Load(CKnowledgeDB& store)
{
    // Clearing first means a failed prepare leaves an empty list. Rebuild then shrinks m_order and
    // m_visible to match it.
    m_records.clear();
    Statement stmt;
    if (!store.Prepare(stmt, kRecordsSql)) {
        Rebuild();
        return false;
    }
    QString text;
    while (store.Step(stmt.get()) == SQLITE_ROW) {
        Record& record = m_records.emplace_back();
        record.recordId = sqlite3_column_int(stmt.get(), 0);
        // One buffer is reused for each row's MIME type.
        text.clear();
        CSQLiteDB::ColumnText(stmt.get(), 1, text);
        record.iconClass = CKnowledgeDB::IconClassOfMimeType(text);
        CSQLiteDB::ColumnText(stmt.get(), 2, record.name);
        CSQLiteDB::ColumnText(stmt.get(), 3, record.description);
        record.name = CItemListData::Shown(record.name);
        record.description = CItemListData::Shown(record.description);
        // The newline stops a filter from matching text that runs from the end of the name into
        // the description, unless the filter itself holds a newline.
        record.folded = (record.name + u'\n' + record.description).toCaseFolded();
    }
    const int column = m_sortColumn;
    // -2 matches no column, so Sort cannot take its reverse-only path. It rebuilds m_order from
    // scratch for the newly loaded records.
    m_sortColumn = -2;
    Sort(column, m_ascending);
    return true;
}

int CRepositoryListData::VisibleRowOf(int recordId) const
{
    // This is a linear scan. It gives -1 when the record is filtered out or not loaded.
    for (size_t row = 0; row < m_visible.size(); ++row) {
        if (m_records[static_cast<size_t>(m_visible[row])].recordId == recordId) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

void CRepositoryListData::SetFilter(const QString& text)
{
    m_foldedFilter = text.toCaseFolded();
    m_textMatches.clear();
    Rebuild();
}

void CRepositoryListData::SetFilter(const QString& text, const std::vector<int>& textMatches)
{
    m_foldedFilter = text.toCaseFolded();
    m_textMatches = std::unordered_set<int>(textMatches.cbegin(), textMatches.cend());
    Rebuild();
}

void CRepositoryListData::Sort(int column, bool ascending)
{
    // The same column in the other direction only reverses the current order instead of sorting
    // again.
    if (column == m_sortColumn && ascending != m_ascending) {
        m_ascending = ascending;
        std::reverse(m_order.begin(), m_order.end());
        Rebuild();
        return;
    }
    // Any other column, for example RecordIdColumn 0, means record order, which is the query's
    // RecordID order. That order is always ascending.
    m_sortColumn = column == NameColumn || column == DescriptionColumn ? column : -1;
    m_ascending = m_sortColumn < 0 || ascending;
    m_order.resize(m_records.size());
    for (size_t n = 0; n < m_order.size(); ++n) {
        m_order[n] = static_cast<int>(n);
    }
    if (m_sortColumn >= 0) {
        // A sort key is built once per record from the folded text, so the comparisons do not
        // recollate strings.
        QCollator collator;
        collator.setCaseSensitivity(Qt::CaseInsensitive);
        std::vector<QCollatorSortKey> keys;
        keys.reserve(m_records.size());
        for (const Record& record : m_records) {
            keys.push_back(collator.sortKey(
                (m_sortColumn == NameColumn ? record.name : record.description).toCaseFolded()));
        }
        // The sort is stable, so records with equal keys keep RecordID order.
        std::stable_sort(m_order.begin(), m_order.end(), [&keys](int a, int b) {
            return keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]) < 0;
        });
        // Descending reverses the ascending result, so ties then appear in descending RecordID
        // order.
        if (!m_ascending) {
            std::reverse(m_order.begin(), m_order.end());
        }
    }
    Rebuild();
}

void CRepositoryListData::Rebuild()
{
    // A size mismatch, as after a failed Load, resets m_order to record order.
    if (m_order.size() != m_records.size()) {
        m_order.resize(m_records.size());
        for (size_t n = 0; n < m_order.size(); ++n) {
            m_order[n] = static_cast<int>(n);
        }
    }
    // An empty filter shows every record in m_order, and the text-search hits are then ignored.
    if (m_foldedFilter.isEmpty()) {
        m_visible = m_order;
        return;
    }
    m_visible.clear();
    for (int index : m_order) {
        const Record& record = m_records[static_cast<size_t>(index)];
        // For example, the filter "abc" shows a record named "xABCy", and also any record whose id
        // is in m_textMatches.
        if (record.folded.contains(m_foldedFilter) || m_textMatches.contains(record.recordId)) {
            m_visible.push_back(index);
        }
    }
}

bool DeleteRepositoryRecords(CTrvDoc& doc, const QList<int>& records)
{
    // An empty list returns false without opening a step.
    if (records.isEmpty()) {
        return false;
    }
    CUndoBracket step(doc, IDS_UNDO_DOCUMENT_DELETED);
    if (!step.CanWrite()) {
        return false;
    }
    for (const int record : records) {
        // The first failed deletion returns before Commit, so the records deleted before it are
        // not committed.
        if (!doc.Change(&CKnowledgeDB::DeleteRepositoryRecord, record)) {
            return false;
        }
    }
    return step.Commit();
}

bool SetRepositoryCell(CTrvDoc& doc, int record, int column, const QString& text)
{
    const bool name = column == CRepositoryListData::NameColumn;
    // Only the name and description columns are editable. The record id column returns false
    // before a step opens.
    if (!name && column != CRepositoryListData::DescriptionColumn) {
        return false;
    }
    CUndoBracket step(doc, name ? IDS_UNDO_DOCUMENT_RENAMED : IDS_UNDO_DOCUMENT_DESCRIPTION_CHANGED);
    if (!step.CanWrite()) {
        return false;
    }
    const bool done = name ? doc.Change(&CKnowledgeDB::SetRepositoryName, record, text)
                           : doc.Change(&CKnowledgeDB::SetRepositoryDescription, record, text);
    return done && step.Commit();
}
