/*
 * Tests the mob kind table, the per-kind hitbox and spawn shapes, the mob factory, the float
 * rounding of a captured mob position and the column buckets of MobSpatialIndex. The table and
 * fixed-shape checks compare against constant per-kind data, while the blob draws come from a
 * spawn generator the test seeds so that repeated draws can be compared. The spatial index checks
 * add shared records, query rectangles and compare which ids come back and in what order.
 */
#include "world/mobs/mob_definitions.hpp"

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "utils/errors.hpp"
#include "world/mobs/mob_spatial_index.hpp"
#include "world/mobs/mob_state.hpp"

namespace voxmire {
namespace {

TEST(MobDefinitionsTest, TableMatchesTheKindsAndTheirNames) {
    // Each entry sits at the index of its own kind value, and its persisted name maps back to that
    // same kind.
    for (std::size_t index = 0; index < MOB_DEFINITIONS.size(); ++index) {
        const MobDefinition& definition = MOB_DEFINITIONS[index];
        EXPECT_EQ(static_cast<std::size_t>(definition.mob_kind), index);
        EXPECT_EQ(mob_kind_for_persisted_name(definition.persisted_name), definition.mob_kind);
        EXPECT_TRUE(definition.spawnable);
    }
    struct Case {
        MobKind kind;
        double body_size;
        Vec3 expected;
    };
    // Only the blob's hitbox follows the body size, as a cube of that edge; pig and chicken keep
    // one box whatever size is passed, as 1.7 and 3.0 show.
    for (const Case& c : {Case{MobKind::BLOB, 2.0, {2.0, 2.0, 2.0}}, Case{MobKind::BLOB, 0.5, {0.5, 0.5, 0.5}},
                          Case{MobKind::PIG, 1.7, {0.8, 1.1, 1.65}}, Case{MobKind::CHICKEN, 3.0, {0.5, 1.1, 0.65}}}) {
        EXPECT_EQ(get_mob_hitbox_size(c.kind, c.body_size), c.expected);
    }
}

TEST(MobDefinitionsTest, SpawnShapesAndUnknownKinds) {
    // With the generator seeded, every blob draw must lie in the 0.5 to 2.0 range and carry a cube
    // hitbox of its own body size.
    seed_mob_spawn_generator_for_testing(7);
    for (int draw = 0; draw < 50; ++draw) {
        const MobSpawnShape blob = sample_mob_spawn_shape(MobKind::BLOB);
        EXPECT_GE(blob.body_size, 0.5);
        EXPECT_LE(blob.body_size, 2.0);
        EXPECT_EQ(blob.hitbox_size, (Vec3{blob.body_size, blob.body_size, blob.body_size}));
    }
    // Reseeding with the same value must repeat the same first draw.
    seed_mob_spawn_generator_for_testing(7);
    const MobSpawnShape first = sample_mob_spawn_shape(MobKind::BLOB);
    seed_mob_spawn_generator_for_testing(7);
    EXPECT_EQ(sample_mob_spawn_shape(MobKind::BLOB), first);
    seed_mob_spawn_generator_for_testing(std::nullopt);

    // Pig and chicken shapes take no draw: body size 1.0, a fixed colour, and the same hitbox the
    // table gives.
    EXPECT_EQ(sample_mob_spawn_shape(MobKind::PIG), (MobSpawnShape{1.0, {0.9, 0.49, 0.54}, {0.8, 1.1, 1.65}}));
    EXPECT_EQ(sample_mob_spawn_shape(MobKind::CHICKEN), (MobSpawnShape{1.0, {0.88, 0.88, 0.88}, {0.5, 1.1, 0.65}}));
    // The value 7 is not a known kind, so both the sampler and the factory reject it with the raw
    // number in the message.
    const auto unknown = static_cast<MobKind>(7);
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { sample_mob_spawn_shape(unknown); }), "Unknown mob kind: 7");
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { create_mob(unknown, {0, 0, 0}, 1.0, {0, 0, 0}); }), "Unknown mob kind: 7");
}

TEST(MobDefinitionsTest, FactoryPassesBlobSizeAndColourToTheirOwnParameters) {
    // A blob keeps the given size and colour; its float size is the double 1.7 narrowed, as the
    // last check compares.
    const auto blob = create_mob(MobKind::BLOB, {1.0, 20.0, 2.0}, 1.7, {0.1, 0.2, 0.3});
    EXPECT_EQ(blob->body_size, 1.7);
    EXPECT_EQ(blob->body.size, (Vec3f{1.7f, 1.7f, 1.7f}));
    EXPECT_EQ(blob->base_color, (Vec3f{0.1f, 0.2f, 0.3f}));
    EXPECT_EQ(blob->size()[1], static_cast<float>(1.7));

    // A pig ignores the size and colour passed in and takes body size 1.0, PIG_BODY_COLOR and its
    // fixed box.
    const auto pig = create_mob(MobKind::PIG, {1.0, 20.0, 2.0}, 1.7, {0.0, 0.0, 0.0});
    EXPECT_EQ(pig->mob_kind(), MobKind::PIG);
    EXPECT_EQ(pig->body_size, 1.0);
    EXPECT_EQ(pig->base_color, PIG_BODY_COLOR);
    EXPECT_EQ(pig->size(), (Mob::Float3{0.8f, 1.1f, 1.65f}));
}

TEST(PersistentMobStateTest, CapturePositionComparesTheFloatOriginExactly) {
    PersistentMobState record{3, MobKind::PIG, {0.1, 20.0, 0.3}, 1.0, {0.9, 0.49, 0.54}};
    const auto pig = create_mob(record.mob_kind, record.position, record.body_size, record.color);
    // The mob holds its origin as floats, so the first capture rewrites the record with the
    // rounded values and reports a change; the second finds them equal and reports none.
    EXPECT_TRUE(record.capture_position(*pig)) << "0.1 is not a float";
    EXPECT_EQ(record.position, (Vec3{0.1f, 20.0f, 0.3f}));
    EXPECT_FALSE(record.capture_position(*pig));
}

using Record = std::shared_ptr<PersistentMobState>;

// A blob record at height 5 with body size 1 and default colour; only x and z matter to the index.
Record record_at(std::int64_t id, double x, double z) {
    return std::make_shared<PersistentMobState>(PersistentMobState{id, MobKind::BLOB, {x, 5.0, z}, 1.0, {}});
}

std::vector<std::int64_t> ids_in(const MobSpatialIndex& index, double min_x, double max_x, double min_z,
                                 double max_z) {
    std::vector<std::int64_t> ids;
    // Ids are collected in the order the index visits records.
    index.for_each_mob_in_bounds(min_x, max_x, min_z, max_z, [&](const Record& record) { ids.push_back(record->mob_id); });
    return ids;
}

TEST(MobSpatialIndexTest, BucketsByColumnAndRemovesFromTheAddedBucket) {
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { MobSpatialIndex(0); }), "chunk_size must be greater than zero.");
    // With chunk size 16 the columns are floor(x / 16) and floor(z / 16): west at -0.5 lands in x
    // column -1, east at 16.0 in column 1, and home (15.9, 3.0) and far (15.0, 15.9) share column
    // 0, 0.
    MobSpatialIndex index(16);
    const Record west = record_at(1, -0.5, 3.0);
    const Record east = record_at(2, 16.0, 3.0);
    const Record home = record_at(3, 15.9, 3.0);
    const Record far = record_at(4, 15.0, 15.9);
    for (const Record& record : {west, east, home, far}) {
        index.add(record);
    }
    EXPECT_EQ(ids_in(index, -1.0, -0.1, 0.0, 1.0), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(ids_in(index, 16.0, 17.0, 0.0, 1.0), (std::vector<std::int64_t>{2}));
    // A rectangle inside one column yields its whole bucket, also records outside the rectangle.
    EXPECT_EQ(ids_in(index, 1.0, 2.0, 1.0, 2.0), (std::vector<std::int64_t>{3, 4}));
    // The x range -20 to 20 covers every bucket; buckets come back by ascending x column (-1, 0,
    // 1) and records within a bucket in the order they were added.
    EXPECT_EQ(ids_in(index, -20.0, 20.0, 0.0, 1.0), (std::vector<std::int64_t>{1, 3, 4, 2}));

    // Moving the record before removing it shows that removal looks in the bucket it was added to,
    // not the one its new position would give.
    home->position = {100.0, 5.0, 100.0};
    index.remove(home);
    EXPECT_EQ(ids_in(index, 1.0, 2.0, 1.0, 2.0), (std::vector<std::int64_t>{4}));
    EXPECT_FALSE(index.contains(*home));
    // A second removal of the same record is a lookup failure.
    EXPECT_THROW(index.remove(home), LookupError);

    // Rebuilding drops every earlier record and indexes only the given list.
    index.rebuild({east});
    EXPECT_EQ(index.size(), 1u);
    EXPECT_EQ(ids_in(index, -100.0, 100.0, -100.0, 100.0), (std::vector<std::int64_t>{2}));
}

}  // namespace
}  // namespace voxmire
