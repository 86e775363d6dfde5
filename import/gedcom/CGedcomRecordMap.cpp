/*
 * Records sit in a vector in the order their identifiers first appeared, and a hash maps each
 * identifier to its slot counted from 1. A repeated identifier overwrites its slot instead of
 * appending, and lookups, counts and the hand-over all read that vector.
 */
#include "import/gedcom/CGedcomRecordMap.h"

#include <algorithm>
#include <utility>

CGedcomRecord* CGedcomRecordMap::Add(std::unique_ptr<CGedcomRecord> record)
{
    CGedcomRecord* added = record.get();
    // One lookup finds the place or makes it; 0 stays until the record is in (see m_index).
    size_t& place = m_index[record->Id()];
    // A known identifier: the earlier record is destroyed and the new one takes its slot, so the
    // first appearance keeps setting the order.
    if (place != 0) {
        m_records[place - 1] = std::move(record);
        return added;
    }
    m_records.push_back(std::move(record));
    // Set after push_back, so the place counted from 1 equals the new size: 1 for the first
    // record.
    place = m_records.size();
    return added;
}

CGedcomRecord* CGedcomRecordMap::Find(const QString& id) const
{
    const size_t place = m_index.value(id, 0);
    return place == 0 ? nullptr : m_records[place - 1].get();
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
