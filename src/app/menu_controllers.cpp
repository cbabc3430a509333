/*
 * Two controllers turn engine key requests and UI events into loop-state changes. The pause menu
 * toggles on Escape, maps its actions to resume, quit or a settings apply, and decides whether
 * gameplay advances. The inventory screen toggles on E, takes events while open, and turns
 * dragged-out stacks into thrown drops in the scene. After any toggle, each controller sets the
 * mouse capture from the loop state.
 */
#include "app/menu_controllers.hpp"

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "app/game_loop_state.hpp"
#include "app/game_session_interfaces.hpp"
#include "core/engine.hpp"
#include "entities/camera.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"

namespace voxmire {

InGameMenuController::InGameMenuController(Engine& engine, ui::InGameMenu& menu, GameLoopState& loop_state,
                                           std::function<void()> apply_settings)
    : engine_(engine), menu_(menu), loop_state_(loop_state), apply_settings_(std::move(apply_settings)) {}

void InGameMenuController::update_from_engine_request() {
    // The capture is set only when the state actually toggled, not on every frame.
    if (loop_state_.toggle_game_menu_if_requested(engine_.pause_menu_requested)) {
        engine_.set_mouse_capture(loop_state_.should_capture_mouse());
    }
}

void InGameMenuController::close_menu() {
    loop_state_.is_game_menu_open = false;
    // Emptying the accumulator drops any gameplay time gathered before resuming.
    loop_state_.accumulator = 0.0;
    menu_.close();
    engine_.set_mouse_capture(loop_state_.should_capture_mouse());
}

void InGameMenuController::sync_visibility() {
    if (loop_state_.is_game_menu_open) {
        menu_.open();
    } else {
        menu_.close();
    }
}

bool InGameMenuController::handle_events(std::span<const ui::UiEvent> events) {
    if (!loop_state_.is_game_menu_open) {
        return false;
    }
    for (const ui::UiEvent& event : events) {
        // The first event that yields an action ends the loop, so at most one action is applied
        // per frame.
        if (const std::optional<ui::InGameMenuAction> action = menu_.handle_event(event)) {
            apply_action(*action);
            return true;
        }
    }
    return false;
}

void InGameMenuController::apply_action(ui::InGameMenuAction action) {
    switch (action) {
        case ui::InGameMenuAction::RESUME:
            close_menu();
            break;
        case ui::InGameMenuAction::SAVE_AND_QUIT:
            // Only clears the engine's running flag; nothing is saved here.
            engine_.is_running = false;
            break;
        case ui::InGameMenuAction::APPLY_SETTINGS:
            // An empty callback makes Apply do nothing here.
            if (apply_settings_) {
                apply_settings_();
            }
            break;
        case ui::InGameMenuAction::SETTINGS:
        case ui::InGameMenuAction::SETTINGS_GAMEPLAY:
        case ui::InGameMenuAction::SETTINGS_GRAPHICS:
        case ui::InGameMenuAction::SETTINGS_CONTROLS:
        case ui::InGameMenuAction::SETTINGS_SOUND:
        case ui::InGameMenuAction::BACK:
            break;
    }
}

bool InGameMenuController::advance_gameplay_after_menu_input(double frame_time, double real_elapsed_seconds,
                                                            bool handled_in_game_menu_action) {
    // A frame that applied a menu action steps no gameplay and drops its pending time.
    if (handled_in_game_menu_action) {
        loop_state_.accumulator = 0.0;
        return false;
    }
    return loop_state_.advance_gameplay_time(frame_time, real_elapsed_seconds);
}

InventoryMenuController::InventoryMenuController(Engine& engine, ui::InventoryMenu& menu, GameLoopState& loop_state,
                                                 GamePlayer& player, GameScene& scene)
    : engine_(engine), menu_(menu), loop_state_(loop_state), player_(player), scene_(scene) {}

bool InventoryMenuController::update_from_engine_request() {
    if (!loop_state_.toggle_inventory_menu_if_requested(engine_.input().inventory_toggle_requested)) {
        return false;
    }
    engine_.set_mouse_capture(loop_state_.should_capture_mouse());
    // Cancelling on open stops block breaking and eating from carrying on behind the screen.
    if (loop_state_.is_inventory_menu_open) {
        player_.cancel_interactions();
    }
    return true;
}

void InventoryMenuController::sync_visibility() { menu_.set_open(loop_state_.is_inventory_menu_open); }

bool InventoryMenuController::handle_events(std::span<const ui::UiEvent> events) {
    if (!loop_state_.is_inventory_menu_open) {
        return false;
    }
    return menu_.handle_events(events);
}

std::int64_t InventoryMenuController::drop_pending_stacks() {
    // Requests are consumed, so a refused spawn is not retried next frame.
    const std::vector<ui::InventoryStackDropRequest> requests = menu_.consume_stack_drop_requests();
    if (requests.empty()) {
        return 0;
    }
    const Camera& camera = player_.camera();
    // Origin and direction are taken once from the camera position and its cached front vector,
    // widened from float to double, and shared by every stack this frame.
    const std::array<float, 3> front = camera.get_basis()->front;
    const Vec3 origin{static_cast<double>(camera.pos[0]), static_cast<double>(camera.pos[1]),
                      static_cast<double>(camera.pos[2])};
    const Vec3 direction{static_cast<double>(front[0]), static_cast<double>(front[1]), static_cast<double>(front[2])};
    std::int64_t spawned = 0;
    for (const ui::InventoryStackDropRequest& request : requests) {
        // Empty stacks are skipped without asking the scene.
        if (request.stack.is_empty()) {
            continue;
        }
        // Only stacks the scene actually spawned are counted; it refuses a content id or count of
        // zero or less.
        if (scene_.spawn_thrown_dropped_stack(request.stack.content_id(), origin, direction, request.stack.count())) {
            ++spawned;
        }
    }
    return spawned;
}

}  // namespace voxmire
