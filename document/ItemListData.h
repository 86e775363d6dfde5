#pragma once

#include <QCollatorSortKey>
#include <QHash>
#include <QString>

#include <optional>
#include <vector>

class CKnowledgeDB;

// The rows of the item list without a widget: every item with its name (as inherited from its
// template) and the attachments under it, read in two queries, filtered and sorted on an index
// list of its own. Descriptions of items are read only for the rows that are shown.
class CItemListData
{
public:
    struct Item
    {
        int itemId = -1;
        int templateId = -1;
        QString name;   // as stored (an "<html>" name stays HTML; Shown() gives its text)
        QString folded; // the shown name case-folded, for the filter
        int firstAttachment = 0;
        int attachmentCount = 0;
    };

    struct Attachment
    {
        int attachmentId = -1;
        int recordId = -1;
        int item = -1; // index into Items()
        int iconClass = 5;
        QString name;
        QString description;
        QString folded;
    };

    // Columns of the list; the first two hold the keys and are hidden.
    enum Column { ItemIdColumn = 0, AttachmentIdColumn = 1, NameColumn = 2, DescriptionColumn = 3 };

    // Reads every item and attachment; keeps the filter and the sort column (applied again).
    bool Load(CKnowledgeDB& store);
    void Clear();

    const std::vector<Item>& Items() const { return m_items; }

    const std::vector<Attachment>& Attachments() const { return m_attachments; }

    // Index into Items() of an item, or -1.
    int IndexOfItem(int itemId) const;
    // Index into Attachments() of an attachment, or -1.
    int IndexOfAttachment(int attachmentId) const;

    // The rows shown: indexes into Items(), in filter and sort order.
    int VisibleCount() const { return static_cast<int>(m_visible.size()); }

    int VisibleItem(int row) const { return m_visible[static_cast<size_t>(row)]; }

    // The shown row of an item index, or -1 when the filter hides it.
    int VisibleRowOf(int itemIndex) const;

    // The list shows the items whose name, or one of whose attachments' names, contains the text
    // (case-insensitive, taken literally). Empty shows every row.
    void SetFilter(const QString& text);

    const QString& Filter() const { return m_filter; }

    // Sorts the rows by a text column in the locale's order without regard to case; the same
    // column again in the other order only reverses. A negative column is the load order.
    // Sorting by description reads every description once.
    void Sort(CKnowledgeDB& store, int column, bool ascending);

    // The sort the next load applies, for a sort chosen before there is anything to load.
    void SortOnLoad(int column, bool ascending)
    {
        m_sortColumn = column == NameColumn || column == DescriptionColumn ? column : -1;
        m_ascending = ascending;
    }

    int SortColumn() const { return m_sortColumn; }

    bool SortAscending() const { return m_ascending; }

    // The item's description as inherited from its template, read when first asked for.
    QString Description(CKnowledgeDB& store, int itemIndex);

    // The shown form of a stored text: a text that begins with "<html>" loses its tags and line
    // breaks and gets its five entities decoded; other texts stay as they are.
    static QString Shown(const QString& stored);

private:
    void ApplySort();
    void Rebuild();
    bool LoadAllDescriptions(CKnowledgeDB& store);

    std::vector<Item> m_items;
    std::vector<Attachment> m_attachments;
    std::vector<int> m_order; // every item index in sort order
    std::vector<int> m_visible;
    std::vector<int> m_visibleRow; // item index -> shown row, -1 when hidden
    QString m_filter;
    QString m_foldedFilter;
    int m_sortColumn = -1;
    bool m_ascending = true;
    // The sort keys of the load, made on the first sort by a column and kept until the next load.
    std::vector<QCollatorSortKey> m_sortKeys;
    int m_sortKeysColumn = -1;
    // Descriptions read so far; a bounded cache, cleared on every load.
    QHash<int, QString> m_descriptions;
    std::vector<QString> m_allDescriptions;
};
