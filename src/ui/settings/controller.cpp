/*
 * Forwards each settings-menu operation to the binding functions, and every call fetches the
 * widget record through the provider at that moment, so a record rebuilt later is the one used.
 * Loading copies the store's applied values into the widgets section by section, applying writes
 * the widgets into the store's data, and saving the file is a separate call. Unapplied changes are
 * found by building what applying would produce and comparing it with the store's current data.
 */
#include "ui/settings/controller.hpp"

#include <utility>

#include <nlohmann/json.hpp>

#include "core/settings_manager.hpp"

namespace voxmire::ui {

SettingsController::SettingsController(std::function<SettingsControls&()> controls_provider,
                                       SettingsManager& settings_manager, ThemeModeCallback on_theme_mode_changed)
    : controls_provider_(std::move(controls_provider)),
      settings_manager_(settings_manager),
      on_theme_mode_changed_(std::move(on_theme_mode_changed)) {}

void SettingsController::load_all() { load_runtime_settings_into_controls(controls(), settings_manager_, on_theme_mode_changed_); }

// Sections load in the order gameplay, graphics, controls, sound, and only the gameplay step
// receives the theme callback, so a selection without gameplay never reports a theme mode.
void SettingsController::load_section(const SettingsSectionSelection& section) {
    SettingsControls& current = controls();
    if (section.includes(SettingsSection::GAMEPLAY)) {
        load_gameplay_runtime_settings(current, settings_manager_, on_theme_mode_changed_);
    }
    if (section.includes(SettingsSection::GRAPHICS)) {
        load_graphics_runtime_settings(current, settings_manager_);
    }
    if (section.includes(SettingsSection::CONTROLS)) {
        load_controls_runtime_settings(current, settings_manager_);
    }
    if (section.includes(SettingsSection::SOUND)) {
        load_sound_runtime_settings(current, settings_manager_);
    }
}

// An empty-brace selection uses the default constructor, which selects all four sections.
void SettingsController::apply_all() { apply_section({}); }

void SettingsController::apply_section(const SettingsSectionSelection& section) {
    apply_controls_to_runtime_settings(controls(), settings_manager_, on_theme_mode_changed_, section);
}

void SettingsController::save() { settings_manager_.save(); }

bool SettingsController::has_unapplied_changes() const { return has_unapplied_section_changes({}); }

// The candidate object comes from a deep copy of the store's data, so this query leaves the store
// untouched however often the menus call it.
bool SettingsController::has_unapplied_section_changes(const SettingsSectionSelection& section) const {
    return !same_settings_content(settings_data_with_controls(settings_manager_, controls(), section),
                                  settings_manager_.data());
}

void SettingsController::close_dropdowns() { close_settings_dropdowns(controls()); }

void SettingsController::update_graphics_control_availability() {
    ui::update_graphics_control_availability(controls());
}

}  // namespace voxmire::ui
