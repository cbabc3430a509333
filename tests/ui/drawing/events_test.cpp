/*
 * Checks ui_events_from_sdl against a fixed mix of SDL key, text, mouse and wheel events. The
 * expected list shows the mapping: a key press followed by its text input becomes one key_down
 * that carries the text, and a text input with no key press before it becomes key_down with key 0.
 * Key releases and wheel events yield nothing, and mouse presses, releases and motion keep their
 * button and position.
 */
#include "ui/drawing/events.hpp"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstring>
#include <vector>

#include "support/sdl_events.hpp"

namespace voxmire::ui {
namespace {

SDL_Event text_input_event(const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    // The event is zero-initialised and at most size - 1 bytes are copied, so the text always
    // stays nul-terminated.
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    return event;
}

// Motion events use the motion fields and ignore `button`; press and release events use the button
// fields.
SDL_Event mouse_event(Uint32 type, int button, int x, int y) {
    SDL_Event event{};
    event.type = type;
    if (type == SDL_MOUSEMOTION) {
        event.motion.x = x;
        event.motion.y = y;
    } else {
        event.button.button = static_cast<Uint8>(button);
        event.button.x = x;
        event.button.y = y;
    }
    return event;
}

TEST(UiEventsTest, RawEventsBecomeInterfaceEventsInOrder) {
    using testing::key_down_event;
    const std::vector<SDL_Event> raw = {
        key_down_event(SDLK_a),           text_input_event("a"),
        key_down_event(SDLK_a, true),     text_input_event("a"),
        key_down_event(SDLK_LEFT),        testing::key_up_event(SDLK_LEFT),
        text_input_event("\xC3\xA9"),     mouse_event(SDL_MOUSEBUTTONDOWN, 3, 5, 6),
        mouse_event(SDL_MOUSEBUTTONUP, 1, 7, 8), mouse_event(SDL_MOUSEMOTION, 0, 9, 10),
        testing::wheel_event(1),          key_down_event(SDLK_BACKSPACE),
    };
    const std::vector<UiEvent> expected = {
        UiEvent::key_down(SDLK_a, "a"),
        UiEvent::key_down(SDLK_a, "a"),
        UiEvent::key_down(SDLK_LEFT),
        UiEvent::key_down(0, "\xC3\xA9"),
        UiEvent::button_down(3, {5, 6}),
        UiEvent::button_up(1, {7, 8}),
        UiEvent::motion({9, 10}),
        UiEvent::key_down(keys::BACKSPACE),
    };
    const std::vector<UiEvent> converted = ui_events_from_sdl(raw);
    // ASSERT stops the test on a size mismatch, so the indexed loop below can never read past
    // either vector.
    ASSERT_EQ(converted.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        // Failures report the index of the event being compared.
        SCOPED_TRACE(index);
        EXPECT_EQ(converted[index].kind, expected[index].kind);
        EXPECT_EQ(converted[index].button, expected[index].button);
        EXPECT_EQ(converted[index].position, expected[index].position);
        EXPECT_EQ(converted[index].key, expected[index].key);
        EXPECT_EQ(converted[index].text, expected[index].text);
    }
}

}  // namespace
}  // namespace voxmire::ui
