// What each ring slot of the GPU voxel volume holds: the keys of the arrays last written there,
// so an unchanged array is never sent again and a light- or fluid-only change rewrites only its
// texture; the coarse-mask bytes last written; whether its block and sky light were real arrays;
// and the count of slots whose block light was. GpuVoxelVolume owns one. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/rendering/chunk_upload_payloads.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

class Chunk;

// What a slot holds, keyed by chunk coordinate, array identity and array revision.
struct ChunkArrayKey {
    ChunkCoord coord;
    std::uint64_t identity = 0;
    std::int64_t revision = 0;

    bool operator==(const ChunkArrayKey&) const = default;
};

struct SlotResidency {
    std::optional<ChunkArrayKey> block;
    VoxelUploadPayload coarse_mask;
    // Present only while the slot holds fluid.
    std::optional<ChunkArrayKey> fluid;
    std::optional<ChunkArrayKey> block_light;
    bool block_light_has_light = false;
    std::optional<ChunkArrayKey> sky_light;
    bool sky_light_has_light = false;
};

class GpuSlotResidency {
public:
    static ChunkArrayKey _chunk_slot_key(const Chunk& chunk);
    // Absent while the chunk holds no fluid.
    static std::optional<ChunkArrayKey> _chunk_fluid_state_slot_key(Chunk& chunk);
    static ChunkArrayKey _chunk_block_light_slot_key(const Chunk& chunk);
    static ChunkArrayKey _chunk_sky_light_slot_key(const Chunk& chunk);

    // Every slot empty, no lit slot.
    void reset(std::size_t slot_count);
    const SlotResidency& operator[](std::size_t slot_index) const { return slots_[slot_index]; }
    std::int64_t block_light_lit_slot_count() const { return block_light_lit_slot_count_; }

    void mark_block(std::size_t slot_index, const ChunkArrayKey& key, VoxelUploadPayload coarse_mask);
    void mark_fluid(std::size_t slot_index, const std::optional<ChunkArrayKey>& key) { slots_[slot_index].fluid = key; }
    // Keeps the lit count in step with the flag.
    void mark_block_light(std::size_t slot_index, const ChunkArrayKey& key, bool has_light);
    void mark_sky_light(std::size_t slot_index, const ChunkArrayKey& key, bool has_light);

private:
    std::vector<SlotResidency> slots_;
    std::int64_t block_light_lit_slot_count_ = 0;
};

}  // namespace voxmire
