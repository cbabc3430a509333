// What the fluid simulation needs of the voxel world: block and fluid reads of committed chunks,
// the few writes that flowing liquid makes, and the committed chunk window with its changes.
// The committed voxel world implements it (directly or through a thin adapter its owner keeps);
// tests use small grid worlds. Main thread only, like the chunks it reads.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "world/chunk_coord.hpp"

namespace voxmire {

// One change of the committed window. A revision of -1 means that no delta is available and
// consumers compare whole windows.
struct FluidChunkWindowDelta {
    std::int64_t previous_revision = -1;
    std::int64_t revision = -1;
    std::vector<ChunkCoord> entering_chunk_coords;
    std::vector<ChunkCoord> removed_chunk_coords;

    friend bool operator==(const FluidChunkWindowDelta&, const FluidChunkWindowDelta&) = default;
};

class FluidWorld {
public:
    virtual ~FluidWorld() = default;

    // The block id of a cell; -1 when its chunk is not committed; stone for any y below -128.
    virtual std::int64_t get_block_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const = 0;
    // The fluid state byte of a cell; 0 when its chunk is not committed.
    virtual std::uint8_t get_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const = 0;
    // Writes the liquid and the state into a cell that holds that liquid or a replaceable block
    // that is not a liquid. Refuses cells below y -128, uncommitted chunks, other blocks and the
    // other liquid. True only when something changed; the implementation queues the render
    // update (a block-change one when the liquid newly entered) and marks the chunk for saving,
    // keeping the cell's block light. Not recorded as an edit.
    virtual bool set_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t liquid_id,
                                         std::uint8_t state) = 0;
    // When the cell still holds that liquid: air with state 0, a block-change render update and a
    // save mark; true then.
    virtual bool clear_fluid_at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t liquid_id) = 0;
    // When the cell still holds the expected liquid: the replacement block with state 0, a
    // block-change render update and a save mark; true then.
    virtual bool replace_fluid_with_block_at(std::int64_t x, std::int64_t y, std::int64_t z,
                                             std::int64_t expected_liquid_id, std::int64_t replacement_block_id) = 0;
    // The face neighbours in committed chunks that hold that liquid, in the order +x, -x, +y, -y,
    // +z, -z.
    virtual std::vector<WorldCell> get_face_adjacent_fluid_positions(std::int64_t x, std::int64_t y, std::int64_t z,
                                                                     std::int64_t liquid_id) const = 0;

    virtual std::set<ChunkCoord> committed_chunk_window() const = 0;
    virtual std::int64_t committed_chunk_window_revision() const = 0;
    virtual FluidChunkWindowDelta last_committed_chunk_window_delta() const = 0;
    // The local cells of that chunk that block writes recorded since the last call for it; the
    // world forgets them.
    virtual std::vector<std::array<int, 3>> consume_edited_blocks_for_chunk(const ChunkCoord& chunk_coord) = 0;
    virtual int chunk_size() const = 0;
};

}  // namespace voxmire
