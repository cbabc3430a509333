/*
 * Tests that drive FirstPersonViewModel and check what it shows: the first oriented box, its pose
 * and material, and any held light. In each test, set_selected_content, trigger_attack,
 * trigger_eat and update change state first. sync_visuals(camera) then writes the pose for that
 * camera and returns true only when the shown record or lights changed. The fixture's camera sits
 * at the origin, so every expected origin and axis below is in camera-relative numbers.
 */
#include "entities/viewmodel/viewmodel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "entities/camera.hpp"
#include "utils/errors.hpp"
#include "world/block_registry.hpp"
#include "world/item_registry.hpp"

namespace voxmire {
namespace {

const int VIEWMODEL_STONE = block_id(BlockType::STONE);
const int LAMP = block_id(BlockType::LAMP);
const int VIEWMODEL_TORCH = item_id(ItemType::TORCH);
const int BACON = item_id(ItemType::BACON);

// Checks each of the three components separately and tags a failure with its index, so a wrong
// axis component is named in the output.
void expect_viewmodel_near(const Vec3f& actual, const Vec3f& expected, double tolerance, const char* what) {
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
    }
}

// Copies the box's packed data into a vector, so two whole records can be compared with one
// equality check.
std::vector<float> record_of(const OrientedBox& box) {
    const auto data = box.get_data();
    return {data.begin(), data.end()};
}

class ViewModelTest : public ::testing::Test {
protected:
    // Every test reads only the first box that oriented_boxes() returns.
    const OrientedBox& shown() const { return *viewmodel.oriented_boxes()[0]; }

    // The worked rest pose: a camera at the origin looking along -Z.
    Camera camera{{0.0, 0.0, 0.0}};
    FirstPersonViewModel viewmodel;
};

// The empty hand shows a dark forearm box. Stone turns that box into a block material with the
// stone id and single_bounce_only set. Bacon turns it into a flat item sprite, which is not
// emissive and has no light.
TEST_F(ViewModelTest, RestPoseOfEachHeldKind) {
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    expect_viewmodel_near(shown().axis_x(), {0.9848F, 0.1736F, 0.0F}, 1e-4, "forearm right");
    expect_viewmodel_near(shown().axis_y(), {-0.1677F, 0.9513F, -0.2588F}, 1e-4, "forearm up");
    expect_viewmodel_near(shown().axis_z(), {0.0449F, -0.2549F, -0.9659F}, 1e-4, "forearm front");
    expect_viewmodel_near(shown().origin(), {0.4352F, -0.6532F, -0.6534F}, 1e-4, "forearm centre");
    EXPECT_EQ(shown().color(), (Vec3f{0.1F, 0.1F, 0.1F}));
    EXPECT_EQ(shown().half_size(), (Vec3f{0.12F, 0.35F, 0.13F}));

    viewmodel.set_selected_content(VIEWMODEL_STONE);
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    expect_viewmodel_near(shown().axis_x(), {0.8652F, 0.1299F, 0.4843F}, 1e-4, "block right");
    expect_viewmodel_near(shown().axis_y(), {0.0378F, 0.9463F, -0.3212F}, 1e-4, "block up");
    expect_viewmodel_near(shown().axis_z(), {0.5F, -0.2962F, -0.8138F}, 1e-4, "block front");
    expect_viewmodel_near(shown().origin(), {0.368F, -0.7688F, -0.6436F}, 1e-4, "block centre");
    EXPECT_EQ(shown().material_kind(), OrientedBoxMaterialKind::BLOCK);
    EXPECT_EQ(shown().material_id(), VIEWMODEL_STONE);
    EXPECT_EQ(shown().single_bounce_only(), 1.0F);

    viewmodel.set_selected_content(BACON);
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    expect_viewmodel_near(shown().origin(), {0.3685F, -0.6806F, -0.7636F}, 1e-4, "item centre");
    EXPECT_EQ(shown().material_kind(), OrientedBoxMaterialKind::ITEM_SPRITE);
    EXPECT_EQ(shown().material_id(), get_item_texture_index(BACON));
    EXPECT_EQ(shown().half_size(), (Vec3f{0.28F, 0.28F, 0.0078125F}));
    EXPECT_EQ(shown().is_emissive(), 0.0F);
    EXPECT_TRUE(viewmodel.lights().empty());
}

TEST_F(ViewModelTest, AnAttackSwingsTheArmButNeverTheHeldBlock) {
    viewmodel.set_selected_content(VIEWMODEL_STONE);
    viewmodel.sync_visuals(camera);
    const Vec3f rest_front = shown().axis_z();
    // Two updates of 0.12 s finish the attack, so after this first one the swing is halfway
    // through.
    viewmodel.trigger_attack();
    viewmodel.update(0.12);
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    // The held block's axes stay exactly those of the rest pose while the arm swings.
    EXPECT_EQ(shown().axis_z(), rest_front);
    // Halfway through the attack the anchor is (0.14, -0.54, -0.82); the block hangs from it.
    const Vec3f front = shown().axis_z();
    const Vec3f up = shown().axis_y();
    // The block's centre is 0.01 along its own front and 0.45 down its own up axis from the swing
    // anchor. Only the origin follows the attack.
    const Vec3f expected{0.14F + front[0] * 0.01F - up[0] * 0.45F, -0.54F + front[1] * 0.01F - up[1] * 0.45F,
                         -0.82F + front[2] * 0.01F - up[2] * 0.45F};
    expect_viewmodel_near(shown().origin(), expected, 1e-6, "block centre");

    // Switching to the empty hand mid-swing shows the forearm at its swung angle. The second 0.12
    // s update then ends the animation and brings the forearm back to the rest values.
    viewmodel.set_selected_content(0);
    viewmodel.sync_visuals(camera);
    const Vec3f swung_right = shown().axis_x();
    viewmodel.update(0.12);
    EXPECT_FALSE(viewmodel.animation.is_active());
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    EXPECT_NE(shown().axis_x(), swung_right);
    expect_viewmodel_near(shown().origin(), {0.4352F, -0.6532F, -0.6534F}, 1e-4, "back at rest");
}

TEST_F(ViewModelTest, ContentChangesMarkThePoseOnlyWhenTheyChangeSomething) {
    viewmodel.set_selected_content(VIEWMODEL_STONE);
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    // Selecting the same content again changes nothing, so sync reports no change.
    viewmodel.set_selected_content(VIEWMODEL_STONE);
    EXPECT_FALSE(viewmodel.sync_visuals(camera));
    viewmodel.set_selected_content(0);
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    // After the empty hand (id 0), std::nullopt shows the same pose, so no change is reported.
    viewmodel.set_selected_content(std::nullopt);
    EXPECT_FALSE(viewmodel.sync_visuals(camera));

    // An unknown id throws LookupError and keeps the previous selection of 0 without marking the
    // pose.
    EXPECT_THROW(viewmodel.set_selected_content(300), LookupError);
    EXPECT_EQ(viewmodel.selected_content_id(), 0);
    EXPECT_FALSE(viewmodel.sync_visuals(camera));
}

TEST_F(ViewModelTest, ATorchAfterStoneBringsItsLightAtTheNextPose) {
    viewmodel.set_selected_content(VIEWMODEL_STONE);
    viewmodel.sync_visuals(camera);
    // The box's material switches to the torch sprite at once, but its light only appears at the
    // next sync.
    viewmodel.set_selected_content(VIEWMODEL_TORCH);
    EXPECT_EQ(viewmodel.oriented_boxes()[0]->material_kind(), OrientedBoxMaterialKind::ITEM_SPRITE);
    EXPECT_EQ(shown().is_emissive(), 1.0F);
    EXPECT_TRUE(viewmodel.lights().empty());
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    ASSERT_EQ(viewmodel.lights().size(), 1U);
    const PointLight& light = *viewmodel.lights()[0];
    // The light sits exactly at the shown box's centre.
    EXPECT_EQ(light.position, shown().origin().values());
    expect_viewmodel_near(light.color, {1.2F, 0.864F, 0.456F}, 1e-7, "torch colour");
    EXPECT_EQ(light.light_range, 2.5F);
    EXPECT_EQ(light.shadow_source_radius, 0.25F);
    EXPECT_TRUE(light.ignore_local_player_shadow);

    viewmodel.set_selected_content(VIEWMODEL_STONE);
    EXPECT_TRUE(viewmodel.lights().empty());
    // The PointLight the reference still points to reads a range of 0 once stone replaces the
    // torch.
    EXPECT_EQ(light.light_range, 0.0F);
}

TEST_F(ViewModelTest, ALampLightsFromTheBlockCentreAndAnEmptyHandNever) {
    viewmodel.set_selected_content(LAMP);
    viewmodel.sync_visuals(camera);
    ASSERT_EQ(viewmodel.lights().size(), 1U);
    EXPECT_EQ(viewmodel.lights()[0]->position, shown().origin().values());
    expect_viewmodel_near(viewmodel.lights()[0]->color, {1.0F, 0.72F, 0.38F}, 1e-7, "lamp colour");
    EXPECT_EQ(viewmodel.lights()[0]->light_range, 2.5F);

    // Clearing the render lights does not clear the held lamp: the next sync reports a change and
    // adds its light back.
    viewmodel.clear_render_lights();
    EXPECT_TRUE(viewmodel.lights().empty());
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    EXPECT_EQ(viewmodel.lights().size(), 1U);

    viewmodel.set_selected_content(0);
    EXPECT_TRUE(viewmodel.lights().empty());
    viewmodel.sync_visuals(camera);
    EXPECT_TRUE(viewmodel.lights().empty());
    // With an empty hand there is no light to restore, so this sync reports no change.
    viewmodel.clear_render_lights();
    EXPECT_FALSE(viewmodel.sync_visuals(camera));
}

TEST_F(ViewModelTest, AttacksEndEatsAndCancellingAnAttackDoesNothing) {
    viewmodel.sync_visuals(camera);
    viewmodel.trigger_eat();
    // The attack replaces the eat that was started just before it.
    viewmodel.trigger_attack();
    EXPECT_EQ(viewmodel.animation.action(), ViewModelAction::ATTACK);
    viewmodel.sync_visuals(camera);
    // cancel_eat returns false while attacking and leaves the pose unmarked. During a real eat it
    // returns true and marks the pose.
    EXPECT_FALSE(viewmodel.cancel_eat());
    EXPECT_FALSE(viewmodel.sync_visuals(camera));
    viewmodel.trigger_eat();
    viewmodel.sync_visuals(camera);
    EXPECT_TRUE(viewmodel.cancel_eat());
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
}

TEST_F(ViewModelTest, AStillCameraLeavesTheRecordUntouched) {
    viewmodel.set_selected_content(BACON);
    viewmodel.sync_visuals(camera);
    const std::vector<float> before = record_of(shown());
    // Updates with no animation running, including one of zero seconds, leave the record
    // untouched.
    viewmodel.update(0.0);
    viewmodel.update(0.5);
    EXPECT_FALSE(viewmodel.sync_visuals(camera));
    EXPECT_EQ(record_of(shown()), before);

    // The smallest positive float step in camera position is enough to mark the pose, and a
    // repeated sync at the same position is not.
    camera.pos[0] = std::nextafter(0.0F, 1.0F);
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    EXPECT_FALSE(viewmodel.sync_visuals(camera));
    camera.process_mouse(1.0, 0.0);
    EXPECT_TRUE(viewmodel.sync_visuals(camera));
    EXPECT_NE(record_of(shown()), before);
}

}  // namespace
}  // namespace voxmire
