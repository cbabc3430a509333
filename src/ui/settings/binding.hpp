// Loading the settings store's applied values into the widgets and writing the widgets back,
// section by section. Applying writes into the store's data, replaces it with its normal form
// and tells the owning menu the theme mode; saving the file is the menus' own step.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "ui/settings/controls.hpp"
#include "ui/settings/definitions.hpp"

namespace voxmire {
class SettingsManager;
}

namespace voxmire::ui {

// Told the theme mode ("light" or "dark") whenever the gameplay section is loaded or applied.
using ThemeModeCallback = std::function<void(const std::string&)>;

// The section of an exact section text; absent for any other text.
std::optional<SettingsSection> normalize_settings_section(std::string_view section);

// Which sections an operation covers: all of them (the default), one section, or the section an
// exact text names; a text that names no section selects none.
class SettingsSectionSelection {
public:
    SettingsSectionSelection() { selected_.fill(true); }
    SettingsSectionSelection(SettingsSection section) { selected_[static_cast<std::size_t>(section)] = true; }
    SettingsSectionSelection(std::string_view section) {
        if (const auto known = normalize_settings_section(section)) {
            selected_[static_cast<std::size_t>(*known)] = true;
        }
    }
    SettingsSectionSelection(const char* section) : SettingsSectionSelection(std::string_view(section)) {}
    SettingsSectionSelection(const std::string& section) : SettingsSectionSelection(std::string_view(section)) {}

    bool includes(SettingsSection section) const { return selected_[static_cast<std::size_t>(section)]; }

private:
    std::array<bool, 4> selected_{};
};

void load_runtime_settings_into_controls(SettingsControls& controls, const SettingsManager& store,
                                         const ThemeModeCallback& on_theme_mode_changed);
void load_gameplay_runtime_settings(SettingsControls& controls, const SettingsManager& store,
                                    const ThemeModeCallback& on_theme_mode_changed);
void load_graphics_runtime_settings(SettingsControls& controls, const SettingsManager& store);
void load_controls_runtime_settings(SettingsControls& controls, const SettingsManager& store);
void load_sound_runtime_settings(SettingsControls& controls, const SettingsManager& store);

// Writes the widget values of the selected sections into a settings object, creating missing
// sections and leaving other keys alone; returns the theme mode written with the gameplay
// section, absent when that section was not written.
std::optional<std::string> write_controls_to_settings_data(nlohmann::ordered_json& settings_data,
                                                           const SettingsControls& controls,
                                                           const SettingsSectionSelection& section = {});

// Makes the widget values of the selected sections the store's applied values (the store's
// data is replaced by its normal form) and calls the callback when the gameplay section was
// written. Does not save.
void apply_controls_to_runtime_settings(const SettingsControls& controls, SettingsManager& store,
                                        const ThemeModeCallback& on_theme_mode_changed,
                                        const SettingsSectionSelection& section = {});

// The settings object applying would produce, from a deep copy; the store is untouched.
nlohmann::ordered_json settings_data_with_controls(const SettingsManager& store, const SettingsControls& controls,
                                                   const SettingsSectionSelection& section = {});

// Removes the 14 graphics keys from a graphics section.
void clear_runtime_graphics_overrides(nlohmann::ordered_json& graphics_section);

void close_settings_dropdowns(SettingsControls& controls);

// The custom graphics widgets are enabled only while the preset dropdown shows "custom"; when
// they are not, their lists are closed.
void update_graphics_control_availability(SettingsControls& controls);

}  // namespace voxmire::ui
