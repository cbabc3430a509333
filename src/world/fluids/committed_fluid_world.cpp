/*
 * Adapts the committed voxel world to the FluidWorld interface that the fluid simulator calls.
 * Each method forwards to the world call of the same name and converts types at the boundary. Cell
 * coordinates become double positions for the position-based calls, and 64-bit liquid and block
 * ids become int. The fluid state is narrowed to a byte, and the world's chunk-window and edit
 * containers are copied into the containers the interface returns. No state is kept beyond the
 * world reference.
 */
#include "world/fluids/committed_fluid_world.hpp"

#include "world/voxel_world.hpp"

namespace voxmire {
namespace {

// Whole cells are exact as doubles far beyond any reachable world, and the voxel world rounds a
// whole position down to that very cell.
double position_of(std::int64_t cell_coordinate) { return static_cast<double>(cell_coordinate); }

}  // namespace

std::int64_t CommittedFluidWorld::get_block_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const {
    return world_.get_block_at_grid(x, y, z);
}

std::uint8_t CommittedFluidWorld::get_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const {
    // The world's fluid state is narrowed to the byte the simulator works with.
    return static_cast<std::uint8_t>(world_.get_fluid_state_at_grid(x, y, z));
}

// Liquid and block ids reach here from the simulator, which knows only block ids (0 to 255).
bool CommittedFluidWorld::set_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z,
                                                  std::int64_t liquid_id, std::uint8_t state) {
    // The grid-based setter takes the cell coordinates unchanged; only the liquid id is narrowed.
    return world_.set_fluid_state_at_grid(x, y, z, static_cast<int>(liquid_id), state);
}

bool CommittedFluidWorld::clear_fluid_at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t liquid_id) {
    // Unlike the grid calls, this world call takes positions, so each cell coordinate goes through
    // position_of.
    return world_.clear_fluid_at(position_of(x), position_of(y), position_of(z), static_cast<int>(liquid_id));
}

bool CommittedFluidWorld::replace_fluid_with_block_at(std::int64_t x, std::int64_t y, std::int64_t z,
                                                      std::int64_t expected_liquid_id,
                                                      std::int64_t replacement_block_id) {
    return world_.replace_fluid_with_block_at(position_of(x), position_of(y), position_of(z),
                                              static_cast<int>(expected_liquid_id),
                                              static_cast<int>(replacement_block_id));
}

std::vector<WorldCell> CommittedFluidWorld::get_face_adjacent_fluid_positions(std::int64_t x, std::int64_t y,
                                                                              std::int64_t z,
                                                                              std::int64_t liquid_id) const {
    return world_.get_face_adjacent_fluid_positions(position_of(x), position_of(y), position_of(z),
                                                    static_cast<int>(liquid_id));
}

std::set<ChunkCoord> CommittedFluidWorld::committed_chunk_window() const {
    const ChunkCoordSet& window = world_.committed_chunk_window();
    // The window is copied into an ordered set on every call, so the cost grows with the window
    // size.
    return {window.begin(), window.end()};
}

std::int64_t CommittedFluidWorld::committed_chunk_window_revision() const {
    return world_.committed_chunk_window_revision();
}

FluidChunkWindowDelta CommittedFluidWorld::last_committed_chunk_window_delta() const {
    const CommittedChunkWindowDelta& delta = world_.last_committed_chunk_window_delta();
    // Copies the delta's two revisions and both coordinate lists into the interface's delta type.
    return {delta.previous_revision, delta.revision, delta.entering_chunk_coords, delta.removed_chunk_coords};
}

std::vector<std::array<int, 3>> CommittedFluidWorld::consume_edited_blocks_for_chunk(const ChunkCoord& chunk_coord) {
    const RecentBlockEditTracker::LocalCells cells = world_.consume_edited_blocks_for_chunk(chunk_coord);
    // Converts the cells the world returns for this chunk into the interface's vector of int
    // triples.
    return {cells.begin(), cells.end()};
}

int CommittedFluidWorld::chunk_size() const { return world_.chunk_size(); }

}  // namespace voxmire
