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

inline constexpr std::array<std::string_view, SETTINGS_CONTROL_COUNT> SETTINGS_CONTROL_ID_TEXT = {
    "difficulty",           "player_name",          "theme",
    "graphics_quality",     "render_scale",         "maximum_render_resolution",
    "gamma_correction",     "render_distance",      "vertical_render_distance",
    "antialiasing_mode",    "antialiasing_samples", "fxaa_enabled",
    "direct_lighting_enabled", "light_shadows_enabled", "reflections_enabled",
    "water_transmission_enabled", "clouds_enabled", "show_grid",
    "field_of_view",        "mouse_sensitivity",    "global_volume",
};
constexpr std::string_view to_text(SettingsControlId id) {
    return SETTINGS_CONTROL_ID_TEXT[static_cast<std::size_t>(id)];
}

struct SettingsControlDefinition {
    std::string_view label;
    SettingsControlKind kind = SettingsControlKind::DROPDOWN;
    std::string_view value_suffix;
    bool is_custom_graphics_control = false;
    SettingsSection section = SettingsSection::GAMEPLAY;
};

inline constexpr std::array<SettingsControlDefinition, SETTINGS_CONTROL_COUNT> SETTINGS_CONTROL_DEFINITIONS = {{
    {"Difficulty", SettingsControlKind::DROPDOWN, "", false, SettingsSection::GAMEPLAY},
    {"Player Name", SettingsControlKind::TEXT_FIELD, "", false, SettingsSection::GAMEPLAY},
    {"Color Theme", SettingsControlKind::DROPDOWN, "", false, SettingsSection::GAMEPLAY},
    {"Graphics Preset", SettingsControlKind::DROPDOWN, "", false, SettingsSection::GRAPHICS},
    {"Render Scale", SettingsControlKind::SLIDER, "%", true, SettingsSection::GRAPHICS},
    {"Maximum Render Resolution", SettingsControlKind::DROPDOWN, "", true, SettingsSection::GRAPHICS},
    {"Gamma", SettingsControlKind::SLIDER, "", true, SettingsSection::GRAPHICS},
    {"Render Distance", SettingsControlKind::SLIDER, " chunks", true, SettingsSection::GRAPHICS},
    {"Vertical Distance", SettingsControlKind::SLIDER, " chunks", true, SettingsSection::GRAPHICS},
    {"AA Mode", SettingsControlKind::DROPDOWN, "", true, SettingsSection::GRAPHICS},
    {"AA Samples", SettingsControlKind::DROPDOWN, "", true, SettingsSection::GRAPHICS},
    {"FXAA", SettingsControlKind::CHECKBOX, "", true, SettingsSection::GRAPHICS},
    {"Direct Lighting", SettingsControlKind::CHECKBOX, "", true, SettingsSection::GRAPHICS},
    {"Light Shadows", SettingsControlKind::CHECKBOX, "", true, SettingsSection::GRAPHICS},
    {"Reflections", SettingsControlKind::CHECKBOX, "", true, SettingsSection::GRAPHICS},
    {"Water Transmission", SettingsControlKind::CHECKBOX, "", true, SettingsSection::GRAPHICS},
    {"Clouds", SettingsControlKind::CHECKBOX, "", true, SettingsSection::GRAPHICS},
    {"Show Grid", SettingsControlKind::CHECKBOX, "", true, SettingsSection::GRAPHICS},
    {"Field of View", SettingsControlKind::SLIDER, " deg", false, SettingsSection::CONTROLS},
    {"Mouse Sensitivity", SettingsControlKind::SLIDER, "%", false, SettingsSection::CONTROLS},
    {"Global Volume", SettingsControlKind::SLIDER, "%", false, SettingsSection::SOUND},
}};

constexpr const SettingsControlDefinition& definition_of(SettingsControlId id) {
    return SETTINGS_CONTROL_DEFINITIONS[static_cast<std::size_t>(id)];
}

// Every control in table order.
inline constexpr auto ALL_SETTINGS_CONTROL_IDS = [] {
    std::array<SettingsControlId, SETTINGS_CONTROL_COUNT> ids{};
    for (std::size_t index = 0; index < SETTINGS_CONTROL_COUNT; ++index) {
        ids[index] = static_cast<SettingsControlId>(index);
    }
    return ids;
}();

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
