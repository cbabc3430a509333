/*
 * Produces each chunk's summaries and GPU upload payloads, caching each on the chunk so a repeat
 * upload reuses the same shared buffer. configure() must run before the payload methods, because
 * its zero buffers, sized from the layout, stand in for chunks marked empty or lacking a light
 * array. Summaries build on one another: the coarse column tops come from the coarse mask, and
 * both are cached per scale. Sky-light payloads are also shared between chunks that hold the same
 * packed array, through a small map that is cleared when it fills.
 */
#include "core/rendering/chunk_upload_payloads.hpp"

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "core/rendering/voxel_summaries/column_top_reduction.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "world/chunk.hpp"

namespace voxmire {
namespace {

// Size bound of the shared sky-light map; reaching it clears the whole map rather than evicting
// one entry.
constexpr std::size_t MAX_SHARED_SKY_LIGHT_PAYLOADS = 8;

std::shared_ptr<const std::vector<std::uint8_t>> zero_payload(std::size_t bytes) {
    // Zero-filled and const, so one buffer can be handed to many chunks and slots at once.
    return std::make_shared<const std::vector<std::uint8_t>>(bytes, std::uint8_t{0});
}

template <typename Array>
std::shared_ptr<const std::vector<std::uint8_t>> copy_payload(const Array& array) {
    // Copies the array into a new immutable buffer, so later edits to the chunk's array do not
    // reach a payload already handed out.
    return std::make_shared<const std::vector<std::uint8_t>>(array.begin(), array.end());
}

}  // namespace

void ChunkUploadPayloads::configure() {
    // Byte sizes: c³ for blocks and block light, c/2·c·c for fluid state and sky light, coarse³
    // for the mask, and column² tops. For example, a chunk size of 16 gives 4096 and 2048 bytes.
    const auto c = static_cast<std::size_t>(layout_.chunk_size);
    const auto coarse = static_cast<std::size_t>(layout_.coarse_chunk_size);
    const auto column = static_cast<std::size_t>(layout_.column_top_chunk_size);
    empty_ = EmptyPayloads{
        zero_payload(c * c * c),
        zero_payload(c / 2 * c * c),
        zero_payload(coarse * coarse * coarse),
        zero_payload(c * c * c),
        zero_payload(c / 2 * c * c),
        std::vector<std::int32_t>(column * column, EMPTY_COLUMN_TOP_Y),
    };
    shared_sky_light_.clear();
}

// --- Summaries ---

bool ChunkUploadPayloads::_chunk_has_cached_empty_blocks(const Chunk& chunk) {
    // The chunk counts as empty only when a highest occupied Y is cached and equals the empty
    // marker. An uncached value counts as not empty, so the full build path runs.
    const auto highest = chunk.get_cached_highest_occupied_y();
    return highest && *highest == EMPTY_HIGHEST_OCCUPIED_Y;
}

const CoarseVoxelMask& ChunkUploadPayloads::_build_coarse_voxel_mask(Chunk& chunk) {
    const int scale = layout_.coarse_scale;
    // Cached per scale. After storing, the mask is read back so the returned reference points at
    // the chunk-owned mask, not at a temporary.
    if (const CoarseVoxelMask* cached = chunk.get_cached_coarse_voxel_mask(scale)) {
        return *cached;
    }
    chunk.set_coarse_voxel_mask(scale, build_coarse_voxel_mask(chunk.blocks(), scale));
    return *chunk.get_cached_coarse_voxel_mask(scale);
}

std::vector<std::int32_t> ChunkUploadPayloads::_build_chunk_coarse_column_top_y(Chunk& chunk) {
    const int scale = layout_.column_top_scale;
    if (const auto* cached = chunk.get_cached_coarse_column_top_y(scale)) {
        return *cached;
    }
    std::vector<std::int32_t> tops;
    // An empty chunk takes the prebuilt empty tops and never builds a coarse mask.
    if (_chunk_has_cached_empty_blocks(chunk)) {
        tops = empty_.column_tops;
    } else {
        tops = build_chunk_coarse_column_top_y_from_coarse_mask(_build_coarse_voxel_mask(chunk), chunk.coord().y,
                                                                scale);
    }
    // Stored even for an empty chunk, so the next call returns from the cache.
    chunk.set_coarse_column_top_y(scale, tops);
    return tops;
}

std::vector<std::int32_t> ChunkUploadPayloads::_build_chunk_sky_column_top_y(Chunk& chunk) {
    if (const ChunkColumnTops* cached = chunk.get_cached_sky_column_top_y()) {
        // The cached fixed-size array is copied out as a vector.
        return {cached->begin(), cached->end()};
    }
    ChunkColumnTops tops{};
    if (_chunk_has_cached_empty_blocks(chunk)) {
        tops.fill(EMPTY_COLUMN_TOP_Y);
    } else {
        tops = build_chunk_column_top_y(chunk.blocks(), chunk.coord().y);
    }
    chunk.set_sky_column_top_y(tops);
    return {tops.begin(), tops.end()};
}

std::int64_t ChunkUploadPayloads::_get_chunk_highest_occupied_y(Chunk& chunk) {
    if (const auto cached = chunk.get_cached_highest_occupied_y()) {
        return *cached;
    }
    // Static because it needs no layout: an uncached value is computed from the blocks and the
    // chunk's Y coordinate, then stored.
    const std::int64_t highest = build_chunk_highest_occupied_y(chunk.blocks(), chunk.coord().y);
    chunk.set_highest_occupied_y(highest);
    return highest;
}

// --- Payloads ---

ChunkUploadPayloads::Payload ChunkUploadPayloads::_chunk_block_upload_bytes(Chunk& chunk) {
    if (auto cached = chunk.get_cached_gpu_block_upload_bytes()) {
        return cached;
    }
    // Empty chunks get the shared zero buffer, and that buffer is cached on the chunk like a real
    // copy.
    Payload payload = _chunk_has_cached_empty_blocks(chunk) ? empty_.blocks : copy_payload(chunk.blocks());
    chunk.set_gpu_block_upload_bytes(payload);
    return payload;
}

ChunkUploadPayloads::Payload ChunkUploadPayloads::_chunk_fluid_state_upload_bytes(Chunk& chunk) {
    if (auto cached = chunk.get_cached_gpu_fluid_state_upload_bytes()) {
        return cached;
    }
    Payload payload = empty_.fluid_state;
    // Without fluid state the shared zero buffer is used and cached.
    if (chunk.has_nonempty_fluid_state()) {
        const auto& states = chunk.fluid_state();
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(CHUNK_VOLUME / 2);
        // Two LUT codes per byte: the even voxel goes in the low nibble and the odd voxel in the
        // high nibble, so codes 3 and 5 give 0x53.
        for (std::size_t i = 0; i < bytes->size(); ++i) {
            (*bytes)[i] = static_cast<std::uint8_t>(GPU_FLUID_STATE_CODE_LUT[states[2 * i]] |
                                                    (GPU_FLUID_STATE_CODE_LUT[states[2 * i + 1]] << 4));
        }
        payload = std::move(bytes);
    }
    chunk.set_gpu_fluid_state_upload_bytes(payload);
    return payload;
}

ChunkUploadPayloads::Payload ChunkUploadPayloads::_chunk_coarse_mask_upload_bytes(Chunk& chunk) {
    const int scale = layout_.coarse_scale;
    if (auto cached = chunk.get_cached_coarse_voxel_mask_upload_bytes(scale)) {
        return cached;
    }
    // Unlike blocks, an empty chunk's mask payload is not cached on the chunk, so this check runs
    // on every call.
    if (_chunk_has_cached_empty_blocks(chunk)) {
        return empty_.coarse_mask;
    }
    Payload payload = copy_payload(_build_coarse_voxel_mask(chunk).bytes());
    chunk.set_coarse_voxel_mask_upload_bytes(scale, payload);
    return payload;
}

ChunkUploadPayloads::Payload ChunkUploadPayloads::_chunk_block_light_upload_bytes(Chunk& chunk) {
    // With no block-light array the zero buffer is returned and nothing is cached.
    if (!chunk.block_light()) {
        return empty_.block_light;
    }
    if (auto cached = chunk.get_cached_gpu_block_light_upload_bytes()) {
        return cached;
    }
    Payload payload = copy_payload(*chunk.block_light());
    chunk.set_gpu_block_light_upload_bytes(payload);
    return payload;
}

ChunkUploadPayloads::Payload ChunkUploadPayloads::_chunk_sky_light_upload_bytes(Chunk& chunk) {
    const auto& sky_light = chunk.sky_light();
    // With no sky-light array the zero buffer is returned and nothing is cached.
    if (!sky_light) {
        return empty_.sky_light;
    }
    if (auto cached = chunk.get_cached_gpu_sky_light_upload_bytes()) {
        return cached;
    }
    // Keyed by the array itself (identities are per installation, so a shared array has another
    // in every chunk); the entry holds the array, so its address cannot be reused meanwhile.
    Payload payload;
    const auto found = shared_sky_light_.find(sky_light.get());
    // A hit reuses bytes serialised for another chunk, so eight chunks sharing one array serialise
    // it once.
    if (found != shared_sky_light_.end() && found->second.first == sky_light) {
        payload = found->second.second;
    } else {
        payload = copy_payload(*sky_light);
        // Clearing before the insert keeps the map at eight entries at most.
        if (shared_sky_light_.size() >= MAX_SHARED_SKY_LIGHT_PAYLOADS) {
            shared_sky_light_.clear();
        }
        shared_sky_light_[sky_light.get()] = {sky_light, payload};
    }
    // Cached on the chunk whether the payload came from the shared map or was freshly copied.
    chunk.set_gpu_sky_light_upload_bytes(payload);
    return payload;
}

}  // namespace voxmire
