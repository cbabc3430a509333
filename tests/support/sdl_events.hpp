// Window events built by hand, as the window library would deliver them.
#pragma once

#include <array>

#include <SDL_events.h>

namespace voxmire::testing {

// A key press; repeat marks it as an auto-repeat of a key that is already held.
inline SDL_Event key_down_event(SDL_Keycode key, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    return event;
}

inline SDL_Event key_up_event(SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYUP;
    event.key.state = SDL_RELEASED;
    event.key.keysym.sym = key;
    return event;
}

// flipped marks the wheel's direction as inverted and leaves y as given.
inline SDL_Event wheel_event(int y, bool flipped = false) {
    SDL_Event event{};
    event.type = SDL_MOUSEWHEEL;
    event.wheel.y = y;
    event.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    return event;
}

// No cursor position is set, so x and y stay zero.
inline SDL_Event button_down_event(int button) {
    SDL_Event event{};
    event.type = SDL_MOUSEBUTTONDOWN;
    event.button.button = static_cast<Uint8>(button);
    event.button.state = SDL_PRESSED;
    return event;
}

// A left button's press and release at (x, y), in the order they arrive.
inline std::array<SDL_Event, 2> left_click_events(int x, int y) {
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_LEFT;
    down.button.state = SDL_PRESSED;
    down.button.x = x;
    down.button.y = y;
    // The release is copied from the press, so it keeps the same button and position.
    SDL_Event up = down;
    up.type = SDL_MOUSEBUTTONUP;
    up.button.state = SDL_RELEASED;
    return {down, up};
}

// Reports a size change to width by height, carried in data1 and data2.
inline SDL_Event resize_event(int width, int height) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    event.window.data1 = width;
    event.window.data2 = height;
    return event;
}

inline SDL_Event quit_event() {
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

}  // namespace voxmire::testing
