#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The numbers of recently seen titles, in one flat table and one block of text: a look-up touches
// a slot and the title's bytes, where a map of strings touches a bucket, a node and the string's
// own allocation, each a miss in the processor's caches once the titles outgrow them. The links
// of a page are hashed and their slots fetched ahead before they are looked up one by one.
// Emptied when full, so that it never grows with the dump.
class CTitleCache
{
public:
    CTitleCache(std::size_t maxTitles, std::size_t maxBytes);

    static std::uint64_t Hash(std::string_view title);
    // Asks the processor for the slot where the search for `hash` begins.
    void Prefetch(std::uint64_t hash) const;
    // 0 when the title is not held.
    std::uint64_t Find(std::string_view title, std::uint64_t hash) const;
    // `id` must be new to the cache and above 0; numbers beyond 32 bits are not held.
    void Insert(std::string_view title, std::uint64_t hash, std::uint64_t id);
    void Clear();

private:
    struct Slot
    {
        std::uint64_t hash;
        std::uint32_t offset;
        std::uint32_t id; // 0: empty
    };

    bool Holds(const Slot& slot, std::string_view title) const;

    std::size_t m_maxTitles;
    std::size_t m_maxBytes;
    std::size_t m_count = 0;
    std::size_t m_mask;
    std::vector<Slot> m_slots;
    // Each title as its length (4 bytes) and its bytes.
    std::string m_text;
};
