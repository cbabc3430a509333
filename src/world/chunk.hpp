// One 16 x 16 x 16 cube of the world on the CPU: block ids and fluid state bytes (the only data
// that is saved), packed block light and sky light computed from the loaded window, four
// revision counters, and caches of data derived from those arrays.
//
// Every cache carries the revision it was made for; upload bytes also carry the identity of the
// array they encode, so they are never served for another array object that happens to carry
// the same revision number. Identities are serial numbers given when an array is installed.
//
// A chunk has no locks: one thread at a time owns it. After materialisation hands it to the
// main thread, only the main thread reads or writes it; other threads get snapshots or copies.
// All arrays are stored X fastest, then Y, then Z (column arrays X fastest, then Z).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "world/chunk_coord.hpp"
#include "world/chunk_snapshot.hpp"
#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "world/lighting/sky_light_packing.hpp"
#include "world/lighting/sky_light_transmission.hpp"

namespace voxmire {

// What a chunk's generate() asks of the world generator.
class ChunkBlockGenerator {
public:
    virtual ~ChunkBlockGenerator() = default;
    // The generated block ids of one chunk. Must be safe to call from the owning thread.
    virtual ChunkBytes generate_chunk(const ChunkCoord& coord) const = 0;
};

// Encoded GPU bytes, shared with the renderer without copying.
using UploadBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// One cell of an emissive block: local coordinates and its block id.
struct BlockLightSourceEntry {
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t z = 0;
    std::uint8_t block_id = 0;

    friend bool operator==(const BlockLightSourceEntry&, const BlockLightSourceEntry&) = default;
};

class Chunk {
public:
    static constexpr int size = CHUNK_SIZE;

    // An all-air chunk with empty fluid states.
    explicit Chunk(const ChunkCoord& coord, const ChunkBlockGenerator* world_generator = nullptr);
    // A chunk over the given arrays; without fluid states they start empty and counted (0).
    Chunk(const ChunkCoord& coord, const ChunkBytes& blocks, const std::optional<ChunkBytes>& fluid_state = std::nullopt,
          const ChunkBlockGenerator* world_generator = nullptr);
    // A chunk built from a saved snapshot: generated, not dirty, fluid states taken as saved.
    // The chunk holds copies; the snapshot stays untouched.
    static Chunk create_from_snapshot(const ChunkSnapshot& snapshot,
                                      const ChunkBlockGenerator* world_generator = nullptr);

    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;
    Chunk(Chunk&&) noexcept = default;
    Chunk& operator=(Chunk&&) noexcept = default;

    const ChunkCoord& coord() const { return coord_; }
    const ChunkBytes& blocks() const { return blocks_; }
    const ChunkBytes& fluid_state() const { return fluid_state_; }
    std::uint64_t blocks_identity() const { return blocks_identity_; }
    std::uint64_t fluid_state_identity() const { return fluid_state_identity_; }

    // Informational flags kept current by the operations below and by chunk streaming.
    bool is_generated = false;
    bool is_dirty = false;

    std::int64_t block_revision() const { return block_revision_; }
    std::int64_t fluid_revision() const { return fluid_revision_; }
    std::int64_t block_light_revision() const { return block_light_revision_; }
    std::int64_t sky_light_revision() const { return sky_light_revision_; }

    // Persistence.
    void generate();
    ChunkSnapshot to_snapshot() const;

    // Blocks and fluids. The getters answer 0 outside the chunk; the setters refuse a cell
    // outside it, or a block id or fluid state outside 0..255, with an ArgumentError before
    // changing anything.
    void initialize_fluid_state_from_blocks();
    int get_liquid_block_count(int block_id);
    int get_block_local(int lx, int ly, int lz) const;
    int get_fluid_state_local(int lx, int ly, int lz) const;
    bool has_nonempty_fluid_state();
    bool set_fluid_state_local(int lx, int ly, int lz, int state);
    void set_block_local(int lx, int ly, int lz, int block_id, std::optional<int> fluid_state = std::nullopt,
                         bool preserve_block_light = false);
    void mark_blocks_changed(bool mark_dirty = true, bool preserve_block_light = false);

    // Sky-light transmission summary, computed on demand per block revision.
    std::pair<bool, bool> get_sky_light_transmission();
    const SkyLightBlockerTops& get_sky_light_blocker_top_local_y();
    bool has_transmission_below_sky_blocker();
    // Read-only direct light as if every column were open at the top; absent unless the chunk
    // transmits some but not all sky light. Callers that need to change it copy it.
    std::shared_ptr<const PackedSkyLight> get_open_top_direct_sky_light();
    void set_open_top_direct_sky_light(const PackedSkyLight& direct_sky_light);
    // Installs a summary computed elsewhere (a generation worker, or an empty chunk).
    void set_sky_light_transmission_summary(const SkyLightVerticalSummary& summary);

    // Renderer summaries.
    void set_coarse_voxel_mask(int coarse_scale, CoarseVoxelMask coarse_voxel_mask);
    const CoarseVoxelMask* get_cached_coarse_voxel_mask(int coarse_scale) const;
    void mark_coarse_voxel_mask_dirty();
    UploadBytes get_cached_coarse_voxel_mask_upload_bytes(int coarse_scale) const;
    void set_coarse_voxel_mask_upload_bytes(int coarse_scale, UploadBytes payload);

    void set_coarse_column_top_y(int coarse_scale, std::vector<std::int32_t> coarse_column_top_y);
    const std::vector<std::int32_t>* get_cached_coarse_column_top_y(int coarse_scale) const;
    void mark_coarse_column_top_y_dirty();

    void set_sky_column_top_y(const ChunkColumnTops& sky_column_top_y);
    const ChunkColumnTops* get_cached_sky_column_top_y() const;
    void mark_sky_column_top_y_dirty();

    void set_highest_occupied_y(std::int64_t highest_occupied_y);
    std::optional<std::int64_t> get_cached_highest_occupied_y() const;
    void mark_highest_occupied_y_dirty();

    // GPU upload bytes, valid for the revision and identity of the array they encode.
    UploadBytes get_cached_gpu_block_upload_bytes() const;
    void set_gpu_block_upload_bytes(UploadBytes payload);
    UploadBytes get_cached_gpu_fluid_state_upload_bytes() const;
    void set_gpu_fluid_state_upload_bytes(UploadBytes payload);
    UploadBytes get_cached_gpu_block_light_upload_bytes() const;
    void set_gpu_block_light_upload_bytes(UploadBytes payload);
    UploadBytes get_cached_gpu_sky_light_upload_bytes() const;
    void set_gpu_sky_light_upload_bytes(UploadBytes payload);

    // Light arrays. Published arrays are never written again; "the very same array" is pointer
    // equality. Each setter returns whether the stored light changed.
    const std::shared_ptr<const ChunkBytes>& block_light() const { return block_light_; }
    std::uint64_t block_light_identity() const { return block_light_identity_; }
    bool set_block_light(std::shared_ptr<const ChunkBytes> block_light);
    bool clear_block_light();
    const std::shared_ptr<const PackedSkyLight>& sky_light() const { return sky_light_; }
    std::uint64_t sky_light_identity() const { return sky_light_identity_; }
    bool set_sky_light(std::shared_ptr<const PackedSkyLight> sky_light, bool known_nonzero = false);
    bool clear_sky_light();

    // Cells of emissive blocks, ascending by (x, y, z) with x slowest; cached per block revision.
    const std::vector<BlockLightSourceEntry>& get_block_light_source_entries();
    void set_empty_block_light_source_entries();

private:
    struct UploadCache {
        UploadBytes bytes;
        std::int64_t revision = -1;
        std::uint64_t identity = 0;

        UploadBytes get(std::int64_t current_revision, std::uint64_t current_identity) const;
        void clear() { *this = UploadCache{}; }
    };

    void ensure_transmission_summary();
    void ensure_liquid_counts();

    ChunkCoord coord_;
    const ChunkBlockGenerator* world_generator_ = nullptr;
    ChunkBytes blocks_{};
    ChunkBytes fluid_state_{};
    std::uint64_t blocks_identity_;
    std::uint64_t fluid_state_identity_;

    std::int64_t block_revision_ = 0;
    std::int64_t fluid_revision_ = 0;
    std::int64_t block_light_revision_ = 0;
    std::int64_t sky_light_revision_ = 0;

    std::shared_ptr<const ChunkBytes> block_light_;
    std::uint64_t block_light_identity_ = 0;
    std::shared_ptr<const PackedSkyLight> sky_light_;
    std::uint64_t sky_light_identity_ = 0;

    UploadCache gpu_block_upload_;
    UploadCache gpu_fluid_state_upload_;
    UploadCache gpu_block_light_upload_;
    UploadCache gpu_sky_light_upload_;

    std::optional<CoarseVoxelMask> coarse_voxel_mask_;
    std::optional<int> coarse_voxel_mask_scale_;
    bool is_coarse_voxel_mask_dirty_ = true;
    UploadBytes coarse_voxel_mask_upload_bytes_;
    std::optional<int> coarse_voxel_mask_upload_bytes_scale_;

    std::optional<std::vector<std::int32_t>> coarse_column_top_y_;
    std::optional<int> coarse_column_top_y_scale_;
    bool is_coarse_column_top_y_dirty_ = true;

    std::optional<ChunkColumnTops> sky_column_top_y_;
    bool is_sky_column_top_y_dirty_ = true;

    std::optional<std::int64_t> highest_occupied_y_;
    bool is_highest_occupied_y_dirty_ = true;

    std::optional<int> nonempty_fluid_state_count_;
    std::optional<std::array<int, LIQUID_BLOCK_IDS.size()>> liquid_block_counts_;

    std::int64_t sky_light_transmission_block_revision_ = -1;
    SkyLightVerticalSummary transmission_summary_{};
    std::shared_ptr<const PackedSkyLight> open_top_direct_sky_light_;
    std::int64_t open_top_direct_sky_light_block_revision_ = -1;

    std::vector<BlockLightSourceEntry> block_light_source_entries_;
    std::int64_t block_light_source_entries_revision_ = -1;
};

}  // namespace voxmire
