// Text contrast of every widget state in both themes, measured on the widgets' own drawing: the
// strongest text pixel against the face or panel behind it must reach 4.5:1 (WCAG AA).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "support/ui_drawing.hpp"
#include "ui/settings/definitions.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/checkbox.hpp"
#include "ui/widgets/dropdown.hpp"
#include "ui/widgets/slider.hpp"
#include "ui/widgets/text_field.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {
namespace text_contrast_test {

// Converts an 8-bit sRGB channel to linear light: small values scale linearly and the rest follow
// the 2.4 power curve, so 0 maps to 0 and 255 maps to 1.
double channel(std::uint8_t value) {
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Relative luminance is a weighted sum of the linear channels with green weighted most; alpha
// plays no part.
double luminance(Color color) {
    return 0.2126 * channel(color.r) + 0.7152 * channel(color.g) + 0.0722 * channel(color.b);
}

// The order of the two colours does not matter, and the 0.05 terms keep the ratio finite for
// black, so black on white gives 1.05 / 0.05 = 21.
double contrast_ratio(Color a, Color b) {
    const double high = std::max(luminance(a), luminance(b));
    const double low = std::min(luminance(a), luminance(b));
    return (high + 0.05) / (low + 0.05);
}

TEST(TextContrastTest, RatioMatchesKnownPairs) {
    EXPECT_NEAR(contrast_ratio({0, 0, 0, 255}, {255, 255, 255, 255}), 21.0, 1e-9);
    // Grey 118 linearises to about 0.181, so 1.05 / 0.231 ≈ 4.54, just above the 4.5 threshold.
    EXPECT_NEAR(contrast_ratio({118, 118, 118, 255}, {255, 255, 255, 255}), 4.54, 0.01);
}

// The highest contrast of any pixel of `area` against `background`: fully covered glyph pixels
// carry the text colour itself.
double text_contrast(const Surface& surface, const Rect& area, Color background) {
    // 1.0 is the lowest ratio possible, so an area with no pixels on the surface, or only
    // background-coloured ones, scores 1.0 and fails.
    double best = 1.0;
    // Clipping to the surface keeps every pixel() read in bounds.
    const Rect cut = area.intersection(surface.rect());
    for (int y = cut.top(); y < cut.bottom(); ++y) {
        for (int x = cut.left(); x < cut.right(); ++x) {
            best = std::max(best, contrast_ratio(surface.pixel(x, y), background));
        }
    }
    return best;
}

// The name goes into failure messages and carries every flag, so a failure points to one exact
// state.
struct WidgetState {
    std::string name;
    // Draws on a surface filled with the panel colour, returns the area of the text.
    std::function<Rect(Surface&, const MenuTheme&)> draw;
    // Where the colour behind the text is read.
    Point background_at;
};

constexpr Rect ROW{20, 20, 260, 40};
// (23, 40) lies three pixels inside the row's left edge at mid-height, on a widget's face but
// clear of its text.
constexpr Point FACE_POINT{ROW.x + 3, ROW.y + ROW.height / 2};
// This point is outside ROW, so it still shows the panel fill after drawing.
constexpr Point PANEL_POINT{2, 2};

// Builds 30 states: 16 buttons from four styles by active by hovered, four dropdown headers, two
// option rows, and, for each enabled flag, one checkbox label, one slider text block and two text
// fields.
std::vector<WidgetState> widget_states() {
    std::vector<WidgetState> states;
    const Font font = testing::menu_font(18, true);
    for (const char* style : {"primary", "secondary", "tab", "changed"}) {
        for (const bool active : {false, true}) {
            for (const bool hovered : {false, true}) {
                states.push_back({fmt::format("button {} active={} hovered={}", style, active, hovered),
                                  [=](Surface& surface, const MenuTheme& theme) {
                                      Button button(ROW, "Apply Settings", font, [] {}, theme, style);
                                      button.is_active = active;
                                      // Hover is produced by placing the pointer on FACE_POINT;
                                      // (0, 0) lies outside ROW.
                                      surface.set_pointer_source(testing::pointer_at(
                                          hovered ? FACE_POINT : Point{0, 0}));
                                      button.draw(surface);
                                      return ROW;
                                  },
                                  FACE_POINT});
            }
        }
    }
    const auto dropdown = [&](bool enabled, bool open, bool hovered) {
        // The inner lambda copies font, which the outer one only holds by reference.
        return [=](Surface& surface, const MenuTheme& theme) {
            Dropdown list(ROW, DIFFICULTY_OPTIONS, font, 1, theme);
            list.is_enabled = enabled;
            list.is_open = open;
            surface.set_pointer_source(testing::pointer_at(hovered ? FACE_POINT : Point{0, 0}));
            // Only the header is drawn, so the face at FACE_POINT is the header's.
            list.draw_header(surface);
            return ROW;
        };
    };
    states.push_back({"dropdown idle", dropdown(true, false, false), FACE_POINT});
    states.push_back({"dropdown hovered", dropdown(true, false, true), FACE_POINT});
    states.push_back({"dropdown open", dropdown(true, true, false), FACE_POINT});
    states.push_back({"dropdown disabled", dropdown(false, false, false), FACE_POINT});
    for (const bool hovered : {false, true}) {
        // A row 8 pixels under the header, y 68 to 107; option_point, (26, 88), is where hover is
        // placed and where the background is read.
        const Rect option{ROW.x, ROW.bottom() + 8, ROW.width, ROW.height};
        const Point option_point{option.x + 6, option.y + option.height / 2};
        states.push_back({fmt::format("dropdown option hovered={}", hovered),
                          [=](Surface& surface, const MenuTheme& theme) {
                              Dropdown list(ROW, DIFFICULTY_OPTIONS, font, 1, theme);
                              list.is_open = true;
                              surface.set_pointer_source(testing::pointer_at(hovered ? option_point : Point{0, 0}));
                              list.draw_options(surface);
                              // Shrinking by 6 keeps the measured area off the option's edges and
                              // the list background.
                              return list.option_rects().front().shrunk(6);
                          },
                          option_point});
    }
    for (const bool enabled : {true, false}) {
        states.push_back({fmt::format("checkbox label enabled={}", enabled),
                          [=](Surface& surface, const MenuTheme& theme) {
                              Checkbox box(ROW, "Reflections", font, true, theme);
                              box.is_enabled = enabled;
                              box.draw(surface);
                              // The area starts 2 pixels past the box, so the box and its mark are
                              // not counted as text; the label sits on the panel, hence
                              // PANEL_POINT.
                              return Rect{box.box_rect.right() + 2, ROW.y, ROW.right() - box.box_rect.right() - 2,
                                          ROW.height};
                          },
                          PANEL_POINT});
        states.push_back({fmt::format("slider texts enabled={}", enabled),
                          [=](Surface& surface, const MenuTheme& theme) {
                              Slider slider({ROW.x, ROW.y, ROW.width, 60}, "Render Scale", font, 25, 100, 75, "%",
                                            {}, theme);
                              slider.is_enabled = enabled;
                              slider.draw(surface);
                              const Rect track = slider.track_rect();
                              // The area runs from the row top to 8 pixels above the track, so the
                              // label and value text count but the track and knob do not.
                              return Rect{ROW.x, ROW.y, ROW.width, track.top() - 8 - ROW.y};
                          },
                          PANEL_POINT});
        for (const bool typed : {true, false}) {
            states.push_back({fmt::format("text field enabled={} typed={}", enabled, typed),
                              [=](Surface& surface, const MenuTheme& theme) {
                                  TextField field(ROW, font, "Player", false, std::nullopt, std::nullopt, theme);
                                  // Both a typed value and an empty field are checked.
                                  field.text = typed ? "Alex" : "";
                                  field.is_enabled = enabled;
                                  field.draw(surface);
                                  return ROW.shrunk(10);
                              },
                              FACE_POINT});
        }
    }
    return states;
}

// Each state on the panels it is drawn on: the menus' panel, the start menu's window background
// and, for disabled rows of the pause menu, the disabled cell.
TEST(TextContrastTest, EveryWidgetStateInBothThemesReachesAA) {
    for (const MenuTheme& theme : {MENU_THEME_DARK, MENU_THEME_LIGHT}) {
        const std::string theme_name = theme == MENU_THEME_LIGHT ? "light" : "dark";
        // Each state is drawn on both the menu panel colour and the disabled-cell colour.
        for (const Color panel : {color_from_theme(theme.dropdown_option), disabled_control_color_for_theme(theme)}) {
            for (const WidgetState& state : widget_states()) {
                Surface surface(300, 140, panel);
                const Rect area = state.draw(surface, theme);
                // The background is read after drawing, so where a widget paints a face, the
                // contrast is measured against that face.
                const Color background = surface.pixel(state.background_at.x, state.background_at.y);
                EXPECT_GE(text_contrast(surface, area, background), 4.5)
                    << theme_name << " " << state.name << " on (" << int(panel.r) << ", " << int(panel.g) << ", "
                    << int(panel.b) << ")";
            }
        }
    }
}

// Texts the screens draw straight on their panels and backgrounds.
TEST(TextContrastTest, ScreenTextsInBothThemesReachAA) {
    for (const MenuTheme& theme : {MENU_THEME_DARK, MENU_THEME_LIGHT}) {
        const std::string theme_name = theme == MENU_THEME_LIGHT ? "light" : "dark";
        const Color panel = color_from_theme(theme.dropdown_option);
        // These pairs compare theme colours directly, without drawing anything.
        const struct {
            const char* name;
            Color text;
            Color background;
        } pairs[] = {
            {"title on the window", color_from_theme(theme.title), color_from_theme(theme.bg)},
            {"title on the panel", color_from_theme(theme.title), panel},
            {"title on the pause content", color_from_theme(theme.title), color_from_theme(theme.seed_bg)},
            {"label on the panel", color_from_theme(theme.text), panel},
            {"label on the window", color_from_theme(theme.text), color_from_theme(theme.bg)},
            {"disabled label on the panel", disabled_text_color_for_theme(theme), panel},
            {"disabled label on a disabled row", disabled_text_color_for_theme(theme),
             disabled_control_color_for_theme(theme)},
            {"status line on the panel", muted_text_color_for_theme(theme), panel},
            {"version on the window", muted_text_color_for_theme(theme), color_from_theme(theme.bg)},
        };
        for (const auto& pair : pairs) {
            EXPECT_GE(contrast_ratio(pair.text, pair.background), 4.5) << theme_name << " " << pair.name;
        }
    }
}

}  // namespace text_contrast_test
}  // namespace voxmire::ui
