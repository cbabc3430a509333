// The vocabulary of the settings screens: the four sections, the 21 controls with their
// labels, kinds and places, the dropdowns' option lists and the sliders' ranges.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/settings_values.hpp"

namespace voxmire::ui {

// What an option writes into the settings: a text or a whole number.
using SettingOptionValue = std::variant<std::string, std::int64_t>;

struct SettingOption {
    SettingOptionValue value;
    std::string label;
    bool operator==(const SettingOption&) const = default;
};

using SettingOptions = std::vector<SettingOption>;

enum class SettingsSection { GAMEPLAY, GRAPHICS, CONTROLS, SOUND };
inline constexpr std::array<std::string_view, 4> SETTINGS_SECTION_TEXT = {"gameplay", "graphics", "controls", "sound"};
inline constexpr std::array<SettingsSection, 4> SETTINGS_SECTION_ORDER = {
    SettingsSection::GAMEPLAY, SettingsSection::GRAPHICS, SettingsSection::CONTROLS, SettingsSection::SOUND};
inline constexpr std::array<std::string_view, 4> SETTINGS_SECTION_LABELS = {"Gameplay", "Graphics", "Controls",
                                                                            "Sound"};
constexpr std::string_view to_text(SettingsSection section) {
    return SETTINGS_SECTION_TEXT[static_cast<std::size_t>(section)];
}
constexpr std::string_view section_label(SettingsSection section) {
    return SETTINGS_SECTION_LABELS[static_cast<std::size_t>(section)];
}

enum class SettingsControlKind { DROPDOWN, TEXT_FIELD, SLIDER, CHECKBOX };
inline constexpr std::array<std::string_view, 4> SETTINGS_CONTROL_KIND_TEXT = {"dropdown", "text_field", "slider",
                                                                               "checkbox"};
constexpr std::string_view to_text(SettingsControlKind kind) {
    return SETTINGS_CONTROL_KIND_TEXT[static_cast<std::size_t>(kind)];
}

enum class SettingsControlId {
    DIFFICULTY,
    PLAYER_NAME,
    THEME,
    GRAPHICS_QUALITY,
    RENDER_SCALE,
    MAXIMUM_RENDER_RESOLUTION,
    GAMMA_CORRECTION,
    RENDER_DISTANCE,
    VERTICAL_RENDER_DISTANCE,
    ANTIALIASING_MODE,
    ANTIALIASING_SAMPLES,
    FXAA_ENABLED,
    DIRECT_LIGHTING_ENABLED,
    LIGHT_SHADOWS_ENABLED,
    REFLECTIONS_ENABLED,
    WATER_TRANSMISSION_ENABLED,
    CLOUDS_ENABLED,
    SHOW_GRID,
    FIELD_OF_VIEW,
    MOUSE_SENSITIVITY,
    GLOBAL_VOLUME,
};
inline constexpr std::size_t SETTINGS_CONTROL_COUNT = 21;

struct SettingsControlDefinition {
    // The control's id text; a custom graphics control's is its settings key's text.
    std::string_view text;
    std::string_view label;
    SettingsControlKind kind = SettingsControlKind::DROPDOWN;
    std::string_view value_suffix;
    SettingsSection section = SettingsSection::GAMEPLAY;
    // The graphics key a custom graphics control writes; absent for the other controls.
    std::optional<GraphicsSettings> graphics_key;

    constexpr bool is_custom_graphics_control() const { return graphics_key.has_value(); }
};

// A custom graphics control: shown in the graphics section, named by and written to its key.
constexpr SettingsControlDefinition graphics_control(GraphicsSettings key, std::string_view label,
                                                     SettingsControlKind kind, std::string_view value_suffix = "") {
    return {to_text(key), label, kind, value_suffix, SettingsSection::GRAPHICS, key};
}

inline constexpr std::array<SettingsControlDefinition, SETTINGS_CONTROL_COUNT> SETTINGS_CONTROL_DEFINITIONS = {{
    {"difficulty", "Difficulty", SettingsControlKind::DROPDOWN, "", SettingsSection::GAMEPLAY, std::nullopt},
    {"player_name", "Player Name", SettingsControlKind::TEXT_FIELD, "", SettingsSection::GAMEPLAY, std::nullopt},
    {"theme", "Color Theme", SettingsControlKind::DROPDOWN, "", SettingsSection::GAMEPLAY, std::nullopt},
    {"graphics_quality", "Graphics Preset", SettingsControlKind::DROPDOWN, "", SettingsSection::GRAPHICS, std::nullopt},
    graphics_control(GraphicsSettings::RENDER_SCALE, "Render Scale", SettingsControlKind::SLIDER, "%"),
    graphics_control(GraphicsSettings::MAXIMUM_RENDER_RESOLUTION, "Maximum Render Resolution",
                     SettingsControlKind::DROPDOWN),
    graphics_control(GraphicsSettings::GAMMA_CORRECTION, "Gamma", SettingsControlKind::SLIDER),
    graphics_control(GraphicsSettings::RENDER_DISTANCE, "Render Distance", SettingsControlKind::SLIDER, " chunks"),
    graphics_control(GraphicsSettings::VERTICAL_RENDER_DISTANCE, "Vertical Distance", SettingsControlKind::SLIDER,
                     " chunks"),
    graphics_control(GraphicsSettings::ANTIALIASING_MODE, "AA Mode", SettingsControlKind::DROPDOWN),
    graphics_control(GraphicsSettings::ANTIALIASING_SAMPLES, "AA Samples", SettingsControlKind::DROPDOWN),
    graphics_control(GraphicsSettings::FXAA_ENABLED, "FXAA", SettingsControlKind::CHECKBOX),
    graphics_control(GraphicsSettings::DIRECT_LIGHTING_ENABLED, "Direct Lighting", SettingsControlKind::CHECKBOX),
    graphics_control(GraphicsSettings::LIGHT_SHADOWS_ENABLED, "Light Shadows", SettingsControlKind::CHECKBOX),
    graphics_control(GraphicsSettings::REFLECTIONS_ENABLED, "Reflections", SettingsControlKind::CHECKBOX),
    graphics_control(GraphicsSettings::WATER_TRANSMISSION_ENABLED, "Water Transmission", SettingsControlKind::CHECKBOX),
    graphics_control(GraphicsSettings::CLOUDS_ENABLED, "Clouds", SettingsControlKind::CHECKBOX),
    graphics_control(GraphicsSettings::SHOW_GRID, "Show Grid", SettingsControlKind::CHECKBOX),
    {"field_of_view", "Field of View", SettingsControlKind::SLIDER, " deg", SettingsSection::CONTROLS, std::nullopt},
    {"mouse_sensitivity", "Mouse Sensitivity", SettingsControlKind::SLIDER, "%", SettingsSection::CONTROLS, std::nullopt},
    {"global_volume", "Global Volume", SettingsControlKind::SLIDER, "%", SettingsSection::SOUND, std::nullopt},
}};

constexpr const SettingsControlDefinition& definition_of(SettingsControlId id) {
    return SETTINGS_CONTROL_DEFINITIONS[static_cast<std::size_t>(id)];
}
constexpr std::string_view to_text(SettingsControlId id) { return definition_of(id).text; }

// Every control in table order.
inline constexpr auto ALL_SETTINGS_CONTROL_IDS = [] {
    std::array<SettingsControlId, SETTINGS_CONTROL_COUNT> ids{};
    for (std::size_t index = 0; index < SETTINGS_CONTROL_COUNT; ++index) {
        ids[index] = static_cast<SettingsControlId>(index);
    }
    return ids;
}();

// The custom graphics control that writes a graphics key.
constexpr SettingsControlId control_of(GraphicsSettings key) {
    for (const SettingsControlId id : ALL_SETTINGS_CONTROL_IDS) {
        if (definition_of(id).graphics_key == key) {
            return id;
        }
    }
    return SettingsControlId::GRAPHICS_QUALITY;
}

// The controls of a section in table order (3, 15, 2 and 1 of them).
std::span<const SettingsControlId> settings_section_control_ids(SettingsSection section);

extern const SettingOptions DIFFICULTY_OPTIONS;
extern const SettingOptions THEME_OPTIONS;
extern const SettingOptions GRAPHICS_QUALITY_OPTIONS;
extern const SettingOptions MAXIMUM_RENDER_RESOLUTION_OPTIONS;
extern const SettingOptions ANTIALIASING_MODE_OPTIONS;
extern const SettingOptions ANTIALIASING_SAMPLE_OPTIONS;

// The option list of one of the six dropdowns; LookupError for another control.
const SettingOptions& settings_control_options(SettingsControlId id);

struct SliderRange {
    int minimum = 0;
    int maximum = 0;
    bool operator==(const SliderRange&) const = default;
};
// The range of one of the seven sliders; LookupError for another control.
SliderRange settings_slider_range(SettingsControlId id);

inline constexpr std::string_view DEFAULT_PLAYER_NAME = "Player";
inline constexpr int DEFAULT_FIELD_OF_VIEW_DEGREES = 90;
inline constexpr int DEFAULT_GLOBAL_VOLUME = 80;

}  // namespace voxmire::ui
