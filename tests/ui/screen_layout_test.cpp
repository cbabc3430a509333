// Every screen of the game at the window sizes it must serve, in both themes, checked on the
// layout its drawing records: no text over another text or a foreign control, no control over
// another, everything inside its panel and the window; an open list may cover rows but never a
// button. Two screens are checked again on their pixels, and the theme table on its contrast.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/loading_progress.hpp"
#include "core/world_names.hpp"
#include "support/scoped_env.hpp"
#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "ui/drawing/draw_log.hpp"
#include "ui/hud/hud.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "ui/loading_screen/loading_screen.hpp"
#include "ui/settings/controls.hpp"
#include "ui/start_menu/settings_screen.hpp"
#include "ui/start_menu/start_menu.hpp"

namespace voxmire::ui {
namespace screen_layout_test {

constexpr TextSize WINDOW_SIZES[] = {{800, 600},  {900, 600},   {1024, 768},
                                     {1280, 720}, {1280, 1024}, {1920, 1080}};
constexpr const char* THEME_MODES[] = {"dark", "light"};

std::string describe(const DrawnElement& element) {
    static constexpr const char* KINDS[] = {"panel", "face", "button", "part", "text", "modal"};
    return fmt::format("{} '{}' ({}, {}, {}, {})", KINDS[static_cast<int>(element.kind)], element.text,
                       element.rect.x, element.rect.y, element.rect.width, element.rect.height);
}

bool inside(const Rect& inner, const Rect& outer) { return inner.intersection(outer) == inner; }
bool overlaps(const Rect& a, const Rect& b) { return !a.intersection(b).empty(); }
bool is_face(DrawnKind kind) { return kind == DrawnKind::FACE || kind == DrawnKind::BUTTON; }

// Why two drawn elements may not lie where they do; empty when they may.
std::string pair_fault(const DrawnElement& a, const DrawnElement& b) {
    if (!overlaps(a.rect, b.rect)) {
        return {};
    }
    if (a.overlay || b.overlay) {
        const bool same_list = a.overlay && b.overlay && a.group == b.group;
        const bool covers_button = a.kind == DrawnKind::BUTTON || b.kind == DrawnKind::BUTTON;
        return same_list || !covers_button ? std::string() : "an open list covers a button";
    }
    if (a.kind == DrawnKind::PANEL || b.kind == DrawnKind::PANEL) {
        return inside(a.rect, b.rect) || inside(b.rect, a.rect) ? std::string() : "leaves the panel it touches";
    }
    if (a.kind == DrawnKind::TEXT && b.kind == DrawnKind::TEXT) {
        return "text over text";
    }
    if (a.group != 0 && a.group == b.group) {
        const DrawnElement& text = a.kind == DrawnKind::TEXT ? a : b;
        const DrawnElement& other = a.kind == DrawnKind::TEXT ? b : a;
        if (text.kind != DrawnKind::TEXT) {
            return {};
        }
        return is_face(other.kind) && inside(text.rect, other.rect) ? std::string() : "text over its control's parts";
    }
    return "overlap";
}

// Every fault of a screen's recorded layout; what lies under the last modal layer is gone.
std::vector<std::string> layout_faults(const std::vector<DrawnElement>& all, const Rect& window,
                                       const std::optional<Rect>& panel) {
    std::vector<DrawnElement> elements;
    for (const DrawnElement& element : all) {
        if (element.kind == DrawnKind::MODAL) {
            elements.clear();
        } else if (!element.rect.empty()) {
            elements.push_back(element);
        }
    }
    std::vector<std::string> faults;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (!inside(elements[i].rect, window)) {
            faults.push_back(describe(elements[i]) + " leaves the window");
        } else if (panel && !elements[i].overlay && !inside(elements[i].rect, *panel)) {
            faults.push_back(describe(elements[i]) + " leaves the screen's panel");
        }
        for (std::size_t j = i + 1; j < elements.size(); ++j) {
            const std::string fault = pair_fault(elements[i], elements[j]);
            if (!fault.empty()) {
                faults.push_back(describe(elements[i]) + " / " + describe(elements[j]) + ": " + fault);
            }
        }
    }
    return faults;
}

// Texts cut with "...".
std::vector<std::string> shortened_texts(const std::vector<DrawnElement>& elements) {
    std::vector<std::string> texts;
    for (const DrawnElement& element : elements) {
        if (element.kind == DrawnKind::TEXT && element.text.ends_with("...")) {
            texts.push_back(element.text);
        }
    }
    return texts;
}

std::string size_name(TextSize size) { return fmt::format("{}x{}", size.width, size.height); }

bool picture_size(TextSize size) {
    return (size.width == 800 && size.height == 600) || (size.width == 1280 && size.height == 1024);
}

// Checks one drawn screen and saves its picture at the two picture sizes.
void check_screen(const std::string& name, TextSize size, const Surface& picture, DrawLog& log,
                  const std::optional<Rect>& panel) {
    SCOPED_TRACE(name + " at " + size_name(size));
    const Rect window{0, 0, size.width, size.height};
    const std::vector<std::string> faults = layout_faults(log.elements, window, panel);
    EXPECT_TRUE(faults.empty()) << fmt::format("{}", fmt::join(faults, "\n"));
    // Every label fits at every size down to the smallest window, so none needs a tooltip.
    EXPECT_EQ(shortened_texts(log.elements), std::vector<std::string>{});
    EXPECT_FALSE(log.elements.empty());
    if (picture_size(size)) {
        testing::save_picture(picture, fmt::format("screen_{}_{}", name, size_name(size)));
    }
    log.elements.clear();
}

// The refusal of a world open in another game, as the save manager words it, for a world name of
// the longest length under a saves folder of a long home folder's length.
std::string long_world_in_use_refusal() {
    constexpr std::string_view saves = "/home/alexandra-montgomery-smith2/.local/share/voxmire/saves";
    constexpr std::string_view world = "Northern_Valleys_Of_The_Long_Winter_Expedition_2";
    static_assert(saves.size() == 60 && world.size() == WORLD_NAME_MAX_LENGTH);
    return fmt::format("The world folder {}/{} is in use by another running game; close it first.", saves, world);
}

std::string settings_text(const char* theme_mode) {
    return fmt::format(R"({{"ui": {{"theme": "{}"}}, "graphics": {{"quality": "custom"}},
                          "gameplay": {{"player_name": "Alexandra Longname"}}}})",
                       theme_mode);
}

// The start menu in a window of each size: title, quit dialog, world setup (once more refusing a
// launch with a long message) and every settings section, each settings section once more with
// its lowest list open and a status line.
TEST(ScreenLayoutTest, StartMenuScreens) {
    const testing::ScopedEnv driver{"SDL_VIDEODRIVER", "dummy"};
    for (const char* mode : THEME_MODES) {
        testing::TestSettingsStore settings(settings_text(mode));
        StartMenu menu(DEFAULT_WINDOWED_SIZE, "Voxmire", settings.store());
        auto log = std::make_shared<DrawLog>();
        menu.set_draw_log(log);
        menu.toggle_fullscreen_mode();
        ASSERT_FALSE(menu.is_fullscreen_mode);
        for (const TextSize size : WINDOW_SIZES) {
            menu.handle_video_resize(size);
            ASSERT_EQ(menu.frame().width(), size.width);
            const auto shot = [&](const std::string& screen) {
                menu.draw();
                check_screen(fmt::format("start_{}_{}", screen, mode), size, menu.frame(), *log,
                             menu.layout.menu_rect);
            };
            menu.show_screen(ScreenId::MAIN);
            shot("title");
            menu.show_quit_confirmation();
            shot("quit");
            menu.show_screen(ScreenId::WORLD_SETUP);
            shot("world_setup");
            menu.world_setup_screen->show_status(long_world_in_use_refusal());
            shot("world_setup_refusal");
            EXPECT_TRUE(testing::lines_hold_whole_text(menu.world_setup_screen->status_lines(),
                                                       long_world_in_use_refusal()));
            menu.world_setup_screen->clear_status();
            menu.show_screen(ScreenId::SETTINGS);
            SettingsControls& controls = *menu.settings_controls;
            const std::pair<SettingsSection, Dropdown*> sections[] = {
                {SettingsSection::GAMEPLAY, &controls.theme_dropdown},
                {SettingsSection::GRAPHICS, &controls.antialiasing_samples_dropdown},
                {SettingsSection::CONTROLS, nullptr},
                {SettingsSection::SOUND, nullptr}};
            for (const auto& [section, lowest_list] : sections) {
                menu.switch_settings_section(section);
                const std::string label(section_label(section));
                shot("settings_" + label);
                menu.settings_screen->settings_footer.show_apply_status(
                    "Applied " + label + " Settings");
                if (lowest_list != nullptr) {
                    lowest_list->is_open = true;
                }
                shot("settings_" + label + "_open_list");
                if (lowest_list != nullptr) {
                    lowest_list->is_open = false;
                }
            }
            menu.settings_screen->settings_footer.clear_apply_status();
        }
    }
}

// The lowest dropdown of a pause-menu section, whose list opens nearest the footer.
std::optional<SettingsControlId> lowest_dropdown(InGameMenu& menu) {
    std::optional<SettingsControlId> lowest;
    int lowest_top = -1;
    for (const SettingsRowLayout& row : menu.visible_row_layouts()) {
        if (row.row.kind == SettingsControlKind::DROPDOWN && row.row.is_enabled && row.cell_rect.y >= lowest_top) {
            lowest = row.row.control_id;
            lowest_top = row.cell_rect.y;
        }
    }
    return lowest;
}

// The pause menu at each size: its pause page and every settings page, each settings page once
// more with its lowest list open and the status line showing.
TEST(ScreenLayoutTest, PauseMenuPages) {
    for (const char* mode : THEME_MODES) {
        testing::TestSettingsStore settings(settings_text(mode));
        InGameMenu::Sources sources;
        sources.ticks = [] { return std::uint32_t{1000}; };
        sources.pointer = testing::pointer_at({1, 1});
        InGameMenu menu({1024, 768}, testing::test_font_cache(), settings.store(), "Voxmire",
                        menu_theme_by_mode(mode), sources);
        auto log = std::make_shared<DrawLog>();
        menu.open();
        for (const TextSize size : WINDOW_SIZES) {
            menu.resize(size);
            const auto shot = [&](const std::string& page) {
                Surface picture(size.width, size.height, {40, 70, 50, 255});
                picture.set_draw_log(log);
                menu.draw(picture);
                check_screen(fmt::format("pause_{}_{}", page, mode), size, picture, *log, menu.panel_rect());
            };
            menu.show_main_screen();
            shot("main");
            menu.show_settings_screen();
            for (const SettingsSection section : SETTINGS_SECTION_ORDER) {
                menu.show_settings_section(section);
                const std::string label(section_label(section));
                shot("settings_" + label);
                menu.open_dropdown_control_id = lowest_dropdown(menu);
                menu.set_settings_apply_status_message("Settings Applied");
                shot("settings_" + label + "_open_list");
                menu.close_editing_controls();
                menu.set_settings_apply_status_message("");
            }
        }
    }
}

// The layer's bytes, rows turned back to top-down.
std::vector<std::uint8_t> hud_layer_top_down(const HudTextureUpdate& update, TextSize size) {
    const auto row = static_cast<std::size_t>(size.width) * 4;
    std::vector<std::uint8_t> top_down(update.current_pixels->size());
    for (int y = 0; y < size.height; ++y) {
        std::copy_n(update.current_pixels->data() + row * (size.height - 1 - y), row, top_down.data() + row * y);
    }
    return top_down;
}

struct LongDebugSource final : DebugInfoSource {
    DebugPairs info() override {
        return {{"Pos", std::string("X: -1234.5 Y: 25.0 Z: 5678.9")},
                {"Vertical Speed", std::string("-12.34")},
                {"Grounded", true},
                {"Swimming", false},
                {"Saturation", std::string("100")},
                {"Endurance", std::string("100.0 / 100.0")},
                {"Target", std::string("Grass (12, 24, -7)")},
                {"Mobs", std::string("3 / 5 (4 rendered)")},
                {"Weather", std::string("Rain")},
                {"Time", std::string("Day 3, 12:45")}};
    }
};

// The HUD has no theme and fixed pixel sizes: each size once without and once with the debug
// panel and the shader status line, then with the inventory screen open.
TEST(ScreenLayoutTest, HudInventoryAndLoadingScreen) {
    LongDebugSource debug_source;
    auto inventory = std::make_shared<PlayerInventory>(PlayerInventory::with_default_hotbar());
    inventory->swap_stacks(InventorySlotRef::hotbar(1), InventorySlotRef::main(0));
    const Hotbar hotbar(inventory);
    for (const TextSize size : WINDOW_SIZES) {
        auto log = std::make_shared<DrawLog>();
        std::uint32_t ticks = 10000;
        HUD hud(size, testing::test_font_cache(),
                HudSources{[&ticks] { return ticks; }, [] { return std::optional<Point>(); }});
        hud.set_draw_log(log);
        DebugOverlay overlay(size, debug_source, testing::test_font_cache());
        InventoryMenu inventory_menu(size, inventory, testing::test_font_cache(),
                                     {[&ticks] { return ticks; }, testing::pointer_at({1, 1})});
        HudFrameInputs inputs;
        inputs.hotbar = &hotbar;
        const auto shot = [&](const std::string& name) {
            ticks += 20;
            const HudTextureUpdatePtr update = hud.update(inputs);
            const Surface layer = Surface::from_rgba(size.width, size.height, hud_layer_top_down(*update, size));
            Surface picture(size.width, size.height, {90, 130, 170, 255});
            picture.blit(layer, {0, 0});
            check_screen(name, size, picture, *log, std::nullopt);
        };
        shot("hud");
        inputs.debug_overlay = &overlay;
        inputs.shader_status_text = "Preparing advanced shaders (5/17)";
        inputs.player_saturation = 100;
        shot("hud_debug_shader_status");
        inventory_menu.open();
        inputs.inventory_menu = &inventory_menu;
        shot("inventory");

        LoadingScreen loading(size, testing::test_font_cache());
        loading.set_draw_log(log);
        loading.update({"Preparing renderer", 0, 1, std::string("Compiling shaders")});
        check_screen("loading", size, loading.surface(), *log, std::nullopt);
    }
}

// Pixels drawn exactly in the theme's text colour: the cores of labels and slider values.
std::vector<Point> text_ink(const Surface& picture, const MenuTheme& theme, const Rect& area) {
    const Color ink = color_from_theme(theme.text);
    std::vector<Point> points;
    const Rect cut = area.intersection(picture.rect());
    for (int y = cut.top(); y < cut.bottom(); ++y) {
        for (int x = cut.left(); x < cut.right(); ++x) {
            if (picture.pixel(x, y) == ink) {
                points.push_back({x, y});
            }
        }
    }
    return points;
}

int ink_inside(const std::vector<Point>& ink, const Rect& rect) {
    return static_cast<int>(std::ranges::count_if(ink, [&](const Point& point) { return rect.contains(point); }));
}

// The pause menu's graphics page as drawn: every label's and value's pixels lie in its own row,
// left of its control or above its slider's track, and none inside another control.
TEST(ScreenLayoutTest, PauseGraphicsPagePixelsStayInTheirRows) {
    testing::TestSettingsStore settings(settings_text("dark"));
    InGameMenu::Sources sources;
    sources.ticks = [] { return std::uint32_t{1000}; };
    sources.pointer = testing::pointer_at({1, 1});
    InGameMenu menu({1024, 768}, testing::test_font_cache(), settings.store(), "Voxmire", MENU_THEME_DARK, sources);
    menu.open();
    menu.show_settings_screen();
    menu.show_settings_section(SettingsSection::GRAPHICS);
    for (const TextSize size : {TextSize{800, 600}, TextSize{1024, 768}}) {
        SCOPED_TRACE(size_name(size));
        menu.resize(size);
        Surface picture(size.width, size.height, {40, 70, 50, 255});
        menu.draw(picture);
        const std::vector<Point> ink = text_ink(picture, MENU_THEME_DARK, menu.settings_content_rect());
        const std::vector<SettingsRowLayout> rows = menu.visible_row_layouts();
        ASSERT_EQ(rows.size(), 15U);
        int accounted = 0;
        for (const SettingsRowLayout& row : rows) {
            SCOPED_TRACE(row.row.label);
            const Rect& cell = row.cell_rect;
            const Rect& widget = row.widget_rect;
            const Rect label_zone{cell.left(), cell.top(), widget.left() - cell.left(), cell.height};
            EXPECT_GT(ink_inside(ink, label_zone), 0) << "the label is not where the layout puts it";
            accounted += ink_inside(ink, label_zone);
            if (row.row.kind == SettingsControlKind::SLIDER) {
                const Rect track = InGameMenuLayout::slider_track_rect(widget);
                const Rect value_zone{widget.left(), widget.top(), widget.width, track.top() - widget.top()};
                EXPECT_GT(ink_inside(ink, value_zone), 0) << "the value is not above the track";
                EXPECT_EQ(ink_inside(ink, {widget.left(), track.top(), widget.width, cell.bottom() - track.top()}), 0);
                accounted += ink_inside(ink, value_zone);
            } else if (row.row.kind == SettingsControlKind::CHECKBOX) {
                accounted += ink_inside(ink, widget);
            } else {
                EXPECT_EQ(ink_inside(ink, widget), 0) << "text of another row inside this control";
            }
        }
        // The section heading is drawn in the title colour: every text pixel belongs to a row.
        EXPECT_EQ(accounted, static_cast<int>(ink.size())) << "text pixels outside every row";
        testing::save_picture(picture, "screen_pixels_pause_graphics_" + size_name(size));
    }
}

// The start menu's graphics section as drawn: no label or value pixel inside a dropdown header,
// a check box, a slider track, a footer button, or outside the content pane.
TEST(ScreenLayoutTest, StartMenuGraphicsPixelsStayOffOtherControls) {
    const testing::ScopedEnv driver{"SDL_VIDEODRIVER", "dummy"};
    testing::TestSettingsStore settings(settings_text("dark"));
    StartMenu menu(DEFAULT_WINDOWED_SIZE, "Voxmire", settings.store());
    menu.toggle_fullscreen_mode();
    menu.show_screen(ScreenId::SETTINGS);
    menu.switch_settings_section(SettingsSection::GRAPHICS);
    for (const TextSize size : {TextSize{800, 600}, TextSize{900, 600}, TextSize{1280, 1024}}) {
        SCOPED_TRACE(size_name(size));
        menu.handle_video_resize(size);
        menu.draw();
        const Surface& picture = menu.frame();
        const std::vector<Point> ink = text_ink(picture, MENU_THEME_DARK, picture.rect());
        const SettingsControls& controls = *menu.settings_controls;
        // "Back" is a secondary button, whose own label is in the text colour.
        const Rect back = menu.settings_screen->settings_footer.back_button->rect;
        std::vector<Rect> forbidden = {menu.settings_screen->settings_footer.apply_button->rect};
        for (const Dropdown* dropdown :
             {&controls.graphics_quality_dropdown, &controls.maximum_render_resolution_dropdown,
              &controls.antialiasing_mode_dropdown, &controls.antialiasing_samples_dropdown}) {
            forbidden.push_back(dropdown->rect);
        }
        for (const Slider* slider : {&controls.render_scale_slider, &controls.gamma_correction_slider,
                                     &controls.render_distance_slider, &controls.vertical_render_distance_slider}) {
            const Rect track = slider->track_rect();
            const int knob = std::max(5, slider->rect.height / 8);
            forbidden.push_back({track.left() - knob, track.center_y() - knob, track.width + 2 * knob, 2 * knob + 1});
        }
        forbidden.push_back(controls.fxaa_checkbox.box_rect);
        for (const Checkbox& checkbox : controls.toggle_checkboxes) {
            forbidden.push_back(checkbox.box_rect);
        }
        for (const Rect& rect : forbidden) {
            EXPECT_EQ(ink_inside(ink, rect), 0) << "text pixels inside (" << rect.x << ", " << rect.y << ", "
                                                << rect.width << ", " << rect.height << ")";
        }
        const Rect& menu_rect = menu.layout.menu_rect;
        const Rect pane{menu.layout.settings_panel_left(), menu_rect.top(),
                        menu_rect.right() - menu.layout.settings_panel_left(), menu_rect.height};
        // Outside the pane only the section tabs and "Back" draw in the text colour.
        int tab_ink = ink_inside(ink, back);
        for (const auto& tab : menu.settings_screen->settings_tabs.buttons) {
            tab_ink += ink_inside(ink, tab->rect);
        }
        EXPECT_EQ(ink_inside(ink, pane) + tab_ink, static_cast<int>(ink.size())) << "text pixels outside the pane";
        EXPECT_GT(ink.size(), 0U);
        testing::save_picture(picture, "screen_pixels_start_graphics_" + size_name(size));
    }
}

}  // namespace screen_layout_test
}  // namespace voxmire::ui
