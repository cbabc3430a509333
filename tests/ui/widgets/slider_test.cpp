/*
 * Tests Slider. A left press inside its rect, even above the track, starts a drag and sets the
 * value from the pointer's x along the track. Motion during the drag keeps updating the value,
 * clamped to the range, and release ends the drag. The other tests check the knob's position and
 * colours, the value text with a suffix or a formatter, and rejection of a maximum not above the
 * minimum.
 */
#include "ui/widgets/slider.hpp"

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "support/ui_drawing.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

TEST(SliderTest, PressAndDragSetTheValueFromThePointer) {
    // A 1..30 slider whose track runs from x 100 to x 200.
    Slider slider({100, 50, 100, 45}, "Render Distance", testing::menu_font(), 1, 30, 8);
    ASSERT_EQ(slider.track_rect(), (Rect{100, 85, 100, 4}));
    struct Step {
        UiEvent event;
        bool consumed;
        int value_after;
        bool dragging_after;
    };
    // x 150 is about halfway along the track, so the 1..30 range lands on 16, and x 110 gives 4. y
    // is ignored while dragging, and x 400 and -50 clamp to 30 and 1. x 200 is one past the rect's
    // right edge, while (199, 94) is its last pixel and maps to the maximum.
    const Step steps[] = {
        {UiEvent::motion({150, 60}), false, 8, false},
        {UiEvent::button_down(RIGHT_MOUSE_BUTTON, {150, 60}), false, 8, false},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {150, 60}), true, 16, true},
        {UiEvent::motion({110, 500}), true, 4, true},
        {UiEvent::motion({400, 0}), true, 30, true},
        {UiEvent::motion({-50, 60}), true, 1, true},
        {UiEvent::button_up(LEFT_MOUSE_BUTTON, {-50, 60}), true, 1, false},
        {UiEvent::button_up(LEFT_MOUSE_BUTTON, {150, 60}), false, 1, false},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {200, 60}), false, 1, false},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {199, 94}), true, 30, true},
    };
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(slider.handle_event(steps[index].event), steps[index].consumed);
        EXPECT_EQ(slider.value(), steps[index].value_after);
        EXPECT_EQ(slider.is_dragging, steps[index].dragging_after);
    }
    slider.is_enabled = false;
    // Disabling mid-drag means the next motion is ignored, the drag flag is cleared and the value
    // stays.
    EXPECT_FALSE(slider.handle_event(UiEvent::motion({150, 60})));
    EXPECT_FALSE(slider.is_dragging);
    EXPECT_EQ(slider.value(), 30);
}

TEST(SliderTest, TheKnobStandsAtTheValuesShareOfTheTrack) {
    const MenuTheme& theme = MENU_THEME_DARK;
    Slider slider({20, 10, 300, 45}, "Render Scale", testing::menu_font(), 25, 100, 75, "%");
    Surface surface(340, 70);
    slider.draw(surface);
    testing::save_picture(surface, "slider_knob");
    const Rect track = slider.track_rect();
    const int row = track.center_y();
    // (75 - 25) / (100 - 25) = 2/3 of the 300-pixel track puts the knob 200 pixels in, with a
    // radius of 5.
    const int knob_x = track.left() + 200;
    const int knob_radius = 5;
    const Color knob = color_from_theme(theme.input_text);
    EXPECT_EQ(surface.pixel(knob_x - knob_radius, row), knob);
    EXPECT_EQ(surface.pixel(knob_x + knob_radius, row), knob);
    EXPECT_NE(surface.pixel(knob_x - knob_radius - 1, row), knob);
    EXPECT_NE(surface.pixel(knob_x + knob_radius + 1, row), knob);
    // Left of the knob the track is filled with button_hover; right of it, with dropdown_bg.
    EXPECT_EQ(surface.pixel(track.left() + 100, row), color_from_theme(theme.button_hover));
    EXPECT_EQ(surface.pixel(track.left() + 250, row), color_from_theme(theme.dropdown_bg));
    EXPECT_EQ(slider.formatted_value(), "75%");
}

TEST(SliderTest, ValueTextAndConstruction) {
    Slider gamma({0, 0, 100, 45}, "Gamma", testing::menu_font(), 10, 23, 22, "", [](int value) {
        return std::to_string(value / 10) + "." + std::to_string(value % 10);
    });
    EXPECT_EQ(gamma.formatted_value(), "2.2");
    EXPECT_EQ(Slider({0, 0, 100, 45}, "Volume", testing::menu_font(), 0, 100, 80).formatted_value(), "80");
    for (const int maximum : {5, 4}) {
        EXPECT_EQ(testing::error_message_of<ArgumentError>(
                      [&] { Slider({0, 0, 100, 45}, "Bad", testing::menu_font(), 5, maximum, 5); }),
                  "Slider maximum must be greater than its minimum.");
    }
}

}  // namespace
}  // namespace voxmire::ui
