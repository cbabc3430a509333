/*
 * Checks how PlayerVisuals turns the character controller's physical state into the camera eye and
 * the drawn body box. A fixed step here runs in the player's order: begin the visual step, request
 * a hitbox height, ease the visual height, then step the controller; sync_visuals(alpha)
 * afterwards blends the previous and current origins. The eye sits 0.4 above the hitbox centre,
 * scaled by visual over standing height, and 0.2 towards -z at the starting view.
 */
#include "entities/player_components/player_visuals.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "../../support/grid_collision_world.hpp"
#include "entities/player_components/hitbox_dimensions.hpp"

namespace voxmire {
namespace {

using testing::GridCollisionWorld;
using testing::SOLID;

constexpr double PLAYER_VISUALS_DT = 1.0 / 60.0;

class PlayerVisualsTest : public ::testing::Test {
protected:
    // Solid cells at y = -1 put the floor top at y = 0, where the controller's feet start with its
    // centre at half the standing height.
    PlayerVisualsTest() { world.fill({-8, -1, -8}, {8, -1, 8}, SOLID); }

    // One fixed step of a player standing still, as the player facade orders it.
    void fixed_step(double target_height) {
        visuals.begin_visual_step();
        controller.try_set_height(world, target_height);
        visuals.update_visual_height(PLAYER_VISUALS_DT);
        controller.step(PLAYER_VISUALS_DT, world, 0.0, 0.0, false, true);
    }

    double feet() const { return controller.feet_y(); }

    GridCollisionWorld world;
    CharacterController controller{{0.5, PLAYER_STANDING_HEIGHT / 2.0, 0.5},
                                   {PLAYER_HITBOX_WIDTH, PLAYER_STANDING_HEIGHT, PLAYER_HITBOX_DEPTH}};
    PlayerVisuals visuals{controller, PLAYER_STANDING_HEIGHT, 0.1, 90.0};
};

TEST_F(PlayerVisualsTest, StartsWithTheEyeAboveTheCentreAndTheBodyOnTheHitbox) {
    EXPECT_FLOAT_EQ(visuals.camera.pos[1], 0.9F + 0.4F);
    EXPECT_FLOAT_EQ(visuals.camera.pos[2], 0.5F - 0.2F);
    EXPECT_EQ(visuals.body.origin, controller.origin);
    EXPECT_EQ(visuals.body.size, controller.size);
    EXPECT_TRUE(visuals.body.is_local_player);
    EXPECT_EQ(visuals.body.color, (Vec3f{0.2F, 0.2F, 0.8F}));
}

TEST_F(PlayerVisualsTest, CrouchLowersTheEyeOverSevenStepsWithTheBodyOnTheFeet) {
    const Box* body = &visuals.body;
    double expected_height = PLAYER_STANDING_HEIGHT;
    for (int step = 1; step <= 8; ++step) {
        fixed_step(PLAYER_CROUCHING_HEIGHT);
        // Visual height falls by 8 per second until it reaches the crouching height: step 1 gives
        // 1.8 - 0.1333 = 1.6667 and an eye 0.45 + 0.4 × 1.6667 / 1.8 = 0.82037 above the feet;
        // step 7 reaches 0.9 and 0.65.
        expected_height = std::max(PLAYER_CROUCHING_HEIGHT, expected_height - 8.0 * PLAYER_VISUALS_DT);
        visuals.sync_visuals(1.0);
        const double eye_above_feet = static_cast<double>(visuals.camera.pos[1]) - feet();
        const double expected_eye = PLAYER_CROUCHING_HEIGHT / 2.0 + 0.4 * expected_height / PLAYER_STANDING_HEIGHT;
        EXPECT_NEAR(eye_above_feet, expected_eye, 1e-5) << "step " << step;
        EXPECT_NEAR(visuals.visual_height(), expected_height, 1e-6) << "step " << step;
        // The body box follows the hitbox at once, so its bottom stays on the feet at every step
        // while only the eye eases.
        EXPECT_NEAR(visuals.body.origin[1] - visuals.body.size[1] / 2.0, feet(), 1e-5) << "step " << step;
        if (step == 1) {
            EXPECT_NEAR(eye_above_feet, 0.82037, 1e-5);
        }
        if (step == 7) {
            EXPECT_NEAR(eye_above_feet, 0.65, 1e-5);
        }
    }
    // The same Box object is updated in place rather than replaced.
    EXPECT_EQ(&visuals.body, body);
}

TEST_F(PlayerVisualsTest, AlphaIsClampedAndZeroShowsThePreviousStep) {
    fixed_step(PLAYER_STANDING_HEIGHT);
    // With the previous origin at x 0.5 and the current at 1.5, alpha is clamped to [0, 1]: 1.7
    // draws as 1, both 0 and -3 draw x 0.5, and 0.25 draws 0.75.
    controller.previous_origin = {0.5F, 0.9F, 0.5F};
    controller.origin = {1.5F, 0.9F, 0.5F};

    visuals.sync_visuals(1.0);
    const auto camera_at_one = visuals.camera.pos;
    const auto body_at_one = visuals.body.origin;
    visuals.sync_visuals(1.7);
    EXPECT_EQ(visuals.camera.pos, camera_at_one);
    EXPECT_EQ(visuals.body.origin, body_at_one);

    visuals.sync_visuals(0.0);
    EXPECT_FLOAT_EQ(visuals.camera.pos[0], 0.5F);
    visuals.sync_visuals(-3.0);
    EXPECT_FLOAT_EQ(visuals.camera.pos[0], 0.5F);
    visuals.sync_visuals(0.25);
    EXPECT_FLOAT_EQ(visuals.camera.pos[0], 0.75F);
}

TEST_F(PlayerVisualsTest, ResetSnapsHeightCameraAndBodyToThePhysicalState) {
    for (int step = 0; step < 3; ++step) {
        fixed_step(PLAYER_CROUCHING_HEIGHT);
    }
    controller.size[1] = static_cast<float>(PLAYER_STANDING_HEIGHT);
    controller.origin = {4.0F, 10.9F, -2.0F};
    // After three crouching steps the visual height is partway down; reset copies the controller's
    // 1.8 into both current and previous visual height and puts the eye at origin + (0, 0.4,
    // -0.2), here (4, 11.3, -2.2).
    visuals.reset_to_physical_state();
    EXPECT_EQ(visuals.visual_height(), visuals.previous_visual_height());
    EXPECT_FLOAT_EQ(static_cast<float>(visuals.visual_height()), 1.8F);
    EXPECT_NEAR(visuals.camera.pos[0], 4.0, 1e-6);
    EXPECT_NEAR(visuals.camera.pos[1], 11.3, 1e-5);
    EXPECT_NEAR(visuals.camera.pos[2], -2.2, 1e-6);
    EXPECT_EQ(visuals.body.origin, controller.origin);
    EXPECT_FLOAT_EQ(visuals.body.size[1], 1.8F);
    const Vec3 eye = visuals.get_eye_position();
    EXPECT_NEAR(eye[1], 11.3, 1e-5);
}

}  // namespace
}  // namespace voxmire
