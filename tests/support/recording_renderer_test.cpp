/*
 * Checks the recording renderer against its own rules. A table of refused calls must each throw
 * the real renderer's exact message and leave no bounds behind. A pending window upload is then
 * followed through preparation, staleness and completion. Ring slots and the visible window are
 * traced through uploads, aliasing, edits, a volume clear and a change of render distances.
 */
#include "support/recording_renderer.hpp"

#include <functional>

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "utils/errors.hpp"

namespace voxmire::testing {
namespace {

// Each case runs on a fresh RecordingRenderer(1, 0) and must throw a VoxmireError whose message
// matches exactly. The renderer must still have no loaded bounds after the refusal.
TEST(RecordingRendererTest, RefusesWhatTheRealRendererRefuses) {
    struct Case {
        const char* name;
        std::function<void(RecordingRenderer&)> call;
        std::string message;
    };
    // With horizontal distance 1, vertical 0 and chunk size 16, the messages give an active window
    // of 48 x 16 x 48. So a 48 x 48 x 48 span fails only on size.
    const std::vector<Case> cases{
        {"batch end without begin", [](RecordingRenderer& r) { r.end_chunk_upload_batch(); },
         "end_chunk_upload_batch() called without a matching begin."},
        {"pending end after a plain batch",
         [](RecordingRenderer& r) {
             // A plain chunk batch is open, but the pending depth is still zero, so the pending
             // end has no begin to match.
             r.begin_chunk_upload_batch();
             r.end_pending_window_upload_batch();
         },
         "end_pending_window_upload_batch() called without a matching begin."},
        {"unaligned bounds", [](RecordingRenderer& r) { r.set_loaded_world_bounds({-16, 0, 1}, {32, 16, 49}); },
         "Loaded voxel bounds must be chunk-aligned: min=(-16, 0, 1), max=(32, 16, 49), chunk_size=16"},
        {"bounds of another size", [](RecordingRenderer& r) { r.set_loaded_world_bounds({0, 0, 0}, {48, 48, 48}); },
         "Loaded voxel window must exactly match active window size: min=(0, 0, 0), max=(48, 48, 48), "
         "span=(48, 48, 48), active_size=(48, 16, 48)"},
        {"completion without preparation",
         [](RecordingRenderer& r) {
             // Writing a chunk inside a pending batch makes a completion needed, and nothing was
             // prepared.
             Chunk chunk({2, 0, 0});
             r.begin_pending_window_upload_batch();
             r.upload_chunk(chunk);
             r.end_pending_window_upload_batch();
             r.complete_pending_window_upload();
         },
         "Pending column-top summaries are not prepared."},
        {"a capability that is switched off",
         [](RecordingRenderer&) {
             RecordingRendererOptions options;
             options.bulk_chunk_upload = false;
             // This case ignores the shared renderer and builds its own with bulk upload switched
             // off. Even an empty span is refused.
             RecordingRenderer(1, 0, options).upload_chunks({});
         },
         "upload_chunks() is not offered by this renderer."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRenderer renderer(1, 0);
        const std::string message = error_message_of<VoxmireError>([&] { c.call(renderer); });
        EXPECT_EQ(message, c.message);
        EXPECT_FALSE(renderer.loaded_world_bounds().has_value());
    }
}

TEST(RecordingRendererTest, PendingCompletionNeedsACurrentPreparation) {
    RecordingRenderer renderer(1, 0);
    Chunk entering({2, 0, 0}), committed({0, 0, 0});
    // The pending batch opens inside the plain batch, and they are closed in reverse order.
    renderer.begin_chunk_upload_batch();  // batches nest
    renderer.begin_pending_window_upload_batch();
    EXPECT_TRUE(renderer.upload_chunk(entering));
    // Uploading the same unchanged chunk a second time reports false.
    EXPECT_FALSE(renderer.upload_chunk(entering));
    renderer.end_pending_window_upload_batch();
    renderer.end_chunk_upload_batch();

    // The next two needed preparations answer false. The zero budget at 213 answers false on its
    // own, and the fourth call with a 4.0 budget succeeds.
    renderer.fail_preparations(2);
    EXPECT_FALSE(renderer.prepare_pending_window_upload(4.0));
    EXPECT_FALSE(renderer.prepare_pending_window_upload(4.0));
    EXPECT_FALSE(renderer.prepare_pending_window_upload(0.0));
    EXPECT_TRUE(renderer.prepare_pending_window_upload(4.0));
    EXPECT_TRUE(renderer.pending_window_upload_is_prepared());
    // An ordinary upload makes the prepared completion stale, unless switched off.
    renderer.upload_chunk(committed);
    EXPECT_FALSE(renderer.pending_window_upload_is_prepared());
    EXPECT_TRUE(renderer.prepare_pending_window_upload(4.0));
    renderer.set_ordinary_uploads_make_preparation_stale(false);
    // Changing a block gives the chunk new revisions, so this upload really writes. With staleness
    // switched off, the preparation still holds.
    committed.set_block_local(0, 0, 0, 1);
    renderer.upload_chunk(committed);
    EXPECT_TRUE(renderer.pending_window_upload_is_prepared());
    // This completion consumes the prepared work.
    renderer.complete_pending_window_upload();
    // Nothing deferred any more: completion needs no preparation.
    renderer.complete_pending_window_upload();
}

TEST(RecordingRendererTest, TheVisibleWindowShowsWhatTheRingSlotsHold) {
    // With R = 1 and V = 0, the ring is 2*1+2 = 4 slots along X and Z and 2*0+2 = 2 along Y.
    RecordingRenderer renderer(1, 0);  // ring of 4 x 2 x 4 slots
    Chunk inside({1, 0, 0}), spare({2, 0, 0}), aliased({5, 0, 0});
    renderer.upload_chunk(inside);
    renderer.upload_chunk(spare);
    // These voxel bounds cover chunks -1..1 along X and Z and chunk 0 along Y, which is 48 x 16 x
    // 48. Chunk 2 starts at voxel 32, which is the max, so it lies outside.
    renderer.set_loaded_world_bounds({-16, 0, -16}, {32, 16, 32});
    EXPECT_TRUE(renderer.shows_current(inside));
    EXPECT_EQ(renderer.slot_content({2, 0, 0}), RecordedSlot::of(spare));
    EXPECT_FALSE(renderer.visible_chunk({2, 0, 0}));  // outside the bounds
    // The edit changes the chunk's revisions, so the uploaded keys no longer match its current
    // data.
    inside.set_block_local(0, 0, 0, 1);
    EXPECT_FALSE(renderer.shows_current(inside));
    renderer.upload_chunk(aliased);  // 5 mod 4 = 1: the same slot
    EXPECT_FALSE(renderer.visible_chunk({1, 0, 0}));
    renderer.clear_voxel_volume();
    EXPECT_FALSE(renderer.slot_content({2, 0, 0}));
    // Returns true when the distances change and false when they are already the same.
    EXPECT_TRUE(renderer.set_render_distances(RenderDistances::from_chunks(2, 1)));
    EXPECT_FALSE(renderer.set_render_distances(RenderDistances::from_chunks(2, 1)));
    // After the clear and the change of distances, no bounds are loaded.
    EXPECT_FALSE(renderer.loaded_world_bounds());
}

}  // namespace
}  // namespace voxmire::testing
