/*
 * Checks the two controllers that link the engine's key requests and UI events to the pause menu
 * and the inventory screen. Both controllers share one GameLoopState, where the open flags, the
 * fixed-step accumulator and the autosave timer live. Each simulated frame first pumps engine
 * events, then lets both controllers read the engine's requests, and only then syncs the menus'
 * visibility and mouse capture. The inventory controller also throws dragged-out stacks into the
 * fake scene along the camera's gaze.
 */
#include "app/menu_controllers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/game_loop_state.hpp"
#include "support/fake_game_session.hpp"
#include "support/scripted_window.hpp"
#include "support/sdl_events.hpp"
#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

using testing::key_down_event;
using ui::InGameMenuAction;
using ui::UiEvent;

// Clicks are aimed at the centre of a control's rectangle so they land on the control.
ui::Point menu_rect_centre(const ui::Rect& rect) { return {rect.center_x(), rect.center_y()}; }

// Both mediators over the real engine (scripted window), the real pause menu and inventory
// screen, and fakes of the player and the scene.
class MenuControllersTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so both menus exist before the controllers
    // that reference them are built. The pause controller receives a settings callback that only
    // counts how often it is called.
    MenuControllersTest()
        : settings_(R"({"sound": {"global_volume": 40}})"),
          pause_menu_(std::make_unique<ui::InGameMenu>(ui::TextSize{1024, 768}, testing::test_font_cache(),
                                                       settings_.store(), "Voxmire", ui::MENU_THEME_DARK,
                                                       ui::InGameMenuSources{[] { return 1000U; },
                                                                             testing::pointer_at({5, 5})})),
          inventory_screen_(std::make_unique<ui::InventoryMenu>(
              ui::TextSize{1024, 768}, session_.player.player_hotbar.inventory, testing::test_font_cache(),
              ui::InventoryMenuSources{[] { return 1000U; }, [] { return std::optional<ui::Point>(); }})),
          pause_(*engine_.engine, *pause_menu_, loop_state_, [this] { ++settings_applies_; }),
          inventory_(*engine_.engine, *inventory_screen_, loop_state_, session_.player, session_.scene) {}

    // One frame's step 3 and step 5 of the loop for the given key presses.
    void press_keys(std::initializer_list<SDL_Event> keys) {
        engine_.queue(keys);
        engine_.engine->handle_events();
        // Both controllers read the engine's requests before either one syncs visibility. This
        // lets an Escape pressed while the inventory is open close the inventory and open the
        // pause menu within the same frame.
        pause_.update_from_engine_request();
        inventory_.update_from_engine_request();
        pause_.sync_visibility();
        inventory_.sync_visibility();
    }

    // Builds a left-button press at the centre of the pause-menu button for the given action, and
    // throws LookupError if no visible button has that action.
    UiEvent click(InGameMenuAction action) const {
        for (const auto& button : pause_menu_->buttons()) {
            if (button.action == action) {
                return UiEvent::button_down(ui::LEFT_MOUSE_BUTTON, menu_rect_centre(button.rect));
            }
        }
        throw LookupError("no such button");
    }

    // Returns the latest mouse-capture value passed to the window: true means the mouse is
    // captured for gameplay.
    bool last_capture() const { return engine_.window->capture_calls.back(); }

    testing::ScriptedEngine engine_;
    testing::FakeGameSession session_;
    testing::TestSettingsStore settings_;
    GameLoopState loop_state_;
    std::unique_ptr<ui::InGameMenu> pause_menu_;
    std::unique_ptr<ui::InventoryMenu> inventory_screen_;
    int settings_applies_ = 0;
    InGameMenuController pause_;
    InventoryMenuController inventory_;
};

TEST_F(MenuControllersTest, EOpensTheInventoryAndCancelsInteractionsThenEscapeSwitchesToThePauseMenu) {
    // The nonzero accumulator lets the test check that switching to the pause menu clears it.
    loop_state_.accumulator = 0.01;
    // Opening the inventory releases the mouse and cancels the player's interactions exactly once.
    press_keys({key_down_event(SDLK_e)});
    EXPECT_TRUE(loop_state_.is_inventory_menu_open);
    EXPECT_TRUE(inventory_screen_->is_open());
    EXPECT_FALSE(last_capture());
    EXPECT_EQ(session_.log.count("player.cancel_interactions"), 1);

    press_keys({key_down_event(SDLK_ESCAPE)});
    EXPECT_TRUE(loop_state_.is_game_menu_open);
    EXPECT_FALSE(loop_state_.is_inventory_menu_open);
    EXPECT_TRUE(pause_menu_->is_open());
    EXPECT_FALSE(inventory_screen_->is_open());
    EXPECT_FALSE(last_capture());
    EXPECT_EQ(loop_state_.accumulator, 0.0);

    const std::size_t captures_before = engine_.window->capture_calls.size();
    // E while the pause menu is open is ignored: no capture change is made and interactions are
    // not cancelled a second time.
    press_keys({key_down_event(SDLK_e)});
    EXPECT_TRUE(loop_state_.is_game_menu_open);
    EXPECT_FALSE(loop_state_.is_inventory_menu_open);
    EXPECT_EQ(engine_.window->capture_calls.size(), captures_before);
    EXPECT_EQ(session_.log.count("player.cancel_interactions"), 1);

    // Closing the pause menu with Escape captures the mouse again for gameplay.
    press_keys({key_down_event(SDLK_ESCAPE)});
    EXPECT_FALSE(loop_state_.is_game_menu_open);
    EXPECT_FALSE(pause_menu_->is_open());
    EXPECT_TRUE(last_capture());
}

TEST_F(MenuControllersTest, OnlyTheFirstMenuActionOfAFrameApplies) {
    press_keys({key_down_event(SDLK_ESCAPE)});
    const std::vector<UiEvent> events = {click(InGameMenuAction::SAVE_AND_QUIT), click(InGameMenuAction::RESUME)};
    // SAVE_AND_QUIT is handled first and stops the engine. The RESUME click in the same batch is
    // dropped, so the menu stays open and gameplay does not advance.
    EXPECT_TRUE(pause_.handle_events(events));
    EXPECT_FALSE(engine_.engine->is_running);
    EXPECT_TRUE(loop_state_.is_game_menu_open);
    EXPECT_FALSE(pause_.advance_gameplay_after_menu_input(0.1, 0.1, true));
}

TEST_F(MenuControllersTest, ResumeEmptiesTheAccumulatorSoNoCatchUpStepsFollow) {
    press_keys({key_down_event(SDLK_ESCAPE)});
    // The 0.2 s left over would otherwise be spent as catch-up steps as soon as the game resumes.
    loop_state_.accumulator = 0.2;
    const std::vector<UiEvent> events = {click(InGameMenuAction::RESUME)};
    ASSERT_TRUE(pause_.handle_events(events));
    EXPECT_FALSE(loop_state_.is_game_menu_open);
    EXPECT_FALSE(pause_menu_->is_open());
    EXPECT_TRUE(last_capture());
    EXPECT_EQ(loop_state_.accumulator, 0.0);
    // With the last argument true, the call returns false and neither the accumulator nor the
    // autosave timer moves.
    EXPECT_FALSE(pause_.advance_gameplay_after_menu_input(0.1, 0.1, true));
    EXPECT_EQ(loop_state_.accumulator, 0.0);
    EXPECT_EQ(loop_state_.autosave_elapsed_seconds, 0.0);

    // With the last argument false, the 0.1 s frame time goes into both the accumulator and the
    // autosave timer.
    EXPECT_TRUE(pause_.advance_gameplay_after_menu_input(0.1, 0.1, false));
    EXPECT_EQ(loop_state_.accumulator, 0.1);
    EXPECT_EQ(loop_state_.autosave_elapsed_seconds, 0.1);
}

TEST_F(MenuControllersTest, ClosedMenusTakeNoEventsAndOnlyApplyReachesTheSettingsCallback) {
    const std::vector<UiEvent> events = {click(InGameMenuAction::SAVE_AND_QUIT)};
    // While their menus are closed, both controllers report that they consumed no events, so the
    // quit click has no effect.
    EXPECT_FALSE(pause_.handle_events(events));
    EXPECT_FALSE(inventory_.handle_events(events));
    EXPECT_TRUE(engine_.engine->is_running);

    // SETTINGS, SETTINGS_SOUND and BACK only move between menu pages, so of these four actions
    // only APPLY_SETTINGS calls the callback.
    for (const InGameMenuAction action : {InGameMenuAction::SETTINGS, InGameMenuAction::SETTINGS_SOUND,
                                          InGameMenuAction::BACK, InGameMenuAction::APPLY_SETTINGS}) {
        pause_.apply_action(action);
    }
    EXPECT_EQ(settings_applies_, 1);
    EXPECT_TRUE(engine_.engine->is_running);

    // A controller built without a settings callback still accepts APPLY_SETTINGS, and the counter
    // stays the same.
    InGameMenuController without_callback(*engine_.engine, *pause_menu_, loop_state_);
    without_callback.apply_action(InGameMenuAction::APPLY_SETTINGS);
    EXPECT_EQ(settings_applies_, 1);
}

TEST_F(MenuControllersTest, StacksDraggedOutAreThrownFromTheCameraWhileTheScreenStaysOpen) {
    // Turning the camera first means the throw direction checked below is not the default facing.
    session_.player.view_camera.process_mouse(30.0, 0.0);
    press_keys({key_down_event(SDLK_e)});
    const ui::Point slot = menu_rect_centre(inventory_screen_->slot_rect_for(InventorySlotRef::hotbar(0)));
    const InventoryStack dragged = session_.player.player_hotbar.inventory->hotbar_stacks[0];
    ASSERT_FALSE(dragged.is_empty());
    // Pressing on hotbar slot 0, moving to (3, 3) near the screen's corner and releasing there
    // drags the stack out of the grid, so it is queued for dropping.
    const std::vector<UiEvent> events = {UiEvent::button_down(ui::LEFT_MOUSE_BUTTON, slot),
                                         UiEvent::motion({3, 3}), UiEvent::button_up(ui::LEFT_MOUSE_BUTTON, {3, 3})};
    EXPECT_TRUE(inventory_.handle_events(events));

    // Each queued stack is thrown from the camera position along the camera's front vector, and
    // the call returns how many stacks were thrown.
    EXPECT_EQ(inventory_.drop_pending_stacks(), 1);
    ASSERT_EQ(session_.scene.thrown_stacks.size(), 1U);
    const testing::ThrownStackCall& thrown = session_.scene.thrown_stacks[0];
    const Camera& camera = session_.player.view_camera;
    const auto front = camera.get_basis()->front;
    EXPECT_EQ(thrown.content_id, dragged.content_id());
    EXPECT_EQ(thrown.count, dragged.count());
    EXPECT_EQ(thrown.origin, (Vec3{camera.pos[0], camera.pos[1], camera.pos[2]}));
    EXPECT_EQ(thrown.direction, (Vec3{front[0], front[1], front[2]}));
    EXPECT_TRUE(loop_state_.is_inventory_menu_open);
    EXPECT_TRUE(inventory_screen_->is_open());

    // The queue was emptied: nothing more is thrown.
    EXPECT_EQ(inventory_.drop_pending_stacks(), 0);
    EXPECT_EQ(session_.scene.thrown_stacks.size(), 1U);
}

}  // namespace
}  // namespace voxmire
