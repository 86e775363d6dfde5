#include "import/gedcom/CGedcomRecordMap.h"

#include <algorithm>
#include <utility>

CGedcomRecord* CGedcomRecordMap::Add(std::unique_ptr<CGedcomRecord> record)
{
    CGedcomRecord* added = record.get();
    const auto slot = m_index.constFind(record->Id());
    if (slot != m_index.constEnd()) {
        m_records[slot.value()] = std::move(record);
        return added;
    }
    m_index.insert(record->Id(), m_records.size());
    m_records.push_back(std::move(record));
    return added;
}

CGedcomRecord* CGedcomRecordMap::Find(const QString& id) const
{
    const auto found = m_index.constFind(id);
    return found == m_index.constEnd() ? nullptr : m_records[found.value()].get();
}

qsizetype CGedcomRecordMap::Count(CGedcomRecord::Kind kind) const
{
    return std::count_if(m_records.begin(), m_records.end(),
                         [kind](const auto& record) { return record->RecordKind() == kind; });
}

std::vector<std::unique_ptr<CGedcomRecord>> CGedcomRecordMap::TakeAll()
{
    m_index.clear();
    return std::exchange(m_records, {});
}

void CGedcomRecordMap::Clear()
{
    m_records.clear();
    m_index.clear();
}
