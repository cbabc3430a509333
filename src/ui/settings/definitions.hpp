// The vocabulary of the settings screens: the four sections, the controls (21 with the six
// tracer switches) with their labels, kinds and places, the dropdowns' option lists and the
// sliders' ranges.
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
    // One checkbox per tracer switch, in the order of `GRAPHICS_TOGGLES`, whose rows give their
    // keys and labels; a switch added there takes the next id without a name here.
    DIRECT_LIGHTING_ENABLED,
    LIGHT_SHADOWS_ENABLED,
    REFLECTIONS_ENABLED,
    WATER_TRANSMISSION_ENABLED,
    CLOUDS_ENABLED,
    SHOW_GRID,
    FIELD_OF_VIEW = FXAA_ENABLED + 1 + static_cast<int>(GRAPHICS_TOGGLES.size()),
    MOUSE_SENSITIVITY,
    GLOBAL_VOLUME,
};
inline constexpr std::size_t SETTINGS_CONTROL_COUNT = static_cast<std::size_t>(SettingsControlId::GLOBAL_VOLUME) + 1;

// The checkbox of the switch at `index` in `GRAPHICS_TOGGLES`.
constexpr SettingsControlId toggle_control_id(std::size_t index) {
    return static_cast<SettingsControlId>(static_cast<std::size_t>(SettingsControlId::FXAA_ENABLED) + 1 + index);
}
// The index in `GRAPHICS_TOGGLES` of a switch's checkbox; absent for another control.
constexpr std::optional<std::size_t> toggle_index_of(SettingsControlId id) {
    const auto first = static_cast<std::size_t>(toggle_control_id(0));
    const auto index = static_cast<std::size_t>(id);
    if (index < first || index - first >= GRAPHICS_TOGGLES.size()) {
        return std::nullopt;
    }
    return index - first;
}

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

// The table of controls; the switches' rows come from `GRAPHICS_TOGGLES`.
inline constexpr auto SETTINGS_CONTROL_DEFINITIONS = [] {
    constexpr std::array<SettingsControlDefinition, 12> before_switches = {{
        {"difficulty", "Difficulty", SettingsControlKind::DROPDOWN, "", SettingsSection::GAMEPLAY, std::nullopt},
        {"player_name", "Player Name", SettingsControlKind::TEXT_FIELD, "", SettingsSection::GAMEPLAY, std::nullopt},
        {"theme", "Color Theme", SettingsControlKind::DROPDOWN, "", SettingsSection::GAMEPLAY, std::nullopt},
        {"graphics_quality", "Graphics Preset", SettingsControlKind::DROPDOWN, "", SettingsSection::GRAPHICS,
         std::nullopt},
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
    }};
    constexpr std::array<SettingsControlDefinition, 3> after_switches = {{
        {"field_of_view", "Field of View", SettingsControlKind::SLIDER, " deg", SettingsSection::CONTROLS,
         std::nullopt},
        {"mouse_sensitivity", "Mouse Sensitivity", SettingsControlKind::SLIDER, "%", SettingsSection::CONTROLS,
         std::nullopt},
        {"global_volume", "Global Volume", SettingsControlKind::SLIDER, "%", SettingsSection::SOUND, std::nullopt},
    }};
    static_assert(before_switches.size() == static_cast<std::size_t>(SettingsControlId::DIRECT_LIGHTING_ENABLED));
    static_assert(after_switches.size() ==
                  SETTINGS_CONTROL_COUNT - static_cast<std::size_t>(SettingsControlId::FIELD_OF_VIEW));
    std::array<SettingsControlDefinition, SETTINGS_CONTROL_COUNT> rows{};
    std::size_t next = 0;
    for (const SettingsControlDefinition& row : before_switches) {
        rows[next++] = row;
    }
    for (const GraphicsToggleRow& toggle : GRAPHICS_TOGGLES) {
        rows[next++] = graphics_control(toggle.key, toggle.label, SettingsControlKind::CHECKBOX);
    }
    for (const SettingsControlDefinition& row : after_switches) {
        rows[next++] = row;
    }
    return rows;
}();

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

namespace settings_detail {
// The named switch ids stand at their switch's row.
constexpr bool named_switch_controls_match_their_rows() {
    constexpr std::pair<SettingsControlId, GraphicsSettings> named[] = {
        {SettingsControlId::DIRECT_LIGHTING_ENABLED, GraphicsSettings::DIRECT_LIGHTING_ENABLED},
        {SettingsControlId::LIGHT_SHADOWS_ENABLED, GraphicsSettings::LIGHT_SHADOWS_ENABLED},
        {SettingsControlId::REFLECTIONS_ENABLED, GraphicsSettings::REFLECTIONS_ENABLED},
        {SettingsControlId::WATER_TRANSMISSION_ENABLED, GraphicsSettings::WATER_TRANSMISSION_ENABLED},
        {SettingsControlId::CLOUDS_ENABLED, GraphicsSettings::CLOUDS_ENABLED},
        {SettingsControlId::SHOW_GRID, GraphicsSettings::SHOW_GRID},
    };
    for (const auto& [id, key] : named) {
        if (definition_of(id).graphics_key != key) {
            return false;
        }
    }
    return true;
}
}  // namespace settings_detail
static_assert(settings_detail::named_switch_controls_match_their_rows());

// The custom graphics control that writes a graphics key.
constexpr SettingsControlId control_of(GraphicsSettings key) {
    for (const SettingsControlId id : ALL_SETTINGS_CONTROL_IDS) {
        if (definition_of(id).graphics_key == key) {
            return id;
        }
    }
    return SettingsControlId::GRAPHICS_QUALITY;
}

// The controls of a section in table order (3, 9 plus the switches, 2 and 1 of them).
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
