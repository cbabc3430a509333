/*
 * Turns the window library's events and state into one frame's InputManager. process_event records
 * what arrives as events during a pump: wheel motion, hotbar number keys, the E and Q requests and
 * mouse button presses. update reads the held keys, held buttons and relative motion through a
 * PlatformInput, here backed by the library's global state. reset must come before the events and
 * update after them, so the per-pump fields cover exactly one pump and the previous states lag the
 * current ones by one pump.
 */
#include "core/input_manager.hpp"

#include <algorithm>

#include <SDL.h>

namespace voxmire {
namespace {

// Hotbar slot of a number key of the main row: 1 to 9 give slots 0 to 8, 0 gives slot 9.
std::optional<int> hotbar_slot_of_key(SDL_Keycode key) {
    // The digit key codes are contiguous, so key - SDLK_1 maps the 1 key to slot 0 and the 9 key
    // to slot 8.
    if (key >= SDLK_1 && key <= SDLK_9) {
        return static_cast<int>(key - SDLK_1);
    }
    if (key == SDLK_0) {
        return 9;
    }
    return std::nullopt;
}

class SdlPlatformInput final : public PlatformInput {
public:
    void read_keyboard(KeyboardState& keys) override {
        keys.clear();
        int count = 0;
        const Uint8* state = SDL_GetKeyboardState(&count);
        // Stores the layout's key code for each held scancode, so is_down compares against the
        // same SDLK values that events carry; press skips a code already held, so two scancodes
        // with one key code leave one entry.
        for (int scancode = 0; scancode < count; ++scancode) {
            if (state[scancode] != 0) {
                keys.press(SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode)));
            }
        }
    }

    MouseButtons read_mouse_buttons() override {
        // Null position pointers: only the button mask is wanted here.
        const Uint32 mask = SDL_GetMouseState(nullptr, nullptr);
        return MouseButtons{(mask & SDL_BUTTON_LMASK) != 0, (mask & SDL_BUTTON_MMASK) != 0,
                            (mask & SDL_BUTTON_RMASK) != 0};
    }

    MouseMotion read_relative_mouse_motion() override {
        MouseMotion motion;
        // The library accumulates relative motion between calls, so reading it once per update
        // gives the motion since the previous pump.
        SDL_GetRelativeMouseState(&motion.dx, &motion.dy);
        return motion;
    }
};

}  // namespace

// Linear search over the short held list.
bool KeyboardState::is_down(KeyCode key) const { return std::find(held_.begin(), held_.end(), key) != held_.end(); }

void KeyboardState::press(KeyCode key) {
    if (!is_down(key)) {
        held_.push_back(key);
    }
}

std::unique_ptr<PlatformInput> make_sdl_platform_input() { return std::make_unique<SdlPlatformInput>(); }

// Both key states and both button states start from the same reading, so was_key_pressed reports
// nothing on the first frame.
InputManager::InputManager(std::unique_ptr<PlatformInput> platform) : platform_(std::move(platform)) {
    platform_->read_keyboard(keys);
    platform_->read_keyboard(previous_keys);
    mouse_buttons = platform_->read_mouse_buttons();
    previous_mouse_buttons = mouse_buttons;
}

// Held states and mouse_rel are left alone; only update replaces them.
void InputManager::reset() {
    mouse_wheel_delta = 0;
    hotbar_select_index.reset();
    inventory_toggle_requested = false;
    drop_selected_item_requested = false;
    mouse_pressed_buttons_.reset();
}

void InputManager::process_event(const SDL_Event& event) {
    switch (event.type) {
        case SDL_MOUSEWHEEL:
            // As delivered: a flipped wheel is the user's natural-scrolling choice, which the
            // hotbar follows like every other scrolled view.
            mouse_wheel_delta += event.wheel.y;
            break;
        case SDL_KEYDOWN: {
            // Auto-repeat is not a new press.
            if (event.key.repeat != 0) {
                break;
            }
            const SDL_Keycode key = event.key.keysym.sym;
            // A later number key in the same pump overwrites the earlier slot, e.g. pressing 3 and
            // then 0 leaves slot 9.
            if (const auto slot = hotbar_slot_of_key(key)) {
                hotbar_select_index = slot;
            } else if (key == SDLK_e) {
                inventory_toggle_requested = true;
            } else if (key == SDLK_q) {
                drop_selected_item_requested = true;
            }
            break;
        }
        case SDL_MOUSEBUTTONDOWN:
            // Numbers of 32 or more are dropped so that bitset::set never throws out_of_range.
            if (event.button.button < TRACKED_BUTTONS) {
                mouse_pressed_buttons_.set(event.button.button);
            }
            break;
        default:
            break;
    }
}

void InputManager::update() {
    // Swapping turns the old current set into the previous one without copying, and the old
    // previous vector is reused for the new read, which read_keyboard clears first.
    previous_keys.swap(keys);
    platform_->read_keyboard(keys);
    previous_mouse_buttons = mouse_buttons;
    mouse_buttons = platform_->read_mouse_buttons();
    // Replaced, not added to: the platform already accumulated it since the last read.
    mouse_rel = platform_->read_relative_mouse_motion();
}

bool InputManager::was_mouse_button_pressed(int button) const {
    // Out-of-range numbers give false instead of reaching bitset::test, which would throw.
    return button >= 0 && button < TRACKED_BUTTONS && mouse_pressed_buttons_.test(static_cast<std::size_t>(button));
}

}  // namespace voxmire
