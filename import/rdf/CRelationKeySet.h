#pragma once

#include <cstddef>
#include <vector>

// The relations a markup import made or found, each by its ends and its name's number: an
// open-addressed table of the keys themselves. A node-based set took an allocation and several
// scattered reads per relation, which showed in imports of a few hundred thousand relations.
class CRelationKeySet
{
public:
    struct Key
    {
        int from = 0;
        int to = 0;
        // Never negative: a negative number marks a free slot.
        int nameId = -1;

        bool operator==(const Key&) const = default;
    };

    // True when `key` was not in the set and is now; `key.nameId` must not be negative.
    bool Insert(const Key& key);

private:
    size_t SlotOf(const Key& key) const;
    void Grow();

    std::vector<Key> m_slots;
    size_t m_count = 0;
};
