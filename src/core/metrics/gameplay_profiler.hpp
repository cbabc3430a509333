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

// A whole-number field of a profile line.
using ProfileWhole = std::int64_t;

// The fields of a profile line after `event`, in the record's order: FIELD(type, name) for the
// frame's own fields, and the chunk manager's update profile, copied as stored, as its rows
// CHUNK_UPDATE_FIELD(type, update field, frame field, ...).
#define VOXMIRE_GAMEPLAY_PROFILE_FIELDS(FIELD, CHUNK_UPDATE_FIELD) \
    FIELD(ProfileWhole, frame_index)                               \
    FIELD(double, elapsed_seconds)                                 \
    FIELD(bool, spike)                                             \
    FIELD(double, frame_time_ms)                                   \
    FIELD(double, total_loop_ms)                                   \
    FIELD(double, event_ms)                                        \
    FIELD(double, menu_ms)                                         \
    FIELD(double, gameplay_ms)                                     \
    FIELD(double, physics_ms)                                      \
    FIELD(double, player_update_ms)                                \
    FIELD(double, scene_update_ms)                                 \
    FIELD(double, scene_chunk_update_ms)                           \
    FIELD(double, scene_fluid_window_sync_ms)                      \
    FIELD(double, scene_block_light_source_sync_ms)                \
    FIELD(double, scene_block_light_window_queue_ms)               \
    FIELD(double, scene_block_light_rebuild_poll_ms)               \
    FIELD(double, scene_dropped_stacks_ms)                         \
    FIELD(double, scene_fluid_light_preserve_ms)                   \
    FIELD(double, scene_fluid_update_ms)                           \
    FIELD(double, scene_fluid_light_sync_ms)                       \
    FIELD(double, scene_mob_select_ms)                             \
    FIELD(double, scene_mob_update_ms)                             \
    FIELD(double, scene_mob_collision_ms)                          \
    FIELD(double, scene_renderable_sync_ms)                        \
    FIELD(bool, scene_block_light_rebuild_pending)                 \
    FIELD(bool, scene_block_light_rebuild_deferred)                \
    FIELD(ProfileWhole, fixed_steps)                               \
    FIELD(double, visual_sync_ms)                                  \
    FIELD(double, hud_ms)                                          \
    FIELD(double, render_ms)                                       \
    FIELD(ProfileWhole, total_mob_count)                           \
    FIELD(ProfileWhole, active_mob_count)                          \
    FIELD(ProfileWhole, rendered_mob_count)                        \
    FIELD(ProfileWhole, scene_box_count)                           \
    FIELD(ProfileWhole, scene_oriented_box_count)                  \
    FIELD(double, camera_x)                                        \
    FIELD(double, camera_y)                                        \
    FIELD(double, camera_z)                                        \
    FIELD(double, camera_yaw)                                      \
    FIELD(double, camera_pitch)                                    \
    FIELD(ProfileWhole, render_width)                              \
    FIELD(ProfileWhole, render_height)                             \
    FIELD(ProfileWhole, committed_chunks)                          \
    FIELD(ProfileWhole, staged_chunks)                             \
    FIELD(ProfileWhole, cached_chunks)                             \
    FIELD(ProfileWhole, pending_window_chunks)                     \
    FIELD(ProfileWhole, pending_worker_chunks)                     \
    FIELD(ProfileWhole, in_flight_worker_chunks)                   \
    FIELD(ProfileWhole, load_queue_size)                           \
    FIELD(ProfileWhole, process_generation_pending_jobs)           \
    FIELD(ProfileWhole, upload_queue_size)                         \
    FIELD(ProfileWhole, chunks_needing_save)                       \
    FIELD(double, chunk_update_total_ms)                           \
    VOXMIRE_CHUNK_MANAGER_UPDATE_FIELDS(CHUNK_UPDATE_FIELD)        \
    FIELD(double, cpu_render_profile_ms)                           \
    FIELD(double, cpu_scene_pack_ms)                               \
    FIELD(double, cpu_scene_upload_ms)                             \
    FIELD(double, cpu_hud_upload_ms)                               \
    FIELD(double, cpu_uniform_ms)                                  \
    FIELD(double, cpu_raytrace_submit_ms)                          \
    FIELD(double, cpu_composite_submit_ms)                         \
    FIELD(double, cpu_present_ms)                                  \
    FIELD(double, gpu_raytrace_ms)                                 \
    FIELD(double, gpu_composite_ms)                                \
    FIELD(bool, gpu_timing_available)

#define VOXMIRE_DECLARE_FRAME_FIELD(type, name) type name{};
#define VOXMIRE_DECLARE_FRAME_CHUNK_UPDATE_FIELD(type, field, frame_field, ...) type frame_field{};

// One written profile line: 99 fields, milliseconds unless named otherwise.
struct GameplayProfileFrame {
    std::string event = "frame";
    VOXMIRE_GAMEPLAY_PROFILE_FIELDS(VOXMIRE_DECLARE_FRAME_FIELD, VOXMIRE_DECLARE_FRAME_CHUNK_UPDATE_FIELD)

    bool operator==(const GameplayProfileFrame&) const = default;
};

#undef VOXMIRE_DECLARE_FRAME_CHUNK_UPDATE_FIELD
#undef VOXMIRE_DECLARE_FRAME_FIELD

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
