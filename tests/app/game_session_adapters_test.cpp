/*
 * Checks that the session adapters pass straight through to the real camera, player, scene and
 * save manager they wrap. A headless scene stands in for the game world, and one player is bound
 * to both adapters. Loading progress, chunk counts, dropped stacks and saving are then observed
 * through the adapters and compared with the underlying objects.
 */
#include "app/game_session_adapters.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "entities/camera.hpp"
#include "entities/player.hpp"
#include "support/headless_scene.hpp"
#include "world/block_registry.hpp"

namespace voxmire {
namespace {

// Turning the camera with process_mouse moves its basis off the starting orientation, so matching
// front, right and up shows camera_view_of copies the live basis rather than a default one.
TEST(GameSessionAdaptersTest, CameraViewIsTheWidenedEyeAndBasis) {
    Camera camera(Vec3{1.25, 30.5, -4.0});
    camera.process_mouse(40.0, -25.0);
    const CameraView view = camera_view_of(camera);
    const auto basis = camera.get_basis();
    EXPECT_EQ(view.position, (Vec3{1.25, 30.5, -4.0}));
    EXPECT_EQ(view.front, (Vec3{basis->front[0], basis->front[1], basis->front[2]}));
    EXPECT_EQ(view.right, (Vec3{basis->right[0], basis->right[1], basis->right[2]}));
    EXPECT_EQ(view.up, (Vec3{basis->up[0], basis->up[1], basis->up[2]}));
}

// The scene and player adapters over a real headless scene act on the one bound player.
TEST(GameSessionAdaptersTest, SceneAndPlayerAdaptersDriveTheBoundPlayerAndWorld) {
    testing::HeadlessScene headless;
    Player player(testing::SKY_PLAYER_ORIGIN, headless.events, PlayerViewSettings{});
    // The player's body is added to the scene before either adapter is built, so add_player below
    // binds a player that the scene already holds.
    headless.scene->add_entity(player.body());
    SceneSessionAdapter scene(*headless.scene, player);
    PlayerSessionAdapter player_view(player, *headless.scene);

    int frames = 0;
    // add_player reports loading progress through this callback, and frames counts how many
    // reports arrived.
    scene.add_player([&frames](const LoadingProgress&, bool) { ++frames; });
    EXPECT_EQ(headless.scene->player(), &player);
    EXPECT_GT(frames, 0);
    // A render distance of one chunk with no separate vertical distance, as matched below, gives a
    // 3 × 3 × 3 block of chunks, which is 27.
    EXPECT_EQ(scene.committed_chunk_count(), 27);
    EXPECT_EQ(scene.generation_worker_count(), 1);
    EXPECT_TRUE(scene.render_distances_match(RenderDistances::from_chunks(1, std::nullopt)));
    EXPECT_FALSE(scene.render_distances_match(RenderDistances::from_chunks(2, 1)));
    EXPECT_EQ(scene.chunk_manager_diagnostics(), &headless.scene->chunk_manager());
    EXPECT_EQ(&scene.render_view(), &headless.scene->render_view());

    EXPECT_EQ(&player_view.camera(), &player.camera());
    EXPECT_EQ(&player_view.hotbar(), &player.hotbar);
    EXPECT_EQ(player_view.vitals(), (PlayerVitals{player.health(), player.hunger(), player.saturation(),
                                                  player.endurance(), player.maximum_endurance(), false, 0.0}));

    const Vec3 eye{8.5, testing::SKY_HEIGHT, 8.5};
    // Content id 0 is refused and nothing is spawned, while a dirt stack thrown from the same eye
    // point is accepted.
    EXPECT_FALSE(scene.spawn_thrown_dropped_stack(0, eye, {0.0, 0.0, -1.0}, 3));
    EXPECT_TRUE(scene.spawn_thrown_dropped_stack(block_id(BlockType::DIRT), eye, {0.0, 0.0, -1.0}, 3));

    // Passing true to save_world is expected to leave world.json on disk as soon as the call
    // returns.
    scene.save_world(true);
    EXPECT_TRUE(std::filesystem::exists(headless.save_manager->world_dir() / "world.json"));
}

}  // namespace
}  // namespace voxmire
