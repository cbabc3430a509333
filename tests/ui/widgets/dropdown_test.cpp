/*
 * Tests Dropdown layout, input and drawing, mostly against a header at {100, 100, 200, 30} with
 * three options and the middle one selected. The presses and pixel checks below are placed using
 * the rectangles that option_rects and options_background_rect are expected to return.
 */
#include "ui/widgets/dropdown.hpp"

#include <gtest/gtest.h>

#include "support/error_message.hpp"
#include "support/ui_drawing.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

const SettingOptions OPTIONS = {{"low", "Low"}, {"normal", "Normal"}, {"high", "High"}};

Dropdown make_dropdown() { return Dropdown({100, 100, 200, 30}, OPTIONS, testing::menu_font(), 1); }

TEST(DropdownTest, OptionsLieBelowTheHeaderWithGaps) {
    const Dropdown dropdown = make_dropdown();
    // Options start 8 pixels below the header's bottom at 130 and repeat every 38 pixels: 30 high
    // plus an 8-pixel gap. The background adds 4 pixels at each end, running 134 to 248, a height
    // of 3 × 30 + 2 × 8 + 2 × 4 = 114.
    const std::vector<Rect> expected = {{100, 138, 200, 30}, {100, 176, 200, 30}, {100, 214, 200, 30}};
    EXPECT_EQ(dropdown.option_rects(), expected);
    EXPECT_EQ(dropdown.options_background_rect(), (Rect{100, 134, 200, 114}));

    Dropdown tall({0, 0, 120, 60}, OPTIONS, testing::menu_font());
    tall.option_height = 20;
    // Option rows take option_height, not the 60-pixel header height.
    EXPECT_EQ(tall.option_rects()[1], (Rect{0, 100, 120, 20}));
}

TEST(DropdownTest, AListThatWouldLeaveTheWindowOpensUpward) {
    Dropdown dropdown({100, 300, 200, 30}, OPTIONS, testing::menu_font());
    // Opened below, the background would end at 334 + 114 = 448, which a limit of 448 allows. At
    // 447 the list flips upward, ending 8 pixels above the header at 292, with its background
    // ending at 296.
    dropdown.list_bottom_limit = 448;
    EXPECT_EQ(dropdown.option_rects()[0], (Rect{100, 338, 200, 30}));
    dropdown.list_bottom_limit = 447;
    const std::vector<Rect> above = {{100, 186, 200, 30}, {100, 224, 200, 30}, {100, 262, 200, 30}};
    EXPECT_EQ(dropdown.option_rects(), above);
    EXPECT_EQ(dropdown.options_background_rect(), (Rect{100, 182, 200, 114}));
    EXPECT_TRUE(dropdown.handle_event(UiEvent::button_down(LEFT_MOUSE_BUTTON, {150, 310})));
    // The first press opens the list from the header; (150, 270) then lands in the upward third
    // option, which runs 262 to 291.
    EXPECT_TRUE(dropdown.handle_event(UiEvent::button_down(LEFT_MOUSE_BUTTON, {150, 270})));
    EXPECT_EQ(dropdown.selected_index, 2U);
}

TEST(DropdownTest, PressesOpenChooseAndClose) {
    const Point header{150, 110};
    const Point third_option{150, 220};
    const Point elsewhere{10, 10};
    struct Step {
        UiEvent event;
        bool consumed;
        bool open_after;
        std::size_t selected_after;
    };
    // A press on an option while the list is closed is ignored, and a second header press closes
    // the list. (150, 172) falls in the 8-pixel gap between the first option (138 to 167) and the
    // second (176 to 205), so it closes the list without choosing or consuming.
    const Step steps[] = {
        {UiEvent::button_down(RIGHT_MOUSE_BUTTON, header), false, false, 1},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, third_option), false, false, 1},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, header), true, true, 1},
        {UiEvent::motion(third_option), false, true, 1},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, third_option), true, false, 2},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, header), true, true, 2},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, header), true, false, 2},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, header), true, true, 2},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {150, 172}), false, false, 2},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, header), true, true, 2},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, elsewhere), false, false, 2},
    };
    Dropdown dropdown = make_dropdown();
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        SCOPED_TRACE(index);
        EXPECT_EQ(dropdown.handle_event(steps[index].event), steps[index].consumed);
        EXPECT_EQ(dropdown.is_open, steps[index].open_after);
        EXPECT_EQ(dropdown.selected_index, steps[index].selected_after);
    }
    EXPECT_EQ(dropdown.value(), SettingOptionValue("high"));
    EXPECT_EQ(dropdown.selected_label(), "High");
}

TEST(DropdownTest, ADisabledOpenListClosesOnAnyEvent) {
    Dropdown dropdown = make_dropdown();
    dropdown.is_open = true;
    dropdown.is_enabled = false;
    // A disabled dropdown consumes nothing, yet still drops its open list, even for a key event.
    EXPECT_FALSE(dropdown.handle_event(UiEvent::key_down(keys::ESCAPE)));
    EXPECT_FALSE(dropdown.is_open);
    EXPECT_FALSE(dropdown.handle_event(UiEvent::button_down(LEFT_MOUSE_BUTTON, {150, 110})));
    EXPECT_FALSE(dropdown.is_open);
}

TEST(DropdownTest, BadConstructionAndSelectionsFail) {
    EXPECT_EQ(testing::error_message_of<ArgumentError>([] { Dropdown({0, 0, 10, 10}, {}, testing::menu_font()); }),
              "Dropdown requires at least one option.");
    Dropdown dropdown = make_dropdown();
    // 3 is one past the last index of the three options.
    dropdown.selected_index = 3;
    EXPECT_THROW(dropdown.value(), LookupError);
    EXPECT_THROW(dropdown.selected_label(), LookupError);
}

TEST(DropdownTest, TheOpenListShowsItsOptionsAndTheHoveredOne) {
    const MenuTheme& theme = MENU_THEME_DARK;
    Dropdown dropdown = make_dropdown();
    dropdown.is_open = true;
    Surface surface(400, 300);
    surface.set_pointer_source(testing::pointer_at({290, 180}));
    dropdown.draw(surface);
    // The pointer at (290, 180) is over the second option, so that option takes dropdown_active
    // like the open header, while the first option stays dropdown_option.
    EXPECT_EQ(surface.pixel(295, 110), color_from_theme(theme.dropdown_active));
    EXPECT_EQ(surface.pixel(290, 180), color_from_theme(theme.dropdown_active));
    EXPECT_EQ(surface.pixel(290, 140), color_from_theme(theme.dropdown_option));
    EXPECT_EQ(surface.pixel(100, 190), color_from_theme(theme.dropdown_bg));
    // (150, 260) is below the list background, which ends at 248.
    EXPECT_EQ(surface.pixel(150, 260), (Color{0, 0, 0, 0}));
    dropdown.is_open = false;
    dropdown.is_enabled = false;
    Surface closed(400, 300);
    dropdown.draw(closed);
    EXPECT_EQ(closed.pixel(295, 110), disabled_control_color_for_theme(theme));
    EXPECT_EQ(closed.pixel(150, 180), (Color{0, 0, 0, 0}));
}

}  // namespace
}  // namespace voxmire::ui
