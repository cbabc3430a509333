/*
 * Folds one profiled fixed step into a running total: each seconds field is added to its
 * counterpart, and the two block-light flags are ored, so a summed frame reports a pending or
 * deferred rebuild if any one of its steps did.
 */
#include "world/scene_update_profile.hpp"

namespace voxmire {

void SceneUpdateProfile::add(const std::optional<SceneUpdateProfile>& other) {
    // A step that was not profiled passes an empty optional and leaves the total exactly as it
    // was.
    if (!other) {
        return;
    }
    chunk_update_seconds += other->chunk_update_seconds;
    fluid_window_sync_seconds += other->fluid_window_sync_seconds;
    block_light_source_sync_seconds += other->block_light_source_sync_seconds;
    block_light_window_queue_seconds += other->block_light_window_queue_seconds;
    block_light_rebuild_poll_seconds += other->block_light_rebuild_poll_seconds;
    dropped_stacks_seconds += other->dropped_stacks_seconds;
    fluid_light_preserve_seconds += other->fluid_light_preserve_seconds;
    fluid_update_seconds += other->fluid_update_seconds;
    fluid_light_sync_seconds += other->fluid_light_sync_seconds;
    mob_select_seconds += other->mob_select_seconds;
    mob_update_seconds += other->mob_update_seconds;
    mob_collision_seconds += other->mob_collision_seconds;
    renderable_sync_seconds += other->renderable_sync_seconds;
    // Ored rather than counted: a single step with a pending rebuild is enough to mark the whole
    // sum.
    block_light_rebuild_pending = block_light_rebuild_pending || other->block_light_rebuild_pending;
    block_light_rebuild_deferred = block_light_rebuild_deferred || other->block_light_rebuild_deferred;
}

}  // namespace voxmire
