// Small worlds of block ids for block-light tests, and comparison of light fields with a
// readable first difference instead of two dumps of 4096 bytes.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/test_block_ids.hpp"
#include "world/chunk.hpp"
#include "world/lighting/block_light.hpp"

namespace voxmire::testing {

// The item id and emitted colours of the game's tables that block-light tests build with.
inline constexpr std::int64_t TORCH_ITEM_ID = 256;

inline constexpr Rgb LAMP_COLOR{1.0, 0.72, 0.38};
inline constexpr Rgb LAVA_COLOR{0.94, 0.36, 0.03};
inline constexpr Rgb TORCH_COLOR{1.2, 0.864, 0.456};

// Raw block bytes per chunk coordinate: tests fill ranges and place single blocks, then pass the
// bytes to lighting code as a ChunkBlocksMap lookup or as live Chunk objects.
class BlockWorld {
public:
    // Every chunk from low to high inclusive, filled with one block id.
    void add_chunks(const ChunkCoord& low, const ChunkCoord& high, std::uint8_t fill = 0) {
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::int64_t z = low.z; z <= high.z; ++z) {
                    // operator[] adds a missing chunk and refills an existing one, so overlapping
                    // ranges are overwritten by the later fill.
                    chunks[{x, y, z}].fill(fill);
                }
            }
        }
    }
    // The cell's chunk must have been added.
    void set(const WorldCell& cell, std::uint8_t block_id) {
        const auto [lx, ly, lz] = local_of_cell(cell);
        // at() throws std::out_of_range for a chunk that was never added, instead of creating an
        // empty one.
        chunks.at(chunk_of_cell(cell))[chunk_index(lx, ly, lz)] = block_id;
    }
    ChunkBlocksMap lookup() const {
        ChunkBlocksMap map;
        for (const auto& [coord, blocks] : chunks) {
            map.insert(coord, blocks);
        }
        return map;
    }
    std::map<ChunkCoord, Chunk> live_chunks() const {
        std::map<ChunkCoord, Chunk> live;
        for (const auto& [coord, blocks] : chunks) {
            live.emplace(coord, Chunk(coord, blocks));
        }
        return live;
    }

    std::map<ChunkCoord, ChunkBytes> chunks;
};

// A chunk missing from the field reads as light 0, so unlit chunks need no entry.
inline std::uint8_t light_at(const BlockLightField& field, const WorldCell& cell) {
    const auto found = field.find(chunk_of_cell(cell));
    if (found == field.end()) {
        return 0;
    }
    const auto [lx, ly, lz] = local_of_cell(cell);
    return (*found->second)[chunk_index(lx, ly, lz)];
}

inline std::string describe_coord(const ChunkCoord& coord) {
    std::ostringstream text;
    text << "(" << coord.x << ", " << coord.y << ", " << coord.z << ")";
    return text.str();
}

// Checks first that each expected chunk is present, then that each actual chunk is expected and
// equal cell by cell, and reports only the first difference.
inline ::testing::AssertionResult same_fields(const BlockLightField& expected, const BlockLightField& actual) {
    for (const auto& [coord, light] : expected) {
        if (!actual.contains(coord)) {
            return ::testing::AssertionFailure() << "chunk " << describe_coord(coord) << " is missing";
        }
    }
    for (const auto& [coord, light] : actual) {
        const auto found = expected.find(coord);
        if (found == expected.end()) {
            return ::testing::AssertionFailure() << "chunk " << describe_coord(coord) << " is unexpected";
        }
        for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
            if ((*found->second)[i] != (*light)[i]) {
                // The index decodes with x fastest: i = x + 16 * (y + 16 * z), so i = 273 prints
                // cell (1, 1, 1); int{} prints the bytes as numbers, not characters.
                return ::testing::AssertionFailure()
                       << "chunk " << describe_coord(coord) << " cell (" << i % 16 << ", " << i / 16 % 16 << ", "
                       << i / 256 << "): expected " << int{(*found->second)[i]} << ", got " << int{(*light)[i]};
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace voxmire::testing
