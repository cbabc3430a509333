/*
 * Builds a StartMenu from the arguments and runs its loop, returning what run_start_menu reports;
 * the menu exists only for this call.
 */
#include "ui/start/start_screen.hpp"

#include <utility>

namespace voxmire::ui {

StartMenuResult show_start_screen(TextSize initial_size, const std::string& title,
                                  std::optional<std::reference_wrapper<SettingsManager>> settings_manager,
                                  LaunchCheck launch_check) {
    StartMenu menu(initial_size, title, settings_manager, std::move(launch_check));
    return menu.run_start_menu();
}

}  // namespace voxmire::ui
