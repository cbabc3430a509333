// The timings of one profiled fixed step of the scene, per substep, with the two block-light
// flags. The game loop sums the steps of a frame with `add` and the frame profile writes the sum.
#pragma once

#include <optional>

namespace voxmire {

struct SceneUpdateProfile {
    double chunk_update_seconds = 0.0;
    double fluid_window_sync_seconds = 0.0;
    double block_light_source_sync_seconds = 0.0;
    double block_light_window_queue_seconds = 0.0;
    double block_light_rebuild_poll_seconds = 0.0;
    double dropped_stacks_seconds = 0.0;
    // No step is timed into it; the frame profile keeps its column.
    double fluid_light_preserve_seconds = 0.0;
    double fluid_update_seconds = 0.0;
    // Only in steps whose fluid changes request a rebuild.
    double fluid_light_sync_seconds = 0.0;
    double mob_select_seconds = 0.0;
    double mob_update_seconds = 0.0;
    double mob_collision_seconds = 0.0;
    double renderable_sync_seconds = 0.0;
    // The rebuild scheduler had a job running or waiting at the end of the step.
    bool block_light_rebuild_pending = false;
    // A rebuild request waited for the worker at the end of the step.
    bool block_light_rebuild_deferred = false;

    // Sums the seconds and ors the flags; an absent record changes nothing.
    void add(const std::optional<SceneUpdateProfile>& other);

    bool operator==(const SceneUpdateProfile&) const = default;
};

}  // namespace voxmire
