// The flags of drop-search cells by (liquid, cell), kept between searches. A flat table with
// linear probing at most half full, so a hit costs one hash and a short probe instead of the
// world reads it saves; it grows with its contents, so a small working set stays in the CPU's
// caches. Emptying it whole is constant time (a generation stamp), since the simulator empties it
// at every edit and every idle step. Entries are never 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "world/chunk_coord.hpp"

namespace voxmire {

class DropSearchCache {
public:
    // Holds up to `max_entries`; an insert into a full cache empties it first.
    explicit DropSearchCache(std::size_t max_entries);

    // The stored flags, or 0 when the cell has no entry.
    std::uint8_t find(std::uint8_t liquid, const WorldCell& cell) const;
    // The cell must have no entry.
    void insert(std::uint8_t liquid, const WorldCell& cell, std::uint8_t flags);
    void erase(std::uint8_t liquid, const WorldCell& cell);
    void clear();
    std::size_t size() const { return size_; }

private:
    struct Slot {
        WorldCell cell;
        std::uint32_t generation = 0;
        std::uint8_t liquid = 0;
        std::uint8_t flags = 0;
    };

    std::size_t home_of(std::uint8_t liquid, const WorldCell& cell) const;
    bool occupied(std::size_t index) const { return slots_[index].generation == generation_; }
    // The slot holding the key, or the empty slot that ends its probe.
    std::size_t probe(std::uint8_t liquid, const WorldCell& cell) const;
    void grow();

    std::vector<Slot> slots_;
    std::size_t mask_;
    std::size_t max_entries_;
    std::size_t size_ = 0;
    std::uint32_t generation_ = 1;
};

}  // namespace voxmire
