// The parsed command line: which profilers and reports exist and whether the HUD is drawn.
// Built once by parse_command_line before the game starts and read-only afterwards.
#pragma once

#include <filesystem>
#include <optional>

namespace voxmire {

struct RuntimeOptions {
    bool show_perf = false;
    bool show_render_profile = false;
    bool hud_enabled = true;
    std::optional<std::filesystem::path> profile_output;
    double profile_spike_threshold_ms = 25.0;
    double profile_sample_interval_seconds = 1.0;

    bool operator==(const RuntimeOptions&) const = default;
};

}  // namespace voxmire
