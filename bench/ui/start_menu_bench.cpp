// One start-menu frame at 1920 x 1080 (every screen redraws the whole window each frame): the
// title screen, and the settings screen showing the graphics section.
#include <benchmark/benchmark.h>

#include <memory>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/settings/binding.hpp"
#include "ui/settings/controls.hpp"
#include "ui/start_menu/layout.hpp"
#include "ui/start_menu/main_menu_screen.hpp"
#include "ui/start_menu/panel.hpp"
#include "ui/start_menu/settings_screen.hpp"
#include "ui/start_menu/version_label.hpp"

namespace voxmire::ui {
namespace {

// Members initialise in declaration order: layout must come before menu_fonts and panel, which are
// built from it. Moving it below them would use an unbuilt layout.
struct FrameParts {
    FontCache fonts;
    StartMenuLayout layout = StartMenuLayout::from_size({1920, 1080});
    MenuFonts menu_fonts = create_menu_fonts(layout, fonts);
    Surface surface{1920, 1080};
    Panel panel{layout, color_from_theme(MENU_THEME_DARK.dropdown_option)};

    // Clears to the theme background and draws the panel first, so that whatever the screen draws
    // next lands on top of them.
    void begin_frame() {
        surface.fill(color_from_theme(MENU_THEME_DARK.bg));
        panel.draw(surface);
    }
};

void BM_StartMenuTitleFrame(benchmark::State& state) {
    FrameParts parts;
    // The trailing {} leaves every callback of the title screen empty.
    MainMenuScreen screen("Voxmire", parts.layout, parts.menu_fonts, MENU_THEME_DARK, {});
    const VersionLabel version(parts.layout, parts.menu_fonts.version, color_from_theme(MENU_THEME_DARK.text),
                               [] { return std::string("0.1.0"); });
    for (auto _ : state) {
        // Advances the screen by one 60 fps step before drawing, as a running frame would.
        screen.update(1.0 / 60.0);
        parts.begin_frame();
        screen.draw(parts.surface);
        version.draw(parts.surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartMenuTitleFrame)->Unit(benchmark::kMillisecond);

void BM_StartMenuGraphicsSettingsFrame(benchmark::State& state) {
    FrameParts parts;
    SettingsControls controls =
        create_settings_controls(parts.layout, parts.menu_fonts.body, parts.menu_fonts.text_input, MENU_THEME_DARK);
    // The callbacks stand in for a settings controller. The screen is kept on the graphics section
    // and always told there is no unapplied change.
    SettingsScreen::Callbacks callbacks;
    callbacks.active_section_provider = [] { return SettingsSection::GRAPHICS; };
    // Captures controls by reference, so the screen's availability updates act on the same
    // controls it draws.
    callbacks.on_update_graphics_control_availability = [&] { update_graphics_control_availability(controls); };
    callbacks.has_unapplied_changes = [] { return false; };
    SettingsScreen screen(parts.layout, parts.menu_fonts, MENU_THEME_DARK, controls, callbacks);
    for (auto _ : state) {
        screen.update(1.0 / 60.0);
        parts.begin_frame();
        screen.draw(parts.surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StartMenuGraphicsSettingsFrame)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire::ui
