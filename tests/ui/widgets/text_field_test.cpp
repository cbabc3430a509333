/*
 * Tests TextField through handle_event, update and draw. A list of events drives typing, focus and
 * backspace, and each step gives the expected consumed flag and the text expected afterwards.
 * update steps the cursor blink timer, and draw is checked pixel by pixel for the cursor bar and
 * the focus border. Every field is built on the same rectangle with the shared menu font. Tests
 * often set is_focused or is_enabled directly instead of pressing inside the field first.
 */
#include "ui/widgets/text_field.hpp"

#include <gtest/gtest.h>

#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

constexpr Rect FIELD_RECT{10, 10, 200, 34};
// A left press at (50, 20) lies inside FIELD_RECT, which starts at x 10 with width 200 and at y 10
// with height 34, so it focuses the field.
const UiEvent PRESS_INSIDE = UiEvent::button_down(LEFT_MOUSE_BUTTON, {50, 20});

// One scripted event, the value handle_event must return for it, and the whole text expected after
// it.
struct Step {
    UiEvent event;
    bool consumed;
    std::string text_after;
};

void run_steps(TextField& field, std::initializer_list<Step> steps) {
    int index = 0;
    for (const Step& step : steps) {
        // Tags each failure with the step's zero-based position in the list.
        SCOPED_TRACE(index++);
        EXPECT_EQ(field.handle_event(step.event), step.consumed);
        EXPECT_EQ(field.text, step.text_after);
    }
}

TEST(TextFieldTest, ANumericFieldTakesDigitsAndALeadingMinus) {
    TextField field(FIELD_RECT, testing::menu_font(), "Seed", true);
    // The first key comes before focus and is not consumed. Once the field is focused, every key
    // is consumed even when it is refused. A minus is taken only into empty text, and letters are
    // dropped. A multi-byte character is kept, and backspace on empty text does nothing. Inserted
    // text comes from the event's text and not its key code, so a key whose text holds two
    // characters is refused as a whole.
    run_steps(field, {
                         {UiEvent::key_down('5', "5"), false, ""},
                         {PRESS_INSIDE, true, ""},
                         {UiEvent::key_down('5', "5"), true, "5"},
                         {UiEvent::key_down('-', "-"), true, "5"},
                         {UiEvent::key_down('x', "x"), true, "5"},
                         {UiEvent::key_down(0, "\xD9\xA3"), true, "5\xD9\xA3"},
                         {UiEvent::key_down(keys::BACKSPACE), true, "5"},
                         {UiEvent::key_down(keys::BACKSPACE), true, ""},
                         {UiEvent::key_down(keys::BACKSPACE), true, ""},
                         {UiEvent::key_down('-', "-"), true, "-"},
                         {UiEvent::key_down('1', "12"), true, "-"},
                     });
    // can_accept_character judges one character on its own: in this numeric field one three-byte
    // UTF-8 character passes and one two-byte character does not.
    EXPECT_TRUE(field.can_accept_character("\xEF\xBC\x97"));
    EXPECT_FALSE(field.can_accept_character("\xC2\xBD"));
}

TEST(TextFieldTest, MaximumLengthCountsCharactersAndBackspaceRemovesWholeOnes) {
    TextField field(FIELD_RECT, testing::menu_font(), "", false, 3);
    field.is_focused = true;
    // The limit of 3 counts characters, not bytes: a two-byte, a one-byte and a three-byte
    // character fill it at six bytes. The fourth key is consumed but dropped, RIGHT leaves the
    // text alone, and each backspace removes one whole character.
    run_steps(field, {
                         {UiEvent::key_down('a', "\xC3\xA9"), true, "\xC3\xA9"},
                         {UiEvent::key_down('b', "b"), true, "\xC3\xA9" "b"},
                         {UiEvent::key_down('c', "\xE2\x82\xAC"), true, "\xC3\xA9" "b\xE2\x82\xAC"},
                         {UiEvent::key_down('d', "d"), true, "\xC3\xA9" "b\xE2\x82\xAC"},
                         {UiEvent::key_down(keys::RIGHT), true, "\xC3\xA9" "b\xE2\x82\xAC"},
                         {UiEvent::key_down(keys::BACKSPACE), true, "\xC3\xA9" "b"},
                         {UiEvent::key_down(keys::BACKSPACE), true, "\xC3\xA9"},
                         {UiEvent::key_down(keys::BACKSPACE), true, ""},
                     });
    // Assigning text directly is not limited, so six characters stand. Typing still refuses a
    // seventh and backspace trims one. Keypad enter ends focus, and after that keys are no longer
    // consumed.
    field.text = "abcdef";
    run_steps(field, {
                         {UiEvent::key_down('g', "g"), true, "abcdef"},
                         {UiEvent::key_down(keys::BACKSPACE), true, "abcde"},
                         {UiEvent::key_down(keys::KEYPAD_ENTER), true, "abcde"},
                         {UiEvent::key_down('g', "g"), false, "abcde"},
                     });
    EXPECT_FALSE(field.is_focused);
}

TEST(TextFieldTest, AllowedCharactersFilterTyping) {
    TextField field(FIELD_RECT, testing::menu_font(), "", false, std::nullopt, U"ab-\u00E9");
    EXPECT_TRUE(field.can_accept_character("a"));
    EXPECT_TRUE(field.can_accept_character("\xC3\xA9"));
    EXPECT_FALSE(field.can_accept_character("c"));
    EXPECT_FALSE(field.can_accept_character("ab"));
    EXPECT_FALSE(field.can_accept_character(""));
}

TEST(TextFieldTest, FocusFollowsPressesReturnAndTheEnabledFlag) {
    TextField field(FIELD_RECT, testing::menu_font());
    EXPECT_TRUE(field.handle_event(PRESS_INSIDE));
    EXPECT_TRUE(field.is_focused);
    // x 210 is just past the right edge (10 + 200), so this press lies outside: it is not consumed
    // and it clears focus.
    EXPECT_FALSE(field.handle_event(UiEvent::button_down(LEFT_MOUSE_BUTTON, {210, 20})));
    EXPECT_FALSE(field.is_focused);
    // A right-button press inside the field is not consumed.
    EXPECT_FALSE(field.handle_event(UiEvent::button_down(RIGHT_MOUSE_BUTTON, {50, 20})));
    field.handle_event(PRESS_INSIDE);
    // Return is consumed and drops focus.
    EXPECT_TRUE(field.handle_event(UiEvent::key_down(keys::RETURN, "\r")));
    EXPECT_FALSE(field.is_focused);
    field.handle_event(PRESS_INSIDE);
    // Once the field is disabled, the next event, here a motion, returns false and the field is
    // left unfocused.
    field.is_enabled = false;
    EXPECT_FALSE(field.handle_event(UiEvent::motion({0, 0})));
    EXPECT_FALSE(field.is_focused);
}

TEST(TextFieldTest, TheCursorBlinksWhileFocused) {
    TextField field(FIELD_RECT, testing::menu_font());
    // Unfocused, update keeps the cursor hidden and the timer at zero.
    field.update(0.3);
    EXPECT_FALSE(field.cursor_visible);
    EXPECT_EQ(field.cursor_timer, 0.0);
    field.is_focused = true;
    // Focused, 0.3 s leaves the cursor hidden. A total of 0.5 s shows it and resets the timer.
    // After that, 0.44 s keeps it shown and 0.45 s hides it again.
    field.update(0.3);
    EXPECT_FALSE(field.cursor_visible);
    field.update(0.2);
    EXPECT_TRUE(field.cursor_visible);
    EXPECT_EQ(field.cursor_timer, 0.0);
    field.update(0.44);
    EXPECT_TRUE(field.cursor_visible);
    field.update(0.01);
    EXPECT_FALSE(field.cursor_visible);
}

TEST(TextFieldTest, TheCursorStandsAfterTheShownText) {
    const MenuTheme& theme = MENU_THEME_DARK;
    TextField field(FIELD_RECT, testing::menu_font(), "Name");
    field.is_focused = true;
    Surface surface(220, 54);
    field.draw(surface);
    const int padding = 10;
    // The text starts after a 10-pixel padding from the field's left edge, and the cursor stands 2
    // pixels past the text's end.
    const int cursor_x = FIELD_RECT.left() + padding + testing::menu_font().width("Name") + 2;
    const Color cursor = color_from_theme(theme.input_text);
    // Two pixels wide, from 8 below the top to 8 above the bottom, both ends included.
    const int cursor_rows = FIELD_RECT.height - 15;
    // A strip 4 pixels wide over the full height holds only the cursor's 2-by-19 pixels. The
    // second count pins those same pixels to the expected block.
    EXPECT_EQ(testing::count_pixels(surface, cursor, {cursor_x - 1, FIELD_RECT.top(), 4, FIELD_RECT.height}),
              2 * cursor_rows);
    EXPECT_EQ(testing::count_pixels(surface, cursor, {cursor_x, FIELD_RECT.top() + 8, 2, cursor_rows}), 2 * cursor_rows);
    // The field draws in the dark theme by default, so one pixel inside the left edge at
    // mid-height shows the dark focus border colour.
    EXPECT_EQ(surface.pixel(FIELD_RECT.left() + 1, FIELD_RECT.center_y()), color_from_theme(theme.seed_focus_border));
}

}  // namespace
}  // namespace voxmire::ui
