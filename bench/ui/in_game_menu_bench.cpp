// The pause menu's per-frame work at 1920 x 1080 on the graphics section: the draw snapshot
// with its unapplied-change test (every open frame), a full draw (frames whose snapshot
// changed), and the plain fill of the same surface for scale.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include "core/settings_manager.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"

namespace voxmire::ui {
namespace {

// A menu over a settings file in a folder of its own, open on the graphics section.
struct OpenMenu {
    OpenMenu() {
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "settings.json") << R"({"graphics": {"quality": "custom"}})";
        store = std::make_unique<SettingsManager>(folder / "settings.json", folder / "missing.example");
        menu = std::make_unique<InGameMenu>(TextSize{1920, 1080}, fonts, *store, "Voxmire", MENU_THEME_DARK,
                                            InGameMenuSources{[] { return std::uint32_t{0}; },
                                                              [] { return std::optional<Point>(Point{960, 540}); }});
        menu->open();
        menu->perform_button_action(InGameMenuAction::SETTINGS_GRAPHICS);
    }
    ~OpenMenu() {
        menu.reset();
        store.reset();
        std::filesystem::remove_all(folder);
    }

    std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("voxmire_in_game_menu_bench_" + std::to_string(::getpid()));
    FontCache fonts;
    std::unique_ptr<SettingsManager> store;
    std::unique_ptr<InGameMenu> menu;
};

void BM_InGameMenuDrawSnapshot(benchmark::State& state) {
    OpenMenu open;
    for (auto _ : state) {
        benchmark::DoNotOptimize(open.menu->draw_snapshot());
    }
}
BENCHMARK(BM_InGameMenuDrawSnapshot)->Unit(benchmark::kMicrosecond);

void BM_InGameMenuGraphicsDraw(benchmark::State& state) {
    OpenMenu open;
    Surface surface(1920, 1080);
    for (auto _ : state) {
        surface.fill({0, 0, 0, 0});
        open.menu->draw(surface);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_InGameMenuGraphicsDraw)->Unit(benchmark::kMillisecond);

void BM_PlainFill1920x1080(benchmark::State& state) {
    Surface surface(1920, 1080);
    for (auto _ : state) {
        surface.fill({0, 0, 0, 0});
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PlainFill1920x1080)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire::ui
