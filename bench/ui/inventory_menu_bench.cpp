// The inventory screen's per-frame work at 1920 x 1080: the draw snapshot (every open frame) and
// a full draw in steady state, with every icon already in the cache so nothing is loaded or
// scaled, over a full hotbar and a half-filled main grid with the tooltip shown. The plain fill
// of the same surface is BM_PlainFill1920x1080 beside the pause menu's figures.
#include <benchmark/benchmark.h>

#include <memory>

#include "entities/inventory.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/inventory_menu/inventory_icons.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"

namespace voxmire::ui {
namespace {

struct OpenInventory {
    OpenInventory() {
        for (int index = 0; index < MAIN_INVENTORY_SLOT_COUNT / 2; ++index) {
            inventory->main_stacks[static_cast<std::size_t>(index)] = inventory->hotbar_stacks[static_cast<std::size_t>(index % HOTBAR_SLOT_COUNT)];
        }
        menu = std::make_unique<InventoryMenu>(TextSize{1920, 1080}, inventory, fonts,
                                               InventoryMenuSources{[] { return std::uint32_t{0}; },
                                                                    [this] { return std::optional<Point>(pointer); }});
        menu->open();
        pointer = {menu->slot_rect_for(InventorySlotRef::main(3)).center_x(),
                   menu->slot_rect_for(InventorySlotRef::main(3)).center_y()};
        Surface warm(1920, 1080);
        menu->draw(warm, icons);
    }

    FontCache fonts;
    InventoryIconCache icons;
    std::shared_ptr<PlayerInventory> inventory = std::make_shared<PlayerInventory>(PlayerInventory::with_default_hotbar());
    Point pointer;
    std::unique_ptr<InventoryMenu> menu;
};

void BM_InventoryMenuDrawSnapshot(benchmark::State& state) {
    OpenInventory open;
    for (auto _ : state) {
        benchmark::DoNotOptimize(open.menu->draw_snapshot());
    }
}
BENCHMARK(BM_InventoryMenuDrawSnapshot)->Unit(benchmark::kMicrosecond);

void BM_InventoryMenuSteadyDraw(benchmark::State& state) {
    OpenInventory open;
    Surface surface(1920, 1080);
    const int loaded = open.icons.loaded_image_count();
    for (auto _ : state) {
        surface.fill({0, 0, 0, 0});
        open.menu->draw(surface, open.icons);
        benchmark::ClobberMemory();
    }
    if (open.icons.loaded_image_count() != loaded) {
        state.SkipWithError("an icon source was loaded after the first frame");
    }
}
BENCHMARK(BM_InventoryMenuSteadyDraw)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace voxmire::ui
