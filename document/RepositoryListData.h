#pragma once

#include <QCollatorSortKey>
#include <QList>
#include <QString>

#include <unordered_set>
#include <vector>

class CKnowledgeDB;
class CTrvDoc;

// The rows of the repository list without a widget: every record read in one query, filtered
// and sorted on an index list.
class CRepositoryListData
{
public:
    struct Record
    {
        int recordId = -1;
        int iconClass = 5;
        QString name;        // shown text
        QString description; // shown text
        QString folded;
    };

    enum Column { RecordIdColumn = 0, NameColumn = 1, DescriptionColumn = 2 };

    bool Load(CKnowledgeDB& store);

    const std::vector<Record>& Records() const { return m_records; }

    int VisibleCount() const { return static_cast<int>(m_visible.size()); }

    const Record& VisibleRecord(int row) const
    {
        return m_records[static_cast<size_t>(m_visible[static_cast<size_t>(row)])];
    }

    int VisibleRowOf(int recordId) const;
    // Rows whose name or description contains the text, taken literally and without case.
    void SetFilter(const QString& text);
    // The same, and also the records whose archived text holds the words (a text search's hits).
    void SetFilter(const QString& text, const std::vector<int>& textMatches);
    void Sort(int column, bool ascending);

    int SortColumn() const { return m_sortColumn; }

    bool SortAscending() const { return m_ascending; }

private:
    void Rebuild();

    std::vector<Record> m_records;
    std::vector<int> m_order;
    std::vector<int> m_visible;
    QString m_foldedFilter;
    std::unordered_set<int> m_textMatches;
    int m_sortColumn = -1;
    bool m_ascending = true;
};

// One step "Dokument löschen" for the records; their attachments go with them.
bool DeleteRepositoryRecords(CTrvDoc& doc, const QList<int>& records);
// The in-place edit of a name or description cell.
bool SetRepositoryCell(CTrvDoc& doc, int record, int column, const QString& text);
