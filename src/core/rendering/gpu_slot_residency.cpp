/*
 * Builds the keys that say which chunk arrays a GPU ring slot holds and records them per slot.
 * Each key pairs the chunk coordinate with an array identity and a revision, so a replaced array
 * or a bumped revision compares unequal. mark_block_light also keeps a running count of slots
 * whose block light is lit.
 */
#include "core/rendering/gpu_slot_residency.hpp"

#include <algorithm>
#include <utility>

#include "world/chunk.hpp"

namespace voxmire {

ChunkArrayKey GpuSlotResidency::_chunk_slot_key(const Chunk& chunk) {
    return {chunk.coord(), chunk.blocks_identity(), chunk.block_revision()};
}

std::optional<ChunkArrayKey> GpuSlotResidency::_chunk_fluid_state_slot_key(Chunk& chunk) {
    // No key while fluid state is empty, which leaves the slot's fluid entry absent once marked.
    if (!chunk.has_nonempty_fluid_state()) {
        return std::nullopt;
    }
    return ChunkArrayKey{chunk.coord(), chunk.fluid_state_identity(), chunk.fluid_revision()};
}

ChunkArrayKey GpuSlotResidency::_chunk_block_light_slot_key(const Chunk& chunk) {
    return {chunk.coord(), chunk.block_light_identity(), chunk.block_light_revision()};
}

ChunkArrayKey GpuSlotResidency::_chunk_sky_light_slot_key(const Chunk& chunk) {
    return {chunk.coord(), chunk.sky_light_identity(), chunk.sky_light_revision()};
}

void GpuSlotResidency::reset(std::size_t slot_count) {
    // Every entry becomes a default SlotResidency, so all keys are absent and both light flags are
    // false.
    slots_.assign(slot_count, SlotResidency{});
    block_light_lit_slot_count_ = 0;
}

// The index is not bounds-checked; it must be below the count last given to reset.
void GpuSlotResidency::mark_block(std::size_t slot_index, const ChunkArrayKey& key, VoxelUploadPayload coarse_mask) {
    SlotResidency& slot = slots_[slot_index];
    slot.block = key;
    slot.coarse_mask = std::move(coarse_mask);
}

void GpuSlotResidency::mark_block_light(std::size_t slot_index, const ChunkArrayKey& key, bool has_light) {
    SlotResidency& slot = slots_[slot_index];
    // The count moves only when the flag flips; lit to lit or dark to dark leaves it alone, and a
    // decrement never goes below zero.
    if (has_light && !slot.block_light_has_light) {
        ++block_light_lit_slot_count_;
    } else if (!has_light && slot.block_light_has_light) {
        block_light_lit_slot_count_ = std::max<std::int64_t>(0, block_light_lit_slot_count_ - 1);
    }
    slot.block_light = key;
    slot.block_light_has_light = has_light;
}

void GpuSlotResidency::mark_sky_light(std::size_t slot_index, const ChunkArrayKey& key, bool has_light) {
    SlotResidency& slot = slots_[slot_index];
    slot.sky_light = key;
    slot.sky_light_has_light = has_light;
}

}  // namespace voxmire
