#include "ui/start/start_screen.hpp"

namespace voxmire::ui {

StartMenuResult show_start_screen(TextSize initial_size, const std::string& title,
                                  std::optional<std::reference_wrapper<SettingsManager>> settings_manager) {
    StartMenu menu(initial_size, title, settings_manager);
    return menu.run_start_menu();
}

}  // namespace voxmire::ui
