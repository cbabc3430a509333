// The window events the interface reads, taken from one frame's raw events of the window
// library: button presses and releases, pointer motion and key presses with the text they typed.
// The pointer position read while drawing and the millisecond clock come through sources that
// tests replace. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/drawing/surface.hpp"

union SDL_Event;

namespace voxmire::ui {

enum class UiEventKind { MOUSE_BUTTON_DOWN, MOUSE_BUTTON_UP, MOUSE_MOTION, KEY_DOWN };

inline constexpr int LEFT_MOUSE_BUTTON = 1;
inline constexpr int MIDDLE_MOUSE_BUTTON = 2;
inline constexpr int RIGHT_MOUSE_BUTTON = 3;

// The window library's key codes that the interface acts on (checked against the library
// where events are converted).
namespace keys {
inline constexpr std::int32_t BACKSPACE = 8;
inline constexpr std::int32_t RETURN = 13;
inline constexpr std::int32_t ESCAPE = 27;
inline constexpr std::int32_t F1 = 0x4000003A;
inline constexpr std::int32_t RIGHT = 0x4000004F;
inline constexpr std::int32_t KEYPAD_ENTER = 0x40000058;
}  // namespace keys

struct UiEvent {
    UiEventKind kind = UiEventKind::MOUSE_MOTION;
    // The button of a press or release (1 is the left one).
    int button = 0;
    // Where a button event or a motion happened.
    Point position;
    // The key of a key press, and the text it typed (empty when none).
    std::int32_t key = 0;
    std::string text;

    static UiEvent button_down(int button, Point position) {
        return {UiEventKind::MOUSE_BUTTON_DOWN, button, position, 0, {}};
    }
    static UiEvent button_up(int button, Point position) {
        return {UiEventKind::MOUSE_BUTTON_UP, button, position, 0, {}};
    }
    static UiEvent motion(Point position) { return {UiEventKind::MOUSE_MOTION, 0, position, 0, {}}; }
    static UiEvent key_down(std::int32_t key, std::string text = {}) {
        return {UiEventKind::KEY_DOWN, 0, {}, key, std::move(text)};
    }

    bool is_left_press() const { return kind == UiEventKind::MOUSE_BUTTON_DOWN && button == LEFT_MOUSE_BUTTON; }
    bool is_left_release() const { return kind == UiEventKind::MOUSE_BUTTON_UP && button == LEFT_MOUSE_BUTTON; }
};

// The interface's events among raw events, in order. The text input that follows a key press
// becomes that press's text; auto-repeated presses are kept; text typed without a key press
// (an input method's result) comes as a press of key 0 with that text; other events are left out.
std::vector<UiEvent> ui_events_from_sdl(const std::vector<SDL_Event>& events);

// The window library's pointer position in its focused window.
std::optional<Point> sdl_pointer_position();
// The window library's milliseconds since it started.
std::uint32_t sdl_ticks_ms();

using TickSource = std::function<std::uint32_t()>;

}  // namespace voxmire::ui
