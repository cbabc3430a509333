// The facade's tables run with one loader thread; the close-and-reopen walk runs real
// generation workers of the test executable and a real save manager.
#include "world/chunk_manager.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <epoxy/gl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/metrics/chunk_streaming_diagnostics_collector.hpp"
#include "core/metrics/gameplay_profiler.hpp"
#include "support/call_gate.hpp"
#include "support/chunk_snapshots.hpp"
#include "support/compute_renderer_harness.hpp"
#include "support/generated_summaries.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/recording_renderer.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"
#include "utils/text_format.hpp"
#include "world/chunk_save_store.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"
#include "world/chunk_streaming/chunk_loading/runtime_chunk_generation_pool.hpp"
#include "world/chunk_streaming/chunk_loading/startup_generation_prefetch.hpp"
#include "world/voxel_world.hpp"
#include "world/world_generator.hpp"
#include "world/world_save_manager.hpp"
#include "world/world_session.hpp"

namespace voxmire {
namespace {

using testing::STONE;
using testing::WATER;

// High above any terrain: every chunk is generated empty, so whole windows load fast.
constexpr double SKY_Y = 1600.0;

// Used in failure messages and scoped traces so a failing check names the chunk it concerns.
std::string coord_text(const ChunkCoord& c) { return format_tuple({c.x, c.y, c.z}); }

// Centre of a 16-cell chunk in world units: chunk (1, 100, 0) gives (24, 1608, 8), so a camera
// placed there sits well inside that chunk and not on a border.
Vec3 chunk_center(const ChunkCoord& c) {
    return {static_cast<double>(c.x) * 16.0 + 8.0, static_cast<double>(c.y) * 16.0 + 8.0,
            static_cast<double>(c.z) * 16.0 + 8.0};
}

// Only ArgumentError is caught. Any other exception type passes through and fails the calling
// test. When nothing is thrown, the fixed text makes the comparison fail with a readable message.
std::string error_message(const std::function<void()>& action) {
    try {
        action();
    } catch (const ArgumentError& error) {
        return error.what();
    }
    return "no ArgumentError";
}

// Updates until the window commits (true) or the attempts run out; loads run on other threads.
bool update_until_committed(ChunkManager& manager, const Vec3& position, int attempts = 5000) {
    // A changed revision is read as a commit. The value is taken once before the loop, so the
    // first commit after the call is detected however many updates it takes.
    const std::int64_t before = manager.committed_chunk_window_revision();
    for (int i = 0; i < attempts; ++i) {
        manager.update(position);
        if (manager.committed_chunk_window_revision() != before) {
            return true;
        }
        // The pause lets the loader and generation threads finish work between updates. With 5000
        // attempts the wait lasts at least five seconds before the caller's ASSERT reports a
        // missing commit.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Negative distances never reach the manager: the distances' own construction refuses them.
TEST(ChunkManagerTest, ConstructionErrors) {
    testing::RecordingRenderer renderer(1, 1);
    struct ErrorCase {
        int chunk_size;
        std::string message;
    };
    // A zero or negative size fails the positivity check before the size check. A positive size
    // other than 16 gets a message naming the value it received.
    const std::vector<ErrorCase> cases{
        {0, "chunk_size must be greater than zero."},
        {-16, "chunk_size must be greater than zero."},
        {8, "chunk_size must be 16, got 8."},
    };
    for (const ErrorCase& c : cases) {
        // The temporary manager is built and dropped inside the lambda, so only the constructor's
        // throw and its message are checked.
        EXPECT_EQ(error_message([&] { ChunkManager(renderer, c.chunk_size, RenderDistances(), 1); }), c.message);
    }
}

TEST(ChunkManagerTest, GenerationWorkerCounts) {
    struct CountCase {
        std::optional<int> given;
        unsigned cpus;
        int expected;
    };
    // Read from the table: a given count above zero is taken as it is, even above the CPU count,
    // while zero or negative becomes 1. With no count, the CPU count decides: 8 and 16 give 6, 4
    // gives 3, and 2, 1 and 0 give 1.
    const std::vector<CountCase> cases{
        {std::nullopt, 8, 6}, {std::nullopt, 16, 6}, {std::nullopt, 4, 3}, {std::nullopt, 2, 1},
        {std::nullopt, 1, 1}, {std::nullopt, 0, 1},  {0, 8, 1},            {-3, 8, 1},
        {3, 2, 3},            {9, 8, 9},
    };
    for (const CountCase& c : cases) {
        EXPECT_EQ(resolve_generation_worker_count(c.given, c.cpus), c.expected)
            << (c.given ? std::to_string(*c.given) : "none") << " with " << c.cpus << " CPUs";
    }
    testing::RecordingRenderer renderer(0, 0);
    // A non-positive count resolves to one worker, so no runtime pool is started. The load
    // scheduler runs one thread, and stopping generation with no pool leaves no pending jobs.
    for (const int given : {0, -3}) {
        ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(0, 0), given);
        EXPECT_EQ(manager.generation_worker_count(), 1);
        EXPECT_EQ(manager.runtime_generation_pool(), nullptr);
        EXPECT_EQ(manager.chunk_load_scheduler().worker_thread_count(), 1);
        manager.shutdown_runtime_generation();
        EXPECT_EQ(manager.process_generation_pending_jobs(), 0);
    }
}

// The game starts the pool before the renderer exists; a pool that does not match what the
// manager would start itself would make chunks with other blocks or summaries.
TEST(ChunkManagerTest, TakesAGenerationPoolStartedAheadOnlyWhenItFits) {
    testing::RecordingRenderer renderer(0, 0);
    // A single worker gets no pool at all, matching the manager's own single-worker case in the
    // previous test.
    EXPECT_EQ(start_chunk_generation_pool(1, 7, 4, true), nullptr);
    const std::shared_ptr<RuntimeChunkGenerationPool> pool = start_chunk_generation_pool(2, 7, 4, true);
    ASSERT_NE(pool, nullptr);
    {
        // Same worker count and seed as the pool, with a default recording renderer, so the
        // manager adopts this pool. With distances (0, 0) the start-up load commits exactly one
        // chunk.
        ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(0, 0), 2, 7, nullptr, nullptr, pool);
        EXPECT_EQ(manager.runtime_generation_pool(), pool.get());
        manager.load_startup_chunks({8.0, 8.0, 8.0});
        EXPECT_EQ(manager.committed_chunk_window().size(), 1u);
    }
    struct Misfit {
        const char* what;
        int workers;
        std::int64_t seed;
        testing::RecordingRendererOptions renderer;
    };
    // Each case changes one setting against a pool started with 2 workers and seed 7: the
    // manager's worker count, its seed, or one of the renderer's coarse-scale and
    // highest-occupied-Y options.
    const std::vector<Misfit> misfits{
        {"worker count", 3, 7, {}},
        {"single worker", 1, 7, {}},
        {"seed", 2, 8, {}},
        {"coarse scale", 2, 7, {.coarse_scale = std::nullopt}},
        {"highest Y", 2, 7, {.uses_highest_occupied_y_acceleration = false}},
    };
    // One pool is offered to every misfit case, since each offer is expected to be refused by the
    // constructor.
    const std::shared_ptr<RuntimeChunkGenerationPool> fresh = start_chunk_generation_pool(2, 7, 4, true);
    for (const Misfit& misfit : misfits) {
        testing::RecordingRenderer other(0, 0, misfit.renderer);
        try {
            ChunkManager manager(other, CHUNK_SIZE, RenderDistances::from_chunks(0, 0), misfit.workers, misfit.seed,
                                 nullptr, nullptr, fresh);
            // Reached only when construction did not throw, which means the misfit pool was
            // accepted.
            ADD_FAILURE() << misfit.what << ": the misfit pool was taken";
        } catch (const ArgumentError& error) {
            EXPECT_STREQ(error.what(), "The generation pool started ahead does not fit the chunk manager's settings.")
                << misfit.what;
        }
    }
}

template <typename T>
bool same_contents(const std::shared_ptr<const T>& a, const std::shared_ptr<const T>& b) {
    // Two nulls count as equal, and a null never equals a non-null. Otherwise the pointed-to
    // values are compared rather than the pointers, so separately built buffers with equal bytes
    // match.
    return (a == nullptr) == (b == nullptr) && (a == nullptr || *a == *b);
}

// Both managers hold the same window, each chunk as the generator makes it, with the same
// liquids, summaries, light and upload bytes.
void expect_same_committed_chunks(ChunkManager& expected_manager, ChunkManager& actual_manager,
                                  const WorldGenerator& generator) {
    // Asserted first, so the at() lookups below only visit coordinates that both windows list.
    ASSERT_EQ(actual_manager.committed_chunk_window(), expected_manager.committed_chunk_window());
    for (const ChunkCoord& coord : expected_manager.committed_chunk_window()) {
        SCOPED_TRACE(coord_text(coord));
        Chunk& expected = *expected_manager.committed_chunks().at(coord);
        Chunk& actual = *actual_manager.committed_chunks().at(coord);
        EXPECT_EQ(actual.coord(), coord);
        // The expected blocks are also compared with the generator directly, so two managers that
        // agree on wrong blocks still fail.
        EXPECT_EQ(expected.blocks(), generator.generate_chunk(coord));
        EXPECT_EQ(actual.blocks(), expected.blocks());
        EXPECT_EQ(actual.fluid_state(), expected.fluid_state());
        // Summaries are compared at coarse scale 4 with the highest-Y option on, the same settings
        // the pool below is started with.
        EXPECT_EQ(testing::summaries_held_by(actual, 4, true), testing::summaries_held_by(expected, 4, true));
        EXPECT_TRUE(same_contents(actual.sky_light(), expected.sky_light()));
        EXPECT_TRUE(same_contents(actual.block_light(), expected.block_light()));
        EXPECT_TRUE(same_contents(actual.get_cached_gpu_block_upload_bytes(), expected.get_cached_gpu_block_upload_bytes()));
        EXPECT_TRUE(same_contents(actual.get_cached_coarse_voxel_mask_upload_bytes(4),
                                  expected.get_cached_coarse_voxel_mask_upload_bytes(4)));
        EXPECT_EQ(actual.get_block_light_source_entries(), expected.get_block_light_source_entries());
    }
}

// The game's way: the pool started ahead, worker processes, results read into place; the
// start-up window at the new world's spawn, then the slab that one step east streams in.
TEST(ChunkManagerTest, APoolStartedAheadLoadsAndStreamsWhatInProcessGenerationMakes) {
    const Vec3 spawn{DEFAULT_PLAYER_ORIGIN[0], DEFAULT_PLAYER_ORIGIN[1], DEFAULT_PLAYER_ORIGIN[2]};
    const Vec3 east{spawn[0] + 16.0, spawn[1], spawn[2]};
    const WorldGenerator generator(DEFAULT_WORLD_SEED);
    testing::RecordingRenderer in_process_renderer(2, 1);
    // One worker means no runtime pool, so this manager generates on its loader thread and serves
    // as the reference for the pooled one.
    ChunkManager in_process(in_process_renderer, CHUNK_SIZE, RenderDistances::from_chunks(2, 1), 1, DEFAULT_WORLD_SEED);
    testing::RecordingRenderer pooled_renderer(2, 1);
    // The pool's worker count and seed match the manager's, so it is adopted. The ASSERT below
    // confirms that before anything is compared.
    ChunkManager pooled(pooled_renderer, CHUNK_SIZE, RenderDistances::from_chunks(2, 1), 3, DEFAULT_WORLD_SEED, nullptr,
                        nullptr, start_chunk_generation_pool(3, DEFAULT_WORLD_SEED, 4, true));
    ASSERT_NE(pooled.runtime_generation_pool(), nullptr);

    in_process.load_startup_chunks(spawn);
    pooled.load_startup_chunks(spawn);
    expect_same_committed_chunks(in_process, pooled, generator);

    // Both managers are stepped to the same position, each until its own commit, before their
    // windows are compared again.
    ASSERT_TRUE(update_until_committed(in_process, east));
    ASSERT_TRUE(update_until_committed(pooled, east));
    // Because the east position is spawn plus 16 in x, the expected centre (1, 1, 0) places spawn
    // in chunk (0, 1, 0).
    EXPECT_EQ(pooled.committed_window_center_chunk_coord(), (ChunkCoord{1, 1, 0}));
    expect_same_committed_chunks(in_process, pooled, generator);
}

// A fresh world's first start: the batches prefetched for the spawn and the distances are the
// very ones its load submits, so a pool that takes no more jobs serves the whole window.
TEST(ChunkManagerTest, AFreshWorldsPrefetchedWindowIsTheOneItsLoadSubmits) {
    const Vec3 spawn{DEFAULT_PLAYER_ORIGIN[0], DEFAULT_PLAYER_ORIGIN[1], DEFAULT_PLAYER_ORIGIN[2]};
    const RenderDistances distances = RenderDistances::from_chunks(2, 1);
    testing::TempDir dir;
    WorldSaveManager fresh_world("fresh", CHUNK_SIZE, dir.path() / "fresh");
    const std::shared_ptr<RuntimeChunkGenerationPool> pool = start_chunk_generation_pool(3, DEFAULT_WORLD_SEED, 4, true);
    // The prefetch is made from the pool, distances and spawn alone, before any manager or
    // renderer exists, using the fresh world to learn that no saved chunk can take a generated
    // chunk's place.
    std::unique_ptr<StartupGenerationPrefetch> prefetch =
        prefetch_startup_generation(pool, distances, spawn, &fresh_world);
    ASSERT_NE(prefetch, nullptr);
    // From here the pool takes no new jobs, so a window that matches the reference can only have
    // come from the prefetched batches.
    pool->shutdown(true, false);

    testing::RecordingRenderer in_process_renderer(2, 1);
    ChunkManager in_process(in_process_renderer, CHUNK_SIZE, distances, 1, DEFAULT_WORLD_SEED);
    in_process.load_startup_chunks(spawn);
    testing::RecordingRenderer pooled_renderer(2, 1);
    ChunkManager pooled(pooled_renderer, CHUNK_SIZE, distances, 3, DEFAULT_WORLD_SEED, &fresh_world, nullptr, pool);
    // Handed over before load_startup_chunks so that the start-up load can draw on the prefetched
    // batches.
    pooled.set_startup_generation_prefetch(std::move(prefetch));
    pooled.load_startup_chunks(spawn);
    expect_same_committed_chunks(in_process, pooled, WorldGenerator(DEFAULT_WORLD_SEED));

    // None without a pool, for a save that may hold chunks of the window, or for a window too
    // large to queue before the renderer has accepted its distances.
    WorldSaveManager saved_world("saved", CHUNK_SIZE, dir.path() / "saved");
    // One saved chunk is enough for this world's save to be refused by prefetch_startup_generation
    // below.
    saved_world.save_chunk_snapshot(testing::uniform_snapshot({40, 0, 40}, 1));
    EXPECT_EQ(prefetch_startup_generation(nullptr, distances, spawn, nullptr), nullptr);
    EXPECT_EQ(prefetch_startup_generation(pool, distances, spawn, &saved_world), nullptr);
    // A window of a million chunks in each direction cannot be queued ahead, so no prefetch is
    // made even with a pool and no save.
    EXPECT_EQ(prefetch_startup_generation(pool, RenderDistances::from_chunks(1'000'000, 1'000'000), spawn, nullptr),
              nullptr);
}

TEST(ChunkManagerTest, BeforeTheFirstLoad) {
    testing::RecordingRenderer renderer(1, 1);
    // The vertical distance is left absent and the check below reads 1, so an absent vertical
    // distance takes the horizontal value.
    ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(1, std::nullopt), 1);
    EXPECT_EQ(manager.vertical_render_distance(), 1);
    EXPECT_EQ(manager.get_loaded_world_bounds(), std::nullopt);
    EXPECT_TRUE(manager.committed_chunk_window().empty());
    EXPECT_EQ(manager.committed_chunk_window_revision(), 0);
    EXPECT_EQ(manager.last_committed_chunk_window_delta(), CommittedChunkWindowDelta{});
    EXPECT_EQ(manager.committed_window_center_chunk_coord(), std::nullopt);
    // With no committed centre, any position is due a step and the next centre is the player's own
    // chunk, so the first window goes straight there rather than one chunk at a time.
    EXPECT_TRUE(manager.is_window_step_due({4, -2, 7}));
    EXPECT_EQ(manager.next_window_center({4, -2, 7}), (ChunkCoord{4, -2, 7}));
    // Default per-update budgets for queued snapshot saves, window pre-uploads and materialized
    // queue items.
    EXPECT_EQ(manager.max_snapshot_save_queue_items_per_update(), 8);
    EXPECT_EQ(manager.max_pending_window_preupload_chunks_per_update(), 128);
    EXPECT_EQ(manager.max_materialized_queue_items_per_update(), 64);
    EXPECT_FALSE(manager.update_profiling_enabled());
    EXPECT_EQ(manager.last_update_profile(), ChunkManagerUpdateProfile{});
    // Same address: the manager hands out the chunk store's own committed map, not a copy.
    EXPECT_EQ(&manager.committed_chunks(), &manager.chunk_store().committed_chunks());
    EXPECT_EQ(manager.world_generator().seed(), DEFAULT_WORLD_SEED);
}

TEST(ChunkManagerTest, StepDueAndNextCentreTables) {
    struct StepCase {
        int vertical_render_distance;
        ChunkCoord player;
        std::optional<ChunkCoord> next;  // none: no step due
    };
    // From the V 6 rows: a vertical offset of 5 is tolerated and 6 steps. A due vertical step goes
    // before horizontal ones, x goes before z, and each step moves one chunk. With V 0 any
    // vertical offset steps, as (0, 3, 1) shows.
    const std::vector<StepCase> cases{
        {6, {0, 5, 0}, std::nullopt},
        {6, {0, 6, 0}, ChunkCoord{0, 1, 0}},
        {6, {0, -6, 0}, ChunkCoord{0, -1, 0}},
        {6, {1, 6, 0}, ChunkCoord{0, 1, 0}},
        {6, {1, 5, 0}, ChunkCoord{1, 0, 0}},
        {6, {3, 0, -3}, ChunkCoord{1, 0, 0}},
        {6, {0, 0, -2}, ChunkCoord{0, 0, -1}},
        {6, {-2, 0, 2}, ChunkCoord{-1, 0, 0}},
        {6, {0, 2, -3}, ChunkCoord{0, 0, -1}},
        {6, {0, 0, 0}, std::nullopt},
        {0, {0, 1, 0}, ChunkCoord{0, 1, 0}},
        {0, {0, -1, 0}, ChunkCoord{0, -1, 0}},
        {0, {1, 0, 0}, ChunkCoord{1, 0, 0}},
        {0, {0, 0, -1}, ChunkCoord{0, 0, -1}},
        {0, {0, 3, 1}, ChunkCoord{0, 1, 0}},
        {0, {0, 0, 0}, std::nullopt},
    };
    for (const StepCase& c : cases) {
        // The horizontal distance is 1 except in the V 0 rows, where both distances are 0. A
        // horizontal offset of one chunk is enough to step either way.
        const int r = c.vertical_render_distance == 0 ? 0 : 1;
        testing::RecordingRenderer renderer(r, c.vertical_render_distance);
        ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(r, c.vertical_render_distance), 1);
        // The centre is set directly without a load, so every case measures the player's offset
        // from (0, 0, 0).
        manager.set_committed_window_center_chunk_coord(ChunkCoord{0, 0, 0});
        const std::string name = "V " + std::to_string(c.vertical_render_distance) + " at " + coord_text(c.player);
        EXPECT_EQ(manager.is_window_step_due(c.player), c.next.has_value()) << name;
        if (c.next) {
            EXPECT_EQ(manager.next_window_center(c.player), *c.next) << name;
        }
        // No step while a pending window exists.
        manager.set_pending_window(std::make_unique<PendingChunkWindow>(ChunkCoord{9, 9, 9}, ChunkCoordSet{}, ChunkCoordSet{}));
        // Even a pending window with empty sets and a far centre blocks any further step until it
        // commits.
        EXPECT_FALSE(manager.is_window_step_due(c.player)) << name;
    }
}

TEST(ChunkManagerTest, CacheLimitsBudgetsAndReconfiguration) {
    testing::RecordingRenderer wide(20, 6);
    ChunkManager manager(wide, CHUNK_SIZE, RenderDistances::from_chunks(20, 6), 1);
    // Window capacity is (2R+1)²(2V+1): 41 × 41 × 13 = 21853 for R 20, V 6. The cache limit here
    // is twice that, 43706.
    EXPECT_EQ(manager.chunk_window_capacity(), 21853);
    EXPECT_EQ(manager.max_cached_chunks(), 43706);
    EXPECT_EQ(manager.max_render_updates_per_update(), 4);
    {
        testing::RecordingRenderer small(1, 1);
        ChunkManager narrow(small, CHUNK_SIZE, RenderDistances::from_chunks(1, 1), 1);
        EXPECT_EQ(narrow.chunk_window_capacity(), 27);
        // For R 1, V 1 the window holds 3 × 3 × 3 = 27 chunks, yet the cache limit is 64 rather
        // than twice 27.
        EXPECT_EQ(narrow.max_cached_chunks(), 64);
        EXPECT_EQ(narrow.max_render_updates_per_update(), 1);
    }

    EXPECT_TRUE(manager.render_distances_match(RenderDistances::from_chunks(20, 6)));
    // An absent vertical distance resolves to the horizontal 20, which differs from 6, so the pair
    // does not match.
    EXPECT_FALSE(manager.render_distances_match(RenderDistances::from_chunks(20, std::nullopt)));
    // Negative distances are rejected with the same message by both the comparison and the
    // reconfiguration, before any loading starts.
    EXPECT_EQ(error_message([&] { manager.render_distances_match(RenderDistances::from_chunks(-1, 0)); }), "render distances must be zero or greater.");
    EXPECT_EQ(error_message([&] { manager.reconfigure_render_distances(RenderDistances::from_chunks(12, -6), {0.0, SKY_Y, 0.0}); }),
              "render distances must be zero or greater.");
    // Equal distances return false and leave the renderer without a single recorded call.
    EXPECT_FALSE(manager.reconfigure_render_distances(RenderDistances::from_chunks(20, 6), {0.0, SKY_Y, 0.0}));
    EXPECT_TRUE(wide.calls().empty());

    // The renderer is moved to the new distances first. The manager then reloads the window around
    // the given position, which is high in the sky so every chunk generates empty.
    wide.set_render_distances(RenderDistances::from_chunks(12, 6));
    std::vector<std::string> phases;
    // The progress callback records each phase name, and the last one reported must be "Finalizing
    // world".
    EXPECT_TRUE(manager.reconfigure_render_distances(RenderDistances::from_chunks(12, 6), {0.0, SKY_Y, 0.0},
                                                     [&](const LoadingProgress& p, bool) { phases.push_back(p.phase); }));
    EXPECT_EQ(manager.render_distance(), 12);
    EXPECT_EQ(manager.vertical_render_distance(), 6);
    EXPECT_EQ(manager.chunk_window_layout()->render_distance(), 12);
    EXPECT_EQ(manager.chunk_window_streamer().layout(), manager.chunk_window_layout());
    EXPECT_EQ(manager.initial_chunk_window_loader().layout(), manager.chunk_window_layout());
    // With R 12, V 6 the window is 25 × 25 × 13 = 8125 chunks, and the cache limit doubles that to
    // 16250.
    EXPECT_EQ(manager.max_cached_chunks(), 16250);
    EXPECT_EQ(manager.max_render_updates_per_update(), 4);
    EXPECT_EQ(manager.committed_chunk_window().size(), 8125U);
    // The whole reload counts as one commit, taking the revision from 0 to 1.
    EXPECT_EQ(manager.committed_chunk_window_revision(), 1);
    EXPECT_EQ(phases.back(), "Finalizing world");
    // The reload also passes the new loaded-world bounds on to the renderer.
    EXPECT_EQ(wide.loaded_world_bounds(), manager.get_loaded_world_bounds());

    // An equal pair written with an absent vertical distance reconfigures nothing.
    testing::RecordingRenderer square(2, 2);
    ChunkManager even(square, CHUNK_SIZE, RenderDistances::from_chunks(2, 2), 1);
    // (2, absent) resolves to (2, 2), equal to the current pair, so nothing is reconfigured and
    // the renderer sees no call.
    EXPECT_FALSE(even.reconfigure_render_distances(RenderDistances::from_chunks(2, std::nullopt), {0.0, SKY_Y, 0.0}));
    EXPECT_TRUE(square.calls().empty());
    square.set_render_distances(RenderDistances::from_chunks(1, 1));
    // (1, absent) resolves to (1, 1), which differs, so this reconfigures. The budgets below match
    // the R 1, V 1 manager built directly above.
    EXPECT_TRUE(even.reconfigure_render_distances(RenderDistances::from_chunks(1, std::nullopt), {0.0, SKY_Y, 0.0}));
    EXPECT_EQ(even.max_render_updates_per_update(), 1);
    EXPECT_EQ(even.max_cached_chunks(), 64);
}

class ChunkManagerStreamingTest : public ::testing::Test {
protected:
    testing::RecordingRenderer renderer{1, 1};
    // R 1, V 1 gives a 27-chunk window. Seed 5 fixes what the generator makes.
    ChunkManager manager{renderer, CHUNK_SIZE, RenderDistances::from_chunks(1, 1), 1, 5};
    // Chunk y 100 starts at 1600, the same height as SKY_Y, so the fixture's windows generate
    // empty and load quickly.
    const Vec3 origin = chunk_center({0, 100, 0});
};

TEST_F(ChunkManagerStreamingTest, RequestAndCommitNeverShareAnUpdate) {
    manager.load_startup_chunks(origin);
    const Vec3 east = chunk_center({1, 100, 0});
    // One chunk east: this update only requests a pending window centred on the new chunk, and the
    // revision stays at the start-up value.
    manager.update(east);
    ASSERT_NE(manager.pending_window(), nullptr);
    EXPECT_EQ(manager.pending_window()->center_chunk_coord, (ChunkCoord{1, 100, 0}));
    EXPECT_EQ(manager.committed_chunk_window_revision(), 1);
    ASSERT_TRUE(update_until_committed(manager, east));
    // A one-chunk step of a 3 × 3 × 3 window swaps a 3 × 3 slab: 9 chunks enter and 9 leave.
    EXPECT_EQ(manager.last_committed_chunk_window_delta().entering_chunk_coords.size(), 9U);
    EXPECT_EQ(manager.last_committed_chunk_window_delta().removed_chunk_coords.size(), 9U);

    // Back west: every entering chunk comes from the inactive cache, nothing is missing, and
    // the requesting update still does not commit.
    manager.update(origin);
    // The slab that left on the way east went to the inactive cache, so the pending window west
    // lists no missing chunks.
    ASSERT_NE(manager.pending_window(), nullptr);
    EXPECT_TRUE(manager.pending_window()->missing_chunk_coords.empty());
    // Still 2: even with nothing to load, the commit waits for a later update.
    EXPECT_EQ(manager.committed_chunk_window_revision(), 2);
    ASSERT_TRUE(update_until_committed(manager, origin));
    EXPECT_EQ(manager.committed_window_center_chunk_coord(), (ChunkCoord{0, 100, 0}));
}

TEST_F(ChunkManagerStreamingTest, DiagonalWalkStepsXFirstAndWaitsForTheCommit) {
    manager.load_startup_chunks(origin);
    const Vec3 diagonal = chunk_center({1, 100, 1});
    manager.update(diagonal);
    ASSERT_NE(manager.pending_window(), nullptr);
    // A diagonal move steps x first, so the pending centre is (1, 100, 0) and not the camera's
    // chunk.
    EXPECT_EQ(manager.pending_window()->center_chunk_coord, (ChunkCoord{1, 100, 0}));
    const std::int64_t before = manager.committed_chunk_window_revision();
    // While that window is pending, every update keeps the same centre; the z step is not
    // requested until the x step commits.
    while (manager.committed_chunk_window_revision() == before) {
        manager.update(diagonal);
        if (manager.pending_window() != nullptr) {
            EXPECT_EQ(manager.pending_window()->center_chunk_coord, (ChunkCoord{1, 100, 0}));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(manager.committed_window_center_chunk_coord(), (ChunkCoord{1, 100, 0}));
    // Only after the x commit does a second request take the z step to the camera's chunk.
    ASSERT_TRUE(update_until_committed(manager, diagonal));
    EXPECT_EQ(manager.committed_window_center_chunk_coord(), (ChunkCoord{1, 100, 1}));
}

TEST_F(ChunkManagerStreamingTest, ProfiledUpdates) {
    manager.load_startup_chunks(origin);
    const Vec3 east = chunk_center({1, 100, 0});
    manager.update(east);
    // Profiling is still off, so the stored profile stays at its default values even though the
    // update did work.
    EXPECT_EQ(manager.last_update_profile(), ChunkManagerUpdateProfile{});
    ASSERT_TRUE(update_until_committed(manager, east));

    manager.set_update_profiling_enabled(true);
    const Vec3 west = origin;
    manager.update(west);
    const ChunkManagerUpdateProfile request = manager.last_update_profile();
    // Back west: the 27-chunk target has its 9 entering chunks in the cache and none missing. The
    // request update spends time on the request but none on a commit.
    EXPECT_EQ(request.request_target_chunks, 27);
    EXPECT_EQ(request.request_cached_chunks, 9);
    EXPECT_EQ(request.request_missing_chunks, 0);
    EXPECT_GT(request.request_pending_window_ms, 0.0);
    EXPECT_EQ(request.commit_pending_window_ms, 0.0);
    EXPECT_EQ(request.commit_entering_chunks, 0);
    EXPECT_GT(request.total_ms(), 0.0);

    ASSERT_TRUE(update_until_committed(manager, west));
    const ChunkManagerUpdateProfile commit = manager.last_update_profile();
    // The committing update records no request work, only the commit of the 9-chunk slab in and
    // out.
    EXPECT_EQ(commit.request_target_chunks, 0);
    EXPECT_EQ(commit.request_pending_window_ms, 0.0);
    EXPECT_EQ(commit.commit_entering_chunks, 9);
    EXPECT_EQ(commit.commit_removed_chunks, 9);
    EXPECT_GT(commit.commit_pending_window_ms, 0.0);
    EXPECT_GE(commit.commit_pending_window_ms, commit.commit_finish_ms);
    // total_ms is checked to be exactly the sum of these nine phase fields.
    EXPECT_DOUBLE_EQ(commit.total_ms(), commit.save_results_before_ms + commit.chunk_coord_ms +
                                            commit.request_pending_window_ms + commit.queue_process_ms +
                                            commit.preupload_pending_chunks_ms +
                                            commit.pending_window_completion_prepare_ms +
                                            commit.commit_pending_window_ms + commit.snapshot_queue_ms +
                                            commit.save_results_after_ms);
}

TEST_F(ChunkManagerStreamingTest, BlockEditsRepairSkyLightAndDropPendingLight) {
    manager.load_startup_chunks(origin);
    const ChunkCoord top{0, 101, 0};
    // Chunk (0, 101, 0) is the top layer of the window centred at y 100.
    const std::shared_ptr<Chunk> edited = manager.committed_chunks().at(top);

    // Cobblestone over stone changes no transmission: the edited chunk alone.
    edited->set_block_local(4, 2, 4, STONE);
    // The cell first holds stone and is then set to cobblestone, so the change reported below is
    // from stone to cobblestone.
    edited->set_block_local(4, 2, 4, block_id(BlockType::COBBLESTONE));
    // The cell is given in world cells: y = 101 × 16 + 2 = 1618, which is local y 2 of the top
    // chunk.
    manager.mark_block_change_needs_render_update(edited, {4, 101 * 16 + 2, 4}, STONE);
    // Held by reference, so the checks below see the groups as later calls change them.
    const auto& groups = manager.chunk_renderer_synchronizer().atomic_render_update_coords_by_trigger();
    EXPECT_EQ(groups.at(top), (ChunkCoordSet{top}));

    // A pending window whose light is prepared.
    const Vec3 east = chunk_center({1, 100, 0});
    manager.update(east);
    // Updates, for up to 5000 tries, until a pending window exists with its sky light already
    // prepared.
    for (int i = 0; i < 5000 && !(manager.pending_window() && manager.pending_window()->sky_light_updates); ++i) {
        manager.update(east);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(manager.pending_window(), nullptr);
    ASSERT_TRUE(manager.pending_window()->sky_light_updates);

    // Stone into the sky darkens the column below: one group with the chunks whose light changed.
    const std::int64_t y = 101 * 16 + 5;
    edited->set_block_local(9, 5, 9, STONE);
    manager.mark_block_change_needs_render_update(edited, {9, y, 9}, testing::AIR);
    // Stone placed where air was shades the column below, so the group also holds the two chunks
    // under it at y 100 and 99, the lowest layer of this window.
    EXPECT_EQ(groups.at(top), (ChunkCoordSet{top, {0, 100, 0}, {0, 99, 0}}));
    // The edit drops the pending window's prepared sky light, as it was computed before the edit.
    EXPECT_FALSE(manager.pending_window()->sky_light_updates);
    EXPECT_EQ(manager.upload_queue().size(), 1U);
    ASSERT_TRUE(update_until_committed(manager, east));
    for (const ChunkCoord& coord : manager.committed_chunk_window()) {
        // After the commit, every committed chunk is shown by the renderer as it currently is,
        // including the edited and darkened ones.
        EXPECT_TRUE(renderer.shows_current(*manager.committed_chunks().at(coord))) << coord_text(coord);
    }
}

TEST(ChunkManagerTest, StoppingGenerationEndsThePoolEvenWhenDrainingFails) {
    testing::RecordingRenderer renderer(0, 0);
    // Two workers with seed 3 start a runtime pool, and the load scheduler runs two threads.
    ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(0, 0), 2, 3);
    ASSERT_NE(manager.runtime_generation_pool(), nullptr);
    EXPECT_EQ(manager.chunk_load_scheduler().worker_thread_count(), 2);
    manager.load_startup_chunks({0.0, SKY_Y, 0.0});
    // A load failure wrapping a SaveLoadError is queued by hand. Stopping generation drains the
    // queue and lets that error escape as a SaveLoadError.
    manager.upload_queue().put(
        ChunkLoadFailure({0, 100, 0}, std::make_exception_ptr(SaveLoadError("region unreadable"))));
    EXPECT_THROW(manager.shutdown_runtime_generation(), SaveLoadError);
    // Even after the throw, both the manager and its chunk loader have dropped the pool and report
    // no pending jobs.
    EXPECT_EQ(manager.runtime_generation_pool(), nullptr);
    EXPECT_EQ(manager.chunk_loader().runtime_generation_pool(), nullptr);
    EXPECT_EQ(manager.process_generation_pending_jobs(), 0);
    // Loads after the stop generate on the loader threads.
    manager.update({20.0, SKY_Y, 0.0});
    ASSERT_TRUE(update_until_committed(manager, {20.0, SKY_Y, 0.0}));
}

// The real save manager behind a saver whose writes can be held at a gate; reads go straight
// to the save manager.
class GatedSaveStore final : public ChunkSaveStore {
public:
    explicit GatedSaveStore(WorldSaveManager& manager) : manager_(manager) {}
    // Each write first passes the gate, so the test can hold writes while loads continue; every
    // other call is forwarded to the save manager as it is.
    void save_region_chunk_snapshots(std::span<const ChunkSnapshot> snapshots) override {
        gate.enter();
        manager_.save_region_chunk_snapshots(snapshots);
    }
    std::optional<std::int64_t> region_file_read_count() const override { return manager_.region_file_read_count(); }
    bool returns_detached_chunk_snapshots() const override { return manager_.returns_detached_chunk_snapshots(); }
    std::optional<ChunkSnapshot> load_chunk_snapshot(const ChunkCoord& coord,
                                                     const ChunkSnapshotLoadTimingRecorder& timing) override {
        return manager_.load_chunk_snapshot(coord, timing);
    }
    bool can_time_single_loads() const override { return manager_.can_time_single_loads(); }
    bool can_load_batches() const override { return manager_.can_load_batches(); }
    bool can_time_batch_loads() const override { return manager_.can_time_batch_loads(); }
    ChunkSnapshotMap load_chunk_snapshots(std::span<const ChunkCoord> coords,
                                          const ChunkSnapshotLoadTimingRecorder& timing) override {
        return manager_.load_chunk_snapshots(coords, timing);
    }
    std::optional<RegionCoord> chunk_region_of(const ChunkCoord& coord) const override {
        return manager_.chunk_region_of(coord);
    }
    std::optional<bool> probe_region_files() const override { return manager_.probe_region_files(); }

    // Public so the test can hold, wait on and release writes from outside the store.
    testing::CallGate gate;

private:
    WorldSaveManager& manager_;
};

struct CellContent {
    int block = 0;
    // Stays 0 for block edits, so a read-back after a block edit also expects fluid state 0.
    int fluid_state = 0;
};

// The walk's checks after every update.
class WindowInvariants {
public:
    // Dereferences the committed centre at once, so it must be built after the start-up load has
    // committed a window.
    WindowInvariants(ChunkManager& manager, const testing::RecordingRenderer& renderer)
        : manager_(manager), renderer_(renderer), revision_(manager.committed_chunk_window_revision()),
          center_(*manager.committed_window_center_chunk_coord()) {}

    void check(const std::string& where) {
        const ChunkCoordSet& window = manager_.committed_chunk_window();
        // Equal sizes together with every window coordinate being found below means the map and
        // the window hold the same set.
        ASSERT_EQ(manager_.committed_chunks().size(), window.size()) << where;
        for (const ChunkCoord& coord : window) {
            const auto chunk = manager_.committed_chunks().find(coord);
            ASSERT_NE(chunk, manager_.committed_chunks().end()) << where << " " << coord_text(coord);
            const auto visible = renderer_.visible_chunk(coord);
            ASSERT_TRUE(visible) << where << " " << coord_text(coord);
            EXPECT_EQ(visible->coord, coord) << where;
            // Chunks still waiting for a render update are exempt from the freshness check; the
            // others must be shown as they currently are.
            if (!manager_.chunk_renderer_synchronizer().needs_render_update(coord)) {
                EXPECT_TRUE(renderer_.shows_current(*chunk->second)) << where << " " << coord_text(coord);
            }
        }
        EXPECT_EQ(renderer_.loaded_world_bounds(), manager_.get_loaded_world_bounds()) << where;

        const std::int64_t revision = manager_.committed_chunk_window_revision();
        // Since check runs after every update, a changed revision must have moved by exactly one,
        // and the stored delta must link the previous revision to the new one.
        if (revision != revision_) {
            EXPECT_EQ(revision, revision_ + 1) << where;
            const CommittedChunkWindowDelta& delta = manager_.last_committed_chunk_window_delta();
            EXPECT_EQ(delta.previous_revision, revision_) << where;
            EXPECT_EQ(delta.revision, revision) << where;
            const ChunkCoord center = *manager_.committed_window_center_chunk_coord();
            const ChunkCoord step = center - center_;
            EXPECT_EQ(std::abs(step.x) + std::abs(step.y) + std::abs(step.z), 1) << where;
            // The walk uses R 2, V 1, a 5 × 5 × 3 window. A horizontal step swaps 5 × 3 = 15
            // chunks and a vertical step swaps 5 × 5 = 25.
            const std::size_t slab = step.y != 0 ? 25 : 15;
            EXPECT_EQ(delta.entering_chunk_coords.size(), slab) << where;
            EXPECT_EQ(delta.removed_chunk_coords.size(), slab) << where;
            ++commits;
            revision_ = revision;
            center_ = center;
        }
        // No load is ever asked for a chunk that is in memory.
        if (const PendingChunkWindow* pending = manager_.pending_window()) {
            for (const ChunkCoord& coord : pending->missing_chunk_coords) {
                // A chunk that is committed, staged or cached is never listed as missing, so it is
                // never loaded a second time.
                EXPECT_EQ(manager_.chunk_store().get_materialized_chunk(coord), nullptr) << where << " " << coord_text(coord);
            }
        }
    }

    // Counted by check so the test can compare the total with the number of steps walked.
    int commits = 0;

private:
    ChunkManager& manager_;
    const testing::RecordingRenderer& renderer_;
    std::int64_t revision_;
    ChunkCoord center_;
};

#if defined(__SANITIZE_THREAD__)
// A shorter walk when built with the thread sanitizer, which slows every update.
constexpr int WALK_CHUNKS = 16;
#else
constexpr int WALK_CHUNKS = 40;
#endif

// Edits along a walk of the camera one chunk per update, with evicted chunks whose saves are
// held at a gate coming back, then the game's shutdown and a second session on the same folder.
TEST(ChunkManagerReopenTest, CloseAndReopenKeepsEveryEdit) {
    constexpr std::int64_t SEED = 4242;
    testing::TempDir dir;
    const WorldGenerator generator(SEED);
    // The chunk layer holding the surface at cell (8, 8): a surface height of 70, for instance,
    // would give floor(70 / 16) = 4.
    const std::int64_t ground_chunk_y = floor_div<std::int64_t>(generator.get_surface_height(8, 8), CHUNK_SIZE);

    // The walk goes east and back west the same distance, then five diagonal steps, then up 4,
    // down 8 and up 4, ending at the starting height.
    std::vector<ChunkCoord> walk{{0, ground_chunk_y, 0}};
    const auto walk_steps = [&](ChunkCoord step, int count) {
        for (int i = 0; i < count; ++i) {
            walk.push_back(walk.back() + step);
        }
    };
    walk_steps({1, 0, 0}, WALK_CHUNKS);
    walk_steps({-1, 0, 0}, WALK_CHUNKS);
    walk_steps({1, 0, 1}, 5);
    walk_steps({0, 1, 0}, 4);
    walk_steps({0, -1, 0}, 8);
    walk_steps({0, 1, 0}, 4);

    std::map<WorldCell, CellContent> edits;
    {
        WorldSaveManager save_manager("reopen", CHUNK_SIZE, dir.path());
        GatedSaveStore gated(save_manager);
        testing::RecordingRenderer renderer(2, 1);
        // Three workers start a runtime pool, and all saves go through the gated store.
        ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(2, 1), 3, SEED, &gated);
        ASSERT_NE(manager.runtime_generation_pool(), nullptr);
        CommittedVoxelWorld world(manager);
        manager.load_startup_chunks(chunk_center(walk.front()));
        // Held only after the start-up load, so from here every save write waits at the gate.
        gated.gate.hold();

        WindowInvariants invariants(manager, renderer);
        const auto edit = [&](std::size_t k) {
            // A chunk at the window's trailing edge, soon to leave it.
            const ChunkCoord center = *manager.committed_window_center_chunk_coord();
            // Edits run only on even k, so k % 2 is 0 and the target is two chunks behind the
            // centre in x. For k 4: z = centre z + 0, and the cell is (target x × 16 + 4, target y
            // × 16 + 7, target z × 16 + 4).
            const ChunkCoord target{center.x - 2 + static_cast<std::int64_t>(k % 2) * 4, center.y,
                                    center.z + static_cast<std::int64_t>(k % 3) - 1};
            const WorldCell cell{target.x * 16 + static_cast<std::int64_t>(k % 16), target.y * 16 + 7,
                                 target.z * 16 + static_cast<std::int64_t>((k * 5) % 16)};
            // When k % 3 is 2 the edit places water instead. For k 2 the state is 1 + 2 = 3, the
            // chunk is one ahead in z, and the cell's local z is 10.
            if (k % 3 == 2) {
                const int state = 1 + static_cast<int>(k % 7);
                // The edit is recorded only when the fluid write succeeds, so the later read-backs
                // never expect water that was refused.
                if (world.set_fluid_state_at_grid(cell.x, cell.y, cell.z, WATER, state)) {
                    edits[cell] = {WATER, state};
                }
                return;
            }
            const int current = world.get_block_at_grid(cell.x, cell.y, cell.z);
            // Swaps cobblestone and stone, so a cell edited again still changes.
            const int block = current == block_id(BlockType::COBBLESTONE) ? STONE : block_id(BlockType::COBBLESTONE);
            ASSERT_TRUE(world.set_block_at(static_cast<double>(cell.x), static_cast<double>(cell.y),
                                           static_cast<double>(cell.z), block));
            edits[cell] = {block, 0};
        };

        std::set<ChunkCoord> evicted_edited_chunks;
        std::set<ChunkCoord> returned_edited_chunks;
        // The camera moves on by one chunk once the window has caught up with it.
        for (std::size_t k = 1; k < walk.size(); ++k) {
            const Vec3 camera = chunk_center(walk[k]);
            // Up to 20000 updates per step, until no window is pending and the committed centre is
            // the camera's chunk. The invariants are checked after each update.
            for (int i = 0; i < 20000 && (manager.pending_window() != nullptr ||
                                          manager.committed_window_center_chunk_coord() != walk[k]);
                 ++i) {
                manager.update(camera);
                invariants.check("step " + std::to_string(k) + " update " + std::to_string(i));
                // Edited chunks leave memory while their saves are held, and come back with their edits.
                for (const auto& [cell, content] : edits) {
                    const ChunkCoord coord = chunk_of_cell(cell);
                    // An edited chunk counts as evicted once the store no longer holds it in any
                    // form. It counts as returned when it is later committed again.
                    if (manager.chunk_store().get_materialized_chunk(coord) == nullptr) {
                        evicted_edited_chunks.insert(coord);
                    } else if (evicted_edited_chunks.contains(coord) && manager.committed_chunks().contains(coord)) {
                        returned_edited_chunks.insert(coord);
                        EXPECT_EQ(world.get_block_at_grid(cell.x, cell.y, cell.z), content.block) << coord_text(coord);
                        EXPECT_EQ(world.get_fluid_state_at_grid(cell.x, cell.y, cell.z), content.fluid_state);
                    }
                }
                // The first update of a step runs at once; later ones pause so the loader and save
                // threads can catch up.
                if (i > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            ASSERT_EQ(manager.committed_window_center_chunk_coord(), walk[k]);
            // Edits happen on even steps only, after the window has caught up with the camera.
            if (k % 2 == 0) {
                edit(k);
            }
        }
        // Each diagonal step commits twice, x then z, so 2 × 5 + 4 + 8 + 4 = 26, plus 2 ×
        // WALK_CHUNKS east and west; 106 with 40.
        const int diagonal_and_vertical_commits = 2 * 5 + 4 + 8 + 4;
        EXPECT_EQ(invariants.commits, 2 * WALK_CHUNKS + diagonal_and_vertical_commits);
        // The gate has held every write during the walk, so queued snapshots remain.
        EXPECT_TRUE(manager.chunk_snapshot_saver().holds_queued_snapshots());
        EXPECT_FALSE(returned_edited_chunks.empty());
        // Saves were held the whole time, yet every committed edit reads back.
        gated.gate.wait_entered(1);
        for (const auto& [cell, content] : edits) {
            // Only cells whose chunks are committed right now are read.
            if (world.get_committed_chunk_location(cell.x, cell.y, cell.z)) {
                EXPECT_EQ(world.get_block_at_grid(cell.x, cell.y, cell.z), content.block);
                EXPECT_EQ(world.get_fluid_state_at_grid(cell.x, cell.y, cell.z), content.fluid_state);
            }
        }

        // The game's shutdown.
        gated.gate.release();
        manager.shutdown_runtime_generation();
        EXPECT_EQ(manager.runtime_generation_pool(), nullptr);
        EXPECT_EQ(manager.chunk_loader().runtime_generation_pool(), nullptr);
        manager.flush_pending_materialized_chunk_snapshots();
        EXPECT_TRUE(manager.chunk_coords_needing_save().empty());
        // The metadata written here is read back by the second session below, which expects the
        // same seed.
        save_manager.save_world_metadata(nlohmann::ordered_json{{"seed", SEED},
                                                                {"generator_version", 1},
                                                                {"world_time", 0.0},
                                                                {"mob_storage_version", 1},
                                                                {"placed_items", nlohmann::ordered_json::array()}});
    }
    // The walk must have recorded at least ten edits for the reopened session to check.
    ASSERT_GE(edits.size(), 10U);

    WorldSaveManager save_manager("reopen", CHUNK_SIZE, dir.path());
    EXPECT_EQ(save_manager.load_world_metadata()["seed"], SEED);
    std::set<ChunkCoord> edited_chunks;
    std::set<RegionCoord> regions;
    for (const auto& [cell, content] : edits) {
        edited_chunks.insert(chunk_of_cell(cell));
        regions.insert(chunk_region_coord_for_chunk_coord(chunk_of_cell(cell)));
    }
    // Every region holding an edited chunk is read straight from the files and merged into one
    // map.
    ChunkSnapshotMap saved;
    for (const RegionCoord& region : regions) {
        saved.merge(save_manager.load_region_chunk_snapshots(region));
    }
    std::size_t region_files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(save_manager.regions_dir())) {
        region_files += entry.path().extension() == ".npz" ? 1 : 0;
    }
    // Exactly one .npz file per region that holds an edited chunk, so no other region was written.
    EXPECT_EQ(region_files, regions.size());

    testing::RecordingRenderer renderer(2, 1);
    ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(2, 1), 3, SEED, &save_manager);
    CommittedVoxelWorld world(manager);
    // A fresh start-up load around each edited chunk. Every edit in it must read back, and every
    // committed chunk must equal its saved snapshot, or the generator's output when no snapshot
    // exists.
    for (const ChunkCoord& chunk : edited_chunks) {
        manager.load_startup_chunks(chunk_center(chunk));
        for (const auto& [cell, content] : edits) {
            if (chunk_of_cell(cell) == chunk) {
                EXPECT_EQ(world.get_block_at_grid(cell.x, cell.y, cell.z), content.block) << coord_text(chunk);
                EXPECT_EQ(world.get_fluid_state_at_grid(cell.x, cell.y, cell.z), content.fluid_state);
            }
        }
        for (const auto& [coord, committed] : manager.committed_chunks()) {
            if (const auto snapshot = saved.find(coord); snapshot != saved.end()) {
                EXPECT_EQ(committed->blocks(), snapshot->second.blocks) << coord_text(coord);
                EXPECT_EQ(committed->fluid_state(), snapshot->second.fluid_state) << coord_text(coord);
            } else {
                EXPECT_EQ(committed->blocks(), generator.generate_chunk(coord)) << coord_text(coord);
            }
        }
    }
    manager.shutdown_runtime_generation();
}

// The view's live values as the chunk manager holds them right now.
std::vector<std::int64_t> live_values(ChunkManager& manager) {
    // The eleven values in the same order as the snapshot overload below, so the two vectors
    // compare field by field.
    const PendingChunkWindow* pending = manager.pending_window();
    return {pending != nullptr ? static_cast<std::int64_t>(pending->missing_chunk_coords.size()) : 0,
            pending != nullptr ? static_cast<std::int64_t>(pending->chunk_window.size()) : 0,
            static_cast<std::int64_t>(manager.committed_chunks().size()),
            static_cast<std::int64_t>(manager.chunk_store().staged_chunks().size()),
            static_cast<std::int64_t>(manager.inactive_chunk_cache().size()),
            static_cast<std::int64_t>(manager.chunk_load_scheduler().pending_chunk_count()),
            static_cast<std::int64_t>(manager.chunk_load_scheduler().in_flight_chunk_count()),
            manager.chunk_load_scheduler().current_load_request_version(),
            static_cast<std::int64_t>(manager.chunk_coords_needing_save().size()),
            manager.generation_worker_count(),
            static_cast<std::int64_t>(manager.chunk_window_layout()->chunk_window_capacity())};
}

// The snapshot's fields in the order of the manager overload above.
std::vector<std::int64_t> live_values(const ChunkStreamingSnapshot& s) {
    return {s.pending_missing_chunks, s.pending_window_chunks, s.committed_chunks, s.staged_chunks,
            s.cached_chunks, s.pending_worker_chunks, s.in_flight_worker_chunks, s.load_request_version,
            s.chunks_needing_save, s.generation_worker_count, s.chunk_window_capacity};
}

// A collector behind a real manager with generation workers of the test executable and a real
// save folder: the start-up record, the streaming counters of a walk across a few chunks with
// an edit saved twice, the live values, the frame profile's chunk-manager fields,
// and the second session's start-up reads of the saved region.
TEST(ChunkManagerDiagnosticsTest, ARealManagerFeedsBothReportsAndTheFrameProfile) {
    constexpr std::int64_t SEED = 777;
    testing::TempDir dir;
    const WorldGenerator generator(SEED);
    const std::int64_t ground_y = floor_div<std::int64_t>(generator.get_surface_height(8, 8), CHUNK_SIZE);
    const ChunkCoord start{0, ground_y, 0};
    {
        WorldSaveManager save_manager("diagnostics", CHUNK_SIZE, dir.path());
        ChunkStreamingDiagnosticsCollector diagnostics;
        testing::RecordingRenderer renderer(2, 1);
        ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(2, 1), 2, SEED, &save_manager,
                             &diagnostics);
        ASSERT_NE(manager.runtime_generation_pool(), nullptr);
        manager.load_startup_chunks(chunk_center(start));

        const StartupChunkLoadingSnapshot startup = diagnostics.startup_loading_snapshot();
        std::cout << diagnostics.startup_loading_report() << "\n";
        // R 2, V 1 gives 5 × 5 × 3 = 75 chunks. With no region file yet every one is generated,
        // materialized and uploaded.
        EXPECT_EQ(startup.total_chunks, 75);
        // No region file yet: the lookups are skipped.
        EXPECT_EQ(startup.snapshot_lookup_count, 0);
        EXPECT_EQ(startup.snapshot_chunks, 0);
        EXPECT_EQ(startup.generated_chunks, 75);
        EXPECT_EQ(startup.materialized_chunks, 75);
        EXPECT_EQ(startup.uploaded_chunks, 75);
        EXPECT_GT(startup.generation_ms, 0.0);
        EXPECT_GT(startup.total_ms, 0.0);
        // The total covers at least generation, upload and final commit time added together.
        EXPECT_GE(startup.total_ms, startup.generation_ms + startup.gpu_upload_ms + startup.final_commit_ms);
        // The start-up window's own chunks are left out of the first streaming report.
        diagnostics.update(manager, true);

        manager.set_update_profiling_enabled(true);
        CommittedVoxelWorld world(manager);
        // A cell in chunk (0, ground_y, 0), which stays in the window through step 2, when the
        // window spans x 0 to 4.
        const WorldCell cell{8, ground_y * 16 + 7, 8};
        constexpr int STEPS = 3;
        for (int step = 1; step <= STEPS; ++step) {
            const ChunkCoord target{step, ground_y, 0};
            // Each step east is one commit of a 15-chunk slab.
            ASSERT_TRUE(update_until_committed(manager, chunk_center(target))) << step;
            EXPECT_EQ(manager.committed_window_center_chunk_coord(), target);
            // The same chunk edited and flushed twice.
            if (step < 3) {
                const int current = world.get_block_at_grid(cell.x, cell.y, cell.z);
                // Swaps stone and cobblestone, so each of the two edits changes the block.
                const int block = current == STONE ? block_id(BlockType::COBBLESTONE) : STONE;
                ASSERT_TRUE(world.set_block_at(static_cast<double>(cell.x), static_cast<double>(cell.y),
                                               static_cast<double>(cell.z), block));
                // Flushed after each of the two edits, which the report counts as two save
                // flushes.
                manager.flush_pending_materialized_chunk_snapshots();
            }
        }

        const ChunkStreamingSnapshot& streaming = diagnostics.update(manager, true);
        std::cout << format_chunk_streaming_snapshot(streaming) << "\n";
        // Each step generated its 15 entering chunks in 5 jobs of three chunks each. Nothing was
        // loaded from the save.
        EXPECT_EQ(streaming.generated_chunks, STEPS * 15);
        EXPECT_EQ(streaming.process_generation_submitted_jobs, STEPS * 5);
        EXPECT_EQ(streaming.process_generation_completed_jobs, STEPS * 5);
        EXPECT_EQ(streaming.generated_chunk_materializations, STEPS * 15);
        EXPECT_GT(streaming.average_generation_ms, 0.0);
        EXPECT_GE(streaming.max_generation_ms, streaming.average_generation_ms);
        EXPECT_EQ(streaming.loaded_chunks, 0);
        EXPECT_EQ(streaming.queued_load_requests, STEPS * 5);
        EXPECT_EQ(streaming.queued_load_request_chunks, STEPS * 15);
        EXPECT_EQ(streaming.started_load_requests, STEPS * 5);
        EXPECT_EQ(streaming.committed_windows, STEPS);
        EXPECT_GT(streaming.processed_queue_items, 0);
        EXPECT_EQ(streaming.save_flushes, 2);
        EXPECT_GT(streaming.max_save_flush_ms, 0.0);
        // The live values in the report equal the ones read from the manager right now.
        EXPECT_EQ(live_values(streaming), live_values(manager));
        EXPECT_EQ(streaming.committed_chunks, 75);
        // The 45 chunks that left the window over three steps sit in the inactive cache.
        EXPECT_EQ(streaming.cached_chunks, STEPS * 15);
        EXPECT_EQ(streaming.generation_worker_count, 2);
        EXPECT_EQ(streaming.chunk_window_capacity, 75);
        // After the walk has committed, both queues and the process pool are empty.
        EXPECT_EQ(streaming.load_queue_size, 0);
        EXPECT_EQ(streaming.upload_queue_size, 0);
        EXPECT_EQ(streaming.process_generation_pending_jobs, 0);

        // The frame profile reads the same manager, and the update profile as stored.
        GameplayFrameSample sample;
        // The frame sample is given only the manager. The frame's chunk figures are checked
        // against the report and the stored update profile.
        sample.chunk_manager = &manager;
        const GameplayProfileFrame frame = build_gameplay_profile_frame(sample, 1.0, false);
        const ChunkManagerUpdateProfile update = manager.last_update_profile();
        EXPECT_GT(update.total_ms(), 0.0);
        EXPECT_EQ(frame.committed_chunks, 75);
        EXPECT_EQ(frame.cached_chunks, STEPS * 15);
        EXPECT_EQ(frame.staged_chunks, streaming.staged_chunks);
        EXPECT_EQ(frame.pending_window_chunks, 0);
        EXPECT_EQ(frame.pending_worker_chunks, 0);
        EXPECT_EQ(frame.in_flight_worker_chunks, 0);
        EXPECT_EQ(frame.chunks_needing_save, streaming.chunks_needing_save);
        EXPECT_EQ(frame.chunk_update_total_ms, update.total_ms());
        EXPECT_EQ(frame.chunk_commit_window_ms, update.commit_pending_window_ms);
        EXPECT_EQ(frame.chunk_commit_entering_chunks, update.commit_entering_chunks);
        EXPECT_EQ(frame.chunk_queue_process_ms, update.queue_process_ms);
        // The profile is the one from the last committing update, which took in a 15-chunk slab.
        EXPECT_EQ(frame.chunk_commit_entering_chunks, 15);

        // A walk back into the cached chunks generates nothing.
        ASSERT_TRUE(update_until_committed(manager, chunk_center({STEPS - 1, ground_y, 0})));
        const ChunkStreamingSnapshot& back = diagnostics.update(manager, true);
        EXPECT_EQ(back.generated_chunks, 0);
        EXPECT_EQ(back.queued_load_requests, 0);
        EXPECT_EQ(back.committed_windows, 1);
        EXPECT_EQ(back.cached_chunks, STEPS * 15);

        // Generation stops before the final flush, in the same order as the reopen test's
        // shutdown.
        manager.shutdown_runtime_generation();
        manager.flush_pending_materialized_chunk_snapshots();
    }

    // The second session finds the saved chunk through the region reads' timing callback.
    WorldSaveManager save_manager("diagnostics", CHUNK_SIZE, dir.path());
    // The flushed region file now exists, so each of the 75 start-up chunks is looked up. The
    // edited chunk comes from its snapshot and the other 74 are generated.
    ChunkStreamingDiagnosticsCollector diagnostics;
    testing::RecordingRenderer renderer(2, 1);
    ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(2, 1), 2, SEED, &save_manager,
                         &diagnostics);
    manager.load_startup_chunks(chunk_center(start));
    const StartupChunkLoadingSnapshot reopened = diagnostics.startup_loading_snapshot();
    std::cout << diagnostics.startup_loading_report() << "\n";
    EXPECT_EQ(reopened.snapshot_lookup_count, 75);
    EXPECT_EQ(reopened.snapshot_chunks, 1);
    EXPECT_EQ(reopened.generated_chunks, 74);
    EXPECT_EQ(reopened.materialized_chunks, 75);
    EXPECT_GT(reopened.snapshot_load_ms, 0.0);
    // The region read's timing callback records time in at least one of the open, metadata or
    // array phases.
    EXPECT_GT(reopened.snapshot_npz_open_ms + reopened.snapshot_metadata_read_ms + reopened.snapshot_array_read_ms,
              0.0);
    manager.shutdown_runtime_generation();
}

// Streaming at R 1, V 1 through a renderer's real voxel volume: after every commit each
// committed chunk's ring slot in the block-id texture holds that chunk's blocks.
void expect_walk_keeps_ring_slots_current(RendererBase& renderer) {
    constexpr std::int64_t SEED = 77;
    const WorldGenerator generator(SEED);
    // The chunk layer holding the surface at cell (8, 8), so the window holds real terrain rather
    // than empty sky.
    const ChunkCoord start{0, floor_div<std::int64_t>(generator.get_surface_height(8, 8), CHUNK_SIZE), 0};
    // One worker, so generation runs on the loader thread without a runtime pool.
    ChunkManager manager(renderer, CHUNK_SIZE, RenderDistances::from_chunks(1, 1), 1, SEED);
    CommittedVoxelWorld world(manager);
    manager.load_startup_chunks(chunk_center(start));

    // The ring texture's size decides how many chunk slots each axis has, 16 texels per slot.
    const VoxelTexture& texture = renderer.voxel_texture(VoxelVolumeTexture::BLOCK_IDS);
    const std::int64_t sx = texture.size[0], sy = texture.size[1], sz = texture.size[2];
    const auto expect_slots_hold_window = [&](const std::string& where) {
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(sx * sy * sz));
        glBindTexture(GL_TEXTURE_3D, texture.name);
        // Rows of one-byte texels would otherwise be padded to 4-byte alignment when read back,
        // which would break the flat indexing below for widths that are not multiples of 4.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_3D, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, texels.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << where;
        for (const auto& [coord, chunk] : manager.committed_chunks()) {
            // Each chunk's slot is its coordinate modulo the slot count, floored. With 48 texels
            // in x (3 slots), chunk x -1 lands in slot 2 at texel offset 32.
            const std::int64_t ox = floor_mod<std::int64_t>(coord.x, sx / 16) * 16;
            const std::int64_t oy = floor_mod<std::int64_t>(coord.y, sy / 16) * 16;
            const std::int64_t oz = floor_mod<std::int64_t>(coord.z, sz / 16) * 16;
            int mismatches = 0;
            for (int z = 0; z < 16; ++z) {
                for (int y = 0; y < 16; ++y) {
                    for (int x = 0; x < 16; ++x) {
                        // Texels are laid out x fastest, then y, then z, the same order
                        // chunk_index uses for a chunk's blocks.
                        const auto at = static_cast<std::size_t>((ox + x) + sx * ((oy + y) + sy * (oz + z)));
                        mismatches += texels[at] != chunk->blocks()[chunk_index(x, y, z)] ? 1 : 0;
                    }
                }
            }
            EXPECT_EQ(mismatches, 0) << where << " " << coord_text(coord);
        }
    };
    expect_slots_hold_window("start-up");

    ChunkCoord camera = start;
    for (int step = 0; step < 6; ++step) {
        // Steps alternate between due east and east plus north, so both single and diagonal moves
        // are covered.
        camera = camera + ChunkCoord{1, 0, step % 2};
        ASSERT_TRUE(update_until_committed(manager, chunk_center(camera)));
        const ChunkCoord center = *manager.committed_window_center_chunk_coord();
        // An edit in the centre chunk reaches its slot with the next updates.
        const WorldCell cell{center.x * 16 + step, center.y * 16 + 9, center.z * 16 + 4};
        const int block = world.get_block_at_grid(cell.x, cell.y, cell.z) == STONE ? testing::AIR : STONE;
        ASSERT_TRUE(world.set_block_at(static_cast<double>(cell.x), static_cast<double>(cell.y),
                                       static_cast<double>(cell.z), block));
        // Up to eight more updates, until the edited chunk no longer waits for a render update,
        // before the texture is read.
        for (int i = 0; i < 8 && manager.chunk_renderer_synchronizer().needs_render_update(manager.get_chunk_coord(cell)); ++i) {
            manager.update(chunk_center(center));
        }
        expect_slots_hold_window("step " + std::to_string(step));
    }
}

// The renderer base alone: synchronous commits (it has no pending-window path).
TEST(ChunkManagerGlTest, EveryCommitLeavesTheRingSlotsHoldingTheCommittedChunks) {
    RendererSettings settings;
    settings.render_distance = 1;
    settings.vertical_render_distance = 1;
    // A 32 × 32 viewport at R 1, V 1 is enough for the window this walk uses.
    testing::GlTestRenderer renderer(PixelSize{32, 32}, settings);
    expect_walk_keeps_ring_slots_current(renderer);
}

// The compute backend: entering chunks go through its pending-window path.
TEST(ChunkManagerGlTest, TheComputeRendererKeepsTheRingSlotsHoldingTheCommittedChunks) {
    testing::ComputeRendererHarness harness(1, 1);
    expect_walk_keeps_ring_slots_current(*harness.renderer);
    // The compute renderer must have rebuilt at least once, and no upload batch may be left open
    // after the walk.
    EXPECT_GT(harness.rebuilds(), 0U);
    EXPECT_EQ(harness.renderer->pending_window_upload().batch_depth(), 0);
}

}  // namespace
}  // namespace voxmire
