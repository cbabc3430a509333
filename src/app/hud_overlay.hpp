// The per-frame glue between the running session and its 2D overlays: resizing every overlay
// with the renderer after a window size change, and building the frame's HUD update from the
// player, the scene's nameplates, the menus and the debug panel. Called by the game loop, the
// loading presenter and the Settings Apply's progress frames; main thread only.
#pragma once

#include <optional>
#include <string>

#include "core/rendering/hud_texture.hpp"
#include "core/window_system.hpp"

namespace voxmire {

class Engine;
class GamePlayer;
class GameRenderer;
class GameScene;
struct RuntimeOptions;

namespace ui {
class DebugOverlay;
class HUD;
class InGameMenu;
class InventoryMenu;
class LoadingScreen;
}  // namespace ui

// Resizes, in this order, the renderer, the HUD, the loading screen, the pause menu, the
// inventory screen and the debug overlay; an overlay not given (not built yet) is skipped.
void resize_runtime_overlays(GameRenderer& renderer, ui::HUD& hud, ui::InGameMenu* in_game_menu,
                             ui::DebugOverlay* debug_hud, WindowSize screen_size, ui::LoadingScreen& loading_screen,
                             ui::InventoryMenu* inventory_menu = nullptr);

// The frame's HUD update; null when the HUD is disabled, without touching the HUD. The debug
// panel is drawn only while the engine's debug toggle is on.
HudTextureUpdatePtr update_hud_overlay(const RuntimeOptions& runtime_options, ui::HUD& hud, const GameScene& scene,
                                       GamePlayer& player, const Engine& engine, ui::DebugOverlay* debug_hud,
                                       ui::InGameMenu* in_game_menu, const ui::InventoryMenu* inventory_menu = nullptr,
                                       const std::optional<std::string>& shader_status_text = std::nullopt);

}  // namespace voxmire
