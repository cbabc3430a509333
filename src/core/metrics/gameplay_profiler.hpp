// The JSON-lines frame profile behind "--profile-output": every frame whose loop time reaches
// the spike threshold is written and flushed at once, and one ordinary frame per sample
// interval is written as a heartbeat that is held back until a spike or close.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/metrics/render_timing.hpp"
#include "utils/monotonic_clock.hpp"
#include "world/chunk_streaming/chunk_manager_diagnostics_view.hpp"
#include "world/scene_update_profile.hpp"

namespace voxmire {

// One written profile line: 99 fields, milliseconds unless named otherwise.
struct GameplayProfileFrame {
    std::string event = "frame";
    std::int64_t frame_index = 0;
    double elapsed_seconds = 0.0;
    bool spike = false;
    double frame_time_ms = 0.0;
    double total_loop_ms = 0.0;
    double event_ms = 0.0;
    double menu_ms = 0.0;
    double gameplay_ms = 0.0;
    double physics_ms = 0.0;
    double player_update_ms = 0.0;
    double scene_update_ms = 0.0;
    double scene_chunk_update_ms = 0.0;
    double scene_fluid_window_sync_ms = 0.0;
    double scene_block_light_source_sync_ms = 0.0;
    double scene_block_light_window_queue_ms = 0.0;
    double scene_block_light_rebuild_poll_ms = 0.0;
    double scene_dropped_stacks_ms = 0.0;
    double scene_fluid_light_preserve_ms = 0.0;
    double scene_fluid_update_ms = 0.0;
    double scene_fluid_light_sync_ms = 0.0;
    double scene_mob_select_ms = 0.0;
    double scene_mob_update_ms = 0.0;
    double scene_mob_collision_ms = 0.0;
    double scene_renderable_sync_ms = 0.0;
    bool scene_block_light_rebuild_pending = false;
    bool scene_block_light_rebuild_deferred = false;
    std::int64_t fixed_steps = 0;
    double visual_sync_ms = 0.0;
    double hud_ms = 0.0;
    double render_ms = 0.0;
    std::int64_t total_mob_count = 0;
    std::int64_t active_mob_count = 0;
    std::int64_t rendered_mob_count = 0;
    std::int64_t scene_box_count = 0;
    std::int64_t scene_oriented_box_count = 0;
    double camera_x = 0.0;
    double camera_y = 0.0;
    double camera_z = 0.0;
    double camera_yaw = 0.0;
    double camera_pitch = 0.0;
    std::int64_t render_width = 0;
    std::int64_t render_height = 0;
    std::int64_t committed_chunks = 0;
    std::int64_t staged_chunks = 0;
    std::int64_t cached_chunks = 0;
    std::int64_t pending_window_chunks = 0;
    std::int64_t pending_worker_chunks = 0;
    std::int64_t in_flight_worker_chunks = 0;
    std::int64_t load_queue_size = 0;
    std::int64_t process_generation_pending_jobs = 0;
    std::int64_t upload_queue_size = 0;
    std::int64_t chunks_needing_save = 0;
    // Copied from the chunk manager's update profile as stored, never clamped.
    double chunk_update_total_ms = 0.0;
    double chunk_save_results_before_ms = 0.0;
    double chunk_coord_ms = 0.0;
    double chunk_request_window_ms = 0.0;
    double chunk_request_cache_staged_ms = 0.0;
    double chunk_request_clear_staged_ms = 0.0;
    double chunk_request_cancel_loads_ms = 0.0;
    double chunk_request_build_window_ms = 0.0;
    double chunk_request_queue_missing_ms = 0.0;
    double chunk_request_immediate_commit_ms = 0.0;
    std::int64_t chunk_request_target_chunks = 0;
    std::int64_t chunk_request_missing_chunks = 0;
    std::int64_t chunk_request_cached_chunks = 0;
    double chunk_queue_process_ms = 0.0;
    double chunk_preupload_pending_ms = 0.0;
    std::int64_t chunk_preuploaded_pending_chunks = 0;
    double chunk_pending_window_completion_prepare_ms = 0.0;
    double chunk_sky_light_prepare_ms = 0.0;
    double chunk_commit_window_ms = 0.0;
    double chunk_commit_preupload_validation_ms = 0.0;
    double chunk_commit_window_diff_ms = 0.0;
    double chunk_commit_sky_light_apply_ms = 0.0;
    double chunk_commit_upload_ms = 0.0;
    double chunk_commit_staged_publish_ms = 0.0;
    double chunk_commit_bounds_publish_ms = 0.0;
    double chunk_commit_renderer_complete_ms = 0.0;
    double chunk_commit_finish_ms = 0.0;
    double chunk_commit_delta_publish_ms = 0.0;
    double chunk_commit_cache_removed_ms = 0.0;
    double chunk_commit_cleanup_ms = 0.0;
    std::int64_t chunk_commit_entering_chunks = 0;
    std::int64_t chunk_commit_removed_chunks = 0;
    std::int64_t chunk_commit_uploaded_chunks = 0;
    double chunk_snapshot_queue_ms = 0.0;
    double chunk_save_results_after_ms = 0.0;
    double cpu_render_profile_ms = 0.0;
    double cpu_scene_pack_ms = 0.0;
    double cpu_scene_upload_ms = 0.0;
    double cpu_hud_upload_ms = 0.0;
    double cpu_uniform_ms = 0.0;
    double cpu_raytrace_submit_ms = 0.0;
    double cpu_composite_submit_ms = 0.0;
    double cpu_present_ms = 0.0;
    double gpu_raytrace_ms = 0.0;
    double gpu_composite_ms = 0.0;
    bool gpu_timing_available = false;

    bool operator==(const GameplayProfileFrame&) const = default;
};

// What the game loop measured for one frame; times in seconds. A missing source gives zeros.
struct GameplayFrameSample {
    std::int64_t frame_index = 0;
    double frame_time_seconds = 0.0;  // before the loop's clamp
    double total_loop_seconds = 0.0;
    double event_seconds = 0.0;
    double menu_seconds = 0.0;
    double gameplay_seconds = 0.0;
    double physics_seconds = 0.0;
    double player_update_seconds = 0.0;
    double scene_update_seconds = 0.0;
    // The scene's step profiles of this frame summed; all zero and false without a fixed step.
    SceneUpdateProfile scene_profile;
    std::int64_t fixed_steps = 0;
    double visual_sync_seconds = 0.0;
    double hud_seconds = 0.0;
    double render_seconds = 0.0;
    std::int64_t total_mob_count = 0;
    std::int64_t active_mob_count = 0;
    std::int64_t rendered_mob_count = 0;
    std::int64_t scene_box_count = 0;
    std::int64_t scene_oriented_box_count = 0;
    // The camera keeps single-precision coordinates; the profile writes them widened.
    float camera_x = 0.0F;
    float camera_y = 0.0F;
    float camera_z = 0.0F;
    double camera_yaw = 0.0;
    double camera_pitch = 0.0;
    std::int64_t render_width = 0;
    std::int64_t render_height = 0;
    const ChunkManagerDiagnosticsView* chunk_manager = nullptr;
    std::optional<RenderProfileFrame> render_profile;
};

enum class LineEnd { lf, crlf };

// The line end of text files on the platform the game was built for.
#ifdef _WIN32
inline constexpr LineEnd platform_line_end = LineEnd::crlf;
#else
inline constexpr LineEnd platform_line_end = LineEnd::lf;
#endif

// The record as one JSON object: members sorted by name, ", " and ": " as separators, whole
// numbers without a point, floats in the project's float text, a non-finite float as null.
std::string format_gameplay_profile_line(const GameplayProfileFrame& frame);

// Builds the record of one written frame; `elapsed_seconds` and `spike` come from the profiler.
GameplayProfileFrame build_gameplay_profile_frame(const GameplayFrameSample& sample, double elapsed_seconds,
                                                  bool spike);

// Main thread only. Built just before the game loop starts; the loop calls record_frame once
// per frame after the render and close at shutdown.
class GameplayProfiler {
public:
    struct Options {
        double spike_threshold_ms = 25.0;      // negative counts as 0.0
        double sample_interval_seconds = 1.0;  // negative counts as 0.0
        LineEnd line_end = platform_line_end;
        MonotonicClock clock = steady_clock_seconds;
    };

    // Creates the missing folders and empties the file; a failure raises
    // std::filesystem::filesystem_error and reaches the caller.
    explicit GameplayProfiler(std::filesystem::path output_path, Options options);
    explicit GameplayProfiler(std::filesystem::path output_path)
        : GameplayProfiler(std::move(output_path), Options{}) {}
    // Writes the lines still held back, as close does; a failure here only logs a warning.
    ~GameplayProfiler();

    GameplayProfiler(const GameplayProfiler&) = delete;
    GameplayProfiler& operator=(const GameplayProfiler&) = delete;

    // Writes at most one line: a spike, which goes to the file at once with every heartbeat
    // held back before it, or a due heartbeat, which is held back. A write error raises
    // std::filesystem::filesystem_error.
    void record_frame(const GameplayFrameSample& sample);

    // Writes the held-back lines and closes the file; a second call does nothing.
    void close();

    const std::filesystem::path& output_path() const { return output_path_; }
    double spike_threshold_ms() const { return spike_threshold_ms_; }
    double sample_interval_seconds() const { return sample_interval_seconds_; }

private:
    void write_pending_lines();

    std::filesystem::path output_path_;
    double spike_threshold_ms_;
    double sample_interval_seconds_;
    std::string_view line_end_;
    MonotonicClock clock_;
    // Whole lines not yet handed to the file, which is unbuffered so that no line reaches the
    // disk in part; written at a spike, at close or once it would outgrow its reserved room.
    std::string pending_lines_;
    std::ofstream file_;
    double started_at_;
    double last_sample_at_;
};

}  // namespace voxmire
