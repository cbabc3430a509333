// A renderer for streaming tests in place of the GPU: it logs every call in order, enforces the
// real renderer's rules with their messages (nestable batches, an end needs its begin,
// chunk-aligned bounds of exactly the window size, a prepared completion when one is needed),
// and remembers per ring slot (coordinate modulo (2R + 2, 2V + 2, 2R + 2)) the keys of the chunk
// it last wrote there, so a test can ask what the visible window shows.
//
// It is stricter than the real renderer in one way: every pending window that wrote a chunk
// needs a prepared completion, whatever its size.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/rendering/scene_renderer.hpp"
#include "world/chunk.hpp"

namespace voxmire::testing {

// What an upload wrote: the chunk's coordinate and the identities and revisions of its arrays.
struct RecordedSlot {
    ChunkCoord coord;
    std::uint64_t blocks_identity = 0;
    std::int64_t block_revision = 0;
    std::uint64_t fluid_state_identity = 0;
    std::int64_t fluid_revision = 0;
    std::uint64_t block_light_identity = 0;
    std::int64_t block_light_revision = 0;
    std::uint64_t sky_light_identity = 0;
    std::int64_t sky_light_revision = 0;

    static RecordedSlot of(const Chunk& chunk);
    friend bool operator==(const RecordedSlot&, const RecordedSlot&) = default;
};

struct RecordingRendererOptions {
    int chunk_size = CHUNK_SIZE;
    std::optional<int> coarse_scale = 4;
    bool uses_highest_occupied_y_acceleration = true;
    bool bulk_chunk_upload = true;
    bool chunk_upload_batches = true;
    bool pending_window_upload = true;
};

class RecordingRenderer final : public SceneRenderer {
public:
    explicit RecordingRenderer(int render_distance, std::optional<int> vertical_render_distance = std::nullopt,
                               RecordingRendererOptions options = {});

    int chunk_size() const override { return options_.chunk_size; }
    std::optional<int> coarse_scale() const override { return options_.coarse_scale; }
    bool uses_highest_occupied_y_acceleration() const override { return options_.uses_highest_occupied_y_acceleration; }
    bool render_distances_match(RenderDistances distances) const override;
    bool set_render_distances(RenderDistances distances) override;
    void clear_voxel_volume() override;
    void set_loaded_world_bounds(const VoxelPosition& loaded_min_voxel, const VoxelPosition& loaded_max_voxel) override;
    bool upload_chunk(Chunk& chunk) override;

    bool supports_bulk_chunk_upload() const override { return options_.bulk_chunk_upload; }
    std::size_t upload_chunks(std::span<const std::shared_ptr<Chunk>> chunks) override;
    bool supports_chunk_upload_batches() const override { return options_.chunk_upload_batches; }
    void begin_chunk_upload_batch() override;
    void end_chunk_upload_batch() override;
    bool supports_pending_window_upload() const override { return options_.pending_window_upload; }
    void begin_pending_window_upload_batch() override;
    void end_pending_window_upload_batch() override;
    void complete_pending_window_upload() override;
    bool prepare_pending_window_upload(double budget_ms) override;
    bool pending_window_upload_is_prepared() const override;
    void reset_pending_window_upload_preparation() override;

    PixelSize render_size() const override { return scene_options.render_size; }
    double camera_plane_scale() const override { return scene_options.camera_plane_scale; }
    bool reflections_enabled() const override { return scene_options.reflections_enabled; }
    bool direct_lighting_enabled() const override { return scene_options.direct_lighting_enabled; }
    bool light_shadows_enabled() const override { return scene_options.light_shadows_enabled; }
    // Logged as "upload_block_light_chunks (x, y, z) ..."; a resident chunk's slot takes its
    // new block light.
    std::size_t upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) override;

    // What the scene reads of a renderer; tests change it freely.
    struct SceneOptions {
        PixelSize render_size{320, 180};
        double camera_plane_scale = 1.0;
        bool reflections_enabled = true;
        bool direct_lighting_enabled = true;
        bool light_shadows_enabled = true;
    } scene_options;

    // Every call so far, in order: the operation's name, then its arguments ("upload_chunks
    // (0, 0, 0) (1, 0, 0)", "prepare_pending_window_upload 4.0").
    const std::vector<std::string>& calls() const { return calls_; }
    void clear_calls() { calls_.clear(); }

    // The next upload call (single or bulk) is logged, then throws a std::runtime_error.
    void fail_next_upload(std::string message) { upload_failure_ = std::move(message); }
    // The next `count` preparations that are needed answer false.
    void fail_preparations(int count) { failing_preparations_ = count; }
    // Off: an upload outside a pending batch keeps a prepared completion current. On (the real
    // renderer's behaviour, the default): it makes the preparation stale.
    void set_ordinary_uploads_make_preparation_stale(bool stale) { ordinary_uploads_make_preparation_stale_ = stale; }

    // What the coordinate's ring slot holds, whichever chunk wrote it.
    std::optional<RecordedSlot> slot_content(const ChunkCoord& coord) const;
    // What the visible window shows at the coordinate: nothing outside the loaded bounds or
    // when its slot holds another chunk.
    std::optional<RecordedSlot> visible_chunk(const ChunkCoord& coord) const;
    // The visible window shows the chunk's current data.
    bool shows_current(const Chunk& chunk) const;
    const std::optional<LoadedWorldBounds>& loaded_world_bounds() const { return loaded_world_bounds_; }
    int chunk_batch_depth() const { return chunk_batch_depth_; }
    int pending_batch_depth() const { return pending_batch_depth_; }

private:
    using Slot = std::array<std::int64_t, 3>;
    Slot slot_of(const ChunkCoord& coord) const;
    void fail_upload_if_asked();
    bool write(const Chunk& chunk);

    RecordingRendererOptions options_;
    int render_distance_;
    int vertical_render_distance_;
    mutable std::vector<std::string> calls_;
    std::map<Slot, RecordedSlot> slots_;
    std::optional<LoadedWorldBounds> loaded_world_bounds_;
    int chunk_batch_depth_ = 0;
    int pending_batch_depth_ = 0;

    std::optional<std::string> upload_failure_;
    int failing_preparations_ = 0;
    bool ordinary_uploads_make_preparation_stale_ = true;
    std::int64_t column_top_revision_ = 0;
    bool completion_needed_ = false;
    std::optional<std::int64_t> prepared_revision_;
};

}  // namespace voxmire::testing
