/*
 * Draws every widget in each of its states into one picture, with the dark and the light theme
 * side by side, and saves it for inspection. The test then checks that the picture stays opaque.
 * Each state is drawn on its own cell surface whose pointer source reports a fixed point, so hover
 * depends on the cell and not on a real mouse. The cell is then copied onto the gallery at its
 * place.
 */
#include "ui/widgets/widgets.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

constexpr int PANEL_WIDTH = 780;
constexpr int PANEL_HEIGHT = 620;

// Draws one widget state on its own surface, with the pointer where the state needs it, and
// places it on the gallery.
void place(Surface& gallery, Rect area, std::optional<Point> pointer, const std::function<void(Surface&)>& draw) {
    Surface cell(area.width, area.height);
    // The point is captured by value and given in cell coordinates; nullopt stands for no pointer
    // over the cell.
    cell.set_pointer_source([pointer] { return pointer; });
    draw(cell);
    gallery.blit(cell, {area.x, area.y});
}

// Fills one 780 by 620 panel starting at x = left with the theme background. It then lays out
// fixed rows: buttons, checkboxes, dropdowns, sliders, text fields and status text at two
// opacities.
void draw_theme_panel(Surface& gallery, int left, const MenuTheme& theme) {
    const Font font = testing::menu_font(15);
    const Font title = testing::menu_font(20, true);
    gallery.fill_rect({left, 0, PANEL_WIDTH, PANEL_HEIGHT}, color_from_theme(theme.bg));
    draw_text(gallery, theme == MENU_THEME_LIGHT ? "Light theme" : "Dark theme", title, color_from_theme(theme.title),
              TextAnchor::at_topleft({left + 20, 12}));

    const char* styles[] = {"primary", "secondary", "tab", "changed"};
    for (int row = 0; row < 4; ++row) {
        // For each style, states 2 and 3 are active and the odd states are hovered, which gives
        // plain, hovered, active, and active hovered. Each cell sits 185 pixels right of the one
        // before.
        for (int state = 0; state < 4; ++state) {
            const bool active = state >= 2;
            const bool hovered = state % 2 == 1;
            const Rect area{left + 20 + state * 185, 50 + row * 44, 175, 38};
            // Point (5, 5) lies inside the 175 by 38 button drawn at the cell's origin.
            place(gallery, area, hovered ? std::optional<Point>(Point{5, 5}) : std::nullopt, [&](Surface& cell) {
                Button button({0, 0, 175, 38}, std::string(styles[row]) + (active ? " on" : ""), font, {}, theme,
                              styles[row]);
                button.is_active = active;
                button.draw(cell);
            });
        }
    }

    // Each pair is {value given to the constructor, enabled}; the second flag also picks the
    // label.
    const bool checkbox_states[4][2] = {{false, true}, {true, true}, {true, false}, {false, false}};
    for (int index = 0; index < 4; ++index) {
        place(gallery, {left + 20 + index * 185, 236, 175, 34}, std::nullopt, [&](Surface& cell) {
            Checkbox box({0, 0, 175, 34}, checkbox_states[index][1] ? "Enabled" : "Disabled", font,
                         checkbox_states[index][0], theme);
            box.is_enabled = checkbox_states[index][1];
            box.draw(cell);
        });
    }

    const SettingOptions options = {{"native", "Native"}, {"1920x1200", "1920 x 1200"}, {"1280x800", "1280 x 800"}};
    for (int index = 0; index < 4; ++index) {
        const bool open = index == 2;
        // Cell 1 hovers the closed box at (20, 10). Cell 2 is open with the pointer at (20, 100),
        // below the 34-pixel box, and its 180-pixel cell leaves room for the list.
        const std::optional<Point> pointer =
            index == 1 ? std::optional<Point>(Point{20, 10}) : (open ? std::optional<Point>(Point{20, 100}) : std::nullopt);
        place(gallery, {left + 20 + index * 185, 290, 175, 180}, pointer, [&](Surface& cell) {
            // Cell 3 selects option 0 and is disabled; the others select option 1.
            Dropdown dropdown({0, 0, 175, 34}, options, font, index == 3 ? 0 : 1, theme);
            dropdown.is_open = open;
            dropdown.is_enabled = index != 3;
            dropdown.draw(cell);
        });
    }

    for (int index = 0; index < 2; ++index) {
        place(gallery, {left + 20 + index * 370, 480, 360, 45}, std::nullopt, [&](Surface& cell) {
            // A range of 1 to 30 at value 12, drawn once enabled and once disabled.
            Slider slider({0, 0, 360, 45}, "Render Distance", font, 1, 30, 12, " chunks", {}, theme);
            slider.is_enabled = index == 0;
            slider.draw(cell);
        });
    }

    for (int index = 0; index < 3; ++index) {
        place(gallery, {left + 20 + index * 245, 540, 235, 34}, std::nullopt, [&](Surface& cell) {
            // The three cells are empty and unfocused, focused with text, and disabled, each with
            // a maximum length of 16.
            TextField field({0, 0, 235, 34}, font, "Player Name", false, 16, std::nullopt, theme);
            field.text = index == 1 ? "Steve \xC3\xA9" : "";
            field.is_focused = index == 1;
            field.is_enabled = index != 2;
            field.draw(cell);
        });
    }
    draw_transparent_text(gallery, "Settings Applied", font, muted_text_color_for_theme(theme), 255, {left + 20, 596});
    // Opacity 96 of 255, beside the full-opacity line to its left.
    draw_transparent_text(gallery, "Fading status", font, muted_text_color_for_theme(theme), 96, {left + 265, 596});
}

TEST(WidgetsTest, GalleryOfEveryWidgetStateInBothThemes) {
    Surface gallery(2 * PANEL_WIDTH, PANEL_HEIGHT);
    draw_theme_panel(gallery, 0, MENU_THEME_DARK);
    draw_theme_panel(gallery, PANEL_WIDTH, MENU_THEME_LIGHT);
    testing::save_picture(gallery, "widget_gallery");
    // Every pixel is opaque: the panels cover the picture and widgets keep it so.
    for (int y = 0; y < gallery.height(); y += 7) {
        // Sampling every 7th pixel each way keeps the check short, and ASSERT stops at the first
        // pixel that is not opaque.
        for (int x = 0; x < gallery.width(); x += 7) {
            ASSERT_EQ(gallery.pixel(x, y).a, 255) << x << ", " << y;
        }
    }
}

}  // namespace
}  // namespace voxmire::ui
