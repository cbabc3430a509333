// The gameplay view of the chunk manager's committed chunks: block and fluid reads and writes by
// world position or integer cell, whether a body's chunks are all committed, the neighbouring
// liquid cells and the water current at a cell. Staged and cached chunks are never read or
// written here: a cell outside the committed chunks reads as block -1 (stone below the depth
// floor) and fluid state 0, and writes to it change nothing.
//
// Every write marks the chunk for a snapshot save and queues its render update through the
// chunk manager; a block edit also records the edited cell for the fluid simulation.
//
// Main thread only, like the committed chunks; it holds nothing but its chunk manager, which
// must outlive it. Operations taking world positions round each axis down; a non-finite
// position is an ArgumentError.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "utils/math_utils.hpp"
#include "world/block_registry.hpp"
#include "world/chunk.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_windows/chunk_window_streamer.hpp"

namespace voxmire {

class ChunkManager;

inline constexpr int WATER_BLOCK_ID = block_id(BlockType::WATER);
// Side neighbours as (x, z) offsets, in the order the current sums them.
inline constexpr std::array<std::array<int, 2>, 4> HORIZONTAL_FLOW_NEIGHBORS{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
// The square root of 0.5: both parts of a falling diagonal current.
inline constexpr double FALLING_FLOW_HORIZONTAL_SCALE = 0.7071067811865476;
// Block reads below this y answer stone.
inline constexpr std::int64_t VOXEL_WORLD_DEPTH_FLOOR_Y = -128;
// Keeps a body's face that lies exactly on a cell boundary out of the next cell.
inline constexpr double AABB_COMMITTED_SKIN = 0.0001;
inline constexpr int UNCOMMITTED_BLOCK_ID = -1;

struct CommittedChunkLocation {
    std::shared_ptr<Chunk> chunk;
    ChunkCoord chunk_coord;
    int lx = 0;
    int ly = 0;
    int lz = 0;
};

class CommittedVoxelWorld {
public:
    explicit CommittedVoxelWorld(ChunkManager& chunk_manager) : chunk_manager_(chunk_manager) {}

    const ChunkCoordSet& committed_chunk_window() const;
    std::int64_t committed_chunk_window_revision() const;
    const CommittedChunkWindowDelta& last_committed_chunk_window_delta() const;
    int chunk_size() const;
    // The edited local cells of the chunk, forgotten afterwards.
    RecentBlockEditTracker::LocalCells consume_edited_blocks_for_chunk(const ChunkCoord& chunk_coord);

    std::optional<CommittedChunkLocation> get_committed_chunk_location(std::int64_t gx, std::int64_t gy,
                                                                       std::int64_t gz) const;

    // Stone below the depth floor, -1 for an uncommitted chunk, else the stored id.
    int get_block_at(double world_x, double world_y, double world_z) const;
    int get_block_at_grid(std::int64_t gx, std::int64_t gy, std::int64_t gz) const;
    // Whether every chunk touched by the box centred at `origin` with full extents `size` is committed.
    bool is_aabb_committed(const Vec3& origin, const Vec3& size) const;
    // The face neighbours holding that liquid, in the order +x, -x, +y, -y, +z, -z.
    std::vector<WorldCell> get_face_adjacent_fluid_positions(double world_x, double world_y, double world_z,
                                                             int fluid_block_id) const;
    // 0 for an uncommitted chunk; no depth floor.
    int get_fluid_state_at_grid(std::int64_t gx, std::int64_t gy, std::int64_t gz) const;
    int get_fluid_state_at(double world_x, double world_y, double world_z) const;
    // The unit current at a water cell (still water: (0, 0, 0)), or nothing.
    std::optional<Vec3> get_water_flow_vector_at_grid(std::int64_t gx, std::int64_t gy, std::int64_t gz) const;
    bool can_fluid_occupy_cell(double world_x, double world_y, double world_z, int fluid_block_id) const;

    // The player's write: a liquid is stored as a source, the chunk's block light dropped; the
    // changed cell, or nothing when the chunk is not committed or already holds the id.
    std::optional<WorldCell> set_block_at(double world_x, double world_y, double world_z, int block_id);
    // The fluid simulation's write, into that liquid or a replaceable non-liquid only; whether
    // the cell changed. No edit is recorded.
    bool set_fluid_state_at_grid(std::int64_t gx, std::int64_t gy, std::int64_t gz, int fluid_block_id, int state);
    bool set_fluid_state_at(double world_x, double world_y, double world_z, int fluid_block_id, int state);
    // Only while the cell still holds the expected liquid; block light is kept and rebuilding
    // it is the caller's part.
    bool replace_fluid_with_block_at(double world_x, double world_y, double world_z, int expected_fluid_block_id,
                                     int replacement_block_id);
    bool clear_fluid_at(double world_x, double world_y, double world_z, int fluid_block_id);

private:
    std::optional<CommittedChunkLocation> locate(const WorldCell& cell) const;
    std::shared_ptr<Chunk> committed_chunk(const ChunkCoord& coord) const;

    ChunkManager& chunk_manager_;
};

}  // namespace voxmire
