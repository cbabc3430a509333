/*
 * Builds the renderer's configuration from the settings store and writes it as one log line.
 * from_game_settings copies the store's resolved graphics values field by field and takes the
 * chunk size and the profiling and HUD flags from the caller. with_defer_full_shader_compile
 * returns a changed copy and leaves the original as it was. to_text formats each field through
 * small local helpers, so booleans, absent values and the toggle rows all read the same way.
 */
#include "core/renderer_settings.hpp"

#include <fmt/format.h>

#include "core/settings_manager.hpp"
#include "utils/text_format.hpp"

namespace voxmire {
namespace {

// Capitalised words, so the log shows True/False rather than fmt's own true/false.
std::string boolean_text(bool value) { return value ? "True" : "False"; }

std::string resolution_text(const std::optional<RenderResolution>& resolution) {
    // An absent limit prints as None; a present one prints as the tuple format_tuple makes of
    // width and height.
    return resolution ? format_tuple({resolution->width, resolution->height}) : "None";
}

// "direct_lighting_enabled=True, ..., show_grid=False, " in the switches' order.
std::string toggles_text(const GraphicsToggles& toggles) {
    std::string text;
    // Each row pairs a key with a member pointer into GraphicsToggles, read through `.*`. Each
    // entry ends in ", ", so the caller can put the next field straight after the last toggle.
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        text += fmt::format("{}={}, ", to_text(row.key), boolean_text(toggles.*row.field));
    }
    return text;
}

std::string optional_float_text(const std::optional<double>& value) { return value ? format_float(*value) : "None"; }

}  // namespace

RendererSettings RendererSettings::from_game_settings(const SettingsManager& settings, int chunk_size,
                                                      bool profiling_enabled, bool hud_enabled) {
    // The resolved graphics are read once into a local, so each graphics field comes from the same
    // result. A failure in graphics_settings() leaves before any field is set.
    const ResolvedGraphicsSettings graphics = settings.graphics_settings();
    RendererSettings result;
    result.render_scale = graphics.render_scale;
    result.maximum_render_resolution = dimensions(graphics.maximum_render_resolution);
    result.gamma_correction = graphics.gamma_correction;
    result.chunk_size = chunk_size;
    result.render_distance = graphics.render_distance;
    result.vertical_render_distance = graphics.vertical_render_distance;
    result.antialiasing_mode = graphics.antialiasing_mode;
    result.antialiasing_samples = graphics.antialiasing_samples;
    result.fxaa_enabled = graphics.fxaa_enabled;
    // The field of view comes from the store's own accessor, not from the graphics block.
    result.field_of_view = settings.field_of_view();
    result.profiling_enabled = profiling_enabled;
    result.hud_enabled = hud_enabled;
    result.toggles = graphics.toggles;
    return result;
}

RendererSettings RendererSettings::with_defer_full_shader_compile(bool defer) const {
    RendererSettings copy = *this;
    // from_game_settings never sets this flag, so it stays false unless a copy is made here.
    copy.defer_full_shader_compile = defer;
    return copy;
}

std::string to_text(const RendererSettings& settings) {
    // The toggle text sits just before defer_full_shader_compile, keeping declaration order. Its
    // own trailing ", " supplies the separator.
    return fmt::format(
        "render_scale={}, maximum_render_resolution={}, gamma_correction={}, chunk_size={}, render_distance={}, "
        "vertical_render_distance={}, antialiasing_mode={}, antialiasing_samples={}, fxaa_enabled={}, "
        "field_of_view={}, profiling_enabled={}, hud_enabled={}, {}defer_full_shader_compile={}",
        format_float(settings.render_scale), resolution_text(settings.maximum_render_resolution),
        format_float(settings.gamma_correction), settings.chunk_size, format_float(settings.render_distance),
        optional_float_text(settings.vertical_render_distance), to_text(settings.antialiasing_mode),
        settings.antialiasing_samples, boolean_text(settings.fxaa_enabled), settings.field_of_view,
        boolean_text(settings.profiling_enabled), boolean_text(settings.hud_enabled), toggles_text(settings.toggles),
        boolean_text(settings.defer_full_shader_compile));
}

}  // namespace voxmire
