#include "core/rendering/voxel_summaries/column_top_reduction.hpp"

#include <algorithm>
#include <array>
#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"

namespace voxmire {
namespace {

// X slots of one Z slot reduced together: their tiles sit side by side in the slot table, and
// fetching several independent tiles per vertical slot keeps more memory reads in flight than
// finishing one slot's column of tiles before starting the next.
constexpr std::int64_t COLUMN_TOP_SLOTS_PER_PASS = 4;

const std::vector<std::int32_t>& column_top_slot_tile(const ColumnTopSlotTiles& slots, std::int64_t sx,
                                                      std::int64_t sy, std::int64_t sz) {
    const std::int64_t slots_x = slots.slots_per_axis[0];
    const std::int64_t slots_y = slots.slots_per_axis[1];
    return slots.tiles[static_cast<std::size_t>(sx + slots_x * (sy + slots_y * sz))];
}

// Vertical slots ahead whose tiles are requested before they are read: each tile is a block of its
// own, so the processor's stream detection cannot guess the next one.
constexpr std::int64_t COLUMN_TOP_PREFETCH_SLOTS = 2;

void prefetch_column_top_texels(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    static_cast<void>(address);
#endif
}

// Requests the pass's tiles of vertical slot `sy` (their table entries one slot further ahead).
void prefetch_column_top_pass(const ColumnTopSlotTiles& slots, std::int64_t sx, std::int64_t count, std::int64_t sy,
                              std::int64_t sz) {
    constexpr std::size_t line_bytes = 64;
    if (sy + 1 < slots.slots_per_axis[1]) {
        prefetch_column_top_texels(&column_top_slot_tile(slots, sx, sy + 1, sz));
        prefetch_column_top_texels(&column_top_slot_tile(slots, sx + count - 1, sy + 1, sz));
    }
    if (sy >= slots.slots_per_axis[1]) {
        return;
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const auto& tops = column_top_slot_tile(slots, sx + i, sy, sz);
        const auto* bytes = reinterpret_cast<const char*>(tops.data());
        for (std::size_t offset = 0; offset < tops.size() * sizeof(std::int32_t); offset += line_bytes) {
            prefetch_column_top_texels(bytes + offset);
        }
    }
}

// Up to COLUMN_TOP_SLOTS_PER_PASS X slots at a tile size known when compiling (the textures' own
// 4 and 16): the maxima build up in contiguous local tiles, and only the results go to the
// strided rows of the destination.
template <int T>
void reduce_column_top_pass_fixed(const ColumnTopSlotTiles& slots, std::int64_t sx, std::int64_t count,
                                  std::int64_t sz, std::int32_t* destination, std::int64_t destination_width) {
    constexpr std::size_t tile_texels = static_cast<std::size_t>(T) * T;
    std::array<std::int32_t, tile_texels * COLUMN_TOP_SLOTS_PER_PASS> maxima;
    maxima.fill(EMPTY_COLUMN_TOP_Y);
    for (std::int64_t sy = 0; sy < COLUMN_TOP_PREFETCH_SLOTS; ++sy) {
        prefetch_column_top_pass(slots, sx, count, sy, sz);
    }
    for (std::int64_t sy = 0; sy < slots.slots_per_axis[1]; ++sy) {
        prefetch_column_top_pass(slots, sx, count, sy + COLUMN_TOP_PREFETCH_SLOTS, sz);
        for (std::int64_t i = 0; i < count; ++i) {
            const auto& tops = column_top_slot_tile(slots, sx + i, sy, sz);
            if (tops.empty()) {
                continue;
            }
            std::int32_t* maximum = maxima.data() + static_cast<std::size_t>(i) * tile_texels;
            const std::int32_t* top = tops.data();
            for (std::size_t k = 0; k < tile_texels; ++k) {
                maximum[k] = std::max(maximum[k], top[k]);
            }
        }
    }
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int32_t* maximum = maxima.data() + static_cast<std::size_t>(i) * tile_texels;
        for (int z = 0; z < T; ++z) {
            std::copy_n(maximum + z * T, T, destination + i * T + z * destination_width);
        }
    }
}

// Any other tile size: the maxima build up in the destination's rows.
void reduce_column_top_pass(const ColumnTopSlotTiles& slots, std::int64_t sx, std::int64_t count, std::int64_t sz,
                            std::int32_t* destination, std::int64_t destination_width) {
    const std::int64_t t = slots.tile_size;
    for (std::int64_t z = 0; z < t; ++z) {
        std::fill_n(destination + z * destination_width, count * t, EMPTY_COLUMN_TOP_Y);
    }
    for (std::int64_t sy = 0; sy < slots.slots_per_axis[1]; ++sy) {
        for (std::int64_t i = 0; i < count; ++i) {
            const auto& tops = column_top_slot_tile(slots, sx + i, sy, sz);
            if (tops.empty()) {
                continue;
            }
            for (std::int64_t z = 0; z < t; ++z) {
                std::int32_t* texel = destination + i * t + z * destination_width;
                const std::int32_t* top = tops.data() + z * t;
                for (std::int64_t x = 0; x < t; ++x) {
                    texel[x] = std::max(texel[x], top[x]);
                }
            }
        }
    }
}

using ColumnTopPassReduction = void (*)(const ColumnTopSlotTiles&, std::int64_t, std::int64_t, std::int64_t,
                                        std::int32_t*, std::int64_t);

ColumnTopPassReduction column_top_pass_reduction(int tile_size) {
    switch (tile_size) {
        case 4:
            return &reduce_column_top_pass_fixed<4>;
        case 16:
            return &reduce_column_top_pass_fixed<16>;
        default:
            return &reduce_column_top_pass;
    }
}

}  // namespace

void reduce_column_top_slots(const ColumnTopSlotTiles& slots, const ColumnTopSlotRect& rect,
                             std::span<std::int32_t> destination, std::int64_t destination_width,
                             std::int64_t destination_x, std::int64_t destination_z) {
    const std::int64_t t = slots.tile_size;
    const ColumnTopPassReduction reduce_pass = column_top_pass_reduction(slots.tile_size);
    for (std::int64_t j = 0; j < rect.count_z; ++j) {
        for (std::int64_t i = 0; i < rect.count_x; i += COLUMN_TOP_SLOTS_PER_PASS) {
            // The pass's first texel; rows of a tile are destination_width apart.
            const std::int64_t origin = (destination_z + j * t) * destination_width + destination_x + i * t;
            reduce_pass(slots, rect.slot_x + i, std::min(COLUMN_TOP_SLOTS_PER_PASS, rect.count_x - i), rect.slot_z + j,
                        destination.data() + origin, destination_width);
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
