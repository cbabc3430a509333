// The settings screens' per-frame costs: the unapplied-change test (asked every frame to colour
// the Apply button) and drawing the graphics section's 15 widgets on a full-HD surface, each
// beside one plain fill of that surface for scale.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "core/settings_manager.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/settings/controller.hpp"
#include "ui/settings/layout.hpp"

namespace voxmire::ui {
namespace {

// The panel's size is scaled by UI_SCALE in full_hd_layout and centred on this 1920 x 1080 screen.
constexpr int SCREEN_WIDTH = 1920;
constexpr int SCREEN_HEIGHT = 1080;
constexpr double UI_SCALE = 1.5;

// Writes the given JSON text as settings.json in a new temporary folder and deletes the whole
// folder on destruction. Copying is deleted so that only one object ever removes the folder.
class BenchSettingsFile {
public:
    explicit BenchSettingsFile(const std::string& text)
        : dir_(std::filesystem::temp_directory_path() / ("voxmire-bench-" + std::to_string(std::random_device{}()))) {
        std::filesystem::create_directories(dir_);
        std::ofstream(dir_ / "settings.json") << text;
    }
    BenchSettingsFile(const BenchSettingsFile&) = delete;
    BenchSettingsFile& operator=(const BenchSettingsFile&) = delete;
    ~BenchSettingsFile() {
        // The error_code overload of remove_all reports failure here instead of throwing out of
        // the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::filesystem::path path() const { return dir_ / "settings.json"; }
    // Names a file that is never written into the folder.
    std::filesystem::path missing_example() const { return dir_ / "missing.example"; }

private:
    std::filesystem::path dir_;
};

// Scales an 860 x 540 panel by UI_SCALE and centres it with integer halves. For example, a scaled
// width of 1290 puts the left edge at (1920 - 1290) / 2 = 315.
SettingsLayout full_hd_layout() {
    const int width = scale_value(860, UI_SCALE);
    const int height = scale_value(540, UI_SCALE);
    return {{(SCREEN_WIDTH - width) / 2, (SCREEN_HEIGHT - height) / 2, width, height}, UI_SCALE};
}

void BM_UnappliedChangeTestOnCustomSettings(benchmark::State& state) {
    const BenchSettingsFile file(R"({"ui": {"theme": "dark"}, "gameplay": {"player_name": "Ann"},
        "world": {"name": "Isle", "seed": 99}, "graphics": {"quality": "custom", "render_distance": 16},
        "controls": {"mouse_sensitivity": 0.2}, "sound": {"global_volume": 60}})");
    SettingsManager store(file.path(), file.missing_example());
    FontCache fonts;
    SettingsControls controls = create_settings_controls(full_hd_layout(), fonts.font("Courier New", 21),
                                                         fonts.font("Courier New", 24), MENU_THEME_DARK);
    // The controller reaches the controls only through this lambda, which returns the local
    // reference. So controls must outlive controller, which their order of declaration ensures.
    SettingsController controller([&]() -> SettingsControls& { return controls; }, store, {});
    controller.load_all();
    // Set after load_all, so the slider's 18 no longer matches the 16 the file stores for
    // render_distance.
    controls.render_distance_slider.current_value = 18;
    for (auto _ : state) {
        benchmark::DoNotOptimize(controller.has_unapplied_changes());
    }
}
BENCHMARK(BM_UnappliedChangeTestOnCustomSettings)->Unit(benchmark::kMicrosecond);

void BM_PlainFillOfFullHdSurface(benchmark::State& state) {
    Surface surface(SCREEN_WIDTH, SCREEN_HEIGHT);
    for (auto _ : state) {
        // One fill of the whole surface in the dark theme's background colour, the reference cost
        // beside the widget draws.
        surface.fill(color_from_theme(MENU_THEME_DARK.bg));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFillOfFullHdSurface)->Unit(benchmark::kMicrosecond);

void BM_DrawGraphicsWidgetsAtScale1_5(benchmark::State& state) {
    FontCache fonts;
    SettingsControls controls = create_settings_controls(full_hd_layout(), fonts.font("Courier New", 21),
                                                         fonts.font("Courier New", 24), MENU_THEME_DARK);
    // Selects dropdown entry 3, then lets update_graphics_control_availability adjust the other
    // controls to that choice, before any drawing starts.
    controls.graphics_quality_dropdown.selected_index = 3;
    update_graphics_control_availability(controls);
    Surface surface(SCREEN_WIDTH, SCREEN_HEIGHT);
    for (auto _ : state) {
        // widget_for returns a variant of widget pointers, and std::visit calls draw on whichever
        // type it holds. Nothing clears the surface between iterations, so each pass draws over
        // the last.
        for (const SettingsControlId id : settings_section_control_ids(SettingsSection::GRAPHICS)) {
            std::visit([&](auto* widget) { widget->draw(surface); }, controls.widget_for(id));
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DrawGraphicsWidgetsAtScale1_5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace voxmire::ui
