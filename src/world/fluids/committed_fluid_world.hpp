// The fluid simulation's view of the committed voxel world: every FluidWorld operation is passed
// through to CommittedVoxelWorld, which keeps the write rules, the save marks and the render
// updates. The scene owns one beside its voxel world; both must outlive the simulator.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "world/fluids/fluid_world.hpp"

namespace voxmire {

class CommittedVoxelWorld;

class CommittedFluidWorld final : public FluidWorld {
public:
    explicit CommittedFluidWorld(CommittedVoxelWorld& world) : world_(world) {}

    std::int64_t get_block_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const override;
    std::uint8_t get_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const override;
    bool set_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t liquid_id,
                                 std::uint8_t state) override;
    bool clear_fluid_at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t liquid_id) override;
    bool replace_fluid_with_block_at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t expected_liquid_id,
                                     std::int64_t replacement_block_id) override;
    std::vector<WorldCell> get_face_adjacent_fluid_positions(std::int64_t x, std::int64_t y, std::int64_t z,
                                                             std::int64_t liquid_id) const override;

    std::set<ChunkCoord> committed_chunk_window() const override;
    std::int64_t committed_chunk_window_revision() const override;
    FluidChunkWindowDelta last_committed_chunk_window_delta() const override;
    std::vector<std::array<int, 3>> consume_edited_blocks_for_chunk(const ChunkCoord& chunk_coord) override;
    int chunk_size() const override;

private:
    CommittedVoxelWorld& world_;
};

}  // namespace voxmire
