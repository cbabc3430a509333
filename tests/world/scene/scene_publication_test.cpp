/*
 * Tests of what a Scene publishes to the renderer each frame: spheres, boxes, oriented boxes,
 * lights and two bounding-volume hierarchies (dropped stacks and placed items), each with its own
 * revision counter. The fixtures build a HeadlessScene whose player stands in the sky over a stone
 * floor, and `frame()` drives `Scene::sync_visuals` with a camera and a hotbar.
 * `PublishedRevisions::of` takes a snapshot of every counter, so a test can compare snapshots to
 * see which outputs a frame rebuilt and which it left alone. The groups cover the demo objects,
 * settled frames, frames with no camera, the mob cull, the capacity errors, nameplates, both
 * hierarchies and viewmodel input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/input_manager.hpp"
#include "core/rendering/render_scene_layout.hpp"
#include "entities/camera.hpp"
#include "entities/inventory.hpp"
#include "entities/mobs/mob.hpp"
#include "support/error_message.hpp"
#include "support/fake_platform_input.hpp"
#include "support/sdl_events.hpp"
#include "support/headless_scene.hpp"
#include "support/test_block_ids.hpp"
#include "utils/errors.hpp"
#include "world/item_registry.hpp"
#include "world/scene/scene.hpp"

namespace voxmire {
namespace {

using testing::HeadlessScene;
using testing::PublishedRevisions;
using testing::SKY_HEIGHT;
using testing::STONE;

// SKY_HEIGHT as a signed cell row, so integer cell coordinates such as the restored torches' cells
// can be built from it directly.
constexpr std::int64_t SKY_ROW = static_cast<std::int64_t>(SKY_HEIGHT);
// Midnight of the 360 s day: the sun is far below its shadow threshold.
constexpr double MIDNIGHT_SECONDS = 180.0;
// The same face vector the restored torches give as "attached_face" in JSON, used for every floor
// placement here.
constexpr AttachedFace PUBLICATION_FLOOR_FACE{0, 1, 0};

// `dy` counts from SKY_ROW. dy = -1 is the stone row the fixture lays, and dy = 0 is the air row
// just above it, where items and stacks are put.
WorldCell sky_cell(std::int64_t x, std::int64_t dy, std::int64_t z) { return {x, SKY_ROW + dy, z}; }

// Compares addresses, so this is true only when the mob's own `body` object is in the published
// list, not an equal copy of it.
bool publishes_body(const Scene& scene, const Mob& mob) {
    for (const std::shared_ptr<Box>& box : scene.boxes()) {
        if (box.get() == &mob.body) {
            return true;
        }
    }
    return false;
}

// Also matches by address, so a copy of `wanted` with the same geometry does not count as
// published.
bool publishes_oriented_box(const Scene& scene, const OrientedBox& wanted) {
    for (const std::shared_ptr<OrientedBox>& box : scene.oriented_boxes()) {
        if (box.get() == &wanted) {
            return true;
        }
    }
    return false;
}

// A headless scene with its player in the sky over a stone floor, and a camera of the test's own
// looking along -Z. The hotbar is empty, so the viewmodel is the bare forearm with no light.
class ScenePublicationTest : public ::testing::Test {
protected:
    // The floor covers x and z from -16 to 31, 48 by 48 cells, so the camera at (8.5, 8.5) and
    // every test position stand over stone.
    ScenePublicationTest() : player(world.add_player()), hotbar(std::make_shared<PlayerInventory>()) {
        for (std::int64_t x = -16; x < 32; ++x) {
            for (std::int64_t z = -16; z < 32; ++z) {
                world.put(sky_cell(x, -1, z), STONE);
            }
        }
    }

    // Every frame uses the same time step, 1.0. A null `view` falls back to the fixture camera.
    // The tests that need a frame with no camera or hotbar call `sync_visuals(1.0)` directly
    // instead.
    void frame(const Camera* view = nullptr) { scene.sync_visuals(1.0, view != nullptr ? view : &camera, &hotbar); }

    // Only the clock is of interest here. The "placed_items" key is still supplied, as an empty
    // array, alongside it.
    void set_world_time(double seconds) {
        scene.restore_world_metadata(nlohmann::ordered_json{{"world_time", seconds}, {"placed_items", nlohmann::ordered_json::array()}});
    }

    // One active mob of the kind, moved to `origin` (its hitbox centre) with no motion left to
    // interpolate.
    std::shared_ptr<Mob> add_mob(MobKind kind, const Vec3& origin) {
        // The record is spawned at a fixed spot over the floor, and one step is needed before it
        // shows up among the active mobs. The requested origin is applied only afterwards, by
        // `place_mob`.
        scene.mob_manager().add_record(kind, {8.5, SKY_HEIGHT + 0.6, 8.5}, 0.9, {1.0, 0.6, 0.6});
        world.step();
        const auto& active = scene.mob_manager().active_mobs();
        // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function
        // that returns a value. The newest active mob is taken to be the one just added.
        EXPECT_FALSE(active.empty());
        const std::shared_ptr<Mob> mob = active.back();
        place_mob(*mob, origin);
        return mob;
    }

    // Setting both `origin` and `previous_origin` to the same point leaves nothing to interpolate,
    // so `sync_body_visuals(1.0)` draws the body exactly at `origin`.
    static void place_mob(Mob& mob, const Vec3& origin) {
        const std::array<float, 3> at{static_cast<float>(origin[0]), static_cast<float>(origin[1]),
                                      static_cast<float>(origin[2])};
        mob.character_controller.origin = at;
        mob.character_controller.previous_origin = at;
        mob.sync_body_visuals(1.0);
    }

    // Declaration order matters: `player` and `scene` are initialised from `world`, so `world` has
    // to be declared first.
    HeadlessScene world;
    Player& player;
    Scene& scene = *world.scene;
    Hotbar hotbar;
    // Eye height is 1.6 above the floor's top, over the centre of cell (8, 8). The tests place
    // things at smaller z to put them in front of this camera.
    Camera camera{{8.5, SKY_HEIGHT + 1.6, 8.5}};
};

// Runs without the fixture, so there is neither a player nor a floor until `add_player` is called
// part way through.
TEST(ScenePublicationDemoTest, DemoObjectsShowUntilAWindowCommitsAwayFromThem) {
    HeadlessScene world;
    Scene& scene = *world.scene;
    // No window yet: everything counts as inside it. No player: no static light.
    EXPECT_EQ(scene.spheres().size(), 2U);
    EXPECT_EQ(scene.boxes().size(), 6U);
    EXPECT_TRUE(scene.lights().empty());
    EXPECT_EQ(scene.spheres()[1].origin, (Vec3f{-0.5F, 13.0F, 0.0F}));
    EXPECT_EQ(scene.boxes()[5]->size, (Vec3f{0.6F, 0.6F, 0.6F}));

    // With a player the window commits elsewhere: the six demo boxes and both spheres go, and only
    // the player's body box remains.
    Player& player = world.add_player();
    ASSERT_EQ(scene.boxes().size(), 1U);
    EXPECT_EQ(scene.boxes()[0].get(), &player.body());
    EXPECT_TRUE(scene.spheres().empty());

    // Lights join within 24 blocks horizontally of the player, whatever the height: the demo
    // light 2000 blocks below is one of them.
    ASSERT_EQ(scene.lights().size(), 1U);
    EXPECT_EQ(scene.lights()[0].position, (Vec3f{0.0F, 13.9F, 0.0F}));
    // Of the two lights added next, the one at z = 32.5 is published and the one at z = 33.0 is
    // not. Yet the revision still rises by two, once for each add.
    const std::int64_t lights_before = scene.lights_revision();
    scene.add_local_light_source(PointLight({8.5F, 1000.0F, 32.5F}, {1.0F, 1.0F, 1.0F}, 4.0F));
    scene.add_local_light_source(PointLight({8.5F, 2009.0F, 33.0F}, {1.0F, 1.0F, 1.0F}, 4.0F));
    ASSERT_EQ(scene.lights().size(), 2U);
    EXPECT_EQ(scene.lights()[1].position, (Vec3f{8.5F, 1000.0F, 32.5F}));
    EXPECT_EQ(scene.lights_revision(), lights_before + 2);
    // The step rebuilds spheres and boxes every time, lights only when they change.
    const PublishedRevisions before = PublishedRevisions::of(scene);
    world.step();
    EXPECT_EQ(scene.spheres_revision(), before.spheres + 1);
    EXPECT_EQ(scene.boxes_revision(), before.boxes + 1);
    EXPECT_EQ(scene.lights_revision(), before.lights);
}

// The placed torch goes into the placed-item hierarchy, not into the oriented boxes. That is why
// the only oriented box is the viewmodel's, at index 0.
TEST_F(ScenePublicationTest, AStaticFrameRaisesNoRevision) {
    scene.place_item(item_id(ItemType::TORCH), sky_cell(4, 0, 4), PUBLICATION_FLOOR_FACE);
    frame();
    ASSERT_EQ(scene.oriented_boxes().size(), 1U);
    EXPECT_EQ(scene.oriented_boxes()[0], scene.viewmodel().oriented_boxes()[0]);
    EXPECT_EQ(scene.num_viewmodel_oriented_boxes(), 1U);
    EXPECT_EQ(scene.placed_item_bvh()->box_count(), 1U);
    // Snapshot after the first frame. A second frame with nothing changed must leave every counter
    // exactly as it was.
    const PublishedRevisions settled = PublishedRevisions::of(scene);
    frame();
    EXPECT_EQ(PublishedRevisions::of(scene), settled);
    // A camera that stays in its cell and keeps its view leaves the viewmodel and the
    // placed-item selection as they are.
    Camera nudged{{8.9, SKY_HEIGHT + 1.6, 8.1}};
    // The nudged camera stays in cell (8, 8). The oriented-box revision still rises, but the
    // placed-item revision keeps its settled value, and a repeated identical frame raises nothing.
    frame(&nudged);
    EXPECT_GT(scene.oriented_boxes_revision(), settled.oriented_boxes);
    const PublishedRevisions moved = PublishedRevisions::of(scene);
    frame(&nudged);
    EXPECT_EQ(PublishedRevisions::of(scene), moved);
    EXPECT_EQ(moved.placed_items, settled.placed_items);
}

TEST_F(ScenePublicationTest, ADeadFrameEmptiesTheViewOnceAndTheNextLivingFrameRestoresIt) {
    scene.place_item(item_id(ItemType::TORCH), sky_cell(4, 0, 4), PUBLICATION_FLOOR_FACE);
    ASSERT_TRUE(scene.spawn_dropped_stack(STONE, sky_cell(10, 0, 6)));
    // A torch in hotbar slot 0 gives the viewmodel a light, so the living frame publishes two
    // lights.
    hotbar.inventory->hotbar_stacks[0] = InventoryStack::of(item_id(ItemType::TORCH), 3);
    frame();
    // The demo light and the held torch's.
    ASSERT_EQ(scene.lights().size(), 2U);
    ASSERT_EQ(scene.dropped_stack_bvh()->box_count(), 1U);
    ASSERT_EQ(scene.placed_item_bvh()->box_count(), 1U);
    const PublishedRevisions alive = PublishedRevisions::of(scene);

    // No camera and no hotbar. The viewmodel's boxes, the held torch's light and both hierarchies
    // are all emptied.
    scene.sync_visuals(1.0);
    EXPECT_TRUE(scene.oriented_boxes().empty());
    EXPECT_EQ(scene.num_viewmodel_oriented_boxes(), 0U);
    EXPECT_EQ(scene.lights().size(), 1U);
    EXPECT_EQ(scene.dropped_stack_bvh()->box_count(), 0U);
    EXPECT_EQ(scene.placed_item_bvh()->box_count(), 0U);
    const PublishedRevisions dead = PublishedRevisions::of(scene);
    // Spheres and boxes keep their revisions, and each of the other four rises by exactly one.
    EXPECT_EQ(dead, (PublishedRevisions{alive.spheres, alive.boxes, alive.oriented_boxes + 1, alive.lights + 1,
                               alive.dropped_stacks + 1, alive.placed_items + 1}));
    // A second frame with no camera finds everything already empty, so it raises nothing.
    scene.sync_visuals(1.0);
    EXPECT_EQ(PublishedRevisions::of(scene), dead);

    // One living frame republishes all four outputs and raises each of their revisions again.
    frame();
    EXPECT_EQ(scene.oriented_boxes().size(), 1U);
    EXPECT_EQ(scene.num_viewmodel_oriented_boxes(), 1U);
    EXPECT_EQ(scene.lights().size(), 2U);
    EXPECT_EQ(scene.dropped_stack_bvh()->box_count(), 1U);
    EXPECT_EQ(scene.placed_item_bvh()->box_count(), 1U);
    const PublishedRevisions restored = PublishedRevisions::of(scene);
    EXPECT_GT(restored.oriented_boxes, dead.oriented_boxes);
    EXPECT_GT(restored.dropped_stacks, dead.dropped_stacks);
    EXPECT_GT(restored.placed_items, dead.placed_items);
}

// --- the mob cull, at midnight so that the sun casts no shadow ---

class ScenePublicationCullTest : public ScenePublicationTest {
protected:
    // At midnight the sun casts no shadow, and with reflections off only the view and local lights
    // can bring a mob into the published set. The pig at z = 16.5 is behind the camera, which
    // looks along -Z from z = 8.5.
    ScenePublicationCullTest() {
        set_world_time(MIDNIGHT_SECONDS);
        world.renderer.scene_options.reflections_enabled = false;
        pig = add_mob(MobKind::PIG, {8.5, SKY_HEIGHT + 0.55, 16.5});
    }

    bool pig_published() const { return publishes_body(scene, *pig); }

    std::shared_ptr<Mob> pig;
};

TEST_F(ScenePublicationCullTest, AMobBehindTheCameraAwayFromLightIsNotSentUntilItComesIntoView) {
    ASSERT_LT(scene.day_night_cycle().state().sun.intensity, 0.05);
    frame();
    // Culled: the only oriented box left is the viewmodel's.
    EXPECT_FALSE(pig_published());
    EXPECT_EQ(scene.oriented_boxes().size(), 1U);

    // At z = 2.5 the pig is 6 blocks in front of the camera.
    place_mob(*pig, {8.5, SKY_HEIGHT + 0.55, 2.5});
    frame();
    ASSERT_TRUE(pig_published());
    const auto& parts = pig->oriented_boxes();
    ASSERT_EQ(parts.size(), static_cast<std::size_t>(PIG_PART_COUNT));
    // The pig's parts follow straight after the viewmodel's single box. Its body records where
    // they start (index 1) and how many there are (PIG_PART_COUNT).
    EXPECT_EQ(pig->body.child_oriented_box_start, 1);
    EXPECT_EQ(pig->body.child_oriented_box_count, static_cast<int>(PIG_PART_COUNT));
    EXPECT_EQ(scene.oriented_boxes()[1], parts.front());
    EXPECT_EQ(scene.oriented_boxes().size(), 1U + PIG_PART_COUNT);

    // Leaving the view takes the body out and hands its parts back.
    place_mob(*pig, {8.5, SKY_HEIGHT + 0.55, 16.5});
    frame();
    EXPECT_FALSE(pig_published());
    EXPECT_FALSE(publishes_oriented_box(scene, *parts.front()));
    EXPECT_EQ(pig->body.child_oriented_box_count, 0);
}

// The wall at z = 4 sits in front of the camera, while the pig stays behind it. Only the
// reflection switch changes between the two frames.
TEST_F(ScenePublicationCullTest, AReflectingWallInViewSendsEveryMob) {
    // A grey wall like the demo enclosure's, in front of the camera.
    Box wall({8.5F, static_cast<float>(SKY_HEIGHT + 1.0), 4.0F}, {4.0F, 4.0F, 0.1F}, {0.7F, 0.7F, 0.7F});
    scene.add_entity(wall);
    frame();
    EXPECT_FALSE(pig_published());
    world.renderer.scene_options.reflections_enabled = true;
    frame();
    EXPECT_TRUE(pig_published());
}

// The light hangs 3 above the floor over the camera's column. With light shadows off the pig is
// still culled; turning them on sends it.
TEST_F(ScenePublicationCullTest, ALightOfRangeZeroSendsEveryMobWhileShadowsAreOn) {
    scene.add_local_light_source(PointLight({8.5F, static_cast<float>(SKY_HEIGHT + 3.0), 8.5F}, {1.0F, 1.0F, 1.0F}, 0.0F));
    world.renderer.scene_options.light_shadows_enabled = false;
    frame();
    EXPECT_FALSE(pig_published());
    world.renderer.scene_options.light_shadows_enabled = true;
    frame();
    EXPECT_TRUE(pig_published());
}

// --- capacities ---

TEST_F(ScenePublicationTest, ExactlyTheBoxCapacityPublishesAndOneMoreFails) {
    // The player's body already counts as one box, so the loop adds boxes until the published list
    // reaches BOX_CAPACITY. The positions form rows of 40 along x; for example, index 41 goes to x
    // = -9, z = 1. Each box is heap-allocated so its address stays fixed while the vector grows.
    std::vector<std::unique_ptr<Box>> boxes;
    while (scene.boxes().size() < BOX_CAPACITY) {
        const auto index = static_cast<float>(boxes.size());
        boxes.push_back(std::make_unique<Box>(Vec3f{std::fmod(index, 40.0F) - 10.0F, static_cast<float>(SKY_HEIGHT),
                                                    std::floor(index / 40.0F)},
                                              Vec3f{0.5F, 0.5F, 0.5F}, Vec3f{1.0F, 1.0F, 1.0F}));
        scene.add_entity(*boxes.back());
    }
    EXPECT_EQ(scene.boxes().size(), BOX_CAPACITY);
    Box one_more({0.0F, static_cast<float>(SKY_HEIGHT), 0.0F}, {0.5F, 0.5F, 0.5F}, {1.0F, 1.0F, 1.0F});
    // The failing add reports a count one above the capacity.
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { scene.add_entity(one_more); }),
              "Too many boxes for the renderer: count=1025, capacity=1024");
}

TEST_F(ScenePublicationTest, OrientedBoxesBeyondTheCapacityFail) {
    // 50 living pigs (25 parts each), 30 pig and 6 blob death animations (8 fragments each) and
    // the viewmodel: 1250 + 750 + 48 + 1 = 2049 boxes.
    std::vector<WorldCell> spots;
    // 23 x 23 = 529 candidate cells, two apart, from -14 to 30.
    for (std::int64_t x = -14; x < 31; x += 2) {
        for (std::int64_t z = -14; z < 31; z += 2) {
            spots.push_back(sky_cell(x, 0, z));
        }
    }
    // Sorting by squared distance from cell (8, 8) makes the first 86 spots the nearest ones, so
    // every record starts close to the camera.
    std::ranges::sort(spots, [](const WorldCell& a, const WorldCell& b) {
        const auto distance = [](const WorldCell& c) { return (c.x - 8) * (c.x - 8) + (c.z - 8) * (c.z - 8); };
        return distance(a) < distance(b);
    });
    // The first 6 records are blobs and the other 80 are pigs.
    for (std::size_t index = 0; index < 86; ++index) {
        const MobKind kind = index < 6 ? MobKind::BLOB : MobKind::PIG;
        scene.mob_manager().add_record(kind, {static_cast<double>(spots[index].x) + 0.5, SKY_HEIGHT + 0.6,
                                              static_cast<double>(spots[index].z) + 0.5},
                                       0.9, {0.3, 0.8, 0.3});
    }
    world.step();
    // Only 50 of the 86 records are active at once, which the assertion pins.
    ASSERT_EQ(scene.mob_manager().active_count(), 50U);
    int killed_pigs = 0;
    // Iterates over a copy of the list, so the loop is unaffected if `hit_mob` changes the active
    // list while it runs.
    const MobManager::MobList active = scene.mob_manager().active_mobs();
    for (const std::shared_ptr<Mob>& mob : active) {
        // `||` short-circuits for blobs, so `killed_pigs` counts only pigs. All 6 blobs and the
        // first 30 pigs are hit.
        if (mob->mob_kind() == MobKind::BLOB || killed_pigs++ < 30) {
            scene.hit_mob(*mob, 100, {1.0, 0.0, 0.0});
        }
    }
    world.step();
    // After the step there are still 50 active mobs, taken from the remaining records, alongside
    // 36 death animations.
    ASSERT_EQ(scene.mob_manager().active_count(), 50U);
    ASSERT_EQ(scene.mob_manager().death_animations().size(), 36U);
    // Every mob is sent: a light of range 0 reaches everything.
    scene.add_local_light_source(PointLight({8.5F, static_cast<float>(SKY_HEIGHT + 3.0), 8.5F}, {1.0F, 1.0F, 1.0F}, 0.0F));
    const std::int64_t oriented_before = scene.oriented_boxes_revision();
    EXPECT_EQ(testing::error_message_of<ArgumentError>([&] { frame(); }),
              "Too many oriented boxes for the renderer: count=2049, capacity=2048");
    // The failed frame leaves the oriented-box revision untouched: nothing is published when the
    // count overflows.
    EXPECT_EQ(scene.oriented_boxes_revision(), oriented_before);
}

// --- nameplates ---

class SceneNameplateTest : public ScenePublicationTest {
protected:
    // The camera sits at eye height 0.7 over the floor, at z = 28.5, and the blob is placed in
    // front of it at smaller z.
    static constexpr double EYE_Y = SKY_HEIGHT + 0.7;
    static constexpr double EYE_Z = 28.5;

    // The blob is added at the camera's x and height; each test then moves it with
    // `put_blob_ahead` or `place_mob`.
    SceneNameplateTest() { blob = add_mob(MobKind::BLOB, {8.5, EYE_Y, 8.5}); }

    // The blob with its hitbox centre at eye height, its near face `distance` ahead.
    void put_blob_ahead(double distance) { place_mob(*blob, {8.5, EYE_Y, EYE_Z - distance - blob->size()[2] / 2.0}); }
    // Nameplates are projected for a 1280 x 720 viewport, the same size the test later passes to
    // `project_world_point`.
    std::vector<NameplateRecord> plates() const { return scene.build_nameplates(eye, {1280, 720}); }

    Camera eye{{8.5, EYE_Y, EYE_Z}};
    std::shared_ptr<Mob> blob;
};

TEST_F(SceneNameplateTest, APlateShowsForAVisibleMobWithin12Blocks) {
    // Near face 11.9 blocks ahead: inside the 12-block limit. At 12.5 the plate disappears.
    put_blob_ahead(11.9);
    const std::vector<NameplateRecord> shown = plates();
    ASSERT_EQ(shown.size(), 1U);
    const Vec3f anchor = blob->get_nameplate_anchor();
    const std::optional<ScreenProjection> projected = eye.project_world_point(
        {static_cast<double>(anchor[0]), static_cast<double>(anchor[1]), static_cast<double>(anchor[2])}, 1280, 720);
    ASSERT_TRUE(projected);
    // The plate carries the blob's name and colour, the projected screen x and y, and the
    // projection depth as a double.
    EXPECT_EQ(shown[0], (NameplateRecord{blob->name, {projected->x, projected->y}, blob->name_color,
                                         static_cast<double>(projected->depth)}));

    put_blob_ahead(12.5);
    EXPECT_TRUE(plates().empty());
}

TEST_F(SceneNameplateTest, ABlockHidesTheHeadUnlessItsNearFaceIsWithinATenthOfTheAnchor) {
    put_blob_ahead(11.9);
    const Vec3f anchor = blob->get_nameplate_anchor();
    // The cell halfway between the eye and the anchor, in height and in z, at x = 8.
    const WorldCell between{8, static_cast<std::int64_t>(std::floor((EYE_Y + anchor[1]) / 2.0)),
                            static_cast<std::int64_t>(std::floor((EYE_Z + anchor[2]) / 2.0))};
    // Stone there hides the plate. It is cleared to air again before the next case.
    world.put(between, STONE);
    EXPECT_TRUE(plates().empty());
    world.put(between, testing::AIR);

    // The anchor 0.04 behind the near face of its own cell, along -Z.
    place_mob(*blob, {8.5, EYE_Y, 20.96});
    const Vec3f near_anchor = blob->get_nameplate_anchor();
    // The anchor's own cell, z = 20. Stone here leaves the plate showing.
    const WorldCell anchor_cell{8, static_cast<std::int64_t>(std::floor(near_anchor[1])), 20};
    world.put(anchor_cell, STONE);
    EXPECT_EQ(plates().size(), 1U);
    // Stone in cell z = 21, between the anchor and the eye at z = 28.5, hides the plate.
    world.put({8, anchor_cell.y, 21}, STONE);
    EXPECT_TRUE(plates().empty());
}

// --- the two hierarchies through the frame ---

TEST_F(ScenePublicationTest, StacksLeavingTheRadiusRebuildWithoutThemAndTheLastOneEmptiesOnce) {
    // The near stack is at z = 6 and the far torch stack at z = 30. From the camera at z = 0.5,
    // both are published.
    const DroppedStackPtr near = scene.spawn_dropped_stack(STONE, sky_cell(8, 0, 6));
    const DroppedStackPtr far = scene.spawn_dropped_stack(item_id(ItemType::TORCH), sky_cell(8, 0, 30));
    Camera south{{8.5, SKY_HEIGHT + 1.6, 0.5}};
    frame(&south);
    ASSERT_EQ(scene.dropped_stack_bvh()->box_count(), 2U);
    // The far stack's cached box is a torch sprite with an emissive flag of 1.
    const std::shared_ptr<OrientedBox> far_box = scene.publisher().dropped_stack_hierarchy().cached_box(*far);
    ASSERT_TRUE(far_box);
    EXPECT_EQ(far_box->material_kind(), OrientedBoxMaterialKind::ITEM_SPRITE);
    EXPECT_EQ(far_box->is_emissive(), 1.0F);

    // From z = -5.5 only the near stack is still listed. The far stack keeps the same cached box
    // object, not a rebuilt one.
    Camera further{{8.5, SKY_HEIGHT + 1.6, -5.5}};
    frame(&further);
    ASSERT_EQ(scene.publisher().dropped_stack_hierarchy().stacks().size(), 1U);
    EXPECT_EQ(scene.publisher().dropped_stack_hierarchy().stacks()[0], near);
    EXPECT_EQ(scene.publisher().dropped_stack_hierarchy().cached_box(*far), far_box);

    // From z = -200.5 no stack is left.
    Camera away{{8.5, SKY_HEIGHT + 1.6, -200.5}};
    const std::int64_t before = scene.dropped_stack_bvh_revision();
    frame(&away);
    // The last stack leaving raises the revision once. A repeated frame with nothing to publish
    // does not raise it again.
    EXPECT_EQ(scene.dropped_stack_bvh_revision(), before + 1);
    EXPECT_EQ(scene.dropped_stack_bvh()->box_count(), 0U);
    frame(&away);
    EXPECT_EQ(scene.dropped_stack_bvh_revision(), before + 1);
}

TEST_F(ScenePublicationTest, PlacedItemsAreSelectedAgainOnlyWhenTheSelectionCanChange) {
    // One torch in the window and one restored beyond its +X edge, both within 32 blocks.
    nlohmann::ordered_json metadata{{"world_time", 0.0}};
    // One torch at (4, 4) and one at (33, 8); only the first is selected by the frame.
    metadata["placed_items"] = nlohmann::ordered_json::array(
        {{{"item", "torch"}, {"cell", {4, SKY_ROW, 4}}, {"attached_face", {0, 1, 0}}},
         {{"item", "torch"}, {"cell", {33, SKY_ROW, 8}}, {"attached_face", {0, 1, 0}}}});
    scene.restore_world_metadata(metadata);
    ASSERT_EQ(scene.placed_items().item_count(), 2U);
    frame();
    ASSERT_EQ(scene.placed_item_bvh()->box_count(), 1U);
    // A floor torch's origin is the centre of its cell in x and z, 0.25 above the cell's base.
    EXPECT_EQ(scene.publisher().placed_item_hierarchy().selection()[0]->origin(), (Vec3f{4.5F, static_cast<float>(SKY_HEIGHT + 0.25), 4.5F}));
    const std::int64_t selected = scene.placed_item_bvh_revision();

    // Moving the camera to cell x = 9 does not rebuild the selection, but the stored key records
    // the new camera cell: (9, SKY_ROW + 1, 8).
    Camera next_cell{{9.5, SKY_HEIGHT + 1.6, 8.5}};
    frame(&next_cell);
    EXPECT_EQ(scene.placed_item_bvh_revision(), selected);
    EXPECT_NE(scene.publisher().placed_item_hierarchy().key(), std::nullopt);
    EXPECT_EQ(scene.publisher().placed_item_hierarchy().key()->camera_cell, sky_cell(9, 1, 8));

    // A newly placed torch can change the selection, so the next frame selects again. The revision
    // rises by one and there are now two boxes.
    scene.place_item(item_id(ItemType::TORCH), sky_cell(6, 0, 4), PUBLICATION_FLOOR_FACE);
    frame(&next_cell);
    EXPECT_EQ(scene.placed_item_bvh_revision(), selected + 1);
    EXPECT_EQ(scene.placed_item_bvh()->box_count(), 2U);
}

// --- the viewmodel's input ---

class SceneViewmodelInputTest : public ScenePublicationTest {
protected:
    // One frame of 0.1 s: the pump (a press when asked), the input, then the animation.
    void held_frame(bool left, bool right, bool press = false) {
        // The three button slots carry left and right; the middle slot is always false. `reset`
        // comes before the optional press event, so the press is seen by this frame's `update`.
        platform->buttons = {left, false, right};
        input.reset();
        if (press) {
            input.process_event(testing::button_down_event(left ? 1 : 3));
        }
        input.update();
        scene.handle_viewmodel_input(input, 0.1);
        // Input is handled before the animation advances, and both use the same 0.1 s step.
        scene.update_viewmodel(0.1);
    }
    std::optional<ViewModelAction> action() { return scene.viewmodel().animation.action(); }

    std::shared_ptr<testing::FakePlatformState> platform = std::make_shared<testing::FakePlatformState>();
    InputManager input{std::make_unique<testing::FakePlatformInput>(platform)};
};

TEST_F(SceneViewmodelInputTest, HoldingTheLeftButtonSwingsAtThePressAndEveryQuarterSecond) {
    // The press itself starts a swing at once.
    held_frame(true, false, true);
    EXPECT_EQ(action(), ViewModelAction::ATTACK);
    held_frame(true, false);
    held_frame(true, false);
    // The 0.24 s swing ended; 0.3 s after the press the next one starts.
    EXPECT_EQ(action(), std::nullopt);
    held_frame(true, false);
    EXPECT_EQ(action(), ViewModelAction::ATTACK);
    // Three frames with the button released end the swing. A fresh press then starts one
    // immediately, without waiting for the quarter-second repeat.
    held_frame(false, false);
    held_frame(false, false);
    held_frame(false, false);
    ASSERT_EQ(action(), std::nullopt);
    held_frame(true, false, true);
    EXPECT_EQ(action(), ViewModelAction::ATTACK);
}

TEST_F(SceneViewmodelInputTest, TheRightButtonEatsFoodThePlayerCanEatAndAnimatesOtherPlacements) {
    // With hunger set to 50 the player can eat, so holding two bacon in the selected slot makes
    // the right-button press an eat action.
    player.hotbar.inventory->hotbar_stacks[player.hotbar.selected_index()] =
        InventoryStack::of(item_id(ItemType::BACON), 2);
    player.lifecycle.hunger = 50;
    held_frame(false, true, true);
    EXPECT_EQ(action(), ViewModelAction::EAT);
    // Releasing the button cancels the meal's animation.
    held_frame(false, false);
    EXPECT_EQ(action(), std::nullopt);

    // A stone stack in the same slot turns the right-button press into a placement.
    player.hotbar.inventory->hotbar_stacks[player.hotbar.selected_index()] = InventoryStack::of(STONE, 2);
    held_frame(false, true, true);
    EXPECT_EQ(action(), ViewModelAction::PLACE);
    held_frame(false, true);
    // By the third held frame, 0.2 s after the press, the placement animation has ended.
    held_frame(false, true);
    // Holding it animates no further placements.
    EXPECT_EQ(action(), std::nullopt);
}

}  // namespace
}  // namespace voxmire
