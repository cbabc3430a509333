// The assembled game: start-up from the start menu's selection to a running session (window,
// world save, renderer, scene, player, shader family, sound), the fixed-step loop until the
// player quits or closes the window, and the shutdown that saves the world even when stopping
// the background work fails. Called once by the process entry, on the main thread, after the
// worker hand-off and the command line; the entry stops the log writer and closes the window
// library afterwards, whatever happened.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/runtime_options.hpp"

namespace voxmire {

class SettingsManager;

// An outside harness's hold on one start-up (the first-frame benchmark and its tests); the
// game itself never passes one. The references are the harness's and must outlive the call.
struct FirstPlayableBenchmarkHooks {
    // Used instead of game_settings().
    SettingsManager& settings_manager;
    // Used as the start menu's selection; the start menu is not shown.
    nlohmann::ordered_json selected_settings;
    // The save manager's root instead of the user's saves folder.
    std::filesystem::path save_root;
    // Receives "main_started", "engine_ready", "renderer_ready", "shader_cache_checked",
    // "world_ready", "shader_helper_started" and "first_gameplay_frame_presented" with their
    // details, on the main thread, in that order; then "shader_family_installed" after the
    // frame whose shader poll installed (and prewarmed) the family, when that happens.
    std::function<void(const std::string& name, const nlohmann::ordered_json& details)> on_milestone;
    // Absent: the chunk manager's default.
    std::optional<int> generation_worker_count;
    bool stop_after_first_presented_frame = true;
    // Runs on until the family is installed instead (the first frame still reports).
    bool stop_after_shader_family_installed = false;
};

// Start-up, loop and shutdown. An error before the initial chunk window starts loading
// propagates at once and nothing is saved; from then on the shutdown runs first (saving the
// world) and the first error then propagates, the save's own error outweighing the others.
void run_game_main(const RuntimeOptions& runtime_options = {},
                   const FirstPlayableBenchmarkHooks* first_playable_benchmark = nullptr);

}  // namespace voxmire
