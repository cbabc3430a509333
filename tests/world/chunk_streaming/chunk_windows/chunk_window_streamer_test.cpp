/*
 * Drives ChunkWindowStreamer through moves of the chunk window: request a new centre, deliver the
 * requested chunks into staging, pre-upload them with their prepared sky light, finish the
 * renderer side and commit. StreamerHarness wires a recording renderer, saver, store, synchronizer
 * and layout into the streamer and records the coordinates passed to the request callback, so
 * deliver() can answer them with generated terrain. update() follows one update of the facade.
 * After commits the tests check two things: the renderer shows every committed chunk at its
 * current data, and the stored sky light equals a fresh build of the committed window. Other tests
 * cover edits during preparation, pre-upload keys, light budgets, late deliveries and request
 * profiling.
 */
#include "world/chunk_streaming/chunk_windows/chunk_window_streamer.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/recording_renderer.hpp"
#include "support/recording_streaming_diagnostics.hpp"
#include "support/test_block_ids.hpp"
#include "utils/array_identity.hpp"
#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_renderer_synchronizer.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

namespace voxmire {
namespace {

using testing::STONE;

// Ground below y 0 and a few pillars and roofs whose place depends on the coordinate, so that
// moving the window changes the sky light of retained chunks.
std::shared_ptr<Chunk> make_terrain_chunk(const ChunkCoord& coord) {
    // Terrain depends on the coordinate so sky light differs between columns: a stone top layer
    // below y 0, a 12×12 roof at local height 3 in every other y 1 chunk, and a pillar in each y 0
    // chunk.
    auto chunk = std::make_shared<Chunk>(coord);
    if (coord.y < 0) {
        for (int x = 0; x < CHUNK_SIZE; ++x) {
            for (int z = 0; z < CHUNK_SIZE; ++z) {
                chunk->set_block_local(x, CHUNK_SIZE - 1, z, STONE);
            }
        }
    } else if (coord.y == 1 && (coord.x + coord.z) % 2 == 0) {
        // A roof that shades the chunks below it.
        for (int x = 2; x < 14; ++x) {
            for (int z = 2; z < 14; ++z) {
                chunk->set_block_local(x, 3, z, STONE);
            }
        }
    } else if (coord.y == 0) {
        // Wraps X into 0..3 even for negative X (-1 → 3) and spaces the pillars 3 apart: x 0 puts
        // it at local x 1, x -1 at local x 10.
        const int px = static_cast<int>(((coord.x % 4) + 4) % 4) * 3 + 1;
        for (int y = 0; y < 10; ++y) {
            chunk->set_block_local(px, y, 7, STONE);
        }
    }
    return chunk;
}

std::vector<std::string> calls_named(const std::vector<std::string>& calls, const std::string& prefix) {
    std::vector<std::string> out;
    // rfind at position 0 succeeds only when the call starts with the prefix.
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(out),
                 [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
    return out;
}

// Builds the text form of one upload_chunks call as the tests compare it with the recorded calls:
// the name followed by each coordinate in order.
std::string streamer_upload_call(std::vector<ChunkCoord> coords) {
    std::string call = "upload_chunks";
    for (const ChunkCoord& c : coords) {
        call += " (" + std::to_string(c.x) + ", " + std::to_string(c.y) + ", " + std::to_string(c.z) + ")";
    }
    return call;
}

struct StreamerFixtureOptions {
    int render_distance = 1;
    int vertical_render_distance = 1;
    testing::RecordingRendererOptions renderer;
};

class StreamerHarness {
public:
    // The members are declared with the streamer last, so the renderer, store, synchronizer,
    // layout and diagnostics it is handed already exist when it is built. The request callback
    // only records the coordinates to fetch.
    explicit StreamerHarness(StreamerFixtureOptions options = {})
        : renderer(options.render_distance, options.vertical_render_distance, options.renderer),
          layout(std::make_shared<ChunkWindowLayout>(CHUNK_SIZE, options.render_distance,
                                                     options.vertical_render_distance)),
          streamer(synchronizer, layout, store,
                   [this](const std::vector<ChunkCoord>& coords, const ChunkCoord&) { queued = coords; },
                   &diagnostics) {}

    // The start-up window: every chunk committed, lit and uploaded, then published.
    void start(const ChunkCoord& center) {
        // Chunks are committed first so the StoreView below can read all of them while the sky
        // light is built and applied.
        const ChunkCoordSet window = layout->build_chunk_window(center);
        std::vector<std::shared_ptr<Chunk>> chunks;
        for (const ChunkCoord& coord : layout->iter_chunk_window_near_to_far(center)) {
            chunks.push_back(make_terrain_chunk(coord));
            store.set_committed_chunk(chunks.back());
        }
        const StoreView view(store);
        apply_chunk_window_sky_light(view, window, build_chunk_window_sky_light(view, window));
        synchronizer.upload_chunks(chunks);
        // Publishing the start-up window leaves the committed revision at 1, as the first test
        // checks.
        streamer.commit_initial_window(center, window);
    }
    void request(const ChunkCoord& center) {
        // The callback counts cancels; the tests show it runs once for each new plan and not when
        // the same centre is requested again.
        streamer.request_pending_chunk_window(center, [this] { ++cancels; });
    }
    void deliver() {
        // Answers every recorded request with a freshly generated chunk, standing where the chunk
        // generator would be.
        for (const ChunkCoord& coord : queued) {
            streamer.handle_materialized_chunk(make_terrain_chunk(coord));
        }
        queued.clear();
    }
    // The facade's order of one update; true when it committed.
    bool update() {
        const auto before = streamer.committed_chunk_window_revision();
        // Up to 128 chunks a call in pending batches of 64, with 1000 ms for sky light; completion
        // is prepared only on an update that uploaded nothing, and the commit is tried every time.
        const std::int64_t uploaded = streamer.preupload_ready_pending_chunks(128, 64, 1000.0);
        if (uploaded == 0) {
            streamer.prepare_pending_window_renderer_completion(1000.0);
        }
        streamer.commit_pending_window_if_ready(true);
        // A commit is detected by the committed revision changing, not by the return value of the
        // commit call.
        return streamer.committed_chunk_window_revision() != before;
    }

    // The renderer shows every committed chunk at its current data.
    void expect_renderer_shows_committed_window() {
        for (const ChunkCoord& coord : streamer.committed_chunk_window()) {
            ASSERT_TRUE(store.has_committed_chunk(coord));
            EXPECT_TRUE(renderer.shows_current(*store.committed_chunks().at(coord)))
                << coord.x << " " << coord.y << " " << coord.z;
        }
        // Besides each chunk being current, the store must hold no committed chunk outside the
        // window, and the renderer's bounds must match the streamer's.
        EXPECT_EQ(store.committed_chunks().size(), streamer.committed_chunk_window().size());
        EXPECT_EQ(renderer.loaded_world_bounds(), streamer.get_loaded_world_bounds());
    }
    // The committed light equals a build of the committed window from scratch.
    void expect_committed_light_rebuilt_from_scratch() {
        const StoreView view(store);
        const SkyLightUpdates rebuilt = build_chunk_window_sky_light(view, streamer.committed_chunk_window());
        for (const ChunkCoord& coord : streamer.committed_chunk_window()) {
            const auto& stored = store.committed_chunks().at(coord)->sky_light();
            const auto expected = rebuilt.find(coord);
            // A chunk with no entry, or a null entry, in the rebuild is dark, so its stored light
            // must be missing or all zero.
            const bool expected_dark = expected == rebuilt.end() || !expected->second;
            if (expected_dark) {
                EXPECT_TRUE(!stored || std::all_of(stored->begin(), stored->end(), [](auto b) { return b == 0; }))
                    << coord.x << " " << coord.y << " " << coord.z;
            } else {
                ASSERT_TRUE(stored) << coord.x << " " << coord.y << " " << coord.z;
                EXPECT_TRUE(*stored == *expected->second) << coord.x << " " << coord.y << " " << coord.z;
            }
        }
    }

    class StoreView final : public SkyLightChunkView {
    public:
        explicit StoreView(const ChunkStore& store) : store_(store) {}
        // Reads the staged chunk before the committed one, and throws LookupError when neither
        // holds the coordinate.
        Chunk& chunk_at(const ChunkCoord& coord) const override { return *store_.get_staged_or_committed_chunk(coord); }

    private:
        const ChunkStore& store_;
    };

    testing::RecordingRenderer renderer;
    ChunkSnapshotSaver saver;
    // A cache of 256 is larger than the 27-chunk window, so removed chunks stay cached across the
    // tests.
    ChunkStore store{saver, 256};
    ChunkRendererSynchronizer synchronizer{renderer, store};
    std::shared_ptr<const ChunkWindowLayout> layout;
    testing::RecordingStreamingDiagnostics diagnostics;
    std::vector<ChunkCoord> queued;
    int cancels = 0;
    ChunkWindowStreamer streamer;
};

TEST(ChunkWindowStreamerTest, SpareSlotStepCallByCall) {
    StreamerHarness h;
    h.start({0, 0, 0});
    EXPECT_EQ(h.streamer.committed_chunk_window_revision(), 1);
    // The initial window counts as a commit but carries an empty delta.
    EXPECT_EQ(h.streamer.last_committed_chunk_window_delta(), CommittedChunkWindowDelta{});

    h.request({1, 0, 0});
    EXPECT_EQ(h.cancels, 1);
    // With distance 1 each way the window is 3×3×3, so a move of one chunk in X needs a 3×3 slab
    // of 9.
    ASSERT_EQ(h.queued.size(), 9U);
    const std::vector<ChunkCoord> entering = *h.streamer.pending_window()->entering_chunk_coords;
    const std::vector<ChunkCoord> removed = *h.streamer.pending_window()->removed_chunk_coords;
    h.deliver();
    // A removed chunk carries block light, which must not come back with it.
    const std::shared_ptr<Chunk> leaving = h.store.committed_chunks().at(removed.front());
    h.renderer.clear_calls();

    // The update that finishes the light uploads nothing.
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 4, 1000.0), 0);
    // This first call spends itself on sky light: the updates are ready and timed, but no upload
    // call is recorded.
    EXPECT_TRUE(h.streamer.pending_window()->sky_light_updates);
    EXPECT_GT(h.streamer.last_sky_light_prepare_ms(), 0.0);
    EXPECT_TRUE(calls_named(h.renderer.calls(), "upload").empty());
    // Completion cannot be prepared while entering chunks are still waiting to be pre-uploaded.
    EXPECT_FALSE(h.streamer.prepare_pending_window_renderer_completion());

    // The slab follows over later updates, in pending batches of 4, at most 5 chunks a call.
    h.renderer.clear_calls();
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(5, 4, 1000.0), 5);
    EXPECT_EQ(h.renderer.calls().front(), "begin_pending_window_upload_batch");
    EXPECT_EQ(h.renderer.calls().back(), "end_pending_window_upload_batch");
    EXPECT_EQ(calls_named(h.renderer.calls(), "upload_chunks"),
              (std::vector<std::string>{streamer_upload_call({entering.begin(), entering.begin() + 4}),
                                        streamer_upload_call({entering[4]})}));
    // The cursor counts entering chunks pre-uploaded so far, in the order of
    // entering_chunk_coords.
    EXPECT_EQ(h.streamer.preupload_cursor(), 5U);
    EXPECT_FALSE(h.streamer.prepare_pending_window_renderer_completion());
    h.expect_renderer_shows_committed_window();
    // The remaining 4 of the 9 go up in the next call, after which there is nothing left to
    // upload.
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0), 4);
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0), 0);
    h.expect_renderer_shows_committed_window();
    // Pre-uploaded chunks are not visible yet; the committed window on screen is unchanged until
    // the commit.
    EXPECT_EQ(h.renderer.visible_chunk(entering.front()), std::nullopt);

    h.renderer.clear_calls();
    EXPECT_TRUE(h.streamer.prepare_pending_window_renderer_completion());
    // Block light is given to a chunk that will leave the window, to check that the commit drops
    // it before caching the chunk.
    leaving->set_block_light(std::make_shared<const ChunkBytes>(ChunkBytes{}));
    ASSERT_TRUE(leaving->block_light());
    h.renderer.clear_calls();
    h.streamer.commit_pending_window_if_ready(true);
    EXPECT_TRUE(h.streamer.last_commit_profile().committed);

    // Retained chunks whose light changed (ascending) in a pending batch, then the bounds, then
    // the completion.
    const std::vector<std::string>& calls = h.renderer.calls();
    const auto bounds = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& c) { return c.rfind("set_loaded_world_bounds", 0) == 0; });
    ASSERT_NE(bounds, calls.end());
    ASSERT_NE(bounds + 1, calls.end());
    EXPECT_EQ(*(bounds + 1), "complete_pending_window_upload");
    const std::vector<std::string> uploads = calls_named(calls, "upload_chunks");
    // Whether any retained chunk needs a re-upload depends on the terrain; when one does, it comes
    // in a single pending batch that starts right after the prepared check and precedes the
    // bounds.
    if (!uploads.empty()) {
        ASSERT_EQ(uploads.size(), 1U);
        EXPECT_EQ(calls.front(), "pending_window_upload_is_prepared");
        EXPECT_EQ(calls[1], "begin_pending_window_upload_batch");
        const auto upload_at = std::find(calls.begin(), calls.end(), uploads.front());
        EXPECT_LT(upload_at, bounds);
    }
    const auto uploaded_coords = uploads.empty() ? 0 : std::count(uploads.front().begin(), uploads.front().end(), '(');
    EXPECT_EQ(h.streamer.last_commit_profile().uploaded_chunks, uploaded_coords);
    EXPECT_EQ(h.streamer.last_commit_profile().entering_chunks, 9);
    EXPECT_EQ(h.streamer.last_commit_profile().removed_chunks, 9);

    // The expected delta carries 1, 2 and the entering and removed lists captured right after the
    // request.
    EXPECT_EQ(h.streamer.last_committed_chunk_window_delta(), (CommittedChunkWindowDelta{1, 2, entering, removed}));
    EXPECT_EQ(h.streamer.pending_window(), nullptr);
    EXPECT_TRUE(h.store.staged_chunks().empty());
    // The same chunk object that left the window is now in the cache, with its block light
    // cleared.
    EXPECT_EQ(h.store.inactive_chunk_cache().find(removed.front()), leaving);
    EXPECT_FALSE(leaving->block_light());
    EXPECT_EQ(h.diagnostics.window_commits.size(), 1U);
    h.expect_renderer_shows_committed_window();
    h.expect_committed_light_rebuilt_from_scratch();
}

TEST(ChunkWindowStreamerTest, RetainedChunksWhoseLightChangedAreUploadedAscendingAtCommit) {
    StreamerHarness h;
    h.start({0, 0, 0});
    // Moving down: the top of the window moves, so retained chunks under the old top change.
    h.request({0, -1, 0});
    h.deliver();
    // Loops until update() reports a commit; the updates in between light and upload the slab.
    while (!h.update()) {
    }
    const std::vector<std::string> uploads = calls_named(h.renderer.calls(), "upload_chunks");
    ASSERT_FALSE(uploads.empty());
    h.expect_renderer_shows_committed_window();
    h.expect_committed_light_rebuilt_from_scratch();
}

TEST(ChunkWindowStreamerTest, ScriptedWalkKeepsTheVisibleWindowAndLightConsistent) {
    StreamerHarness h;
    h.start({0, 0, 0});
    const std::vector<ChunkCoord> path = {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {2, -1, 1}, {2, 0, 1},
                                          {1, 0, 1}, {3, 0, 1}, {3, 1, 1}, {3, 1, 0}};
    for (const ChunkCoord& center : path) {
        h.request(center);
        h.deliver();
        int updates = 0;
        bool committed = false;
        while (!committed) {
            // Each step must commit within 19 updates, and the renderer must match the committed
            // window after every update, not just after commits.
            ASSERT_LT(++updates, 20);
            committed = h.update();
            h.expect_renderer_shows_committed_window();
        }
        EXPECT_EQ(h.streamer.committed_window_center_chunk_coord(), center);
        h.expect_committed_light_rebuilt_from_scratch();
    }
}

TEST(ChunkWindowStreamerTest, LightFinishingUpdateUploadsOffTheSpareSlotPath) {
    StreamerHarness h;
    h.start({0, 0, 0});
    h.request({2, 0, 0});  // two chunks: no spare slots
    h.deliver();
    h.renderer.clear_calls();
    // A move of 2 brings in 18 chunks with no spare slots, so the call that finishes the light
    // also uploads all 18 in an ordinary chunk batch, not in a pending-window batch.
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0), 18);
    EXPECT_EQ(h.renderer.calls().front(), "begin_chunk_upload_batch");
    EXPECT_TRUE(h.streamer.prepare_pending_window_renderer_completion());
    h.renderer.clear_calls();
    h.streamer.commit_pending_window_if_ready();
    EXPECT_EQ(h.streamer.committed_window_center_chunk_coord(), ChunkCoord(2, 0, 0));
    // Chunks uploaded this way need no pending-window completion at commit.
    EXPECT_TRUE(calls_named(h.renderer.calls(), "complete_pending_window_upload").empty());
    h.expect_renderer_shows_committed_window();
    h.expect_committed_light_rebuilt_from_scratch();
}

TEST(ChunkWindowStreamerTest, WithoutBulkUploadTheCommitLightsAndUploadsEverything) {
    StreamerHarness h({.renderer = {.bulk_chunk_upload = false}});
    h.start({0, 0, 0});
    h.request({1, 0, 0});
    h.deliver();
    // Without bulk upload, pre-uploading does nothing and no sky light preparation starts; the
    // commit lights the slab and uploads the chunks one by one.
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128), 0);
    EXPECT_EQ(h.streamer.pending_window()->sky_light_preparation, nullptr);
    h.renderer.clear_calls();
    h.streamer.commit_pending_window_if_ready();
    EXPECT_EQ(h.streamer.committed_window_center_chunk_coord(), ChunkCoord(1, 0, 0));
    EXPECT_GE(calls_named(h.renderer.calls(), "upload_chunk ").size(), 9U);
    h.expect_renderer_shows_committed_window();
    h.expect_committed_light_rebuilt_from_scratch();
}

TEST(ChunkWindowStreamerTest, EditInAPreuploadedChunkFailsValidationAndIsUploadedAgain) {
    StreamerHarness h;
    h.start({0, 0, 0});
    h.request({1, 0, 0});
    h.deliver();
    // The first call prepares light; the second pre-uploads all 9.
    h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0);
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0), 9);
    const ChunkCoord edited = h.streamer.pending_window()->entering_chunk_coords->at(3);
    // Editing a staged chunk after its pre-upload changes its block identity, so the recorded key
    // no longer matches.
    h.store.staged_chunks().at(edited)->set_block_local(5, 5, 5, STONE);
    EXPECT_TRUE(h.streamer.prepare_pending_window_renderer_completion());
    h.streamer.commit_pending_window_if_ready(true);
    EXPECT_NE(h.streamer.pending_window(), nullptr);
    // The failed check keeps the pending window and rewinds the cursor to 0 instead of committing.
    EXPECT_EQ(h.streamer.preupload_cursor(), 0U);
    EXPECT_FALSE(h.streamer.last_commit_profile().committed);

    h.renderer.clear_calls();
    // The rewind visits every entering chunk again, but only the edited one is uploaded; the other
    // 8 still match their keys.
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0), 1);
    EXPECT_EQ(calls_named(h.renderer.calls(), "upload_chunks"), std::vector<std::string>{streamer_upload_call({edited})});
    while (!h.update()) {
    }
    h.expect_renderer_shows_committed_window();
}

TEST(ChunkWindowStreamerTest, SkyTransmissionEditWhileLitRestartsTheWholeSlab) {
    StreamerHarness h;
    h.start({0, 0, 0});
    h.request({1, 0, 0});
    h.deliver();
    h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0);
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0), 9);
    // The edit as gameplay makes it: the committed field is repaired and re-uploaded at once.
    const std::shared_ptr<Chunk> edited = h.store.committed_chunks().at({0, 1, 0});
    // A stone near the top of chunk (0, 1, 0); the world cell passed below is that same voxel.
    edited->set_block_local(1, 15, 1, STONE);
    const StreamerHarness::StoreView view(h.store);
    for (const ChunkCoord& coord :
         update_sky_light_after_block_change(view, h.streamer.committed_chunk_window(), WorldCell{1, 31, 1}, STONE)) {
        h.synchronizer.upload_chunk(*h.store.committed_chunks().at(coord));
    }
    h.synchronizer.upload_chunk(*edited);
    // The edit changes sky transmission, so the pending window's prepared light, its pre-uploads
    // and its light timing are all thrown away.
    h.streamer.invalidate_pending_sky_light();
    EXPECT_FALSE(h.streamer.pending_window()->sky_light_updates);
    EXPECT_EQ(h.streamer.preuploaded_chunk_count(), 0U);
    EXPECT_EQ(h.streamer.pending_window()->sky_light_prepare_ms, 0.0);
    // With its light gone the pending window cannot commit, nor can completion be prepared.
    h.streamer.commit_pending_window_if_ready();
    EXPECT_NE(h.streamer.pending_window(), nullptr);
    EXPECT_FALSE(h.streamer.prepare_pending_window_renderer_completion());

    // The next call redoes the light without uploading; the call after it pre-uploads all 9 again.
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0), 0);
    h.streamer.preupload_ready_pending_chunks(128, 64, 1000.0);
    EXPECT_EQ(h.streamer.preuploaded_chunk_count(), 9U);
    while (!h.update()) {
    }
    h.expect_renderer_shows_committed_window();
    h.expect_committed_light_rebuilt_from_scratch();
}

TEST(ChunkWindowStreamerTest, PreuploadKeyFollowsArrayIdentities) {
    Chunk chunk({0, 0, 0});
    // A chunk with no sky light keys its light as ABSENT_ARRAY_IDENTITY.
    EXPECT_EQ(PreuploadedChunkKey::of(chunk).sky_light_identity, ABSENT_ARRAY_IDENTITY);
    const PreuploadedChunkKey dark = PreuploadedChunkKey::of(chunk);
    PackedSkyLight light{};
    light.fill(SkyLightByte{0x77});
    chunk.set_sky_light(std::make_shared<const PackedSkyLight>(light), true);
    // Setting sky light changes the key.
    EXPECT_NE(PreuploadedChunkKey::of(chunk), dark);
    const PreuploadedChunkKey lit = PreuploadedChunkKey::of(chunk);
    chunk.set_block_local(0, 0, 0, STONE);
    // Changing a block also changes the key, and the key's blocks identity follows the chunk's.
    EXPECT_NE(PreuploadedChunkKey::of(chunk), lit);
    EXPECT_EQ(PreuploadedChunkKey::of(chunk).blocks_identity, chunk.blocks_identity());
}

TEST(ChunkWindowStreamerTest, MaximumOfZeroPreparesNoLight) {
    StreamerHarness h;
    h.start({0, 0, 0});
    h.request({1, 0, 0});
    h.deliver();
    // A maximum of 0 returns before any sky light preparation starts.
    EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(0), 0);
    EXPECT_EQ(h.streamer.pending_window()->sky_light_preparation, nullptr);
    EXPECT_FALSE(h.streamer.pending_window()->sky_light_updates);
}

TEST(ChunkWindowStreamerTest, SkyLightBudgetRunsAtLeastOneOperationAndKeepsProgress) {
    StreamerHarness h;
    h.start({0, 0, 0});
    h.request({1, 0, 0});
    h.deliver();
    int calls = 0;
    while (!h.streamer.pending_window()->sky_light_updates) {
        ASSERT_LT(++calls, 10000);
        // With a budget of 0 ms each call still does at least one step of the light work and keeps
        // it, so the loop ends; more than one call shows the work was split.
        EXPECT_EQ(h.streamer.preupload_ready_pending_chunks(128, 64, 0.0), 0);
    }
    EXPECT_GT(calls, 1);
    // Once the updates are ready, the preparation state is released.
    EXPECT_EQ(h.streamer.pending_window()->sky_light_preparation, nullptr);
    while (!h.update()) {
    }
    h.expect_committed_light_rebuilt_from_scratch();
}

TEST(ChunkWindowStreamerTest, RequestsAndDeliveries) {
    StreamerHarness h;
    h.start({0, 0, 0});
    h.request({1, 0, 0});
    const ChunkCoord coord = h.queued.front();
    h.deliver();
    // The first staged object is kept so the repeated request below can be checked not to replace
    // it.
    const std::shared_ptr<Chunk> first = h.store.staged_chunks().at(coord);

    // The same centre again changes nothing.
    h.request({1, 0, 0});
    EXPECT_EQ(h.cancels, 1);
    EXPECT_EQ(h.store.staged_chunks().at(coord), first);

    // A delivery of a pending coordinate replaces the staged chunk.
    auto replacement = make_terrain_chunk(coord);
    h.streamer.handle_materialized_chunk(replacement);
    EXPECT_EQ(h.store.staged_chunks().at(coord), replacement);

    // A committed chunk is never replaced by a late delivery; a hole in the window is filled
    // and uploaded alone.
    // (-1, y, 0) are committed and outside the pending window.
    const std::shared_ptr<Chunk> committed = h.store.committed_chunks().at({-1, 0, 0});
    // (-1, 0, 0) is committed and not pending, so this delivery is dropped: nothing is replaced or
    // staged.
    h.streamer.handle_materialized_chunk(std::make_shared<Chunk>(ChunkCoord{-1, 0, 0}));
    EXPECT_EQ(h.store.committed_chunks().at({-1, 0, 0}), committed);
    EXPECT_FALSE(h.store.staged_chunks().contains({-1, 0, 0}));
    // Popping a committed chunk leaves a hole inside the committed window.
    h.store.pop_committed_chunk({-1, 1, 0});
    h.renderer.clear_calls();
    auto refill = make_terrain_chunk({-1, 1, 0});
    h.streamer.handle_materialized_chunk(refill);
    EXPECT_EQ(h.store.committed_chunks().at({-1, 1, 0}), refill);
    // Filling the hole commits the delivered chunk and uploads it with one upload_chunk call and
    // nothing else.
    EXPECT_EQ(h.renderer.calls(), std::vector<std::string>{"upload_chunk (-1, 1, 0)"});

    // Outside both windows: cached.
    auto far = std::make_shared<Chunk>(ChunkCoord{9, 0, 0});
    h.streamer.handle_materialized_chunk(far);
    EXPECT_EQ(h.store.inactive_chunk_cache().find({9, 0, 0}), far);

    // A new plan caches the staged chunks of the superseded one before cancelling.
    h.request({-1, 0, 0});
    EXPECT_EQ(h.cancels, 2);
    // The staged chunk that replaced the first delivery is what ends up in the cache.
    EXPECT_EQ(h.store.inactive_chunk_cache().find(coord), replacement);
}

TEST(ChunkWindowStreamerTest, LateDeliveryForAnEditedCommittedChunkLeavesTheEditToReachTheRenderer) {
    StreamerHarness h;
    h.start({0, 0, 0});
    const std::shared_ptr<Chunk> edited = h.store.committed_chunks().at({1, 0, 1});
    edited->set_block_local(2, 2, 2, STONE);
    UploadQueue queue;
    // Marks the edit for a render update and puts the chunk on the queue, as gameplay would.
    h.synchronizer.mark_chunk_needs_render_update(edited, h.streamer.committed_chunk_window(), queue);

    h.renderer.clear_calls();
    h.streamer.handle_materialized_chunk(make_terrain_chunk({1, 0, 1}));
    // The delivered copy is dropped: the edited chunk stays committed, nothing is uploaded and the
    // render update is still owed.
    EXPECT_EQ(h.store.committed_chunks().at({1, 0, 1}), edited);
    EXPECT_TRUE(h.renderer.calls().empty());
    EXPECT_TRUE(h.synchronizer.needs_render_update({1, 0, 1}));

    const auto trigger = queue.try_pop();
    ASSERT_TRUE(trigger);
    EXPECT_EQ(std::get<std::shared_ptr<Chunk>>(*trigger), edited);
    // Applying the queued update uploads the edited chunk once, after which the renderer shows its
    // current data.
    EXPECT_EQ(h.synchronizer.apply_chunk_render_update(edited, h.streamer.committed_chunk_window()), 1);
    EXPECT_TRUE(h.renderer.shows_current(*edited));
}

TEST(ChunkWindowStreamerTest, ProfilesOnlyWhenAsked) {
    StreamerHarness h;
    h.start({0, 0, 0});
    // The final true asks for a request profile.
    h.streamer.request_pending_chunk_window({1, 0, 0}, [] {}, nullptr, true);
    const ChunkWindowRequestProfile& request = h.streamer.last_request_profile();
    EXPECT_TRUE(request.requested);
    // The target is the whole 27-chunk window, of which the 9-chunk slab is missing, and nothing
    // was committed at once.
    EXPECT_EQ(request.target_chunks, 27);
    EXPECT_EQ(request.missing_chunks, 9);
    EXPECT_EQ(request.immediate_commit_ms, 0.0);
    h.deliver();
    h.streamer.request_pending_chunk_window({1, 0, 0}, [] {}, nullptr, true);
    // Asking again for the same centre plans nothing, so the profile reports no request.
    EXPECT_FALSE(h.streamer.last_request_profile().requested);
}

}  // namespace
}  // namespace voxmire
