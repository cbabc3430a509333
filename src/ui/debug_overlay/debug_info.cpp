/*
 * Builds the debug panel's pairs from the player and the scene at each call. Position, vertical
 * speed, endurance, mob counts and world time are formatted as text here. Flags, saturation and
 * the targeted cell stay typed values, which the panel turns into text when it draws.
 */
#include "ui/debug_overlay/debug_info.hpp"

#include <fmt/format.h>

#include "entities/player.hpp"
#include "world/scene/scene.hpp"

namespace voxmire::ui {

DebugPairs DebugInfo::info() {
    const auto origin = player_.origin();
    const MobManager& mobs = scene_.mob_manager();
    const WorldCell& target = scene_.selected_block;
    // The pairs are listed in the panel's top-to-bottom order. Saturation is cast to a 64-bit
    // whole number so that it fits the DebugValue variant.
    return {
        {"Pos", fmt::format("X: {:.1f} Y: {:.1f} Z: {:.1f}", origin[0], origin[1], origin[2])},
        {"Vel Y", fmt::format("{:.2f}", player_.velocity_y())},
        {"Grounded", player_.is_grounded()},
        {"In Water", player_.is_in_water()},
        {"Is Running", player_.is_running()},
        {"Is Crouching", player_.is_crouching()},
        {"Saturation", static_cast<std::int64_t>(player_.saturation())},
        {"Endurance", fmt::format("{:.1f}", player_.endurance())},
        {"Look Target", std::array<std::int64_t, 3>{target.x, target.y, target.z}},
        {"Active Mobs", fmt::format("{}/{}", mobs.active_count(), mobs.total_count())},
        {"Visible Mobs", fmt::format("{}/{}", mobs.rendered_count(), mobs.total_count())},
        {"Weather", scene_.weather_state().weather_profile()},
        {"Time", fmt::format("{:.1f}", scene_.world_elapsed_seconds())},
    };
}

}  // namespace voxmire::ui
