#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

#include <algorithm>
#include <limits>
#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {

void ColumnTopSlotTable::assign(std::size_t slot_count) {
    tiles_.assign(slot_count, {});
    highest_.assign(slot_count, EMPTY_COLUMN_TOP_Y);
}

void ColumnTopSlotTable::clear() {
    std::fill(tiles_.begin(), tiles_.end(), std::vector<std::int32_t>{});
    std::fill(highest_.begin(), highest_.end(), EMPTY_COLUMN_TOP_Y);
}

void ColumnTopSlotTable::set(std::size_t slot, std::span<const std::int32_t> tops) {
    const std::int32_t highest = tops.empty() ? EMPTY_COLUMN_TOP_Y : *std::max_element(tops.begin(), tops.end());
    highest_[slot] = highest;
    if (highest == EMPTY_COLUMN_TOP_Y) {
        tiles_[slot].clear();
        tiles_[slot].shrink_to_fit();
    } else {
        tiles_[slot].assign(tops.begin(), tops.end());
    }
}

namespace {

// X slots of one Z slot reduced together: their tiles are fetched side by side, which keeps more
// memory reads in flight than finishing one slot's column of tiles before starting the next.
constexpr std::int64_t COLUMN_TOP_SLOTS_PER_PASS = 4;

std::size_t column_top_slot_index(const ColumnTopSlotTiles& slots, std::int64_t sx, std::int64_t sy,
                                  std::int64_t sz) {
    return static_cast<std::size_t>(sx + slots.slots_per_axis[0] * (sy + slots.slots_per_axis[1] * sz));
}

void prefetch_column_top_texels(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    static_cast<void>(address);
#endif
}

// Rounds of merges whose tiles are requested before they are read.
constexpr std::size_t COLUMN_TOP_PREFETCH_ROUNDS = 2;

// Each tile is a block of its own, so the processor's stream detection cannot guess the next one.
void prefetch_column_top_tile(const std::vector<std::int32_t>& tops) {
    constexpr std::size_t line_bytes = 64;
    const auto* bytes = reinterpret_cast<const char*>(tops.data());
    for (std::size_t offset = 0; offset < tops.size() * sizeof(std::int32_t); offset += line_bytes) {
        prefetch_column_top_texels(bytes + offset);
    }
}

// A non-empty vertical slot of one slot column, by its highest column top.
struct ColumnTopCandidate {
    std::int32_t highest = EMPTY_COLUMN_TOP_Y;
    std::size_t index = 0;
};

// The slot column's non-empty vertical slots, highest first, from the per-slot values alone.
std::span<ColumnTopCandidate> column_top_candidates(const ColumnTopSlotTiles& slots, std::int64_t sx,
                                                   std::int64_t sz, std::span<ColumnTopCandidate> storage) {
    std::size_t count = 0;
    for (std::int64_t sy = 0; sy < slots.slots_per_axis[1]; ++sy) {
        const std::size_t index = column_top_slot_index(slots, sx, sy, sz);
        if (slots.highest[index] != EMPTY_COLUMN_TOP_Y) {
            // The table entry says where the tile is: requested now, it is at hand when the tile is.
            prefetch_column_top_texels(&slots.tiles[index]);
            storage[count++] = {slots.highest[index], index};
        }
    }
    const auto candidates = storage.first(count);
    std::sort(candidates.begin(), candidates.end(),
              [](const ColumnTopCandidate& a, const ColumnTopCandidate& b) { return a.highest > b.highest; });
    return candidates;
}

// Raises `maxima` by `tops`; the lowest maximum afterwards. `FixedTexels` is the tile's texel count
// when known while compiling (the textures' own 4 x 4 and 16 x 16), or 0. The two never overlap,
// and saying so lets the loop run on vectors.
template <std::size_t FixedTexels>
std::int32_t merge_column_top_tile(std::int32_t* __restrict maxima, const std::int32_t* __restrict tops,
                                   std::size_t texels) {
    const std::size_t count = FixedTexels != 0 ? FixedTexels : texels;
    std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
    for (std::size_t k = 0; k < count; ++k) {
        const std::int32_t maximum = std::max(maxima[k], tops[k]);
        maxima[k] = maximum;
        lowest = std::min(lowest, maximum);
    }
    return lowest;
}

// Scratch space of one reduction call, sized once for all its passes.
struct ColumnTopPassScratch {
    std::vector<std::int32_t> maxima;
    std::vector<ColumnTopCandidate> candidates;
};

// Up to COLUMN_TOP_SLOTS_PER_PASS X slots of one Z slot. Each X slot merges its vertical slots
// highest first and stops at the first one no higher than its lowest maximum: that slot, and every
// later one, cannot raise a texel. Merges go round by round across the X slots, the next round's
// tiles requested ahead. The maxima build up in contiguous local tiles; only the results go to the
// strided rows of the destination.
template <std::size_t FixedTexels>
void reduce_column_top_pass(const ColumnTopSlotTiles& slots, std::int64_t sx, std::int64_t count, std::int64_t sz,
                            ColumnTopPassScratch& scratch, std::int32_t* destination,
                            std::int64_t destination_width) {
    const std::int64_t t = slots.tile_size;
    const auto tile_texels = static_cast<std::size_t>(t * t);
    const auto slots_y = static_cast<std::size_t>(slots.slots_per_axis[1]);
    std::array<std::span<ColumnTopCandidate>, COLUMN_TOP_SLOTS_PER_PASS> candidates;
    std::array<std::int32_t, COLUMN_TOP_SLOTS_PER_PASS> lowest{};
    std::size_t rounds = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto u = static_cast<std::size_t>(i);
        candidates[u] = column_top_candidates(slots, sx + i, sz,
                                              std::span(scratch.candidates).subspan(u * slots_y, slots_y));
        lowest[u] = EMPTY_COLUMN_TOP_Y;
        rounds = std::max(rounds, candidates[u].size());
        std::fill_n(scratch.maxima.data() + u * tile_texels, tile_texels, EMPTY_COLUMN_TOP_Y);
        for (std::size_t round = 0; round < std::min(COLUMN_TOP_PREFETCH_ROUNDS, candidates[u].size()); ++round) {
            prefetch_column_top_tile(slots.tiles[candidates[u][round].index]);
        }
    }
    for (std::size_t round = 0; round < rounds; ++round) {
        for (std::int64_t i = 0; i < count; ++i) {
            const auto u = static_cast<std::size_t>(i);
            const std::size_t ahead = round + COLUMN_TOP_PREFETCH_ROUNDS;
            if (ahead < candidates[u].size() && candidates[u][round].highest > lowest[u]) {
                prefetch_column_top_tile(slots.tiles[candidates[u][ahead].index]);
            }
        }
        for (std::int64_t i = 0; i < count; ++i) {
            const auto u = static_cast<std::size_t>(i);
            if (round < candidates[u].size() && candidates[u][round].highest > lowest[u]) {
                lowest[u] = merge_column_top_tile<FixedTexels>(scratch.maxima.data() + u * tile_texels,
                                                               slots.tiles[candidates[u][round].index].data(),
                                                               tile_texels);
            }
        }
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int32_t* maximum = scratch.maxima.data() + static_cast<std::size_t>(i) * tile_texels;
        for (std::int64_t z = 0; z < t; ++z) {
            std::copy_n(maximum + z * t, t, destination + i * t + z * destination_width);
        }
    }
}

using ColumnTopPassReduction = void (*)(const ColumnTopSlotTiles&, std::int64_t, std::int64_t, std::int64_t,
                                        ColumnTopPassScratch&, std::int32_t*, std::int64_t);

ColumnTopPassReduction column_top_pass_reduction(int tile_size) {
    switch (tile_size) {
        case 4:
            return &reduce_column_top_pass<16>;
        case 16:
            return &reduce_column_top_pass<256>;
        default:
            return &reduce_column_top_pass<0>;
    }
}

}  // namespace

void reduce_column_top_slots(const ColumnTopSlotTiles& slots, const ColumnTopSlotRect& rect,
                             std::span<std::int32_t> destination, std::int64_t destination_width,
                             std::int64_t destination_x, std::int64_t destination_z) {
    const std::int64_t t = slots.tile_size;
    const ColumnTopPassReduction reduce_pass = column_top_pass_reduction(slots.tile_size);
    ColumnTopPassScratch scratch{
        std::vector<std::int32_t>(static_cast<std::size_t>(COLUMN_TOP_SLOTS_PER_PASS * t * t)),
        std::vector<ColumnTopCandidate>(static_cast<std::size_t>(COLUMN_TOP_SLOTS_PER_PASS * slots.slots_per_axis[1])),
    };
    for (std::int64_t j = 0; j < rect.count_z; ++j) {
        for (std::int64_t i = 0; i < rect.count_x; i += COLUMN_TOP_SLOTS_PER_PASS) {
            // The pass's first texel; rows of a tile are destination_width apart.
            const std::int64_t origin = (destination_z + j * t) * destination_width + destination_x + i * t;
            reduce_pass(slots, rect.slot_x + i, std::min(COLUMN_TOP_SLOTS_PER_PASS, rect.count_x - i), rect.slot_z + j,
                        scratch, destination.data() + origin, destination_width);
        }
    }
}

std::vector<std::int32_t> reduce_column_top_slots(const ColumnTopSlotTiles& slots, const ColumnTopSlotRect& rect) {
    const std::int64_t width = rect.count_x * slots.tile_size;
    std::vector<std::int32_t> texels(static_cast<std::size_t>(width * rect.count_z * slots.tile_size));
    reduce_column_top_slots(slots, rect, texels, width, 0, 0);
    return texels;
}

}  // namespace voxmire
