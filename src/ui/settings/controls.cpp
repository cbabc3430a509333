/*
 * Maps each settings control id to its widget and to the value applying writes, and builds the
 * widget record with its initial values and places. widget_for and value_for each switch on the
 * named ids and fall back to toggle_index_of for the tracer switches, so a new switch needs no
 * case of its own. all and custom_graphics_controls walk ALL_SETTINGS_CONTROL_IDS through
 * widget_for and so keep table order. The factory's lambdas take placement from the layout and
 * option lists and slider ranges from the definitions.
 */
#include "ui/settings/controls.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ui/settings/values.hpp"

namespace voxmire::ui {
namespace {

using Id = SettingsControlId;

// Whichever alternative the variant holds becomes the matching JSON type, e.g. the AA samples
// option 4 becomes the JSON number 4, not the text "4".
nlohmann::ordered_json option_json(const SettingOptionValue& value) {
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::get<std::int64_t>(value);
}

// Shows the gamma slider's integer as tenths with one decimal: 22 is shown as 2.2, 10 as 1.0.
std::string gamma_text(int value) { return fmt::format("{:.1f}", value / 10.0); }

}  // namespace

SettingsControlWidget SettingsControls::widget_for(SettingsControlId id) {
    switch (id) {
        case Id::DIFFICULTY: return &difficulty_dropdown;
        case Id::PLAYER_NAME: return &player_name_input;
        case Id::THEME: return &theme_dropdown;
        case Id::GRAPHICS_QUALITY: return &graphics_quality_dropdown;
        case Id::RENDER_SCALE: return &render_scale_slider;
        case Id::MAXIMUM_RENDER_RESOLUTION: return &maximum_render_resolution_dropdown;
        case Id::GAMMA_CORRECTION: return &gamma_correction_slider;
        case Id::RENDER_DISTANCE: return &render_distance_slider;
        case Id::VERTICAL_RENDER_DISTANCE: return &vertical_render_distance_slider;
        case Id::ANTIALIASING_MODE: return &antialiasing_mode_dropdown;
        case Id::ANTIALIASING_SAMPLES: return &antialiasing_samples_dropdown;
        case Id::FXAA_ENABLED: return &fxaa_checkbox;
        case Id::FIELD_OF_VIEW: return &field_of_view_slider;
        case Id::MOUSE_SENSITIVITY: return &mouse_sensitivity_slider;
        case Id::GLOBAL_VOLUME: return &global_volume_slider;
        default: break;
    }
    // The switches have no case; their id minus the first switch id indexes toggle_checkboxes,
    // e.g. REFLECTIONS_ENABLED gives index 2.
    if (const std::optional<std::size_t> toggle = toggle_index_of(id)) {
        return &toggle_checkboxes[*toggle];
    }
    // An id that is neither named nor a switch yields the difficulty dropdown rather than an
    // error.
    return &difficulty_dropdown;
}

nlohmann::ordered_json SettingsControls::value_for(SettingsControlId id) const {
    // The sliders' whole numbers divided by 100 or 10 have no more decimals than the rounding
    // keeps, so each quotient already is the rounded fraction.
    switch (id) {
        case Id::DIFFICULTY: return option_json(difficulty_dropdown.value());
        case Id::PLAYER_NAME: return player_name_input.text;
        case Id::THEME: return normalize_theme_mode(option_json(theme_dropdown.value()));
        case Id::GRAPHICS_QUALITY: return option_json(graphics_quality_dropdown.value());
        // Render scale slider at 75 is written as 0.75.
        case Id::RENDER_SCALE: return render_scale_slider.value() / 100.0;
        case Id::MAXIMUM_RENDER_RESOLUTION: return option_json(maximum_render_resolution_dropdown.value());
        // Gamma slider at 22 is written as 2.2.
        case Id::GAMMA_CORRECTION: return gamma_correction_slider.value() / 10.0;
        // Both distances, the field of view and the volume are written as the slider's integer
        // unchanged.
        case Id::RENDER_DISTANCE: return render_distance_slider.value();
        case Id::VERTICAL_RENDER_DISTANCE: return vertical_render_distance_slider.value();
        case Id::ANTIALIASING_MODE: return option_json(antialiasing_mode_dropdown.value());
        case Id::ANTIALIASING_SAMPLES: return option_json(antialiasing_samples_dropdown.value());
        case Id::FXAA_ENABLED: return fxaa_checkbox.value();
        case Id::FIELD_OF_VIEW: return field_of_view_slider.value();
        // Mouse sensitivity slider at 10 is written as 0.1.
        case Id::MOUSE_SENSITIVITY: return mouse_sensitivity_slider.value() / 100.0;
        case Id::GLOBAL_VOLUME: return global_volume_slider.value();
        default: break;
    }
    if (const std::optional<std::size_t> toggle = toggle_index_of(id)) {
        return toggle_checkboxes[*toggle].value();
    }
    // An id outside every case is written as JSON null.
    return nullptr;
}

// One pointer per id, so 21 entries; they point into this record and are only valid while it stays
// at its current address.
std::vector<SettingsControlWidget> SettingsControls::all() {
    std::vector<SettingsControlWidget> widgets;
    for (const SettingsControlId id : ALL_SETTINGS_CONTROL_IDS) {
        widgets.push_back(widget_for(id));
    }
    return widgets;
}

// Selects the definitions that carry a graphics key, which the table gives to the rows from render
// scale through the last switch.
std::vector<SettingsControlWidget> SettingsControls::custom_graphics_controls() {
    std::vector<SettingsControlWidget> widgets;
    for (const SettingsControlId id : ALL_SETTINGS_CONTROL_IDS) {
        if (definition_of(id).is_custom_graphics_control()) {
            widgets.push_back(widget_for(id));
        }
    }
    return widgets;
}

SettingsControls create_settings_controls(const SettingsLayout& layout, const Font& font_body, const Font& font_input,
                                          const MenuTheme& theme) {
    // Every rectangle comes from the layout by column name, top and height; dropdowns are 34 high,
    // sliders 45 or 50, checkboxes 30.
    const auto place = [&](std::string_view column, int top, int height) {
        return layout.settings_control_rect(column, top, height);
    };
    // index is the option selected at first, e.g. 1 picks "normal" for difficulty and the preset,
    // "1920x1200" for the resolution and 2 samples; theme uses 0, "dark".
    const auto dropdown = [&](Id id, std::string_view column, int top, std::size_t index) {
        return Dropdown(place(column, top, 34), settings_control_options(id), font_input, index, theme);
    };
    // Bounds come from settings_slider_range; the optional formatter turns the integer into the
    // text shown beside it.
    const auto slider = [&](Id id, std::string_view label, std::string_view suffix, std::string_view column, int top,
                            int height, int value, std::function<std::string(int)> formatter = {}) {
        const SliderRange range = settings_slider_range(id);
        return Slider(place(column, top, height), std::string(label), font_input, range.minimum, range.maximum, value,
                      std::string(suffix), std::move(formatter), theme);
    };
    // Every checkbox sits in the right column at settings_checkbox_top, so FXAA is at 166 and the
    // first switch 30 lower at 196.
    const auto checkbox = [&](Id id, bool checked) {
        return Checkbox(place("right", settings_checkbox_top(id), 30), std::string(definition_of(id).label),
                        font_body, checked, theme);
    };
    // Each switch starts as the defaults have it.
    const auto toggle_checkboxes = [&]<std::size_t... Index>(std::index_sequence<Index...>) {
        // The index pack expands to one checkbox per GRAPHICS_TOGGLES row, each reading its row's
        // member pointer from a default-constructed GraphicsToggles, and builds the array directly
        // in place.
        return std::array<Checkbox, sizeof...(Index)>{
            checkbox(toggle_control_id(Index), GraphicsToggles{}.*GRAPHICS_TOGGLES[Index].field)...};
    };
    // The text field's initial text is set after construction, so it is built apart from the
    // aggregate below.
    TextField player_name(place("left", 235, 34), font_input, "Player Name", false, std::nullopt, std::nullopt, theme);
    player_name.text = std::string(DEFAULT_PLAYER_NAME);
    // Aggregate initialisation follows member declaration order, so this list must match
    // SettingsControls' fields one for one; sliders start at render scale 75, gamma 22, distances
    // 8 and 5, sensitivity 10.
    return SettingsControls{
        dropdown(Id::DIFFICULTY, "left", 155, 1),
        std::move(player_name),
        dropdown(Id::THEME, "left", 315, 0),
        dropdown(Id::GRAPHICS_QUALITY, "left", 124, 1),
        slider(Id::RENDER_SCALE, "Render Scale", "%", "left", 166, 45, 75),
        dropdown(Id::MAXIMUM_RENDER_RESOLUTION, "right", 124, 1),
        slider(Id::GAMMA_CORRECTION, "Gamma", "", "left", 218, 45, 22, gamma_text),
        slider(Id::RENDER_DISTANCE, "Render Distance", "", "left", 270, 45, 8),
        slider(Id::VERTICAL_RENDER_DISTANCE, "Vertical Render Distance", "", "left", 322, 45, 5),
        dropdown(Id::ANTIALIASING_MODE, "left", 406, 1),
        dropdown(Id::ANTIALIASING_SAMPLES, "right", 406, 1),
        checkbox(Id::FXAA_ENABLED, true),
        toggle_checkboxes(std::make_index_sequence<GRAPHICS_TOGGLES.size()>()),
        slider(Id::FIELD_OF_VIEW, "Field of View", " deg", "full", 155, 50, DEFAULT_FIELD_OF_VIEW_DEGREES),
        slider(Id::MOUSE_SENSITIVITY, "Mouse Sensitivity", "%", "full", 155, 50, 10),
        slider(Id::GLOBAL_VOLUME, "Global Volume", "%", "full", 155, 50, DEFAULT_GLOBAL_VOLUME),
    };
}

}  // namespace voxmire::ui
