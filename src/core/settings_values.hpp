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

// How a graphics key's value is read from the file and kept.
enum class GraphicsSettingKind { FLOAT, WHOLE_NUMBER, BOOLEAN, ANTIALIASING_MODE, MAXIMUM_RENDER_RESOLUTION };

// One row per graphics key, in declaration order: its text (also the name of its menu control
// and, for a switch the tracer reads, of its uniform), its kind, and its place in the two other
// orders: the custom form's order in the file (`stored_place`) and the order in which present
// keys override a preset, the first bad one being the error reported (`override_place`).
struct GraphicsSettingRow {
    GraphicsSettings key;
    std::string_view text;
    GraphicsSettingKind kind;
    std::size_t stored_place;
    std::size_t override_place;
};

inline constexpr std::array<GraphicsSettingRow, GRAPHICS_SETTINGS_COUNT> GRAPHICS_SETTING_ROWS = {{
    {GraphicsSettings::RENDER_DISTANCE, "render_distance", GraphicsSettingKind::FLOAT, 3, 2},
    {GraphicsSettings::VERTICAL_RENDER_DISTANCE, "vertical_render_distance", GraphicsSettingKind::FLOAT, 4, 4},
    {GraphicsSettings::RENDER_SCALE, "render_scale", GraphicsSettingKind::FLOAT, 0, 0},
    {GraphicsSettings::MAXIMUM_RENDER_RESOLUTION, "maximum_render_resolution",
     GraphicsSettingKind::MAXIMUM_RENDER_RESOLUTION, 1, 1},
    {GraphicsSettings::GAMMA_CORRECTION, "gamma_correction", GraphicsSettingKind::FLOAT, 2, 3},
    {GraphicsSettings::ANTIALIASING_MODE, "antialiasing_mode", GraphicsSettingKind::ANTIALIASING_MODE, 5, 6},
    {GraphicsSettings::ANTIALIASING_SAMPLES, "antialiasing_samples", GraphicsSettingKind::WHOLE_NUMBER, 6, 5},
    {GraphicsSettings::FXAA_ENABLED, "fxaa_enabled", GraphicsSettingKind::BOOLEAN, 7, 7},
    {GraphicsSettings::DIRECT_LIGHTING_ENABLED, "direct_lighting_enabled", GraphicsSettingKind::BOOLEAN, 8, 8},
    {GraphicsSettings::LIGHT_SHADOWS_ENABLED, "light_shadows_enabled", GraphicsSettingKind::BOOLEAN, 9, 9},
    {GraphicsSettings::REFLECTIONS_ENABLED, "reflections_enabled", GraphicsSettingKind::BOOLEAN, 10, 10},
    {GraphicsSettings::WATER_TRANSMISSION_ENABLED, "water_transmission_enabled", GraphicsSettingKind::BOOLEAN, 11,
     11},
    {GraphicsSettings::CLOUDS_ENABLED, "clouds_enabled", GraphicsSettingKind::BOOLEAN, 12, 12},
    {GraphicsSettings::SHOW_GRID, "show_grid", GraphicsSettingKind::BOOLEAN, 13, 13},
}};

namespace settings_detail {
// Rows stand at their key's index, and each order column names every place once.
constexpr bool graphics_setting_rows_are_well_formed() {
    std::array<bool, GRAPHICS_SETTINGS_COUNT> stored{};
    std::array<bool, GRAPHICS_SETTINGS_COUNT> overriding{};
    for (std::size_t index = 0; index < GRAPHICS_SETTINGS_COUNT; ++index) {
        const GraphicsSettingRow& row = GRAPHICS_SETTING_ROWS[index];
        if (static_cast<std::size_t>(row.key) != index || row.stored_place >= GRAPHICS_SETTINGS_COUNT ||
            row.override_place >= GRAPHICS_SETTINGS_COUNT || stored[row.stored_place] ||
            overriding[row.override_place]) {
            return false;
        }
        stored[row.stored_place] = true;
        overriding[row.override_place] = true;
    }
    return true;
}
}  // namespace settings_detail
static_assert(settings_detail::graphics_setting_rows_are_well_formed());

constexpr const GraphicsSettingRow& row_of(GraphicsSettings key) {
    return GRAPHICS_SETTING_ROWS[static_cast<std::size_t>(key)];
}

namespace settings_detail {
template <std::size_t GraphicsSettingRow::*Place>
constexpr std::array<GraphicsSettings, GRAPHICS_SETTINGS_COUNT> graphics_settings_order() {
    std::array<GraphicsSettings, GRAPHICS_SETTINGS_COUNT> order{};
    for (const GraphicsSettingRow& row : GRAPHICS_SETTING_ROWS) {
        order[row.*Place] = row.key;
    }
    return order;
}
}  // namespace settings_detail

inline constexpr auto GRAPHICS_SETTINGS_TEXT = [] {
    std::array<std::string_view, GRAPHICS_SETTINGS_COUNT> texts{};
    for (std::size_t index = 0; index < GRAPHICS_SETTINGS_COUNT; ++index) {
        texts[index] = GRAPHICS_SETTING_ROWS[index].text;
    }
    return texts;
}();

// The three orders of the graphics keys, from the table's columns.
inline constexpr auto GRAPHICS_SETTINGS_DECLARATION_ORDER = [] {
    std::array<GraphicsSettings, GRAPHICS_SETTINGS_COUNT> order{};
    for (std::size_t index = 0; index < GRAPHICS_SETTINGS_COUNT; ++index) {
        order[index] = GRAPHICS_SETTING_ROWS[index].key;
    }
    return order;
}();
inline constexpr auto GRAPHICS_SETTINGS_STORED_ORDER =
    settings_detail::graphics_settings_order<&GraphicsSettingRow::stored_place>();
inline constexpr auto GRAPHICS_SETTINGS_OVERRIDE_ORDER =
    settings_detail::graphics_settings_order<&GraphicsSettingRow::override_place>();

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

// The tracer's feature switches: one record from the resolved settings through the renderer
// settings into the renderer, which sends each as the uniform named by its key's text.
struct GraphicsToggles {
    bool direct_lighting_enabled = true;
    bool light_shadows_enabled = true;
    bool reflections_enabled = true;
    bool water_transmission_enabled = true;
    bool clouds_enabled = true;
    bool show_grid = false;

    bool operator==(const GraphicsToggles&) const = default;
};

// A switch's key, field and the label of its checkbox in both settings menus. The backends send
// the rows marked `backend_uniform` with their static uniforms; the other two go with the common
// ray-trace uniforms (the clouds with their parameters). Rows in the order a settings apply sends
// them and the menus list their checkboxes.
struct GraphicsToggleRow {
    GraphicsSettings key;
    bool GraphicsToggles::*field;
    bool backend_uniform;
    std::string_view label;
};
inline constexpr std::array<GraphicsToggleRow, 6> GRAPHICS_TOGGLES = {{
    {GraphicsSettings::DIRECT_LIGHTING_ENABLED, &GraphicsToggles::direct_lighting_enabled, true, "Direct Lighting"},
    {GraphicsSettings::LIGHT_SHADOWS_ENABLED, &GraphicsToggles::light_shadows_enabled, true, "Light Shadows"},
    {GraphicsSettings::REFLECTIONS_ENABLED, &GraphicsToggles::reflections_enabled, true, "Reflections"},
    {GraphicsSettings::WATER_TRANSMISSION_ENABLED, &GraphicsToggles::water_transmission_enabled, true,
     "Water Transmission"},
    {GraphicsSettings::CLOUDS_ENABLED, &GraphicsToggles::clouds_enabled, false, "Clouds"},
    {GraphicsSettings::SHOW_GRID, &GraphicsToggles::show_grid, false, "Show Grid"},
}};

// The switch row of a key; null for a key that is no switch.
constexpr const GraphicsToggleRow* toggle_row_of(GraphicsSettings key) {
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        if (row.key == key) {
            return &row;
        }
    }
    return nullptr;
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
    GraphicsToggles toggles;

    bool operator==(const ResolvedGraphicsSettings&) const = default;
};

// The preset values of a quality; the defaults above are the "normal" preset.
constexpr ResolvedGraphicsSettings graphics_preset(GraphicsSettingValue quality) {
    switch (quality) {
        case GraphicsSettingValue::GRAPHICS_LOW:
            return {12.0, 6.0, 0.4, MaximumRenderResolution::RESOLUTION_1600_1000, 2.2, AntialiasingMode::OFF, 1,
                    false, {true, false, false, true, false, false}};
        case GraphicsSettingValue::GRAPHICS_HIGH:
            return {30.0, 8.0, 1.0, MaximumRenderResolution::NATIVE, 2.2, AntialiasingMode::ADAPTIVE, 4,
                    true, {true, true, true, true, true, false}};
        case GraphicsSettingValue::GRAPHICS_CUSTOM:
            return {20.0, 8.0, 0.75, MaximumRenderResolution::NATIVE, 2.2, AntialiasingMode::UNIFORM, 2,
                    true, {true, true, true, true, true, false}};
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
