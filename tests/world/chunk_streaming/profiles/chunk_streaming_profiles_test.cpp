/*
 * Checks that ChunkManagerUpdateProfile::total_ms adds only its top-level stage times: with every
 * field set to one, the total must be 9.0, not the sum of all 27 times, and nothing from the
 * counts.
 */
#include "world/chunk_streaming/profiles/chunk_streaming_profiles.hpp"

#include <gtest/gtest.h>

namespace voxmire {
namespace {

TEST(ChunkStreamingProfilesTest, UpdateTotalSumsTheNineTopLevelStages) {
    // A default profile has every field at zero, so its total is zero.
    EXPECT_EQ(ChunkManagerUpdateProfile{}.total_ms(), 0.0);
    ChunkManagerUpdateProfile profile;
    // The lists below name every field: 27 times and 7 counts.
    static_assert(sizeof(ChunkManagerUpdateProfile) == 34 * sizeof(double));
    for (double* field :
         {&profile.save_results_before_ms, &profile.chunk_coord_ms, &profile.request_pending_window_ms,
          &profile.request_cache_staged_ms, &profile.request_clear_staged_ms, &profile.request_cancel_loads_ms,
          &profile.request_build_window_ms, &profile.request_queue_missing_ms, &profile.request_immediate_commit_ms,
          &profile.queue_process_ms, &profile.preupload_pending_chunks_ms, &profile.pending_window_completion_prepare_ms,
          &profile.sky_light_prepare_ms, &profile.commit_pending_window_ms, &profile.commit_preupload_validation_ms,
          &profile.commit_window_diff_ms, &profile.commit_sky_light_apply_ms, &profile.commit_upload_ms,
          &profile.commit_staged_publish_ms, &profile.commit_bounds_publish_ms, &profile.commit_renderer_complete_ms,
          &profile.commit_finish_ms, &profile.commit_delta_publish_ms, &profile.commit_cache_removed_ms,
          &profile.commit_cleanup_ms, &profile.snapshot_queue_ms, &profile.save_results_after_ms}) {
        *field = 1.0;
    }
    // The counts are set too, so a total that counted any of them would exceed 9.0.
    for (std::int64_t* count : {&profile.request_target_chunks, &profile.request_missing_chunks,
                                &profile.request_cached_chunks, &profile.preuploaded_pending_chunks,
                                &profile.commit_entering_chunks, &profile.commit_removed_chunks,
                                &profile.commit_uploaded_chunks}) {
        *count = 1;
    }
    EXPECT_EQ(profile.total_ms(), 9.0);
}

}  // namespace
}  // namespace voxmire
