// One frame's keyboard and mouse state. The engine's event pump fills it once per frame
// (reset, process_event for each window event, update); the player, the camera and the scene
// read it during that frame. Main thread only.
//
// Everything that must be read from the platform rather than from events (the held keys, the
// held mouse buttons, the relative mouse motion) comes through PlatformInput, so tests can drive
// the whole state without a window.
#pragma once

#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

union SDL_Event;

namespace voxmire {

// A key code of the window library (SDLK_...): the key as the keyboard layout names it.
using KeyCode = std::int32_t;

// The set of held keys. Only a handful of keys are ever held at once, so a short list that
// keeps its capacity between frames is both the smallest and the fastest form.
class KeyboardState {
public:
    bool is_down(KeyCode key) const;
    void clear() { held_.clear(); }
    void press(KeyCode key);
    void swap(KeyboardState& other) noexcept { held_.swap(other.held_); }

private:
    std::vector<KeyCode> held_;
};

struct MouseButtons {
    bool left = false;
    bool middle = false;
    bool right = false;
    bool operator==(const MouseButtons&) const = default;
};

struct MouseMotion {
    int dx = 0;
    int dy = 0;
    bool operator==(const MouseMotion&) const = default;
};

// The platform's current keyboard and mouse state, read by InputManager after each pump.
class PlatformInput {
public:
    virtual ~PlatformInput() = default;
    // Replaces `keys` with the keys held now.
    virtual void read_keyboard(KeyboardState& keys) = 0;
    virtual MouseButtons read_mouse_buttons() = 0;
    // The motion since the previous call (the platform accumulates it between calls).
    virtual MouseMotion read_relative_mouse_motion() = 0;
};

// The window library's keyboard and mouse state; valid once its video module is initialised.
std::unique_ptr<PlatformInput> make_sdl_platform_input();

class InputManager {
public:
    // Reads the keyboard and the buttons once; the previous states equal them, so the first
    // frame sees no presses.
    explicit InputManager(std::unique_ptr<PlatformInput> platform);

    // Empties the per-pump fields; called first in every pump.
    void reset();
    // Called for every window event of the pump, in arrival order.
    void process_event(const SDL_Event& event);
    // Called once at the end of every pump, after the events: the current states move to the
    // previous ones and the platform is read again.
    void update();

    bool is_key_held(KeyCode key) const { return keys.is_down(key); }
    // Held now and not at the end of the previous pump.
    bool was_key_pressed(KeyCode key) const { return keys.is_down(key) && !previous_keys.is_down(key); }
    // Whether a press of that button (1 left, 2 middle, 3 right) arrived in this pump.
    bool was_mouse_button_pressed(int button) const;
    bool was_left_mouse_pressed() const { return was_mouse_button_pressed(1); }
    bool was_right_mouse_pressed() const { return was_mouse_button_pressed(3); }

    // Held state at the end of this pump and of the previous one.
    KeyboardState keys;
    KeyboardState previous_keys;
    MouseButtons mouse_buttons;
    MouseButtons previous_mouse_buttons;
    // Motion since the previous pump.
    MouseMotion mouse_rel;

    // Per pump: emptied by reset().
    int mouse_wheel_delta = 0;
    std::optional<int> hotbar_select_index;
    bool inventory_toggle_requested = false;
    bool drop_selected_item_requested = false;

private:
    // Button numbers beyond the first 31 do not exist on real mice; their presses are dropped.
    static constexpr int TRACKED_BUTTONS = 32;

    std::unique_ptr<PlatformInput> platform_;
    std::bitset<TRACKED_BUTTONS> mouse_pressed_buttons_;
};

}  // namespace voxmire
