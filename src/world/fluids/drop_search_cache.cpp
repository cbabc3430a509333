/*
 * Keeps drop-search flags per liquid and cell in an open-addressing hash table with linear
 * probing. Slots are stamped with a generation, and grow keeps only slots stamped with the current
 * one. clear advances the generation instead of wiping the slots, except when the counter would
 * overflow. insert clears everything once max_entries_ is reached and doubles the table before the
 * load would pass half. erase shifts later entries back instead of leaving tombstones.
 */
#include "world/fluids/drop_search_cache.hpp"

#include <algorithm>
#include <bit>
#include <limits>

namespace voxmire {

namespace {

constexpr std::size_t INITIAL_SLOTS = 256;

}  // namespace

// The table starts at the smaller of 256 and the power of two at or above twice the limit plus
// two. A limit of 10 gives bit_ceil(22) = 32 slots; a limit of 1000 gives 256, which grow doubles
// later as needed.
DropSearchCache::DropSearchCache(std::size_t max_entries)
    : slots_(std::min(INITIAL_SLOTS, std::bit_ceil(2 * max_entries + 2))),
      mask_(slots_.size() - 1),
      max_entries_(max_entries) {}

void DropSearchCache::grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(old.size() * 2, Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.generation == generation_) {
            slots_[probe(slot.liquid, slot.cell)] = slot;
        }
    }
}

std::size_t DropSearchCache::home_of(std::uint8_t liquid, const WorldCell& cell) const {
    // Mixes the coordinates and the liquid with multiplies and xor-shifts, then masks the result
    // to the power-of-two table size.
    std::uint64_t h = static_cast<std::uint64_t>(cell.x) * 0x9E3779B97F4A7C15ULL;
    h ^= static_cast<std::uint64_t>(cell.y) * 0xC2B2AE3D27D4EB4FULL;
    h ^= static_cast<std::uint64_t>(cell.z) * 0x165667B19E3779F9ULL;
    h ^= static_cast<std::uint64_t>(liquid) * 0x27D4EB2F165667C5ULL;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ULL;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & mask_;
}

std::size_t DropSearchCache::probe(std::uint8_t liquid, const WorldCell& cell) const {
    std::size_t index = home_of(liquid, cell);
    // Stops at the key's own slot or at the first free slot of its run; the half-load limit keeps
    // a free slot reachable.
    while (occupied(index) && (slots_[index].liquid != liquid || slots_[index].cell != cell)) {
        index = (index + 1) & mask_;
    }
    return index;
}

std::uint8_t DropSearchCache::find(std::uint8_t liquid, const WorldCell& cell) const {
    const std::size_t index = probe(liquid, cell);
    // An absent key reads as 0, the same as stored flags of 0.
    return occupied(index) ? slots_[index].flags : 0;
}

void DropSearchCache::insert(std::uint8_t liquid, const WorldCell& cell, std::uint8_t flags) {
    if (size_ >= max_entries_) {
        clear();
    } else if (2 * (size_ + 1) > slots_.size()) {
        grow();
    }
    Slot& slot = slots_[probe(liquid, cell)];
    slot = Slot{cell, generation_, liquid, flags};
    ++size_;
}

void DropSearchCache::erase(std::uint8_t liquid, const WorldCell& cell) {
    std::size_t hole = probe(liquid, cell);
    if (!occupied(hole)) {
        return;
    }
    // Backward shift: later entries of the same probe run move into the hole when their home
    // does not lie after it, so no probe ever meets a gap before its key.
    for (std::size_t next = (hole + 1) & mask_; occupied(next); next = (next + 1) & mask_) {
        const std::size_t home = home_of(slots_[next].liquid, slots_[next].cell);
        // Example with 256 slots: for hole 5 and next 7, an entry with home 6 stays, while one
        // with home 4 moves into 5. Across the wrap, for hole 254 and next 1, home 255 stays.
        const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (!stays) {
            slots_[hole] = slots_[next];
            hole = next;
        }
    }
    slots_[hole].generation = 0;
    --size_;
}

void DropSearchCache::clear() {
    if (size_ == 0) {
        return;
    }
    size_ = 0;
    // On wraparound every slot is wiped, so no old stamp can match a reused generation;
    // generation_ then restarts at 1.
    if (generation_ == std::numeric_limits<std::uint32_t>::max()) {
        for (Slot& slot : slots_) {
            slot.generation = 0;
        }
        generation_ = 0;
    }
    ++generation_;
}

}  // namespace voxmire
