/*
 * Checks that DebugInfo reads its label and value pairs live from a real player and headless
 * scene, and that the HUD puts the resulting panel in the top-right corner of its texture. The
 * members are initialised in declaration order before the fixture's constructor body runs, so the
 * player and the DebugInfo exist before the stone floor and the pig are added and the world is
 * stepped. Two helpers give the labels in order and look a value up by label, so each check names
 * the pair it reads.
 */
#include "ui/debug_overlay/debug_info.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "entities/mobs/mob.hpp"
#include "support/headless_scene.hpp"
#include "support/test_block_ids.hpp"
#include "support/ui_drawing.hpp"
#include "ui/hud/hud.hpp"

namespace voxmire::ui {
namespace {

// Keeps the pairs' order, so the test can compare the whole label sequence in one comparison.
std::vector<std::string> debug_pair_labels(const DebugPairs& pairs) {
    std::vector<std::string> labels;
    for (const DebugPair& pair : pairs) {
        labels.push_back(pair.label);
    }
    return labels;
}

// Linear search that returns the first pair with the label, so with duplicate labels the earlier
// one wins; no match throws std::logic_error, which gtest reports as a failure instead of reading
// a wrong value.
const DebugValue& debug_pair_value(const DebugPairs& pairs, const std::string& label) {
    for (const DebugPair& pair : pairs) {
        if (pair.label == label) {
            return pair.value;
        }
    }
    throw std::logic_error("no pair " + label);
}

// A small world: the headless scene's sky window over a stone floor, one pig in it.
class DebugInfoTest : public ::testing::Test {
protected:
    DebugInfoTest() {
        // Lays a 16 x 16 floor at x and z 0 to 15, one block below SKY_HEIGHT.
        for (std::int64_t x = 0; x < 16; ++x) {
            for (std::int64_t z = 0; z < 16; ++z) {
                world.put({x, static_cast<std::int64_t>(testing::SKY_HEIGHT) - 1, z}, testing::STONE);
            }
        }
        // The single mob here is why "Active Mobs" and "Visible Mobs" are later expected to read
        // "1/1".
        world.scene->mob_manager().add_record(MobKind::PIG, {4.5, testing::SKY_HEIGHT + 0.6, 4.5}, 0.9,
                                              {1.0, 0.6, 0.6});
        // These 30 steps, plus the 6 in the first test, are what the "Time" values "0.5" and "0.6"
        // are checked against.
        world.step(30);
    }

    testing::HeadlessScene world;
    // Must stay below `world`, and `info` below both `player` and `scene`, because members bind
    // references in declaration order.
    Player& player = world.add_player();
    Scene& scene = *world.scene;
    DebugInfo info{player, scene};
};

TEST_F(DebugInfoTest, PairsAreReadFromThePlayerAndTheSceneInTheirOrder) {
    // Vel Y shows two decimals, so -1.256 is expected as "-1.26"; Endurance shows one, so 57.25 is
    // expected as "57.2".
    player.character_controller.velocity_y = -1.256;
    player.lifecycle.endurance = 57.25;
    const DebugPairs pairs = info.info();
    // All thirteen labels in their exact order; a reordering in DebugInfo fails here.
    EXPECT_EQ(debug_pair_labels(pairs),
              (std::vector<std::string>{"Pos", "Vel Y", "Grounded", "In Water", "Is Running", "Is Crouching",
                                        "Saturation", "Endurance", "Look Target", "Active Mobs", "Visible Mobs",
                                        "Weather", "Time"}));
    const auto origin = player.origin();
    EXPECT_EQ(std::get<std::string>(debug_pair_value(pairs, "Pos")),
              fmt::format("X: {:.1f} Y: {:.1f} Z: {:.1f}", origin[0], origin[1], origin[2]));
    EXPECT_EQ(std::get<std::string>(debug_pair_value(pairs, "Vel Y")), "-1.26");
    // Compared with the player's own state, not a constant, so the check does not depend on
    // whether the player has landed.
    EXPECT_EQ(debug_pair_value(pairs, "Grounded"), DebugValue(player.is_grounded()));
    EXPECT_EQ(debug_pair_value(pairs, "In Water"), DebugValue(false));
    EXPECT_EQ(debug_pair_value(pairs, "Saturation"), DebugValue(std::int64_t{player.saturation()}));
    EXPECT_EQ(std::get<std::string>(debug_pair_value(pairs, "Endurance")), "57.2");
    // With no block selected, the look target reads (-1, -1, -1).
    EXPECT_EQ(debug_value_text(debug_pair_value(pairs, "Look Target")), "(-1, -1, -1)");
    EXPECT_EQ(std::get<std::string>(debug_pair_value(pairs, "Active Mobs")), "1/1");
    EXPECT_EQ(std::get<std::string>(debug_pair_value(pairs, "Visible Mobs")), "1/1");
    EXPECT_EQ(std::get<std::string>(debug_pair_value(pairs, "Weather")), scene.weather_state().weather_profile());
    EXPECT_EQ(std::get<std::string>(debug_pair_value(pairs, "Time")), "0.5");

    // Read afresh at every call.
    scene.selected_block = {12, 2008, -3};
    // Pairs are read afresh on each info() call, so the earlier `pairs` keep their old values and
    // `later` shows the new selection and time.
    world.step(6);
    const DebugPairs later = info.info();
    EXPECT_EQ(debug_value_text(debug_pair_value(later, "Look Target")), "(12, 2008, -3)");
    EXPECT_EQ(std::get<std::string>(debug_pair_value(later, "Time")), "0.6");
}

TEST_F(DebugInfoTest, TheHudShowsThePanelOfARealPlayerAndScene) {
    // Both the overlay and the HUD use a 1280 x 720 screen, so the panel's corner is in the same
    // coordinates as the HUD picture.
    DebugOverlay overlay({1280, 720}, info, testing::test_font_cache());
    // Fixed clock at 5000 ms and no pointer position.
    HUD hud({1280, 720}, testing::test_font_cache(),
            HudSources{[] { return std::uint32_t{5000}; }, [] { return std::optional<Point>(); }});
    HudFrameInputs inputs;
    // The hotbar is set because the HUD refuses frame inputs that have none.
    inputs.hotbar = &player.hotbar;
    inputs.debug_overlay = &overlay;
    inputs.player_saturation = player.saturation();
    inputs.player_endurance = player.endurance();
    const HudTextureUpdatePtr update = hud.update(inputs);

    const Surface& panel = overlay.get_surface(info.info());
    // 280 = 13 rows x 20 pixels + 20 pixels of margin.
    EXPECT_EQ(panel.height(), 280);
    const Point corner = overlay.get_position();
    // The panel sits 10 pixels from the top and from the right edge: x = 1280 - width - 10.
    EXPECT_EQ(corner, (Point{1280 - panel.width() - 10, 10}));
    // Rows of the update run bottom-up; the panel's fill shows at its top-left corner.
    std::vector<std::uint8_t> top_down(update->current_pixels->size());
    // One row is 1280 x 4 bytes; row 719 - y of the update becomes row y of the top-down picture.
    const std::size_t row = 1280 * 4;
    for (int y = 0; y < 720; ++y) {
        std::memcpy(top_down.data() + row * y, update->current_pixels->data() + row * (719 - y), row);
    }
    const Surface picture = Surface::from_rgba(1280, 720, std::move(top_down));
    // One pixel inside the corner, the panel's fill is half-transparent black.
    EXPECT_EQ(picture.pixel(corner.x + 1, corner.y + 1), (Color{0, 0, 0, 128}));
    Surface board(1280, 720);
    for (int y = 0; y < 720; ++y) {
        for (int x = 0; x < 1280; ++x) {
            // A checkerboard of 32-pixel squares under the picture makes the translucent parts
            // visible in the saved image.
            board.set_pixel(x, y, (x / 32 + y / 32) % 2 == 0 ? Color{70, 110, 150, 255} : Color{190, 200, 170, 255});
        }
    }
    board.blit(picture, {0, 0});
    testing::save_picture(board, "hud_debug_panel_real_player");
}

}  // namespace
}  // namespace voxmire::ui
