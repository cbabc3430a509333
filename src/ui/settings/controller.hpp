// What the settings menus hold: the settings store, the current widget record (reached through
// a provider, so a record rebuilt at a resize takes effect at once) and the theme callback.
// Every operation reads the widgets at the moment it is called; nothing is cached, so whether
// there are unapplied changes is computed afresh from the widgets and the store every time.
#pragma once

#include <functional>

#include "ui/settings/binding.hpp"
#include "ui/settings/controls.hpp"

namespace voxmire {
class SettingsManager;
}

namespace voxmire::ui {

class SettingsController {
public:
    // The provider, the store and the callback must outlive the controller.
    SettingsController(std::function<SettingsControls&()> controls_provider, SettingsManager& settings_manager,
                       ThemeModeCallback on_theme_mode_changed);

    SettingsControls& controls() const { return controls_provider_(); }
    SettingsManager& settings_manager() const { return settings_manager_; }

    void load_all();
    // A text that names no section loads nothing.
    void load_section(const SettingsSectionSelection& section);
    void apply_all();
    // A text that names no section only normalises the store's data again.
    void apply_section(const SettingsSectionSelection& section);
    // Normalises the store's data and writes the settings file.
    void save();
    bool has_unapplied_changes() const;
    bool has_unapplied_section_changes(const SettingsSectionSelection& section) const;
    void close_dropdowns();
    void update_graphics_control_availability();

private:
    std::function<SettingsControls&()> controls_provider_;
    SettingsManager& settings_manager_;
    ThemeModeCallback on_theme_mode_changed_;
};

}  // namespace voxmire::ui
