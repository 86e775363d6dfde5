/*
 * Maps titles to numbers in an open-addressed table probed linearly: each slot keeps the full
 * hash, the title's offset in one buffer of length-prefixed titles, and a 32-bit number. Find
 * walks from the hash's slot until it reaches the title or an empty slot; Insert appends the title
 * and fills the first empty slot, emptying the whole cache first when the title or byte limit
 * would be passed.
 */
#include "import/wiki/CTitleCache.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>

CTitleCache::CTitleCache(std::size_t maxTitles, std::size_t maxBytes)
    : m_maxTitles(maxTitles)
    , m_maxBytes(maxBytes)
    // At most half the slots are used, so that a search ends after a slot or two.
    , m_mask(std::bit_ceil(2 * maxTitles) - 1)
    , m_slots(m_mask + 1, Slot{0, 0, 0})
{
    m_text.reserve(maxBytes);
}

std::uint64_t CTitleCache::Hash(std::string_view title) { return std::hash<std::string_view>{}(title); }

void CTitleCache::Prefetch(std::uint64_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

bool CTitleCache::Holds(const Slot& slot, std::string_view title) const
{
    std::uint32_t length = 0;
    // Copied out because an offset need not be aligned for a 4-byte read.
    std::memcpy(&length, m_text.data() + slot.offset, sizeof length);
    return length == title.size() &&
           std::memcmp(m_text.data() + slot.offset + sizeof length, title.data(), length) == 0;
}

std::uint64_t CTitleCache::Find(std::string_view title, std::uint64_t hash) const
{
    for (std::size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        const Slot& slot = m_slots[i];
        if (slot.id == 0) {
            return 0;
        }
        // Comparing hashes first avoids reading the text for most other titles.
        if (slot.hash == hash && Holds(slot, title)) {
            return slot.id;
        }
    }
}

void CTitleCache::Insert(std::string_view title, std::uint64_t hash, std::uint64_t id)
{
    const std::size_t bytes = sizeof(std::uint32_t) + title.size();
    // 0 marks an empty slot; a title larger than the whole byte budget would not fit even after
    // clearing.
    if (id == 0 || id > UINT32_MAX || bytes > m_maxBytes) {
        return;
    }
    if (m_count >= m_maxTitles || m_text.size() + bytes > m_maxBytes) {
        Clear();
    }
    std::size_t i = hash & m_mask;
    while (m_slots[i].id != 0) {
        i = (i + 1) & m_mask;
    }
    const auto length = static_cast<std::uint32_t>(title.size());
    m_slots[i] = {hash, static_cast<std::uint32_t>(m_text.size()), static_cast<std::uint32_t>(id)};
    m_text.append(reinterpret_cast<const char*>(&length), sizeof length);
    m_text.append(title);
    ++m_count;
}

void CTitleCache::Clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{0, 0, 0});
    m_text.clear();
    m_count = 0;
}
