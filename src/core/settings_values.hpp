// The vocabulary of the settings file: section and key names, the graphics value enumerations
// whose text is what the file stores, the four graphics quality presets and the field of view
// rule. Pure values and tables, usable by the store, the renderer and the menus alike.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace voxmire {

// Section and key names of the settings file.
enum class SettingsKey {
    UI,
    THEME,
    GAMEPLAY,
    PLAYER_NAME,
    DIFFICULTY,
    WORLD,
    WORLD_NAME,
    WORLD_SEED,
    GRAPHICS,
    QUALITY,
    CONTROLS,
    MOUSE_SENSITIVITY,
    FIELD_OF_VIEW,
    SOUND,
    GLOBAL_VOLUME,
};

inline constexpr std::array<std::string_view, 15> SETTINGS_KEY_TEXT = {
    "ui",    "theme",   "gameplay", "player_name", "difficulty",        "world",         "name",  "seed",
    "graphics", "quality", "controls", "mouse_sensitivity", "field_of_view", "sound", "global_volume",
};

// The 14 graphics keys besides "quality", in declaration order.
enum class GraphicsSettings {
    RENDER_DISTANCE,
    VERTICAL_RENDER_DISTANCE,
    RENDER_SCALE,
    MAXIMUM_RENDER_RESOLUTION,
    GAMMA_CORRECTION,
    ANTIALIASING_MODE,
    ANTIALIASING_SAMPLES,
    FXAA_ENABLED,
    DIRECT_LIGHTING_ENABLED,
    LIGHT_SHADOWS_ENABLED,
    REFLECTIONS_ENABLED,
    WATER_TRANSMISSION_ENABLED,
    CLOUDS_ENABLED,
    SHOW_GRID,
};

inline constexpr std::size_t GRAPHICS_SETTINGS_COUNT = 14;

inline constexpr std::array<std::string_view, GRAPHICS_SETTINGS_COUNT> GRAPHICS_SETTINGS_TEXT = {
    "render_distance",         "vertical_render_distance", "render_scale",
    "maximum_render_resolution", "gamma_correction",       "antialiasing_mode",
    "antialiasing_samples",    "fxaa_enabled",             "direct_lighting_enabled",
    "light_shadows_enabled",   "reflections_enabled",      "water_transmission_enabled",
    "clouds_enabled",          "show_grid",
};

// The three orders of the graphics keys: declaration, the custom form's order in the file, and
// the order in which present keys override a preset (the first bad one is the error reported).
inline constexpr std::array<GraphicsSettings, GRAPHICS_SETTINGS_COUNT> GRAPHICS_SETTINGS_DECLARATION_ORDER = {
    GraphicsSettings::RENDER_DISTANCE,         GraphicsSettings::VERTICAL_RENDER_DISTANCE,
    GraphicsSettings::RENDER_SCALE,            GraphicsSettings::MAXIMUM_RENDER_RESOLUTION,
    GraphicsSettings::GAMMA_CORRECTION,        GraphicsSettings::ANTIALIASING_MODE,
    GraphicsSettings::ANTIALIASING_SAMPLES,    GraphicsSettings::FXAA_ENABLED,
    GraphicsSettings::DIRECT_LIGHTING_ENABLED, GraphicsSettings::LIGHT_SHADOWS_ENABLED,
    GraphicsSettings::REFLECTIONS_ENABLED,     GraphicsSettings::WATER_TRANSMISSION_ENABLED,
    GraphicsSettings::CLOUDS_ENABLED,          GraphicsSettings::SHOW_GRID,
};
inline constexpr std::array<GraphicsSettings, GRAPHICS_SETTINGS_COUNT> GRAPHICS_SETTINGS_STORED_ORDER = {
    GraphicsSettings::RENDER_SCALE,            GraphicsSettings::MAXIMUM_RENDER_RESOLUTION,
    GraphicsSettings::GAMMA_CORRECTION,        GraphicsSettings::RENDER_DISTANCE,
    GraphicsSettings::VERTICAL_RENDER_DISTANCE, GraphicsSettings::ANTIALIASING_MODE,
    GraphicsSettings::ANTIALIASING_SAMPLES,    GraphicsSettings::FXAA_ENABLED,
    GraphicsSettings::DIRECT_LIGHTING_ENABLED, GraphicsSettings::LIGHT_SHADOWS_ENABLED,
    GraphicsSettings::REFLECTIONS_ENABLED,     GraphicsSettings::WATER_TRANSMISSION_ENABLED,
    GraphicsSettings::CLOUDS_ENABLED,          GraphicsSettings::SHOW_GRID,
};
inline constexpr std::array<GraphicsSettings, GRAPHICS_SETTINGS_COUNT> GRAPHICS_SETTINGS_OVERRIDE_ORDER = {
    GraphicsSettings::RENDER_SCALE,            GraphicsSettings::MAXIMUM_RENDER_RESOLUTION,
    GraphicsSettings::RENDER_DISTANCE,         GraphicsSettings::GAMMA_CORRECTION,
    GraphicsSettings::VERTICAL_RENDER_DISTANCE, GraphicsSettings::ANTIALIASING_SAMPLES,
    GraphicsSettings::ANTIALIASING_MODE,       GraphicsSettings::FXAA_ENABLED,
    GraphicsSettings::DIRECT_LIGHTING_ENABLED, GraphicsSettings::LIGHT_SHADOWS_ENABLED,
    GraphicsSettings::REFLECTIONS_ENABLED,     GraphicsSettings::WATER_TRANSMISSION_ENABLED,
    GraphicsSettings::CLOUDS_ENABLED,          GraphicsSettings::SHOW_GRID,
};

// Graphics quality presets.
enum class GraphicsSettingValue { GRAPHICS_LOW, GRAPHICS_NORMAL, GRAPHICS_HIGH, GRAPHICS_CUSTOM };
inline constexpr std::array<std::string_view, 4> GRAPHICS_SETTING_VALUE_TEXT = {"low", "normal", "high", "custom"};

enum class AntialiasingMode { OFF, UNIFORM, ADAPTIVE };
inline constexpr std::array<std::string_view, 3> ANTIALIASING_MODE_TEXT = {"off", "uniform", "adaptive"};

// The cap on the traced image's size; "native" means none.
enum class MaximumRenderResolution { NATIVE, RESOLUTION_1920_1200, RESOLUTION_1600_1000, RESOLUTION_1280_800 };
inline constexpr std::array<std::string_view, 4> MAXIMUM_RENDER_RESOLUTION_TEXT = {"native", "1920x1200", "1600x1000",
                                                                                    "1280x800"};

constexpr std::string_view to_text(SettingsKey key) { return SETTINGS_KEY_TEXT[static_cast<std::size_t>(key)]; }
constexpr std::string_view to_text(GraphicsSettings key) {
    return GRAPHICS_SETTINGS_TEXT[static_cast<std::size_t>(key)];
}
constexpr std::string_view to_text(GraphicsSettingValue value) {
    return GRAPHICS_SETTING_VALUE_TEXT[static_cast<std::size_t>(value)];
}
constexpr std::string_view to_text(AntialiasingMode mode) {
    return ANTIALIASING_MODE_TEXT[static_cast<std::size_t>(mode)];
}
constexpr std::string_view to_text(MaximumRenderResolution resolution) {
    return MAXIMUM_RENDER_RESOLUTION_TEXT[static_cast<std::size_t>(resolution)];
}

namespace settings_detail {
template <typename Enum, std::size_t N>
constexpr std::optional<Enum> enum_with_text(const std::array<std::string_view, N>& table, std::string_view text) {
    for (std::size_t index = 0; index < N; ++index) {
        if (table[index] == text) {
            return static_cast<Enum>(index);
        }
    }
    return std::nullopt;
}
}  // namespace settings_detail

// The member whose text is exactly `text` (no trimming, no case folding), or nothing.
constexpr std::optional<GraphicsSettings> graphics_setting_from_text(std::string_view text) {
    return settings_detail::enum_with_text<GraphicsSettings>(GRAPHICS_SETTINGS_TEXT, text);
}
constexpr std::optional<GraphicsSettingValue> graphics_quality_from_text(std::string_view text) {
    return settings_detail::enum_with_text<GraphicsSettingValue>(GRAPHICS_SETTING_VALUE_TEXT, text);
}
constexpr std::optional<AntialiasingMode> antialiasing_mode_from_text(std::string_view text) {
    return settings_detail::enum_with_text<AntialiasingMode>(ANTIALIASING_MODE_TEXT, text);
}
constexpr std::optional<MaximumRenderResolution> maximum_render_resolution_from_text(std::string_view text) {
    return settings_detail::enum_with_text<MaximumRenderResolution>(MAXIMUM_RENDER_RESOLUTION_TEXT, text);
}

struct RenderResolution {
    int width = 0;
    int height = 0;
    bool operator==(const RenderResolution&) const = default;
};

// Absent for "native", else the resolution's width and height.
constexpr std::optional<RenderResolution> dimensions(MaximumRenderResolution resolution) {
    switch (resolution) {
        case MaximumRenderResolution::RESOLUTION_1920_1200: return RenderResolution{1920, 1200};
        case MaximumRenderResolution::RESOLUTION_1600_1000: return RenderResolution{1600, 1000};
        case MaximumRenderResolution::RESOLUTION_1280_800: return RenderResolution{1280, 800};
        case MaximumRenderResolution::NATIVE: break;
    }
    return std::nullopt;
}

// The 14 graphics values, typed, in declaration order. Values are not range-checked: the
// renderer and the chunk window bring scale, distances and samples into range where they use them.
struct ResolvedGraphicsSettings {
    double render_distance = 20.0;
    double vertical_render_distance = 6.0;
    double render_scale = 0.75;
    MaximumRenderResolution maximum_render_resolution = MaximumRenderResolution::RESOLUTION_1920_1200;
    double gamma_correction = 2.2;
    AntialiasingMode antialiasing_mode = AntialiasingMode::UNIFORM;
    std::int64_t antialiasing_samples = 2;
    bool fxaa_enabled = true;
    bool direct_lighting_enabled = true;
    bool light_shadows_enabled = true;
    bool reflections_enabled = true;
    bool water_transmission_enabled = true;
    bool clouds_enabled = true;
    bool show_grid = false;

    bool operator==(const ResolvedGraphicsSettings&) const = default;
};

// The preset values of a quality; the defaults above are the "normal" preset.
constexpr ResolvedGraphicsSettings graphics_preset(GraphicsSettingValue quality) {
    switch (quality) {
        case GraphicsSettingValue::GRAPHICS_LOW:
            return {12.0, 6.0, 0.4, MaximumRenderResolution::RESOLUTION_1600_1000, 2.2, AntialiasingMode::OFF, 1,
                    false, true, false, false, true, false, false};
        case GraphicsSettingValue::GRAPHICS_HIGH:
            return {30.0, 8.0, 1.0, MaximumRenderResolution::NATIVE, 2.2, AntialiasingMode::ADAPTIVE, 4,
                    true, true, true, true, true, true, false};
        case GraphicsSettingValue::GRAPHICS_CUSTOM:
            return {20.0, 8.0, 0.75, MaximumRenderResolution::NATIVE, 2.2, AntialiasingMode::UNIFORM, 2,
                    true, true, true, true, true, true, false};
        case GraphicsSettingValue::GRAPHICS_NORMAL: break;
    }
    return {};
}

inline constexpr int DEFAULT_FIELD_OF_VIEW = 90;
inline constexpr int MIN_FIELD_OF_VIEW = 60;
inline constexpr int MAX_FIELD_OF_VIEW = 110;

// Degrees rounded to the nearest whole number (halves to even), then clamped to 60..110.
// ArgumentError for a non-finite value. Used by the store and the renderer.
int normalize_field_of_view(double degrees);

}  // namespace voxmire
