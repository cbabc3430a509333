/*
 * Exercises MobManager across several areas. One is activation: dormant records within 96
 * horizontal blocks on loaded terrain wake as active mobs, capped at 50 and ordered by distance
 * and then id. Others are respawn queueing after kills, once-a-second natural spawn checks, hits
 * and knockback, ray picks and pushing mobs out of the player. Each MobManagerTest seeds both mob
 * generators with 11, lays a floor on a GridMobWorld and stands a FakePlayer near the origin.
 * Persistence tests use FakePageStore, whose CallGate can hold or fail page writes so that queued
 * autosaves, flushes and error reporting can be observed around a write in flight.
 */
#include "world/mob_manager.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <chrono>
#include <thread>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/call_gate.hpp"
#include "support/error_message.hpp"
#include "support/grid_mob_world.hpp"
#include "support/temp_dir.hpp"
#include "utils/errors.hpp"
#include "world/world_save_manager.hpp"

namespace voxmire {
namespace {

using testing::GridMobWorld;

// The player as the manager sees it: a body that is never pushed.
class FakePlayer final : public DynamicActor {
public:
    // The player's box is 0.5 wide, 2 tall and 0.5 deep around the given origin.
    explicit FakePlayer(const Vec3& origin) : controller(origin, {0.5, 2.0, 0.5}) {}
    const std::array<float, 3>& origin() const override { return controller.origin; }
    const std::array<float, 3>& size() const override { return controller.size; }
    // Because the player is not pushable, collision resolution moves mobs rather than the player.
    bool is_pushable() const override { return false; }
    CharacterController& movement_controller() override { return controller; }

    // Converts double coordinates to the controller's float origin; the collision cases use this
    // to reposition the player between cases.
    void move_to(const Vec3& origin) {
        controller.origin = {static_cast<float>(origin[0]), static_cast<float>(origin[1]),
                             static_cast<float>(origin[2])};
    }

    CharacterController controller;
};

constexpr double MOB_MANAGER_STEP = 1.0 / 60.0;
// A hitbox centre resting on the floor laid by GridMobWorld::lay_floor (top at y = 10).
constexpr double PIG_Y = 10.0 + 0.55 + 0.0001;
constexpr double BLOB_Y = 10.0 + 0.5 + 0.0001;

class MobManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both generators are seeded so spawn positions and draws repeat from run to run; TearDown
        // clears the seeding again.
        seed_mob_generators_for_testing(11);
        seed_mob_spawn_generator_for_testing(11);
        // The floor covers x and z from -128 to 127, the same area that chunks -8..7 span.
        world.lay_floor(-128, 127);
    }
    void TearDown() override {
        seed_mob_generators_for_testing(std::nullopt);
        seed_mob_spawn_generator_for_testing(std::nullopt);
    }

    GridMobWorld world;
    MobManager manager;
    FakePlayer player{{0.0, 11.0001, 0.0}};
};

TEST_F(MobManagerTest, ActivationRadiusAndUnloadedTerrain) {
    // The first blob lies exactly 96 away, the second 96.01 away, and the third only 60 away
    // horizontally but high above the floor.
    manager.add_record(MobKind::BLOB, {96.0, BLOB_Y, 0.0}, 1.0, {0.5, 0.5, 0.5});
    manager.add_record(MobKind::BLOB, {0.0, BLOB_Y, -96.01}, 1.0, {0.5, 0.5, 0.5});
    manager.add_record(MobKind::BLOB, {0.0, 500.0, 60.0}, 1.0, {0.5, 0.5, 0.5});
    world.committed_max_chunk = 2;  // x or z of 48 and beyond is not loaded
    manager.update(MOB_MANAGER_STEP, world, &player);
    EXPECT_EQ(manager.nearby_count(), 2u) << "96.0 and the unloaded one count; height never matters";
    EXPECT_EQ(manager.active_count(), 0u) << "neither lies on loaded terrain";
    // Loading up to chunk 7 reaches 127, so both in-range records wake; the one at 96.01 never
    // counts.
    world.committed_max_chunk = 7;
    manager.update(MOB_MANAGER_STEP, world, &player);
    EXPECT_EQ(manager.active_count(), 2u);
    EXPECT_EQ(manager.total_count(), 3u);
    EXPECT_EQ(manager.rendered_count(), 2u);
}

TEST_F(MobManagerTest, FiftyCandidatesKeepScanOrderAndTheFiftyFirstIsCut) {
    // Ids 0..49 listed far to near, so scan order is not distance order.
    for (int index = 0; index < 50; ++index) {
        // Id i sits at x = 30 - 0.2 i, so id 0 at 30 is the farthest and id 49 at 20.2 is the
        // nearest.
        manager.add_record(MobKind::BLOB, {30.0 - 0.2 * index, BLOB_Y, 0.0}, 1.0, {0.1, 0.1, 0.1});
    }
    manager.update(MOB_MANAGER_STEP, world, &player);
    ASSERT_EQ(manager.active_count(), 50u);
    EXPECT_EQ(manager.active_ids().front(), 0) << "no sort with 50 candidates";
    EXPECT_EQ(manager.active_ids().back(), 49);

    // A 51st candidate at 40 forces a sort by distance. As the farthest, it is the one left out.
    manager.add_record(MobKind::BLOB, {40.0, BLOB_Y, 0.0}, 1.0, {0.1, 0.1, 0.1});
    manager.update(MOB_MANAGER_STEP, world, &player);
    ASSERT_EQ(manager.active_count(), 50u);
    EXPECT_EQ(manager.active_ids().front(), 49) << "sorted nearest first";
    EXPECT_EQ(manager.active_ids().back(), 0);
    EXPECT_TRUE(manager.spatial_index().contains(*manager.records().back())) << "the farthest stays dormant";
}

TEST_F(MobManagerTest, DistanceTieDropsTheHigherId) {
    for (int index = 0; index < 49; ++index) {
        // Ids 0..48 sit at x = 2..50, all nearer than the two records tied at distance 60.
        manager.add_record(MobKind::BLOB, {2.0 + index, BLOB_Y, 0.0}, 1.0, {0.1, 0.1, 0.1});
    }
    manager.add_record(MobKind::BLOB, {0.0, BLOB_Y, -60.0}, 1.0, {0.1, 0.1, 0.1});  // id 49
    manager.add_record(MobKind::BLOB, {0.0, BLOB_Y, 60.0}, 1.0, {0.1, 0.1, 0.1});   // id 50, same distance
    manager.update(MOB_MANAGER_STEP, world, &player);
    ASSERT_EQ(manager.active_count(), 50u);
    const auto& mobs = manager.active_mobs();
    EXPECT_EQ(manager.active_ids().back(), 49) << "sorted by (distance, id): the higher id 50 is dropped";
    EXPECT_NEAR(mobs.back()->origin()[2], -60.0, 0.1);
}

// The selection that the text defines, computed by brute force: live origins of active mobs,
// record positions of dormant ones.
std::vector<std::pair<double, std::int64_t>> expected_selection(const MobManager& manager, double px, double pz) {
    // Active mobs are measured at their live origins, because a record's stored position is not
    // what the manager measures while its mob is awake.
    std::map<std::int64_t, Vec3> live;
    for (std::size_t index = 0; index < manager.active_ids().size(); ++index) {
        const auto& origin = manager.active_mobs()[index]->origin();
        live[manager.active_ids()[index]] = {origin[0], origin[1], origin[2]};
    }
    std::vector<std::pair<double, std::int64_t>> candidates;
    for (const auto& record : manager.records()) {
        const auto found = live.find(record->mob_id);
        const Vec3& position = found != live.end() ? found->second : record->position;
        const double dx = position[0] - px;
        const double dz = position[2] - pz;
        const double d2 = dx * dx + dz * dz;
        // Squared horizontal distance with an inclusive 96 bound; height is ignored.
        if (d2 <= 96.0 * 96.0) {
            candidates.emplace_back(d2, record->mob_id);
        }
    }
    // Sorting the (d2, id) pairs orders by distance and breaks ties by the lower id, the manager's
    // rule. The resize then applies the cap of 50.
    std::sort(candidates.begin(), candidates.end());
    candidates.resize(std::min<std::size_t>(candidates.size(), 50));
    return candidates;
}

TEST_F(MobManagerTest, DirectScanAndIndexSelectTheSame) {
    for (const int population : {128, 129}) {
        SCOPED_TRACE(population);
        MobManager local;
        // Seeding with the population size keeps each run reproducible.
        std::mt19937_64 random(population);
        std::uniform_real_distribution<double> coordinate(-120.0, 120.0);
        for (int index = 0; index < population; ++index) {
            local.add_record(MobKind::PIG, {coordinate(random), PIG_Y, coordinate(random)}, 1.0, {0.9, 0.49, 0.54});
        }
        // Taken before the first update, when no mob is active yet, so only record positions are
        // used.
        const auto expected_at_start = expected_selection(local, 0.0, 0.0);
        local.update(MOB_MANAGER_STEP, world, &player);
        std::size_t in_range = 0;
        for (const auto& record : local.records()) {
            in_range += std::hypot(record->position[0], record->position[2]) <= 96.0 ? 1 : 0;
        }
        ASSERT_GT(in_range, 50u) << "enough candidates to be sorted, so both paths give one order";
        std::vector<std::int64_t> expected_ids;
        for (const auto& [d2, id] : expected_at_start) {
            expected_ids.push_back(id);
        }
        EXPECT_EQ(local.active_ids(), expected_ids);
        // Still the same after the player moves: active mobs first, then the index's buckets.
        FakePlayer moved({20.0, 11.0001, -10.0});
        expected_ids.clear();
        // Taken after the first update, so active mobs count at their live origins and dormant
        // ones at their record positions.
        const auto expected_after_move = expected_selection(local, 20.0, -10.0);
        local.update(MOB_MANAGER_STEP, world, &moved);
        for (const auto& [d2, id] : expected_after_move) {
            expected_ids.push_back(id);
        }
        EXPECT_EQ(local.active_ids(), expected_ids);
        // Every record that is not active stays in the spatial index, so the index holds the
        // population minus the 50 selected.
        EXPECT_EQ(local.spatial_index().size(), static_cast<std::size_t>(population) - expected_ids.size());
    }
}

TEST_F(MobManagerTest, NoPlayerPutsEveryMobToSleepAndRequeuesTheRespawn) {
    manager.add_record(MobKind::PIG, {3.0, PIG_Y, 0.0}, 1.0, {0.9, 0.49, 0.54});
    manager.update(MOB_MANAGER_STEP, world, &player);
    ASSERT_EQ(manager.active_count(), 1u);
    Mob& pig = *manager.active_mobs()[0];
    // Moves the live body from the record's 3.0 to 4.25, so the later check shows which position
    // the record keeps.
    pig.character_controller.origin[0] = 4.25f;
    // A null player deactivates every mob.
    manager.update(MOB_MANAGER_STEP, world, nullptr);
    EXPECT_EQ(manager.active_count(), 0u);
    EXPECT_EQ(manager.records()[0]->position[0], 4.25) << "captured when going dormant";
    EXPECT_TRUE(manager.spatial_index().contains(*manager.records()[0]));
}

TEST_F(MobManagerTest, RespawnTable) {
    manager.add_record(MobKind::PIG, {2.0, PIG_Y, 0.0}, 1.0, {0.9, 0.49, 0.54});
    manager.add_record(MobKind::CHICKEN, {-2.0, PIG_Y, 0.0}, 1.0, {0.88, 0.88, 0.88});
    manager.update(MOB_MANAGER_STEP, world, &player);
    ASSERT_EQ(manager.active_count(), 2u);
    const auto pig = manager.active_mobs()[0];
    const auto chicken = manager.active_mobs()[1];
    // 100 damage kills each mob outright, which hit reports by returning true.
    ASSERT_TRUE(manager.hit(*pig, 100, {1.0, 0.0, 0.0}, world));
    ASSERT_TRUE(manager.hit(*chicken, 100, {1.0, 0.0, 0.0}, world));
    // Each kill queues its kind with a 10-second delay, in kill order.
    EXPECT_EQ(manager.pending_respawns(),
              (std::vector<std::pair<double, MobKind>>{{10.0, MobKind::PIG}, {10.0, MobKind::CHICKEN}}));
    EXPECT_EQ(manager.total_count(), 0u);

    // No player: both ready kinds are attempted in consecutive steps and queued again after 1 s.
    manager.update(10.0, world, nullptr);
    EXPECT_EQ(manager.pending_respawns(),
              (std::vector<std::pair<double, MobKind>>{{0.0, MobKind::CHICKEN}, {1.0, MobKind::PIG}}));
    // The next step tries the chicken, which also fails and is queued behind the pig at 1.0.
    manager.update(MOB_MANAGER_STEP, world, nullptr);
    ASSERT_EQ(manager.pending_respawns().size(), 2u);
    EXPECT_EQ(manager.pending_respawns()[1], (std::pair<double, MobKind>{1.0, MobKind::CHICKEN}));

    // Natural spawning is frozen in attempt steps; a failing position retries behind the others.
    world.committed_max_chunk = -8;  // nothing near the player is loaded
    world.committed_min_chunk = -8;
    const double natural_before = manager.natural_spawn_timer();
    // The pig, now ready, fails again on unloaded terrain and is requeued at 1.0. A step that
    // attempts a respawn leaves the natural spawn timer untouched.
    manager.update(1.0, world, &player);
    EXPECT_EQ(manager.natural_spawn_timer(), natural_before);
    EXPECT_EQ(manager.pending_respawns().back().second, MobKind::PIG);
    EXPECT_EQ(manager.pending_respawns().back().first, 1.0);
    EXPECT_EQ(manager.total_count(), 0u);

    world.committed_min_chunk = -8;
    // Chunks -8..7 cover -128..127, so the chicken, now at the front with a zero delay, spawns.
    world.committed_max_chunk = 7;
    manager.update(MOB_MANAGER_STEP, world, &player);
    EXPECT_EQ(manager.total_count(), 1u) << "the chicken, ready now, spawns 5 to 15 blocks away";
    const auto& record = manager.records()[0];
    EXPECT_EQ(record->mob_kind, MobKind::CHICKEN);
    const double distance = std::hypot(record->position[0], record->position[2]);
    EXPECT_GE(distance, 5.0);
    EXPECT_LE(distance, 15.0);
    EXPECT_EQ(record->position[1], 10.0 + 0.55 + 0.0001);
    EXPECT_EQ(record->mob_id, 2) << "a new id";
}

// --- natural spawning ---

// The spawning generator's first draw after seeding it with `seed`: the standard generator and
// conversion that the manager is documented to use, run apart from it.
double first_spawn_draw(std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    return std::generate_canonical<double, 53>(generator);
}

// A seed whose first draw lies in [low, high).
std::uint64_t seed_with_first_draw(double low, double high) {
    // Tries seeds upward from 1 and returns the first match. It loops until one is found, so each
    // interval must be reachable.
    for (std::uint64_t seed = 1;; ++seed) {
        const double draw = first_spawn_draw(seed);
        if (draw >= low && draw < high) {
            return seed;
        }
    }
}

double horizontal_distance(const Vec3& a, const std::array<float, 3>& b) {
    return std::hypot(a[0] - b[0], a[2] - b[2]);
}

TEST_F(MobManagerTest, ACheckEverySecondSpawnsWhenItsDrawIsBelowAQuarter) {
    struct Case {
        double low;
        double high;
        std::size_t spawned;
    };
    // The cases straddle the 0.25 threshold: a draw just under it spawns, while a draw of 0.25 or
    // more does not.
    for (const Case& c : {Case{0.249, 0.25, 1}, Case{0.25, 0.251, 0}, Case{0.0, 0.001, 1}, Case{0.5, 0.6, 0}}) {
        const std::uint64_t seed = seed_with_first_draw(c.low, c.high);
        SCOPED_TRACE(first_spawn_draw(seed));
        seed_mob_spawn_generator_for_testing(seed);
        MobManager local;
        // The timer reads the time left until the next check: 1.0 - 0.5 = 0.5, then a fresh 1.0
        // once the check has run.
        local.update(0.5, world, &player);
        EXPECT_EQ(local.total_count(), 0u) << "half a second: no check yet";
        EXPECT_EQ(local.natural_spawn_timer(), 0.5);
        local.update(0.5, world, &player);
        EXPECT_EQ(local.natural_spawn_timer(), 1.0);
        ASSERT_EQ(local.total_count(), c.spawned);
        if (c.spawned == 1) {
            const auto& record = *local.records()[0];
            const double distance = horizontal_distance(record.position, player.origin());
            // A natural spawn lands 48 to 80 blocks from the player horizontally.
            EXPECT_GE(distance, 48.0);
            EXPECT_LE(distance, 80.0);
            EXPECT_TRUE(local.spatial_index().contains(record)) << "dormant until a later selection";
        }
    }
}

TEST_F(MobManagerTest, ACheckRestartsTheFullSecondWithoutCarryingWhatTheStepOvershot) {
    MobManager local;
    // 0.7 leaves 0.3. The next 0.7 overshoots by 0.4, yet the timer resets to 1.0 rather than 0.6,
    // so the third step again leaves 0.3.
    local.update(0.7, world, &player);
    EXPECT_DOUBLE_EQ(local.natural_spawn_timer(), 0.3);
    local.update(0.7, world, &player);
    EXPECT_EQ(local.natural_spawn_timer(), 1.0) << "the check came 0.4 s late; the next waits a full second";
    local.update(0.7, world, &player);
    EXPECT_DOUBLE_EQ(local.natural_spawn_timer(), 0.3);
}

TEST_F(MobManagerTest, NaturalSpawnsComeAtAQuarterOfTheChecksBetween48And80Blocks) {
    constexpr int CHECKS = 120;  // about 30 spawns, well below the cap of 50
    for (int check = 0; check < CHECKS; ++check) {
        manager.update(1.0, world, &player);
    }
    const std::size_t spawned = manager.total_count();
    EXPECT_GE(spawned, 18u) << "about a quarter of 120";
    EXPECT_LE(spawned, 44u) << "about a quarter of 120";
    double nearest = 1e9;
    double farthest = 0.0;
    for (const auto& record : manager.records()) {
        // A record keeps its spawn position while its mob is active and the player stays.
        const double distance = horizontal_distance(record->position, player.origin());
        nearest = std::min(nearest, distance);
        farthest = std::max(farthest, distance);
    }
    EXPECT_GE(nearest, 48.0);
    EXPECT_LE(farthest, 80.0);
    // Checking both ends keeps a band narrowed at either side from passing the test.
    EXPECT_LT(nearest, 56.0) << "the band is used from its near end";
    EXPECT_GT(farthest, 72.0) << "to its far end";
}

TEST_F(MobManagerTest, FiftyRecordsWithinNinetySixBlocksStopNaturalSpawning) {
    // Records on unloaded terrain count for the cap but never wake up and wander off.
    world.committed_min_chunk = -5;  // x or z below -80 is not loaded
    for (const int existing : {50, 49}) {
        SCOPED_TRACE(existing);
        MobManager local;
        for (int index = 0; index < existing; ++index) {
            // These records sit at x = -90 with z from -10 in 0.5 steps, at most about 91.2 blocks
            // away and so inside 96. Being on unloaded terrain, they stay dormant where placed.
            local.add_record(MobKind::PIG, {-90.0, PIG_Y, -10.0 + index * 0.5}, 1.0, {0.9, 0.49, 0.54});
        }
        for (int check = 0; check < 100; ++check) {
            local.update(1.0, world, &player);
        }
        // With 49 records one spawn fills the cap, and with 50 none spawns, so both end at 50
        // nearby.
        EXPECT_EQ(local.nearby_count(), 50u);
        EXPECT_EQ(local.total_count(), 50u) << "49 records let exactly one more spawn";
    }
}

TEST_F(MobManagerTest, NoMobSpawnsInOrAboveLiquid) {
    // Cells around the player out to 82 blocks, the floor row (y 9) and the body rows (10 to 12).
    struct Case {
        const char* name;
        std::int64_t row;
        int flags;
        bool spawns;
    };
    for (const Case& c : {Case{"water over the floor", 10, testing::LIQUID, false},
                          Case{"water for a floor", 9, testing::LIQUID, false},
                          Case{"a solid liquid floor", 9, testing::SOLID | testing::LIQUID, false},
                          Case{"dry floor", 9, testing::SOLID, true}}) {
        SCOPED_TRACE(c.name);
        GridMobWorld wet;
        // The floor reaches 82 blocks, past the 80-block spawn band, so every candidate cell has
        // the case's row beneath or around it.
        wet.lay_floor(-82, 82);
        // Overwrites the chosen row across the whole area with the case's flags. Only a solid
        // floor without the liquid flag lets anything spawn.
        wet.grid.fill({-82, c.row, -82}, {82, c.row, 82}, c.flags);
        MobManager local;
        // Forty one-second checks give the dry case its chances under the fixed seed.
        for (int check = 0; check < 40; ++check) {
            local.update(1.0, wet, &player);
        }
        EXPECT_EQ(local.total_count() > 0, c.spawns) << local.total_count();
    }
}

TEST_F(MobManagerTest, HitsKnockBackHorizontallyAndKillsAnimate) {
    manager.add_record(MobKind::PIG, {3.0, PIG_Y, 0.0}, 1.0, {0.9, 0.49, 0.54});
    manager.update(MOB_MANAGER_STEP, world, &player);
    const auto pig = manager.active_mobs()[0];
    const auto before = pig->origin();
    // Health drops from 100 to 75, and a purely vertical direction gives no horizontal push.
    EXPECT_FALSE(manager.hit(*pig, 25, {0.0, -1.0, 0.0}, world));
    EXPECT_EQ(pig->origin()[0], before[0]) << "straight down: no knockback";
    EXPECT_EQ(pig->health, 75);

    // Only the horizontal part (0, 0.8) counts, and its length does not: z shifts by the same 0.63
    // that the unit (0, 0, 1) hit gives.
    EXPECT_FALSE(manager.hit(*pig, 25, {0.0, -0.6, 0.8}, world));
    EXPECT_NEAR(pig->origin()[2] - before[2], 0.63, 1e-5);
    EXPECT_EQ(pig->body.origin, pig->origin()) << "synced at once";

    const float z_before_kill = pig->origin()[2];
    // The remaining 50 health is taken, so this hit kills the pig and starts its death animation.
    EXPECT_TRUE(manager.hit(*pig, 50, {0.0, 0.0, 1.0}, world));
    EXPECT_NEAR(pig->origin()[2] - z_before_kill, 0.63, 1e-5) << "the killing hit still knocks back";
    ASSERT_EQ(manager.death_animations().size(), 1u);
    EXPECT_EQ(manager.death_animations()[0]->mob(), pig);
    EXPECT_EQ(manager.active_count(), 0u);
    EXPECT_EQ(manager.total_count(), 0u);
    EXPECT_FALSE(manager.hit(*pig, 25, {1.0, 0.0, 0.0}, world)) << "no longer active";

    // 121 steps of 1/60 s, just over two seconds, give the animation time to end and be removed.
    for (int step = 0; step < 121; ++step) {
        manager.update(MOB_MANAGER_STEP, world, &player);
    }
    EXPECT_TRUE(manager.death_animations().empty());
}

TEST_F(MobManagerTest, RayTestPicksTheNearestAndHitsFromInsideAtZero) {
    manager.add_record(MobKind::BLOB, {3.0, BLOB_Y, 0.0}, 1.0, {0.1, 0.1, 0.1});
    manager.add_record(MobKind::BLOB, {6.0, BLOB_Y, 0.0}, 1.0, {0.1, 0.1, 0.1});
    manager.update(MOB_MANAGER_STEP, world, &player);
    // The ray at height 10.5 along +x meets the near blob's face at 3.0 - 0.5 = 2.5. The blob at
    // 6.0 is farther and is not picked.
    const auto hit = manager.closest_renderable_hit({0.0, 10.5, 0.0}, {1.0, 0.0, 0.0}, 10.0);
    ASSERT_TRUE(hit.has_value());
    EXPECT_NEAR(hit->distance, 2.5, 0.05);
    EXPECT_NEAR(hit->mob->origin()[0], 3.0, 0.05);
    EXPECT_FALSE(manager.closest_renderable_hit({0.0, 10.5, 0.0}, {1.0, 0.0, 0.0}, 2.0).has_value());
    // A zero maximum distance finds nothing, even from inside a blob; with 3.0 the same start
    // reports distance 0.
    EXPECT_FALSE(manager.closest_renderable_hit({3.0, 10.5, 0.0}, {1.0, 0.0, 0.0}, 0.0).has_value());
    const auto inside = manager.closest_renderable_hit({hit->mob->origin()[0], 10.5, 0.0}, {1.0, 0.0, 0.0}, 3.0);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->distance, 0.0);
}

TEST_F(MobManagerTest, PushingAlongTheSmallerOverlapTiesAlongZ) {
    manager.add_record(MobKind::BLOB, {0.6, BLOB_Y, 0.6}, 1.0, {0.1, 0.1, 0.1});
    manager.update(MOB_MANAGER_STEP, world, &player);
    const auto blob = manager.active_mobs()[0];
    struct Case {
        const char* name;
        Vec3 player;
        std::array<float, 3> blob;
        std::array<float, 3> expected;
    };
    // The player box is 0.5 x 2 x 0.5, the blob a unit cube.
    const std::vector<Case> cases = {
        {"equal overlaps push along z", {0.0, 11.0001, 0.0}, {0.6f, 10.5f, 0.6f}, {0.6f, 10.5f, 0.751f}},
        {"x overlaps less", {0.0, 11.0001, 0.0}, {0.6f, 10.5f, 0.3f}, {0.751f, 10.5f, 0.3f}},
        {"negative side", {0.0, 11.0001, 0.0}, {-0.3f, 10.5f, -0.6f}, {-0.3f, 10.5f, -0.751f}},
        {"standing exactly on top", {0.6, 12.0, 0.6}, {0.6f, 10.5f, 0.6f}, {0.6f, 10.5f, 0.6f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        player.move_to(c.player);
        blob->character_controller.origin = c.blob;
        // y never changes in any case: pushes are only along x or z.
        resolve_player_mob_collisions(world, &player, std::vector<std::shared_ptr<Mob>>{blob});
        for (std::size_t axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(blob->origin()[axis], c.expected[axis], 1e-5);
        }
    }
}


// --- persistence ---

using Json = nlohmann::ordered_json;

// Pages kept in memory; writes can be held or made to fail.
class FakePageStore final : public MobStatePageStore {
public:
    void save_mob_state_pages(std::span<const MobStatePageSnapshot> snapshots) override {
        // A true result from the gate makes this write throw. The gate is entered before taking
        // the mutex, so pages() and writes() stay callable while a write is held.
        if (gate.enter()) {
            throw SaveLoadError("Could not write JSON file: page");
        }
        std::lock_guard lock(mutex_);
        for (const MobStatePageSnapshot& snapshot : snapshots) {
            pages_[snapshot.page_id] = snapshot.mobs;
            // writes_ counts pages written, not calls, so a batch of two pages adds 2.
            ++writes_;
        }
    }
    std::vector<Json> load_mob_state_metadata() override { return {}; }
    std::map<MobPageId, std::vector<Json>> pages() {
        std::lock_guard lock(mutex_);
        return pages_;
    }
    int writes() {
        std::lock_guard lock(mutex_);
        return writes_;
    }

    testing::CallGate gate;

private:
    std::mutex mutex_;
    std::map<MobPageId, std::vector<Json>> pages_;
    int writes_ = 0;
};

class MobPersistenceTest : public MobManagerTest {
protected:
    FakePageStore store;
    // Persistence tests use a manager wired to the fake store, while the inherited manager has
    // none.
    MobManager saving{16, &store};
};

TEST_F(MobPersistenceTest, RowsGoToPagesOf256Ids) {
    std::vector<Json> rows;
    // Ids 255 and 256 fall in pages 0 and 1, since each page holds 256 ids.
    for (const std::int64_t id : {255, 256}) {
        rows.push_back(Json{{"id", id}, {"kind", "chicken"}, {"position", {1, 2, 3}}, {"size", 1}, {"color", {0.5, 0.5, 0.5}}});
    }
    saving.restore_from_metadata(rows, true);
    // The next id is one past the highest one restored.
    EXPECT_EQ(saving.next_mob_id(), 257);
    saving.flush_persistent_state_saves();
    const auto pages = store.pages();
    ASSERT_EQ(pages.size(), 2u);
    // Integers in the row are written back as doubles, with the keys in this order.
    EXPECT_EQ(pages.at(0).at(0).dump(), R"({"id":255,"kind":"chicken","position":[1.0,2.0,3.0],"size":1.0,"color":[0.5,0.5,0.5]})");
    EXPECT_EQ(pages.at(1).at(0).at("id"), 256);
}

TEST_F(MobPersistenceTest, KillingTheOnlyMobOfAPageRewritesItEmpty) {
    // Id 3 * 256 + 7 = 775 falls in page 3, which has no other mob.
    saving.restore_from_metadata({Json{{"id", 3 * 256 + 7}, {"kind", "pig"}, {"position", {2.0, PIG_Y, 0.0}},
                                       {"size", 1.0}, {"color", {0.9, 0.49, 0.54}}}});
    saving.update(MOB_MANAGER_STEP, world, &player);
    ASSERT_EQ(saving.active_count(), 1u);
    ASSERT_TRUE(saving.hit(*saving.active_mobs()[0], 100, {1.0, 0.0, 0.0}, world));
    saving.flush_persistent_state_saves();
    // The page is rewritten as an empty list, not left with the dead mob's row.
    EXPECT_EQ(store.pages().at(3), std::vector<Json>{});
}

TEST_F(MobPersistenceTest, AutosavesQueueOnlyChangesAndRetryFailures) {
    saving.add_record(MobKind::BLOB, {0.0, 500.0, 300.0}, 1.0, {0.1, 0.2, 0.3});
    store.gate.hold();
    saving.queue_persistent_state_saves();
    // Waits until the first write has entered the store and is held there, so the next change
    // happens during that write.
    store.gate.wait_entered(1);
    // A change while the write is in flight is written by the next autosave.
    saving.add_record(MobKind::BLOB, {1.0, 500.0, 300.0}, 1.0, {0.1, 0.2, 0.3});
    store.gate.release();
    saving.flush_persistent_state_saves();
    // Both rows reach page 0, so the change made mid-write was written later.
    EXPECT_EQ(store.pages().at(0).size(), 2u);
    const int writes = store.writes();

    saving.queue_persistent_state_saves();
    saving.flush_persistent_state_saves();
    EXPECT_EQ(store.writes(), writes) << "nothing changed, nothing queued";

    saving.add_record(MobKind::BLOB, {2.0, 500.0, 300.0}, 1.0, {0.1, 0.2, 0.3});
    store.gate.fail_next_calls(1);
    // With the failure armed, this queue starts a write that throws in the store.
    saving.queue_persistent_state_saves();  // the third store call, which fails
    // Later autosaves skip the page in flight until the failure comes back; that one raises it.
    bool raised = false;
    // Up to 5000 tries, 1 ms apart, give the failing write time to finish. Until it does, each
    // queue skips the page in flight; the first queue after it reports the failure as
    // SaveLoadError.
    for (int attempt = 0; attempt < 5000 && !raised; ++attempt) {
        try {
            saving.queue_persistent_state_saves();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } catch (const SaveLoadError&) {
            raised = true;
        }
    }
    ASSERT_TRUE(raised);
    // After the failure is raised the page is dirty again, so this queue makes the fourth store
    // call.
    saving.queue_persistent_state_saves();
    store.gate.wait_entered(4);
    saving.flush_persistent_state_saves();
    // Only one page write succeeds after the failure, and it carries all three rows.
    EXPECT_EQ(store.writes(), writes + 1);
    EXPECT_EQ(store.pages().at(0).size(), 3u) << "the failed page was queued again";
}

TEST_F(MobPersistenceTest, FlushWaitsForTheQueuedBatch) {
    saving.add_record(MobKind::BLOB, {0.0, 500.0, 300.0}, 1.0, {0.1, 0.2, 0.3});
    saving.queue_persistent_state_saves();
    saving.add_record(MobKind::BLOB, {1.0, 500.0, 300.0}, 1.0, {0.1, 0.2, 0.3});
    // The flush first waits for the queued one-row batch, then writes the final state, so the
    // two-row page is what remains.
    saving.flush_persistent_state_saves();
    EXPECT_EQ(store.pages().at(0).size(), 2u) << "the final write comes last";
}

TEST_F(MobPersistenceTest, LegacyRowsTakeIdsInOrderAndAnyKindCase) {
    const std::vector<Json> rows{
        Json{{"kind", "Pig"}, {"position", {1, 2, 3}}, {"size", 1}, {"color", {1, 0, 0}}},
        Json{{"id", 5}, {"kind", "blob"}, {"position", {1, 2, 3}}, {"size", 1.5}, {"color", {1, 0, 0}}},
        Json{{"id", nullptr}, {"kind", "GROBNOLT"}, {"position", {1, 2, 3}}, {"size", 2}, {"color", {1, 0, 0}}},
    };
    saving.restore_from_metadata(rows);
    ASSERT_EQ(saving.total_count(), 3u);
    const auto& records = saving.records();
    // The first id-less row gets 0. The row with id 5 moves the counter past 5, so the null-id row
    // gets 6.
    EXPECT_EQ(std::make_pair(records[0]->mob_id, records[0]->mob_kind), std::make_pair(std::int64_t{0}, MobKind::PIG));
    EXPECT_EQ(std::make_pair(records[1]->mob_id, records[1]->mob_kind), std::make_pair(std::int64_t{5}, MobKind::BLOB));
    EXPECT_EQ(std::make_pair(records[2]->mob_id, records[2]->mob_kind), std::make_pair(std::int64_t{6}, MobKind::BLOB));
    EXPECT_EQ(records[2]->body_size, 2.0);
}

TEST_F(MobPersistenceTest, BadRowsFailBeforeAnythingChanges) {
    saving.add_record(MobKind::PIG, {0.0, 500.0, 0.0}, 1.0, {0.9, 0.49, 0.54});
    const auto row = [](Json id) {
        return Json{{"id", std::move(id)}, {"kind", "pig"}, {"position", {1, 2, 3}}, {"size", 1}, {"color", {1, 0, 0}}};
    };
    const auto with = [](Json value, const char* key, Json replacement) {
        value[key] = std::move(replacement);
        return value;
    };
    const Json no_id{{"kind", "pig"}, {"position", {1, 2, 3}}, {"size", 1}, {"color", {1, 0, 0}}};
    struct Case {
        std::vector<Json> rows;
        std::string argument_error;
    };
    // In the duplicate case the two id-less rows take 0 and 1, so the explicit id 1 collides. A
    // size of 0 is rejected just like a non-number.
    const std::vector<Case> cases = {
        {{row(true)}, "Invalid persistent mob ID: True"},
        {{row(1.5)}, "Invalid persistent mob ID: 1.5"},
        {{row("x")}, "Invalid persistent mob ID: 'x'"},
        {{row(-1)}, "Invalid persistent mob ID: -1"},
        {{no_id, no_id, row(1)}, "Duplicate persistent mob ID: 1"},
        {{with(row(4), "position", {1, 2})}, "Mob 4 has an invalid position."},
        {{with(row(4), "position", {1, "2", 3})}, "Mob 4 has an invalid position."},
        {{with(row(4), "color", {1, 2, true})}, "Mob 4 has an invalid color."},
        {{with(row(4), "size", "big")}, "Mob 4 has an invalid size."},
        {{with(row(4), "size", 0)}, "Mob 4 has an invalid size."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument_error);
        EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { saving.restore_from_metadata(c.rows); }),
                  c.argument_error);
        // Every bad batch throws before touching the population, so the pig added above is still
        // the only record.
        EXPECT_EQ(saving.total_count(), 1u) << "the population is unchanged";
    }
    // An unknown kind or a missing field raises LookupError instead of ArgumentError.
    EXPECT_THROW(saving.restore_from_metadata({with(row(1), "kind", "cow")}), LookupError);
    Json missing = row(1);
    missing.erase("size");
    EXPECT_THROW(saving.restore_from_metadata({missing}), LookupError);
}

TEST_F(MobManagerTest, SavedPopulationRestoresThroughTheWorldSaveManager) {
    testing::TempDir dir;
    WorldSaveManager save_manager("World", 16, dir.path());
    {
        MobManager first(16, &save_manager);
        first.add_record(MobKind::BLOB, {3.25, BLOB_Y, 1.0}, 1.7, {0.1, 0.2, 0.3});
        first.add_record(MobKind::PIG, {-4.0, PIG_Y, 2.0}, 1.0, {0.9, 0.49, 0.54});
        first.add_record(MobKind::CHICKEN, {0.0, PIG_Y, 300.0}, 1.0, {0.88, 0.88, 0.88});
        // Two of the three mobs are active when saved, so the round trip covers active mobs as
        // well as the dormant chicken at z 300.
        first.update(MOB_MANAGER_STEP, world, &player);
        ASSERT_EQ(first.active_count(), 2u);
        first.queue_persistent_state_saves();
        first.flush_persistent_state_saves();
        MobManager second(16, &save_manager);
        second.restore_from_storage();
        ASSERT_EQ(second.total_count(), 3u);
        for (std::size_t index = 0; index < 3; ++index) {
            const PersistentMobState& saved = *first.records()[index];
            const PersistentMobState& restored = *second.records()[index];
            EXPECT_EQ(restored.mob_id, saved.mob_id);
            EXPECT_EQ(restored.mob_kind, saved.mob_kind);
            EXPECT_EQ(restored.position, saved.position);
            EXPECT_EQ(restored.body_size, saved.body_size);
            EXPECT_EQ(restored.color, saved.color);
        }
        // The restored manager continues after ids 0..2, and every restored mob starts dormant.
        EXPECT_EQ(second.next_mob_id(), 3);
        EXPECT_EQ(second.active_count(), 0u);
    }
}

TEST(MobManagerWithoutStoreTest, SavesNothingAndLoadsNothing) {
    MobManager manager;
    manager.add_record(MobKind::BLOB, {0.0, 20.0, 0.0}, 1.0, {0.1, 0.2, 0.3});
    manager.queue_persistent_state_saves();
    manager.flush_persistent_state_saves();
    // Without a store, restoring leaves no records at all, dropping the blob added above.
    manager.restore_from_storage();
    EXPECT_EQ(manager.total_count(), 0u);
    // A MobManager constructed with 0 is rejected with ArgumentError.
    EXPECT_THROW(MobManager(0), ArgumentError);
}

}  // namespace
}  // namespace voxmire
