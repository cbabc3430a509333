// One widget per settings control, the record both settings menus edit, and its factory. The
// widgets hold the edited values; the settings store holds the applied ones.
#pragma once

#include <array>
#include <cstddef>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "ui/drawing/fonts.hpp"
#include "ui/settings/definitions.hpp"
#include "ui/settings/layout.hpp"
#include "ui/widgets/checkbox.hpp"
#include "ui/widgets/dropdown.hpp"
#include "ui/widgets/slider.hpp"
#include "ui/widgets/text_field.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

// The widget of one control.
using SettingsControlWidget = std::variant<Dropdown*, TextField*, Slider*, Checkbox*>;

struct SettingsControls {
    Dropdown difficulty_dropdown;
    TextField player_name_input;
    Dropdown theme_dropdown;
    Dropdown graphics_quality_dropdown;
    Slider render_scale_slider;
    Dropdown maximum_render_resolution_dropdown;
    Slider gamma_correction_slider;
    Slider render_distance_slider;
    Slider vertical_render_distance_slider;
    Dropdown antialiasing_mode_dropdown;
    Dropdown antialiasing_samples_dropdown;
    Checkbox fxaa_checkbox;
    // One per tracer switch, in the order of `GRAPHICS_TOGGLES`.
    std::array<Checkbox, GRAPHICS_TOGGLES.size()> toggle_checkboxes;
    Slider field_of_view_slider;
    Slider mouse_sensitivity_slider;
    Slider global_volume_slider;

    SettingsControlWidget widget_for(SettingsControlId id);
    // The checkbox of one of the tracer's switches.
    Checkbox& toggle_checkbox(GraphicsSettings key) { return *std::get<Checkbox*>(widget_for(control_of(key))); }
    // The switches' own names, kept for callers that mean one switch; a new switch needs none.
    Checkbox& direct_lighting_checkbox() { return toggle_checkbox(GraphicsSettings::DIRECT_LIGHTING_ENABLED); }
    Checkbox& light_shadows_checkbox() { return toggle_checkbox(GraphicsSettings::LIGHT_SHADOWS_ENABLED); }
    Checkbox& reflections_checkbox() { return toggle_checkbox(GraphicsSettings::REFLECTIONS_ENABLED); }
    Checkbox& water_transmission_checkbox() { return toggle_checkbox(GraphicsSettings::WATER_TRANSMISSION_ENABLED); }
    Checkbox& clouds_checkbox() { return toggle_checkbox(GraphicsSettings::CLOUDS_ENABLED); }
    Checkbox& show_grid_checkbox() { return toggle_checkbox(GraphicsSettings::SHOW_GRID); }
    // The value applying writes for the control; the player name untrimmed (trimming happens
    // when writing). LookupError when a dropdown's selection is outside its options.
    nlohmann::ordered_json value_for(SettingsControlId id) const;
    // Every widget in table order.
    std::vector<SettingsControlWidget> all();
    // The widgets from the render scale to the last switch, in table order.
    std::vector<SettingsControlWidget> custom_graphics_controls();
};

// The top of a checkbox in the graphics section's right column, for the factory and the start
// menu's form alike: FXAA's first, then the switches', 30 apart.
constexpr int settings_checkbox_top(SettingsControlId checkbox) {
    return 166 + 30 * (static_cast<int>(checkbox) - static_cast<int>(SettingsControlId::FXAA_ENABLED));
}

// A new record with the initial values and places of the factory table, every widget in the
// theme; dropdowns, the text field and the sliders get `font_input`, the checkboxes `font_body`.
SettingsControls create_settings_controls(const SettingsLayout& layout, const Font& font_body, const Font& font_input,
                                          const MenuTheme& theme);

}  // namespace voxmire::ui
