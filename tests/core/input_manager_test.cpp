/*
 * Tests InputManager against a fake platform whose state the fixture owns, so a test can change
 * held keys, buttons and pending mouse motion between frames. Each pump plays one engine frame in
 * a fixed order: reset, one process_event call per event, then update. The table-driven test
 * checks the requests one batch of events produces. The other tests check that those requests last
 * a single pump, that keys and buttons held at startup give press edges only from the second
 * frame, and that relative motion is replaced on every pump.
 */
#include "core/input_manager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_platform_input.hpp"
#include "support/sdl_events.hpp"

namespace voxmire {
namespace {

using testing::button_down_event;
using testing::FakePlatformInput;
using testing::FakePlatformState;
using testing::key_down_event;
using testing::key_up_event;
using testing::wheel_event;

class InputManagerTest : public ::testing::Test {
protected:
    // The fake is built from platform_, and the tests edit platform_ after construction, so the
    // manager picks up those edits on later pumps.
    InputManager make_input() { return InputManager(std::make_unique<FakePlatformInput>(platform_)); }

    // One engine pump as far as the input state is concerned.
    static void pump(InputManager& input, const std::vector<SDL_Event>& events) {
        // reset comes before the events so that requests from the previous pump are gone;
        // PerPumpRequestsLastOneFrame depends on this order.
        input.reset();
        for (const SDL_Event& event : events) {
            input.process_event(event);
        }
        // update runs after the events. The held-key and motion tests only see the platform's new
        // state once a pump has run.
        input.update();
    }

    std::shared_ptr<FakePlatformState> platform_ = std::make_shared<FakePlatformState>();
};

// The expected state after one pump. Every field defaults to "nothing requested", so each case
// names only what its events should change.
struct FrameCase {
    std::string name = {};
    std::vector<SDL_Event> events = {};
    std::optional<int> hotbar_select_index = std::nullopt;
    bool inventory_toggle_requested = false;
    bool drop_selected_item_requested = false;
    int mouse_wheel_delta = 0;
    std::vector<int> pressed_buttons = {};
};

TEST_F(InputManagerTest, OneFrameOfEvents) {
    // Digit keys map to zero-based slots, 1 to 0 and 0 to 9, and a later digit in the same frame
    // wins (3 then 7 gives 6). Repeated key-downs are ignored, wheel amounts are summed with their
    // signs (1 + 2 - 1 = 2), and a flipped wheel keeps its delivered amount.
    const std::vector<FrameCase> cases = {
        {.name = "keys 3 and 7 keep the last slot",
         .events = {key_down_event(SDLK_3), key_down_event(SDLK_7)},
         .hotbar_select_index = 6},
        {.name = "key 1 is the first slot", .events = {key_down_event(SDLK_1)}, .hotbar_select_index = 0},
        {.name = "key 0 is the tenth slot", .events = {key_down_event(SDLK_0)}, .hotbar_select_index = 9},
        {.name = "E pressed and released within the frame",
         .events = {key_down_event(SDLK_e), key_up_event(SDLK_e)},
         .inventory_toggle_requested = true},
        {.name = "Q drops", .events = {key_down_event(SDLK_q)}, .drop_selected_item_requested = true},
        {.name = "auto-repeat is not a press", .events = {key_down_event(SDLK_5, true), key_down_event(SDLK_e, true)}},
        {.name = "wheel amounts add up",
         .events = {wheel_event(1), wheel_event(2), wheel_event(-1)},
         .mouse_wheel_delta = 2},
        {.name = "a flipped wheel counts as delivered", .events = {wheel_event(3, true)}, .mouse_wheel_delta = 3},
        {.name = "button presses by number",
         .events = {button_down_event(1), button_down_event(3)},
         .pressed_buttons = {1, 3}},
        {.name = "key releases, keypad digits and other keys change nothing",
         .events = {key_up_event(SDLK_4), key_down_event(SDLK_KP_4), key_down_event(SDLK_w)}},
    };
    for (const FrameCase& frame : cases) {
        SCOPED_TRACE(frame.name);
        // Each case gets a new manager so no held state or request carries over from an earlier
        // case.
        InputManager input = make_input();
        pump(input, frame.events);
        EXPECT_EQ(input.hotbar_select_index, frame.hotbar_select_index);
        EXPECT_EQ(input.inventory_toggle_requested, frame.inventory_toggle_requested);
        EXPECT_EQ(input.drop_selected_item_requested, frame.drop_selected_item_requested);
        EXPECT_EQ(input.mouse_wheel_delta, frame.mouse_wheel_delta);
        // Buttons 0 to 5 are all checked, so any button a case did not press must read false.
        for (int button = 0; button <= 5; ++button) {
            const bool expected = std::find(frame.pressed_buttons.begin(), frame.pressed_buttons.end(), button) !=
                                  frame.pressed_buttons.end();
            EXPECT_EQ(input.was_mouse_button_pressed(button), expected) << "button " << button;
        }
        // The left and right helpers must agree with button numbers 1 and 3.
        EXPECT_EQ(input.was_left_mouse_pressed(), input.was_mouse_button_pressed(1));
        EXPECT_EQ(input.was_right_mouse_pressed(), input.was_mouse_button_pressed(3));
    }
}

TEST_F(InputManagerTest, PerPumpRequestsLastOneFrame) {
    InputManager input = make_input();
    // One pump that raises every kind of per-pump request at once, so the empty pump after it must
    // clear each of them.
    pump(input, {key_down_event(SDLK_e), key_up_event(SDLK_e), key_down_event(SDLK_q), key_down_event(SDLK_2),
                 wheel_event(4), button_down_event(1)});
    ASSERT_TRUE(input.inventory_toggle_requested);

    pump(input, {});
    EXPECT_FALSE(input.inventory_toggle_requested);
    EXPECT_FALSE(input.drop_selected_item_requested);
    EXPECT_EQ(input.hotbar_select_index, std::nullopt);
    EXPECT_EQ(input.mouse_wheel_delta, 0);
    EXPECT_FALSE(input.was_left_mouse_pressed());
}

TEST_F(InputManagerTest, HeldKeysAndButtonsGivePressEdgesFromTheSecondFrameOn) {
    // This state is set before construction, so the keys and buttons count as held from the very
    // start.
    platform_->held_keys = {SDLK_w};
    platform_->buttons.left = true;
    InputManager input = make_input();
    // Held since before the game started: no edge on the first frame.
    EXPECT_TRUE(input.is_key_held(SDLK_w));
    // Construction records the held state as both current and previous, which is why no edge
    // appears and the two button sets are equal.
    EXPECT_FALSE(input.was_key_pressed(SDLK_w));
    EXPECT_EQ(input.previous_mouse_buttons, input.mouse_buttons);

    // SPACE becomes held while W stays held, and the left button is swapped for the right one.
    // After the pump, only SPACE gives an edge, and the previous buttons still show the left
    // button from construction.
    platform_->held_keys = {SDLK_w, SDLK_SPACE};
    platform_->buttons = MouseButtons{false, false, true};
    pump(input, {});
    EXPECT_TRUE(input.was_key_pressed(SDLK_SPACE));
    EXPECT_FALSE(input.was_key_pressed(SDLK_w));
    EXPECT_TRUE(input.is_key_held(SDLK_w));
    EXPECT_EQ(input.mouse_buttons, (MouseButtons{false, false, true}));
    EXPECT_EQ(input.previous_mouse_buttons, (MouseButtons{true, false, false}));

    // Once SPACE is released it is neither held nor pressed, but previous_keys still shows it down
    // because it was held in the frame before.
    platform_->held_keys = {};
    pump(input, {});
    EXPECT_FALSE(input.is_key_held(SDLK_SPACE));
    EXPECT_FALSE(input.was_key_pressed(SDLK_SPACE));
    EXPECT_TRUE(input.previous_keys.is_down(SDLK_SPACE));
}

TEST_F(InputManagerTest, RelativeMotionIsReplacedEachPump) {
    InputManager input = make_input();
    EXPECT_EQ(input.mouse_rel, (MouseMotion{0, 0}));
    // The pending motion is reported after one pump. The next pump with no new motion reads zero,
    // so the value is replaced each time and neither kept nor summed.
    platform_->pending_motion = MouseMotion{12, -5};
    pump(input, {});
    EXPECT_EQ(input.mouse_rel, (MouseMotion{12, -5}));
    pump(input, {});
    EXPECT_EQ(input.mouse_rel, (MouseMotion{0, 0}));
}

}  // namespace
}  // namespace voxmire
