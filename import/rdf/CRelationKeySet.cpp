#include "import/rdf/CRelationKeySet.h"

#include <cstdint>
#include <utility>

namespace {

constexpr size_t kFirstCapacity = 1024;

// Mixes all three numbers into every bit, so that the low bits choosing a slot spread the keys.
std::uint64_t Mixed(const CRelationKeySet::Key& key)
{
    std::uint64_t h = static_cast<std::uint32_t>(key.from) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint32_t>(key.to) * 0xC2B2AE3D27D4EB4FULL;
    h ^= static_cast<std::uint32_t>(key.nameId) * 0x165667B19E3779F9ULL;
    h ^= h >> 31;
    h *= 0xD6E8FEB86659FD93ULL;
    return h ^ (h >> 32);
}

} // namespace

// The slot holding `key`, or the free slot where it belongs; a probe ends because the table is
// never more than three quarters full.
size_t CRelationKeySet::SlotOf(const Key& key) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t slot = Mixed(key) & mask;; slot = (slot + 1) & mask) {
        const Key& held = m_slots[slot];
        if (held.nameId < 0 || held == key) {
            return slot;
        }
    }
}

bool CRelationKeySet::Insert(const Key& key)
{
    if (4 * (m_count + 1) > 3 * m_slots.size()) {
        Grow();
    }
    Key& slot = m_slots[SlotOf(key)];
    if (slot.nameId >= 0) {
        return false;
    }
    slot = key;
    ++m_count;
    return true;
}

void CRelationKeySet::Grow()
{
    std::vector<Key> old =
        std::exchange(m_slots, std::vector<Key>(m_slots.empty() ? kFirstCapacity : 2 * m_slots.size()));
    for (const Key& key : old) {
        if (key.nameId >= 0) {
            m_slots[SlotOf(key)] = key;
        }
    }
}
