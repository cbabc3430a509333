/*
 * Tests how `ChunkRendererSynchronizer` turns render-update marks into renderer uploads. Single
 * marks and atomic group marks push trigger chunks onto an `UploadQueue`. Applying a trigger later
 * uploads the chunks that are committed at that moment, limited to coordinates still in the
 * window, and returns how many it spent. A shared fixture commits a 3 by 3 slab of chunks at y =
 * 0. Other tests cover discarding pending marks, closing the batch after a failed upload and the
 * fallbacks used when the renderer lacks optional capabilities.
 */
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"

#include <functional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/recording_renderer.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

namespace voxmire {
namespace {

using testing::RecordedSlot;
using testing::RecordingRenderer;
using testing::RecordingRendererOptions;
using Calls = std::vector<std::string>;

// A committed window of R 1, V 0 around (0, 0, 0), every chunk committed.
struct CommittedWindow {
    // x and z run from -1 to 1 at y = 0 only, giving nine chunks that are both in `window_` and
    // committed in the store.
    explicit CommittedWindow(RecordingRendererOptions options = {}) : renderer_(1, 0, options) {
        for (std::int64_t x = -1; x <= 1; ++x) {
            for (std::int64_t z = -1; z <= 1; ++z) {
                window_.insert({x, 0, z});
                store_.set_committed_chunk(std::make_shared<Chunk>(ChunkCoord{x, 0, z}));
            }
        }
    }

    // `at` throws when the coordinate has no committed chunk, so callers must only ask for
    // coordinates still in the store.
    const std::shared_ptr<Chunk>& committed(const ChunkCoord& coord) { return store_.committed_chunks().at(coord); }

    // Drains the queue in pop order; `std::get` throws if an item holds anything other than a
    // chunk pointer, so these tests expect only chunk triggers.
    std::vector<std::shared_ptr<Chunk>> take_queue() {
        std::vector<std::shared_ptr<Chunk>> chunks;
        while (auto item = queue_.try_pop()) {
            chunks.push_back(std::get<std::shared_ptr<Chunk>>(*item));
        }
        return chunks;
    }

    // Declaration order matters: `store_` takes `saver_`, and `synchronizer_` takes `renderer_`
    // and `store_`, so each must be declared after what it refers to.
    RecordingRenderer renderer_;
    ChunkSnapshotSaver saver_;
    ChunkStore store_{saver_, 64};
    ChunkRendererSynchronizer synchronizer_{renderer_, store_};
    ChunkCoordSet window_;
    UploadQueue queue_;
};

// Inheriting the fixture lets test bodies use its members directly without a prefix.
class ChunkRendererSynchronizerTest : public ::testing::Test, public CommittedWindow {};

TEST_F(ChunkRendererSynchronizerTest, RenderUpdateEdgeCases) {
    struct Case {
        const char* name;
        // Marks and window changes made before the queue is processed.
        std::function<void(CommittedWindow&)> arrange;
        // `queued` is the number of triggers the marks put on the queue; `spent` is the sum of
        // what applying them returned.
        std::size_t queued;
        int spent;
        Calls calls;
    };
    const ChunkCoord origin{0, 0, 0}, east{1, 0, 0}, north{0, 0, 1};
    const std::vector<Case> cases{
        {"a single mark uploads the chunk alone",
         [&](CommittedWindow& t) { t.synchronizer_.mark_chunk_needs_render_update(t.committed(origin), t.window_, t.queue_); },
         1, 1, {"upload_chunk (0, 0, 0)"}},
        {"two edits in one update queue one trigger",
         [&](CommittedWindow& t) {
             t.synchronizer_.mark_chunk_needs_render_update(t.committed(origin), t.window_, t.queue_);
             t.synchronizer_.mark_chunk_needs_render_update(t.committed(origin), t.window_, t.queue_);
         },
         1, 1, {"upload_chunk (0, 0, 0)"}},
        {"a trigger whose chunk left the window does nothing",
         [&](CommittedWindow& t) {
             t.synchronizer_.mark_chunk_needs_render_update(t.committed(origin), t.window_, t.queue_);
             t.window_.erase(origin);
         },
         1, 0, {}},
        {"a chunk outside the window is not marked",
         [&](CommittedWindow& t) {
             t.synchronizer_.mark_chunk_needs_render_update(std::make_shared<Chunk>(ChunkCoord{5, 0, 0}), t.window_,
                                                            t.queue_);
         },
         0, 0, {}},
        {"a group mark turns a queued single trigger into a group, read in coordinate order",
         [&](CommittedWindow& t) {
             t.synchronizer_.mark_chunk_needs_render_update(t.committed(origin), t.window_, t.queue_);
             t.synchronizer_.mark_chunks_need_atomic_render_update(t.committed(origin), {north, origin, {9, 0, 9}},
                                                                   t.window_, t.queue_);
             t.synchronizer_.mark_chunks_need_atomic_render_update(t.committed(origin), {east}, t.window_, t.queue_);
         },
         1, 3,
         {"begin_chunk_upload_batch", "upload_chunks (0, 0, 0) (0, 0, 1) (1, 0, 0)", "end_chunk_upload_batch"}},
        {"a group whose chunks all left the window spends nothing",
         [&](CommittedWindow& t) {
             t.synchronizer_.mark_chunks_need_atomic_render_update(t.committed(origin), {east, north}, t.window_, t.queue_);
             t.window_.erase(east);
             t.window_.erase(north);
         },
         1, 0, {}},
        {"a group whose trigger left the window spends nothing",
         [&](CommittedWindow& t) {
             t.synchronizer_.mark_chunks_need_atomic_render_update(t.committed(origin), {origin, east}, t.window_,
                                                                   t.queue_);
             t.window_.erase(origin);
         },
         1, 0, {}},
        {"a group whose chunks are already resident spends one",
         [&](CommittedWindow& t) {
             // `east` is uploaded beforehand and the log cleared, so the group still spends one
             // and still issues the batch calls.
             t.renderer_.upload_chunk(*t.committed(east));
             t.renderer_.clear_calls();
             t.synchronizer_.mark_chunks_need_atomic_render_update(t.committed(origin), {east}, t.window_, t.queue_);
         },
         1, 1, {"begin_chunk_upload_batch", "upload_chunks (1, 0, 0)", "end_chunk_upload_batch"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh fixture, so marks and window edits never leak between cases.
        CommittedWindow t;
        c.arrange(t);
        const auto triggers = t.take_queue();
        ASSERT_EQ(triggers.size(), c.queued);
        int spent = 0;
        for (const auto& trigger : triggers) {
            spent += t.synchronizer_.apply_chunk_render_update(trigger, t.window_);
            // Applying a trigger clears its mark whatever the outcome, including the cases that
            // spend nothing.
            EXPECT_FALSE(t.synchronizer_.needs_render_update(trigger->coord()));
        }
        EXPECT_EQ(spent, c.spent);
        EXPECT_EQ(t.renderer_.calls(), c.calls);
        // Every begun batch must be ended, including in the cases that upload nothing.
        EXPECT_EQ(t.renderer_.chunk_batch_depth(), 0);
    }
}

TEST_F(ChunkRendererSynchronizerTest, GroupUploadsTheChunksCommittedAtApplyTimeAndClearsDirty) {
    const ChunkCoord origin{0, 0, 0}, east{1, 0, 0};
    synchronizer_.mark_chunks_need_atomic_render_update(committed(origin), {origin, east}, window_, queue_);
    EXPECT_TRUE(synchronizer_.needs_render_update(east));
    // Edited after the mark: the upload must show the edit.
    committed(east)->set_block_local(0, 0, 0, 1);
    ASSERT_TRUE(committed(east)->is_dirty);
    const auto replacement = std::make_shared<Chunk>(origin);
    store_.set_committed_chunk(replacement);
    const auto triggers = take_queue();
    ASSERT_EQ(triggers.size(), 1u);
    EXPECT_EQ(synchronizer_.apply_chunk_render_update(triggers[0], window_), 2);
    EXPECT_EQ(renderer_.slot_content(origin), RecordedSlot::of(*replacement));
    EXPECT_EQ(renderer_.slot_content(east), RecordedSlot::of(*committed(east)));
    // The upload clears the dirty flag of the chunk it sent.
    EXPECT_FALSE(committed(east)->is_dirty);
    EXPECT_FALSE(synchronizer_.needs_render_update(east));
}

TEST_F(ChunkRendererSynchronizerTest, AStaleDeliveryNeverReplacesTheCommittedChunk) {
    const ChunkCoord origin{0, 0, 0};
    const auto edited = committed(origin);
    edited->set_block_local(0, 0, 0, 1);
    synchronizer_.mark_chunk_needs_render_update(edited, window_, queue_);
    const auto stale = std::make_shared<Chunk>(origin);
    // The delivered chunk is older than the edited committed one; it is still counted as one, but
    // the committed chunk is kept and is the one uploaded.
    EXPECT_EQ(synchronizer_.apply_chunk_render_update(stale, window_), 1);
    EXPECT_EQ(committed(origin), edited);
    EXPECT_EQ(renderer_.slot_content(origin), RecordedSlot::of(*edited));
    EXPECT_FALSE(edited->is_dirty);

    // A coordinate of the window without a committed chunk takes the delivered one.
    store_.pop_committed_chunk({1, 0, 0});
    const auto delivered = std::make_shared<Chunk>(ChunkCoord{1, 0, 0});
    EXPECT_EQ(synchronizer_.apply_chunk_render_update(delivered, window_), 1);
    EXPECT_EQ(committed({1, 0, 0}), delivered);
}

TEST_F(ChunkRendererSynchronizerTest, AThrowingGroupUploadStillClosesTheBatch) {
    const ChunkCoord origin{0, 0, 0};
    synchronizer_.mark_chunks_need_atomic_render_update(committed(origin), {origin, {1, 0, 0}}, window_, queue_);
    renderer_.fail_next_upload("GPU lost");
    // The renderer throws during the group upload, and the exception passes through apply.
    EXPECT_THROW(synchronizer_.apply_chunk_render_update(take_queue().at(0), window_), std::runtime_error);
    EXPECT_EQ(renderer_.calls(), (Calls{"begin_chunk_upload_batch", "upload_chunks (0, 0, 0) (1, 0, 0)",
                                        "end_chunk_upload_batch"}));
    EXPECT_EQ(renderer_.chunk_batch_depth(), 0);
}

TEST_F(ChunkRendererSynchronizerTest, DiscardsForgetCoordinatesEverywhere) {
    const ChunkCoord origin{0, 0, 0}, east{1, 0, 0}, north{0, 0, 1};
    synchronizer_.mark_chunks_need_atomic_render_update(committed(origin), {origin, east, north}, window_, queue_);
    synchronizer_.mark_chunk_needs_render_update(committed(east), window_, queue_);
    const std::vector<ChunkCoord> removed_slab{east, {1, 0, 1}};
    // Discarding the slab drops `east` from both its single mark and the group while the group
    // itself stays, leaving `{origin, north}`.
    synchronizer_.discard_pending_render_updates(removed_slab);
    EXPECT_FALSE(synchronizer_.needs_render_update(east));
    EXPECT_EQ(synchronizer_.atomic_render_update_coords_by_trigger().at(origin), (ChunkCoordSet{origin, north}));
    // Discarding the trigger's own coordinate removes the whole group entry, but `north` stays
    // marked on its own.
    synchronizer_.discard_pending_render_update(origin);
    EXPECT_TRUE(synchronizer_.atomic_render_update_coords_by_trigger().empty());
    EXPECT_TRUE(synchronizer_.needs_render_update(north));
    synchronizer_.clear_pending_render_updates();
    EXPECT_FALSE(synchronizer_.needs_render_update(north));
}

TEST_F(ChunkRendererSynchronizerTest, OptionalOperationsForwardOrFallBack) {
    struct Case {
        const char* name;
        RecordingRendererOptions options;
        std::size_t uploaded;
        Calls calls;
    };
    RecordingRendererOptions no_pending;
    no_pending.pending_window_upload = false;
    RecordingRendererOptions plain;
    plain.pending_window_upload = false;
    plain.chunk_upload_batches = false;
    plain.bulk_chunk_upload = false;
    const std::vector<Case> cases{
        {"every capability", {}, 2,
         {"begin_pending_window_upload_batch", "upload_chunks (0, 0, 0) (1, 0, 0)", "end_pending_window_upload_batch",
          "prepare_pending_window_upload 4.0", "pending_window_upload_is_prepared",
          "set_loaded_world_bounds (0, 0, 0) (48, 16, 48)", "complete_pending_window_upload",
          "reset_pending_window_upload_preparation"}},
        {"no pending-window path", no_pending, 2,
         {"begin_chunk_upload_batch", "upload_chunks (0, 0, 0) (1, 0, 0)", "end_chunk_upload_batch",
          "set_loaded_world_bounds (0, 0, 0) (48, 16, 48)"}},
        {"single uploads only", plain, 2,
         {"upload_chunk (0, 0, 0)", "upload_chunk (1, 0, 0)", "set_loaded_world_bounds (0, 0, 0) (48, 16, 48)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingRenderer renderer(1, 0, c.options);
        ChunkSnapshotSaver saver;
        ChunkStore store(saver, 64);
        ChunkRendererSynchronizer synchronizer(renderer, store);
        EXPECT_EQ(synchronizer.supports_bulk_chunk_upload(), c.options.bulk_chunk_upload);
        EXPECT_EQ(synchronizer.supports_pending_window_upload(), c.options.pending_window_upload);
        const std::vector chunks{std::make_shared<Chunk>(ChunkCoord{0, 0, 0}), std::make_shared<Chunk>(ChunkCoord{1, 0, 0})};
        synchronizer.begin_pending_window_upload_batch();
        EXPECT_EQ(synchronizer.upload_chunks(chunks), c.uploaded);
        synchronizer.end_pending_window_upload_batch();
        EXPECT_TRUE(synchronizer.prepare_pending_window_upload(4.0));
        EXPECT_TRUE(synchronizer.pending_window_upload_is_prepared());
        // The call with no bounds adds nothing to the log in any case, so only the later concrete
        // bounds appear.
        synchronizer.synchronize_loaded_world_bounds(std::nullopt);
        synchronizer.synchronize_loaded_world_bounds(LoadedWorldBounds{{0, 0, 0}, {48, 16, 48}});
        synchronizer.complete_pending_window_upload();
        synchronizer.reset_pending_window_upload_preparation();
        EXPECT_EQ(renderer.calls(), c.calls);
        // Uploading the same chunks again writes nothing.
        EXPECT_EQ(synchronizer.upload_chunks(chunks), 0u);
        EXPECT_FALSE(synchronizer.upload_chunk(*chunks[0]));
    }
}

}  // namespace
}  // namespace voxmire
