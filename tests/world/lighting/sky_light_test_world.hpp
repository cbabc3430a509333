// Chunks for the sky-light tests, random terrain, and the field computed plainly from its
// definition (direct columns from the top of the highest loaded chunk of each chunk column,
// stopped by a gap, then a breadth-first walk through transmitting cells) as the oracle the
// solvers are held to.
#pragma once

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <random>

#include "support/test_block_ids.hpp"
#include "world/chunk.hpp"
#include "world/lighting/sky_light.hpp"

namespace voxmire::testing {

using LevelsByCoord = std::map<ChunkCoord, ChunkBytes>;

// Written out rather than read from the solver's table, so the oracle cannot share its faults.
inline bool transmits(int block_id) {
    return block_id == AIR || block_id == LAVA || block_id == WATER || block_id == TALL_GRASS;
}

inline ChunkCoordSet box_window(ChunkCoord low, ChunkCoord size) {
    ChunkCoordSet window;
    for (std::int64_t x = 0; x < size.x; ++x) {
        for (std::int64_t y = 0; y < size.y; ++y) {
            for (std::int64_t z = 0; z < size.z; ++z) {
                window.insert({low.x + x, low.y + y, low.z + z});
            }
        }
    }
    return window;
}

class SkyLightTestWorld {
public:
    // Air chunks at the given coordinates.
    explicit SkyLightTestWorld(const ChunkCoordSet& coords = {}) {
        for (const ChunkCoord& coord : coords) {
            chunk(coord);
        }
    }
    // The chunk at `coord`, created as air when missing.
    Chunk& chunk(const ChunkCoord& coord) {
        std::unique_ptr<Chunk>& slot = chunks_[coord];
        if (!slot) {
            slot = std::make_unique<Chunk>(coord);
            pointers_[coord] = slot.get();
        }
        return *slot;
    }
    void put(const ChunkCoord& coord, const ChunkBytes& blocks) {
        chunks_[coord] = std::make_unique<Chunk>(coord, blocks);
        pointers_[coord] = chunks_[coord].get();
    }
    int block(const WorldCell& cell) {
        const auto [lx, ly, lz] = local_of_cell(cell);
        return chunk(chunk_of_cell(cell)).get_block_local(lx, ly, lz);
    }
    void set_block(const WorldCell& cell, int block_id) {
        const auto [lx, ly, lz] = local_of_cell(cell);
        chunk(chunk_of_cell(cell)).set_block_local(lx, ly, lz, block_id);
    }
    void fill(const WorldCell& low, const WorldCell& high, int block_id) {
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::int64_t z = low.z; z <= high.z; ++z) {
                    set_block({x, y, z}, block_id);
                }
            }
        }
    }
    int level(const WorldCell& cell) {
        const auto [lx, ly, lz] = local_of_cell(cell);
        const SkyLightArray& packed = chunk(chunk_of_cell(cell)).sky_light();
        return packed ? get_packed_sky_light_level(*packed, lx, ly, lz) : 0;
    }
    ChunkMapView view() const { return ChunkMapView(pointers_); }
    const ChunkPointerMap& pointers() const { return pointers_; }

private:
    std::map<ChunkCoord, std::unique_ptr<Chunk>> chunks_;
    ChunkPointerMap pointers_;
};

inline constexpr int RANDOM_CHUNK_STYLES = 6;

// Random blocks of one character: open air (0), solid rock (1), a noisy mix (2), or
// ground with a surface height, with caves (3, 4) or without (5), so that columns, faces and gaps all matter.
inline ChunkBytes random_chunk_blocks(std::mt19937& random, int style) {
    ChunkBytes blocks{};
    std::uniform_int_distribution<int> cell_roll(0, 99);
    const int density = std::uniform_int_distribution<int>(2, 60)(random);
    const int surface = std::uniform_int_distribution<int>(-2, 17)(random);
    const std::array<std::uint8_t, 5> open = {AIR, AIR, WATER, TALL_GRASS, LAVA};
    const std::array<std::uint8_t, 7> closed = {STONE, STONE, STONE, STONE, LEAVES, ICE, LAMP};
    for (int z = 0; z < CHUNK_SIZE; ++z) {
        for (int y = 0; y < CHUNK_SIZE; ++y) {
            for (int x = 0; x < CHUNK_SIZE; ++x) {
                const int roll = cell_roll(random);
                bool solid = false;
                switch (style) {
                    case 0: solid = false; break;
                    case 1: solid = true; break;
                    case 2: solid = roll < density; break;
                    case 5: solid = y + ((x + z) % 3) < surface; break;
                    default: solid = y + ((x + z) % 3) < surface && roll >= density / 3; break;
                }
                const auto pick = static_cast<std::size_t>(roll);
                blocks[chunk_index(x, y, z)] = solid ? closed[pick % closed.size()] : open[pick % open.size()];
            }
        }
    }
    return blocks;
}

// Each chunk of a random character, or (with `by_layer`) each chunk layer of one character,
// open air being the most likely.
inline void fill_random(SkyLightTestWorld& world, const ChunkCoordSet& coords, std::mt19937& random,
                        bool by_layer = false) {
    std::vector<ChunkCoord> sorted(coords.begin(), coords.end());
    std::sort(sorted.begin(), sorted.end());
    std::uniform_int_distribution<int> style(0, RANDOM_CHUNK_STYLES - 1 + (by_layer ? 2 : 0));
    std::map<std::int64_t, int> layer_styles;
    for (const ChunkCoord& coord : sorted) {
        const int chosen = by_layer ? layer_styles.try_emplace(coord.y, std::max(0, style(random) - 2)).first->second
                                    : style(random);
        world.put(coord, random_chunk_blocks(random, chosen));
    }
}

// The field of `window` by its definition, over the window's bounding box of cells.
inline LevelsByCoord brute_force_sky_light(SkyLightTestWorld& world, const ChunkCoordSet& window) {
    ChunkCoord low = *window.begin();
    ChunkCoord high = low;
    for (const ChunkCoord& coord : window) {
        low = {std::min(low.x, coord.x), std::min(low.y, coord.y), std::min(low.z, coord.z)};
        high = {std::max(high.x, coord.x), std::max(high.y, coord.y), std::max(high.z, coord.z)};
    }
    const std::int64_t sx = (high.x - low.x + 1) * CHUNK_SIZE;
    const std::int64_t sy = (high.y - low.y + 1) * CHUNK_SIZE;
    const std::int64_t sz = (high.z - low.z + 1) * CHUNK_SIZE;
    const auto index = [&](std::int64_t x, std::int64_t y, std::int64_t z) { return x + sx * (y + sy * z); };
    // Per cell of the box: does it lie in the window and transmit?
    std::vector<bool> open(static_cast<std::size_t>(sx * sy * sz), false);
    std::vector<int> level(open.size(), 0);
    for (const ChunkCoord& coord : window) {
        const ChunkBytes& blocks = world.chunk(coord).blocks();
        for (int lz = 0; lz < CHUNK_SIZE; ++lz) {
            for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
                for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
                    open[static_cast<std::size_t>(index((coord.x - low.x) * CHUNK_SIZE + lx, (coord.y - low.y) * CHUNK_SIZE + ly,
                                                        (coord.z - low.z) * CHUNK_SIZE + lz))] =
                        transmits(blocks[chunk_index(lx, ly, lz)]);
                }
            }
        }
    }
    // Only the highest loaded chunk of each chunk column is open at its top; the walk down
    // stops at the first cell that is not open, which includes every cell of a gap.
    std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> column_tops;
    for (const ChunkCoord& coord : window) {
        std::int64_t& top = column_tops.try_emplace({coord.x, coord.z}, coord.y).first->second;
        top = std::max(top, coord.y);
    }
    std::deque<std::array<std::int64_t, 3>> queue;
    for (const ChunkCoord& coord : window) {
        if (column_tops.at({coord.x, coord.z}) != coord.y) {
            continue;
        }
        for (std::int64_t x = (coord.x - low.x) * CHUNK_SIZE; x < (coord.x - low.x + 1) * CHUNK_SIZE; ++x) {
            for (std::int64_t z = (coord.z - low.z) * CHUNK_SIZE; z < (coord.z - low.z + 1) * CHUNK_SIZE; ++z) {
                for (std::int64_t y = (coord.y - low.y + 1) * CHUNK_SIZE - 1; y >= 0 && open[static_cast<std::size_t>(index(x, y, z))]; --y) {
                    level[static_cast<std::size_t>(index(x, y, z))] = 15;
                    queue.push_back({x, y, z});
                }
            }
        }
    }
    while (!queue.empty()) {
        const auto [x, y, z] = queue.front();
        queue.pop_front();
        const int here = level[static_cast<std::size_t>(index(x, y, z))];
        const std::array<std::array<std::int64_t, 3>, 6> neighbors = {{
            {x + 1, y, z}, {x - 1, y, z}, {x, y + 1, z}, {x, y - 1, z}, {x, y, z + 1}, {x, y, z - 1}}};
        for (const auto& [nx, ny, nz] : neighbors) {
            if (here <= 1 || nx < 0 || ny < 0 || nz < 0 || nx >= sx || ny >= sy || nz >= sz) {
                continue;
            }
            const auto next = static_cast<std::size_t>(index(nx, ny, nz));
            if (open[next] && level[next] == 0) {
                level[next] = here - 1;
                queue.push_back({nx, ny, nz});
            }
        }
    }
    LevelsByCoord levels;
    for (const ChunkCoord& coord : window) {
        ChunkBytes& volume = levels[coord];
        for (int lz = 0; lz < CHUNK_SIZE; ++lz) {
            for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
                for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
                    volume[chunk_index(lx, ly, lz)] = static_cast<std::uint8_t>(level[static_cast<std::size_t>(
                        index((coord.x - low.x) * CHUNK_SIZE + lx, (coord.y - low.y) * CHUNK_SIZE + ly,
                              (coord.z - low.z) * CHUNK_SIZE + lz))]);
                }
            }
        }
    }
    return levels;
}

// Levels of the window as its chunks publish them.
inline LevelsByCoord published_sky_light(SkyLightTestWorld& world, const ChunkCoordSet& window) {
    LevelsByCoord levels;
    for (const ChunkCoord& coord : window) {
        ChunkBytes& volume = levels[coord];
        volume.fill(0);
        if (const SkyLightArray& packed = world.chunk(coord).sky_light()) {
            for (int z = 0; z < CHUNK_SIZE; ++z) {
                for (int y = 0; y < CHUNK_SIZE; ++y) {
                    for (int x = 0; x < CHUNK_SIZE; ++x) {
                        volume[chunk_index(x, y, z)] = static_cast<std::uint8_t>(get_packed_sky_light_level(*packed, x, y, z));
                    }
                }
            }
        }
    }
    return levels;
}

// Installs a full build of the window into its chunks.
inline void light_window(SkyLightTestWorld& world, const ChunkCoordSet& window) {
    const ChunkMapView view = world.view();
    apply_chunk_window_sky_light(view, window, build_chunk_window_sky_light(view, window));
}

}  // namespace voxmire::testing
