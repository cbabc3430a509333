/*
 * Resizes the renderer and every built overlay to one window size. It also gathers one frame's HUD
 * inputs and hands them to the HUD, which produces the texture update. The inputs come from a
 * single vitals snapshot, the player's hotbar, notice and camera, the scene's nameplates and the
 * menus.
 */
#include "app/hud_overlay.hpp"

#include "app/game_session_interfaces.hpp"
#include "app/runtime_options.hpp"
#include "core/engine.hpp"
#include "entities/player_components/player_interactions.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "ui/hud/hud.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "ui/loading_screen/loading_screen.hpp"

namespace voxmire {

void resize_runtime_overlays(GameRenderer& renderer, ui::HUD& hud, ui::InGameMenu* in_game_menu,
                             ui::DebugOverlay* debug_hud, WindowSize screen_size, ui::LoadingScreen& loading_screen,
                             ui::InventoryMenu* inventory_menu) {
    // The window width and height go unchanged to every overlay and, as a pixel size, to the
    // renderer.
    const ui::TextSize overlay_size{screen_size.width, screen_size.height};
    renderer.resize(PixelSize{screen_size.width, screen_size.height});
    hud.resize(overlay_size);
    loading_screen.resize(overlay_size);
    if (in_game_menu != nullptr) {
        in_game_menu->resize(overlay_size);
    }
    if (inventory_menu != nullptr) {
        inventory_menu->resize(overlay_size);
    }
    if (debug_hud != nullptr) {
        debug_hud->resize(overlay_size);
    }
}

HudTextureUpdatePtr update_hud_overlay(const RuntimeOptions& runtime_options, ui::HUD& hud, const GameScene& scene,
                                       GamePlayer& player, const Engine& engine, ui::DebugOverlay* debug_hud,
                                       ui::InGameMenu* in_game_menu, const ui::InventoryMenu* inventory_menu,
                                       const std::optional<std::string>& shader_status_text) {
    // Returns before any query, so a disabled HUD costs no nameplate build and no player reads.
    if (!runtime_options.hud_enabled) {
        return nullptr;
    }
    const WindowSize screen = engine.screen_size();
    // Vitals are read once, so health, hunger, death state and endurance all come from the same
    // moment.
    const PlayerVitals vitals = player.vitals();
    ui::HudFrameInputs inputs;
    inputs.player_health = vitals.health;
    inputs.hotbar = &player.hotbar();
    // Nameplates are projected with the engine's window size, not the renderer's render size.
    inputs.nameplates = scene.build_nameplates(player.camera(), ScreenPoint{screen.width, screen.height});
    inputs.debug_overlay = engine.show_debug ? debug_hud : nullptr;
    inputs.is_player_dead = vitals.is_dead;
    inputs.death_timer_remaining = vitals.death_timer_remaining;
    // The menu pointers are passed as given, open or closed; the HUD gets no separate open flag
    // from here.
    inputs.in_game_menu = in_game_menu;
    inputs.inventory_menu = inventory_menu;
    inputs.shader_status_text = shader_status_text;
    inputs.notice = player.notice();
    inputs.player_hunger = vitals.hunger;
    inputs.player_saturation = vitals.saturation;
    inputs.player_endurance = vitals.endurance;
    inputs.player_maximum_endurance = vitals.maximum_endurance;
    return hud.update(inputs);
}

}  // namespace voxmire
