/*
 * Converts one frame's SDL events into UiEvents in their order, attaching each SDL_TEXTINPUT that
 * directly follows a key press to that press. Also wraps SDL's pointer query and millisecond tick
 * counter for the interface.
 */
#include "ui/drawing/events.hpp"

#include <SDL.h>

namespace voxmire::ui {

// The header declares these key and button values without including SDL. These checks stop the
// build if they ever differ from SDL's own.
static_assert(keys::BACKSPACE == SDLK_BACKSPACE && keys::RETURN == SDLK_RETURN && keys::ESCAPE == SDLK_ESCAPE &&
              keys::F1 == SDLK_F1 && keys::RIGHT == SDLK_RIGHT && keys::KEYPAD_ENTER == SDLK_KP_ENTER);
static_assert(LEFT_MOUSE_BUTTON == SDL_BUTTON_LEFT && MIDDLE_MOUSE_BUTTON == SDL_BUTTON_MIDDLE &&
              RIGHT_MOUSE_BUTTON == SDL_BUTTON_RIGHT);

std::vector<UiEvent> ui_events_from_sdl(const std::vector<SDL_Event>& events) {
    std::vector<UiEvent> converted;
    // Whether the previous raw event was a key press still waiting for its text.
    bool key_awaits_text = false;
    for (const SDL_Event& event : events) {
        // Only the event directly before counts. Any event in between, even an ignored one, clears
        // the flag, so a later text arrives as a press of key 0.
        const bool follows_key_press = key_awaits_text;
        key_awaits_text = false;
        switch (event.type) {
            case SDL_MOUSEBUTTONDOWN:
                converted.push_back(UiEvent::button_down(event.button.button, {event.button.x, event.button.y}));
                break;
            case SDL_MOUSEBUTTONUP:
                converted.push_back(UiEvent::button_up(event.button.button, {event.button.x, event.button.y}));
                break;
            case SDL_MOUSEMOTION:
                converted.push_back(UiEvent::motion({event.motion.x, event.motion.y}));
                break;
            case SDL_KEYDOWN:
                converted.push_back(UiEvent::key_down(event.key.keysym.sym));
                key_awaits_text = true;
                break;
            case SDL_TEXTINPUT:
                if (follows_key_press) {
                    // The key press pushed on the previous pass is the last converted event, so
                    // back() is that press.
                    converted.back().text = event.text.text;
                } else {
                    converted.push_back(UiEvent::key_down(0, event.text.text));
                }
                break;
            default:
                break;
        }
    }
    return converted;
}

std::optional<Point> sdl_pointer_position() {
    Point position;
    SDL_GetMouseState(&position.x, &position.y);
    return position;
}

std::uint32_t sdl_ticks_ms() { return SDL_GetTicks(); }

}  // namespace voxmire::ui
