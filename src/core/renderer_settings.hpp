// The renderer's immutable configuration, built from the settings store at start-up and on every
// settings apply; a backend given none uses the defaults below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/settings_values.hpp"

namespace voxmire {

class SettingsManager;

struct RendererSettings {
    double render_scale = 1.0;
    std::optional<RenderResolution> maximum_render_resolution;
    double gamma_correction = 2.2;
    int chunk_size = 16;
    // In chunks; the chunk window brings it into range.
    double render_distance = 1.0;
    // Absent means equal to the render distance.
    std::optional<double> vertical_render_distance;
    AntialiasingMode antialiasing_mode = AntialiasingMode::UNIFORM;
    std::int64_t antialiasing_samples = 1;
    bool fxaa_enabled = true;
    int field_of_view = DEFAULT_FIELD_OF_VIEW;
    bool profiling_enabled = false;
    bool hud_enabled = true;
    // The lighting, shadow, reflection, water-transmission, cloud and grid switches.
    GraphicsToggles toggles;
    // Set only for the renderer built at start-up, which then begins with the basic program.
    bool defer_full_shader_compile = false;

    // The store's resolved graphics values and its (controls) field of view, with the caller's
    // chunk size and profiling and HUD flags. Fails as graphics_settings() fails.
    static RendererSettings from_game_settings(const SettingsManager& settings, int chunk_size = 16,
                                               bool profiling_enabled = false, bool hud_enabled = true);

    RendererSettings with_defer_full_shader_compile(bool defer) const;

    bool operator==(const RendererSettings&) const = default;
};

// The log form: "render_scale=0.75, maximum_render_resolution=(1920, 1200), ..." with every
// field in declaration order; booleans as True/False, absent values as None.
std::string to_text(const RendererSettings& settings);

}  // namespace voxmire
