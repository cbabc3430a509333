// The two mediators between the engine's key requests, the loop state and the menus: the pause
// menu (Escape, its buttons' actions) and the inventory screen (E, its events and the stacks
// dragged out of it). The game loop builds both just before it starts and calls them every frame
// in its fixed order; they keep nothing but their references. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace voxmire {

class Engine;
class GamePlayer;
class GameScene;
struct GameLoopState;

namespace ui {
class InGameMenu;
class InventoryMenu;
struct UiEvent;
enum class InGameMenuAction;
}  // namespace ui

class InGameMenuController {
public:
    // `apply_settings` runs the game's Settings Apply after the menu saved the settings file;
    // empty: Apply needs nothing from the game.
    InGameMenuController(Engine& engine, ui::InGameMenu& menu, GameLoopState& loop_state,
                         std::function<void()> apply_settings = {});

    // Escape toggles the pause menu; the mouse capture then follows the loop state.
    void update_from_engine_request();
    // Resumes play: menu closed in the loop state and on screen, accumulator emptied, mouse
    // captured as the loop state says.
    void close_menu();
    // Opens or closes the menu to match the loop state (repeats are harmless).
    void sync_visibility();
    // While open: the events one by one until the first that yields an action, which is applied;
    // the later events are not offered. True when an action was applied.
    bool handle_events(std::span<const ui::UiEvent> events);
    // Resume, Save & Quit and Apply act on the game; the navigation actions need nothing here.
    void apply_action(ui::InGameMenuAction action);
    // Whether gameplay runs this frame: never after a handled action (the accumulator is then
    // emptied), otherwise as the loop state advances with the clamped and the real frame time.
    bool advance_gameplay_after_menu_input(double frame_time, double real_elapsed_seconds,
                                           bool handled_in_game_menu_action);

private:
    Engine& engine_;
    ui::InGameMenu& menu_;
    GameLoopState& loop_state_;
    std::function<void()> apply_settings_;
};

class InventoryMenuController {
public:
    InventoryMenuController(Engine& engine, ui::InventoryMenu& menu, GameLoopState& loop_state, GamePlayer& player,
                            GameScene& scene);

    // E toggles the screen (never while paused); the mouse capture then follows the loop state
    // and opening cancels the player's interactions. True when it toggled.
    bool update_from_engine_request();
    void sync_visibility();
    // While open the screen takes all of the frame's events; true when it used any.
    bool handle_events(std::span<const ui::UiEvent> events);
    // Every frame, open or not: each queued non-empty stack is thrown from the camera along its
    // view. Returns how many were spawned.
    std::int64_t drop_pending_stacks();

private:
    Engine& engine_;
    ui::InventoryMenu& menu_;
    GameLoopState& loop_state_;
    GamePlayer& player_;
    GameScene& scene_;
};

}  // namespace voxmire
