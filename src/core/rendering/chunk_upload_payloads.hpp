// What the GPU voxel volume sends for a chunk: its summaries (coarse mask, column tops, highest
// occupied Y) and its upload bytes, each cached on the chunk so an array is serialised once per
// revision; the zero payloads an empty slot gets; and the serialised sky light of arrays several
// chunks share. GpuVoxelVolume owns one over its window layout. Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/rendering/voxel_volume_layout.hpp"
#include "world/lighting/sky_light_packing.hpp"

namespace voxmire {

class Chunk;
class CoarseVoxelMask;

using VoxelUploadPayload = std::shared_ptr<const std::vector<std::uint8_t>>;

class ChunkUploadPayloads {
public:
    using Payload = VoxelUploadPayload;

    // Reads the scales and sizes from `layout` (the volume's own) at each configure().
    explicit ChunkUploadPayloads(const VoxelWindowLayout& layout) : layout_(layout) {}
    ChunkUploadPayloads(const ChunkUploadPayloads&) = delete;
    ChunkUploadPayloads& operator=(const ChunkUploadPayloads&) = delete;

    // Makes the empty payloads for the current layout and forgets the shared sky light.
    void configure();
    void forget_shared_sky_light() { shared_sky_light_.clear(); }

    // --- Summaries, cached on the chunk ---
    const CoarseVoxelMask& _build_coarse_voxel_mask(Chunk& chunk);
    std::vector<std::int32_t> _build_chunk_coarse_column_top_y(Chunk& chunk);
    std::vector<std::int32_t> _build_chunk_sky_column_top_y(Chunk& chunk);
    static std::int64_t _get_chunk_highest_occupied_y(Chunk& chunk);

    // --- Upload bytes, cached on the chunk ---
    Payload _chunk_block_upload_bytes(Chunk& chunk);
    Payload _chunk_fluid_state_upload_bytes(Chunk& chunk);
    Payload _chunk_coarse_mask_upload_bytes(Chunk& chunk);
    Payload _chunk_block_light_upload_bytes(Chunk& chunk);
    Payload _chunk_sky_light_upload_bytes(Chunk& chunk);

    const Payload& empty_fluid_state() const { return empty_.fluid_state; }
    const Payload& empty_coarse_mask() const { return empty_.coarse_mask; }

private:
    struct EmptyPayloads {
        Payload blocks;
        Payload fluid_state;
        Payload coarse_mask;
        Payload block_light;
        Payload sky_light;
        std::vector<std::int32_t> column_tops;
    };

    static bool _chunk_has_cached_empty_blocks(const Chunk& chunk);

    const VoxelWindowLayout& layout_;
    EmptyPayloads empty_;
    // Keyed by the array it holds (at most 8).
    std::map<const PackedSkyLight*, std::pair<std::shared_ptr<const PackedSkyLight>, Payload>> shared_sky_light_;
};

}  // namespace voxmire
