/*
 * Tests Button drawing and input, and the ActionButton wrapper. Colours are checked by drawing
 * onto a small surface whose pointer source lies inside or outside the button, then sampling one
 * face pixel and searching the button's rect for the expected text colour. Geometry is checked by
 * comparing whole pixel buffers against a plain rounded rectangle. Clicks are checked by feeding
 * UiEvent values to handle_event and counting callback calls.
 */
#include "ui/widgets/button.hpp"

#include <gtest/gtest.h>

#include "support/ui_drawing.hpp"
#include "ui/widgets/action_button.hpp"

namespace voxmire::ui {
namespace {

constexpr Rect BUTTON_RECT{20, 10, 160, 40};

struct Drawn {
    Color face;
    bool label_in_text_colour = false;
};

// The face colour (a pixel beside the label) and whether the label shows in `text_colour`.
Drawn draw_button(const Button& button, bool hovered, Color text_colour) {
    Surface surface(200, 60);
    // (30, 20) lies inside BUTTON_RECT, which spans x 20 to 179 and y 10 to 49; (199, 59) is the
    // surface's last pixel and lies outside it, so it never hovers.
    surface.set_pointer_source(testing::pointer_at(hovered ? Point{30, 20} : Point{199, 59}));
    button.draw(surface);
    // x 24 at the vertical centre, y 30, sits on the face well left of the short label.
    return {surface.pixel(BUTTON_RECT.left() + 4, BUTTON_RECT.center_y()),
            testing::count_pixels(surface, text_colour, BUTTON_RECT) > 0};
}

TEST(ButtonTest, StylesColourTheFaceByActiveAndHovered) {
    const MenuTheme& t = MENU_THEME_DARK;
    struct Case {
        std::string style;
        Rgb idle, hovered, active, active_hovered, text;
    };
    // Secondary and tab faces use the dropdown and seed colours with the plain text colour, and
    // changed has its own active pair. Primary and fancy expect the same row, with an active face
    // equal to the hover face.
    const Case cases[] = {
        {"secondary", t.dropdown_bg, t.dropdown_active, t.dropdown_active, t.dropdown_active, t.text},
        {"tab", t.seed_bg, t.dropdown_active, t.button, t.button, t.text},
        {"changed", t.button, t.button_hover, t.button_changed, t.button_changed_hover, t.button_text},
        {"primary", t.button, t.button_hover, t.button_hover, t.button_hover, t.button_text},
        {"fancy", t.button, t.button_hover, t.button_hover, t.button_hover, t.button_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        Button button(BUTTON_RECT, "OK", testing::menu_font(), {}, t, c.style);
        const Color idle_text = color_from_theme(c.text);
        // An active secondary button keeps its text colour: white would not read on the light
        // theme's pale face.
        const Color active_text = color_from_theme(c.style == "secondary" ? t.text : t.button_text);
        EXPECT_EQ(draw_button(button, false, idle_text).face, color_from_theme(c.idle));
        EXPECT_TRUE(draw_button(button, false, idle_text).label_in_text_colour);
        EXPECT_EQ(draw_button(button, true, idle_text).face, color_from_theme(c.hovered));
        // is_active stays set for the remaining draws of this case; each case builds a fresh
        // Button, so it does not carry into the next style.
        button.is_active = true;
        EXPECT_EQ(draw_button(button, false, active_text).face, color_from_theme(c.active));
        EXPECT_EQ(draw_button(button, true, active_text).face, color_from_theme(c.active_hovered));
        EXPECT_TRUE(draw_button(button, true, active_text).label_in_text_colour);
    }
}

TEST(ButtonTest, RadiusAndPaddingFollowTheHeight) {
    struct Case {
        int height;
        int radius;
        int padding;
    };
    // Height 56 expects corner radius 9 and text inset 18; height 38 expects radius 6 and inset
    // 12.
    for (const Case& c : {Case{56, 9, 18}, Case{38, 6, 12}}) {
        SCOPED_TRACE(c.height);
        const Rect rect{10, 10, 200, c.height};
        Surface drawn(240, 90);
        // With no label, no pointer source and the default theme, the drawing must match the dark
        // theme's button-colour rounded rectangle byte for byte, so nothing else is painted.
        Button(rect, "", testing::menu_font(), {}).draw(drawn);
        Surface expected(240, 90);
        expected.fill_rounded_rect(rect, color_from_theme(MENU_THEME_DARK.button), c.radius);
        EXPECT_EQ(drawn.rgba_bytes(), expected.rgba_bytes());

        Surface left_aligned(240, 90);
        Button button(rect, "I", testing::menu_font(), {});
        button.align_text_left = true;
        button.draw(left_aligned);
        const Color text = color_from_theme(MENU_THEME_DARK.button_text);
        int first_text_column = -1;
        for (int x = rect.left(); x < rect.right() && first_text_column < 0; ++x) {
            if (testing::count_pixels(left_aligned, text, {x, rect.top(), 1, rect.height}) > 0) {
                first_text_column = x;
            }
        }
        // The first text column may sit up to one glyph width past the padding, which leaves room
        // for the glyph's side bearing, but never inside the padding.
        EXPECT_GE(first_text_column, rect.left() + c.padding);
        EXPECT_LT(first_text_column, rect.left() + c.padding + testing::menu_font().width("I"));
    }
}

TEST(ButtonTest, OnlyALeftPressInsideClicks) {
    int clicks = 0;
    Button button({10, 10, 100, 30}, "Go", testing::menu_font(), [&] { ++clicks; });
    struct Case {
        UiEvent event;
        bool consumed;
    };
    // {10, 10, 100, 30} covers x 10 to 109 and y 10 to 39, so (109, 39) is the last pixel inside,
    // and (110, 20) and (50, 40) lie just outside.
    const Case cases[] = {
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {10, 10}), true},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {109, 39}), true},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {110, 20}), false},
        {UiEvent::button_down(LEFT_MOUSE_BUTTON, {50, 40}), false},
        {UiEvent::button_down(RIGHT_MOUSE_BUTTON, {50, 20}), false},
        {UiEvent::button_up(LEFT_MOUSE_BUTTON, {50, 20}), false},
        {UiEvent::key_down(keys::RETURN), false},
    };
    for (const Case& c : cases) {
        const int before = clicks;
        EXPECT_EQ(button.handle_event(c.event), c.consumed);
        EXPECT_EQ(clicks - before, c.consumed ? 1 : 0);
    }
}

TEST(ButtonTest, ActionButtonsCarryTheirActionAndLabel) {
    enum class Action { RESUME, QUIT };
    ActionButton<Action> button({0, 0, 50, 20}, "Quit", Action::QUIT, testing::menu_font(), {}, MENU_THEME_LIGHT, "secondary");
    EXPECT_EQ(button.action, Action::QUIT);
    EXPECT_EQ(button.label(), "Quit");
    // A light-theme secondary ActionButton starts with the same dropdown_bg face as a secondary
    // Button.
    EXPECT_EQ(button.background_color, color_from_theme(MENU_THEME_LIGHT.dropdown_bg));
}

}  // namespace
}  // namespace voxmire::ui
