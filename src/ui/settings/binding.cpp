/*
 * Moves settings between the settings store's JSON data and the settings screen's controls.
 * Loading reads each section with fallbacks, so a missing or non-object section yields defaults,
 * and clamps values into the controls' ranges; apart from quality, the graphics controls take the
 * store's resolved values rather than the raw JSON. Writing goes section by section according to a
 * selection and creates sections as needed, and the public entry points then normalize the whole
 * data. apply_controls_to_runtime_settings changes the store in place and reports the theme, while
 * settings_data_with_controls works on a copy.
 */
#include "ui/settings/binding.hpp"

#include <nlohmann/json.hpp>

#include "core/settings_manager.hpp"
#include "core/settings_values.hpp"
#include "ui/settings/values.hpp"
#include "utils/text_format.hpp"
#include "utils/value_conversion.hpp"

namespace voxmire::ui {
namespace {

using Json = nlohmann::ordered_json;
using Id = SettingsControlId;

// Only this quality keeps per-control graphics values; any other quality wipes them when written.
constexpr std::string_view CUSTOM_QUALITY = "custom";

std::string key(SettingsKey settings_key) { return std::string(to_text(settings_key)); }

// A section of the data, or an empty object when it is absent or not an object.
const Json& section_of(const Json& data, SettingsKey section_key) {
    // A static object so the returned reference stays valid after the call.
    static const Json empty = Json::object();
    if (!data.is_object()) {
        return empty;
    }
    const auto found = data.find(key(section_key));
    return found != data.end() && found->is_object() ? *found : empty;
}

// The fallback is used only when the key is absent; a present value of any type, null included, is
// returned as it is.
Json value_or(const Json& section, SettingsKey value_key, Json fallback) {
    const auto found = section.find(key(value_key));
    return found != section.end() ? *found : std::move(fallback);
}

// The section to write into, created (or replaced when it is not an object) as needed.
Json& writable_section(Json& data, SettingsKey section_key) {
    // Data that is not an object is replaced, losing whatever it held.
    if (!data.is_object()) {
        data = Json::object();
    }
    Json& section = data[key(section_key)];
    if (!section.is_object()) {
        section = Json::object();
    }
    return section;
}

// Strings are taken without quotes; anything else is serialized, so 5 becomes "5" and null becomes
// "null".
std::string text_form(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::string write_gameplay(Json& data, const SettingsControls& controls) {
    Json& gameplay = writable_section(data, SettingsKey::GAMEPLAY);
    gameplay[key(SettingsKey::DIFFICULTY)] = controls.value_for(Id::DIFFICULTY);
    // A name that is empty or only whitespace stores the default name; "  x  " is stored as "x".
    const std::string_view name = trim_whitespace(controls.player_name_input.text);
    gameplay[key(SettingsKey::PLAYER_NAME)] = name.empty() ? std::string(DEFAULT_PLAYER_NAME) : std::string(name);
    // The theme belongs to the gameplay selection but is written under the UI section; it is
    // returned so the caller can notify.
    const std::string theme_mode = controls.value_for(Id::THEME).get<std::string>();
    writable_section(data, SettingsKey::UI)[key(SettingsKey::THEME)] = theme_mode;
    return theme_mode;
}

void write_graphics(Json& data, const SettingsControls& controls) {
    Json& graphics = writable_section(data, SettingsKey::GRAPHICS);
    const Json quality = controls.value_for(Id::GRAPHICS_QUALITY);
    graphics[key(SettingsKey::QUALITY)] = quality;
    if (quality != CUSTOM_QUALITY) {
        clear_runtime_graphics_overrides(graphics);
        return;
    }
    // Under custom quality, every control marked as a custom graphics control is written under its
    // own id's text.
    for (const SettingsControlId id : ALL_SETTINGS_CONTROL_IDS) {
        if (definition_of(id).is_custom_graphics_control()) {
            graphics[std::string(to_text(id))] = controls.value_for(id);
        }
    }
}

void write_controls(Json& data, const SettingsControls& controls) {
    Json& section = writable_section(data, SettingsKey::CONTROLS);
    section[key(SettingsKey::FIELD_OF_VIEW)] = controls.value_for(Id::FIELD_OF_VIEW);
    section[key(SettingsKey::MOUSE_SENSITIVITY)] = controls.value_for(Id::MOUSE_SENSITIVITY);
}

void write_sound(Json& data, const SettingsControls& controls) {
    writable_section(data, SettingsKey::SOUND)[key(SettingsKey::GLOBAL_VOLUME)] = controls.value_for(Id::GLOBAL_VOLUME);
}

// Both an absent key and a value to_float cannot convert give the fallback.
double stored_fraction(const Json& section, SettingsKey value_key, double fallback) {
    const auto found = section.find(key(value_key));
    if (found == section.end()) {
        return fallback;
    }
    return to_float(*found).value_or(fallback);
}

}  // namespace

std::optional<SettingsSection> normalize_settings_section(std::string_view section) {
    // Matches the text form of each known section; unknown text gives an empty result.
    for (const SettingsSection known : SETTINGS_SECTION_ORDER) {
        if (to_text(known) == section) {
            return known;
        }
    }
    return std::nullopt;
}

void load_runtime_settings_into_controls(SettingsControls& controls, const SettingsManager& store,
                                         const ThemeModeCallback& on_theme_mode_changed) {
    load_gameplay_runtime_settings(controls, store, on_theme_mode_changed);
    load_graphics_runtime_settings(controls, store);
    load_controls_runtime_settings(controls, store);
    load_sound_runtime_settings(controls, store);
}

void load_gameplay_runtime_settings(SettingsControls& controls, const SettingsManager& store,
                                    const ThemeModeCallback& on_theme_mode_changed) {
    const Json& gameplay = section_of(store.data(), SettingsKey::GAMEPLAY);
    const Json& ui = section_of(store.data(), SettingsKey::UI);
    // The theme is normalized once, and that value feeds both the dropdown and the callback.
    const std::string theme_mode = normalize_theme_mode(value_or(ui, SettingsKey::THEME, "dark"));
    controls.difficulty_dropdown.selected_index =
        option_index_for_setting_value(DIFFICULTY_OPTIONS, value_or(gameplay, SettingsKey::DIFFICULTY, "normal"), 1);
    controls.player_name_input.text =
        text_form(value_or(gameplay, SettingsKey::PLAYER_NAME, std::string(DEFAULT_PLAYER_NAME)));
    controls.theme_dropdown.selected_index = option_index_for_setting_value(THEME_OPTIONS, theme_mode, 0);
    // Loading always reports the theme to the callback when one is set, even if it did not change.
    if (on_theme_mode_changed) {
        on_theme_mode_changed(theme_mode);
    }
}

void load_graphics_runtime_settings(SettingsControls& controls, const SettingsManager& store) {
    const Json& graphics = section_of(store.data(), SettingsKey::GRAPHICS);
    // Everything below quality comes from the resolved settings, not from the raw section.
    const ResolvedGraphicsSettings resolved = store.graphics_settings();
    controls.graphics_quality_dropdown.selected_index =
        option_index_for_setting_value(GRAPHICS_QUALITY_OPTIONS, value_or(graphics, SettingsKey::QUALITY, "normal"), 1);
    // A render scale of 0.75 becomes 75; the slider range is 25 to 100, and gamma 2.0 likewise
    // becomes 20 within 10 to 23.
    controls.render_scale_slider.current_value = clamp_integer(resolved.render_scale * 100, 25, 100);
    controls.maximum_render_resolution_dropdown.selected_index = option_index_for_setting_value(
        MAXIMUM_RENDER_RESOLUTION_OPTIONS, to_text(resolved.maximum_render_resolution), 0);
    controls.gamma_correction_slider.current_value = clamp_integer(resolved.gamma_correction * 10, 10, 23);
    controls.render_distance_slider.current_value = clamp_integer(resolved.render_distance, 1, 30);
    controls.vertical_render_distance_slider.current_value = clamp_integer(resolved.vertical_render_distance, 1, 20);
    controls.antialiasing_mode_dropdown.selected_index =
        option_index_for_setting_value(ANTIALIASING_MODE_OPTIONS, to_text(resolved.antialiasing_mode), 1);
    controls.antialiasing_samples_dropdown.selected_index =
        option_index_for_setting_value(ANTIALIASING_SAMPLE_OPTIONS, resolved.antialiasing_samples, 1);
    controls.fxaa_checkbox.is_checked = resolved.fxaa_enabled;
    for (const GraphicsToggleRow& row : GRAPHICS_TOGGLES) {
        // Each row names a member of the resolved toggles by pointer-to-member and the checkbox
        // that shows it.
        controls.toggle_checkbox(row.key).is_checked = resolved.toggles.*row.field;
    }
}

void load_controls_runtime_settings(SettingsControls& controls, const SettingsManager& store) {
    const Json& section = section_of(store.data(), SettingsKey::CONTROLS);
    controls.field_of_view_slider.current_value = clamp_integer(store.field_of_view(), 60, 110);
    controls.mouse_sensitivity_slider.current_value =
        clamp_integer(stored_fraction(section, SettingsKey::MOUSE_SENSITIVITY, DEFAULT_MOUSE_SENSITIVITY) * 100, 1, 100);
}

void load_sound_runtime_settings(SettingsControls& controls, const SettingsManager& store) {
    const Json& section = section_of(store.data(), SettingsKey::SOUND);
    controls.global_volume_slider.current_value =
        clamp_integer(stored_fraction(section, SettingsKey::GLOBAL_VOLUME, DEFAULT_GLOBAL_VOLUME), 0, 100);
}

std::optional<std::string> write_controls_to_settings_data(Json& settings_data, const SettingsControls& controls,
                                                           const SettingsSectionSelection& section) {
    // Stays empty unless gameplay is selected, so the theme is reported only when it was written.
    std::optional<std::string> theme_mode;
    if (section.includes(SettingsSection::GAMEPLAY)) {
        theme_mode = write_gameplay(settings_data, controls);
    }
    if (section.includes(SettingsSection::GRAPHICS)) {
        write_graphics(settings_data, controls);
    }
    if (section.includes(SettingsSection::CONTROLS)) {
        write_controls(settings_data, controls);
    }
    if (section.includes(SettingsSection::SOUND)) {
        write_sound(settings_data, controls);
    }
    return theme_mode;
}

void apply_controls_to_runtime_settings(const SettingsControls& controls, SettingsManager& store,
                                        const ThemeModeCallback& on_theme_mode_changed,
                                        const SettingsSectionSelection& section) {
    const std::optional<std::string> theme_mode = write_controls_to_settings_data(store.data(), controls, section);
    // Normalization runs on the whole data after writing, and its result replaces the store's
    // data.
    store.data() = normalized_settings_data(store.data());
    // Reported only after normalization, and only when gameplay was written and a callback is set.
    if (theme_mode && on_theme_mode_changed) {
        on_theme_mode_changed(*theme_mode);
    }
}

Json settings_data_with_controls(const SettingsManager& store, const SettingsControls& controls,
                                 const SettingsSectionSelection& section) {
    // A copy, so the store's data stays as it was; the caller gets the normalized result.
    Json copy = store.data();
    write_controls_to_settings_data(copy, controls, section);
    return normalized_settings_data(copy);
}

void clear_runtime_graphics_overrides(Json& graphics_section) {
    if (!graphics_section.is_object()) {
        return;
    }
    // Only the keys listed in GRAPHICS_SETTINGS_TEXT are removed; other keys in the section stay.
    for (const std::string_view graphics_key : GRAPHICS_SETTINGS_TEXT) {
        graphics_section.erase(std::string(graphics_key));
    }
}

void close_settings_dropdowns(SettingsControls& controls) {
    // Closes all six dropdowns of the screen.
    for (Dropdown* dropdown : {&controls.difficulty_dropdown, &controls.theme_dropdown,
                               &controls.graphics_quality_dropdown, &controls.maximum_render_resolution_dropdown,
                               &controls.antialiasing_mode_dropdown, &controls.antialiasing_samples_dropdown}) {
        dropdown->is_open = false;
    }
}

void update_graphics_control_availability(SettingsControls& controls) {
    const Json quality = controls.value_for(Id::GRAPHICS_QUALITY);
    // Custom graphics controls are enabled only while quality is custom.
    const bool enabled = quality == CUSTOM_QUALITY;
    for (const SettingsControlWidget& widget : controls.custom_graphics_controls()) {
        std::visit([enabled](auto* control) { control->is_enabled = enabled; }, widget);
    }
    // The three custom dropdowns are closed as well, so a disabled one is not left expanded; the
    // quality dropdown is untouched.
    if (!enabled) {
        controls.maximum_render_resolution_dropdown.is_open = false;
        controls.antialiasing_mode_dropdown.is_open = false;
        controls.antialiasing_samples_dropdown.is_open = false;
    }
}

}  // namespace voxmire::ui
