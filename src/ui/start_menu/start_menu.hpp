// The start menu: a window of its own, drawn in software, with a loop of its own capped at 60
// frames per second. It owns its screens (title, world setup, settings, quit dialog), the
// settings widgets and their controller, and its current theme. Running it answers whether to
// launch a world and with which selection. Main thread only; the loop blocks its caller.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/settings/controller.hpp"
#include "ui/settings/controls.hpp"
#include "ui/settings/definitions.hpp"
#include "ui/start_menu/layout.hpp"
#include "ui/start_menu/main_menu_screen.hpp"
#include "ui/start_menu/panel.hpp"
#include "ui/start_menu/quit_confirmation_dialog.hpp"
#include "ui/start_menu/settings_screen.hpp"
#include "ui/start_menu/version_label.hpp"
#include "ui/start_menu/world_setup_screen.hpp"
#include "ui/widgets/theme.hpp"

struct SDL_Window;

namespace voxmire {
class SettingsManager;
}

namespace voxmire::ui {

inline constexpr int FRAMES_PER_SECOND = 60;
inline constexpr TextSize DEFAULT_WINDOWED_SIZE{1024, 768};
inline constexpr std::string_view START_MENU_TITLE = "Voxmire";

enum class ScreenId { MAIN, WORLD_SETUP, SETTINGS };
inline constexpr std::array<std::string_view, 3> SCREEN_ID_TEXT = {"main", "start", "settings"};
constexpr std::string_view to_text(ScreenId screen) { return SCREEN_ID_TEXT[static_cast<std::size_t>(screen)]; }
// ArgumentError for a text that names no screen.
ScreenId screen_id_from_text(std::string_view text);

// The menu's colours, one set per menu: the theme, the window's background and the panel's colour.
struct StartMenuThemeState {
    MenuTheme theme = MENU_THEME_DARK;
    Color screen_background = color_from_theme(MENU_THEME_DARK.bg);
    Color menu_panel = color_from_theme(MENU_THEME_DARK.dropdown_option);
};

// Asked at "Launch World" with the selection (its "name" already a valid world name): the
// message that refuses the launch, shown in the world setup screen's status line while the menu
// stays open, or nothing to launch. The caller opens the world here, while a refusal can still
// be shown.
using LaunchCheck = std::function<std::optional<std::string>(const nlohmann::ordered_json& selection)>;

struct StartMenuResult {
    bool launch = false;
    // Empty unless launching.
    nlohmann::ordered_json selection = nlohmann::ordered_json::object();
};

// Caps a loop's rate: each tick waits until a frame period has passed since the previous one.
class FrameClock {
public:
    // Waits as needed and returns the whole milliseconds since the previous tick (or since
    // the clock was made).
    int tick(int frames_per_second);

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_ = Clock::now();
};

class StartMenu {
    // The window and the fonts come first: the layout and every screen are built from them.
    struct Display;
    std::unique_ptr<Display> display_;
    FontCache fonts_;

public:
    // Starts the window library and the font renderer, opens the window full screen at the
    // desktop size and builds every screen from the store, which it reloads from its file
    // first. The store must outlive the menu. Fails with the window library's message when no
    // window can be opened. Without a launch check every valid selection launches.
    explicit StartMenu(TextSize initial_size = DEFAULT_WINDOWED_SIZE, std::string title = std::string(START_MENU_TITLE),
                       std::optional<std::reference_wrapper<SettingsManager>> settings_manager = std::nullopt,
                       LaunchCheck launch_check = {});
    ~StartMenu();
    StartMenu(const StartMenu&) = delete;
    StartMenu& operator=(const StartMenu&) = delete;

    // Runs frames until a launch, a cancel or a failed presentation.
    StartMenuResult run_start_menu();

    // One frame's steps.
    void handle_events();
    void update(double delta_seconds);
    void draw();

    // Sets the screen, closes the quit dialog, clears the settings status and unfocuses the
    // world setup fields.
    void show_screen(ScreenId screen);
    void show_screen(std::string_view screen);
    std::string_view current_screen_name() const { return to_text(current_screen); }
    void show_quit_confirmation() { is_quit_confirmation_open = true; }
    void hide_quit_confirmation() { is_quit_confirmation_open = false; }

    // Ends the loop after this frame without launching.
    void cancel_start_menu();
    void exit_demo() { cancel_start_menu(); }
    // Ends the loop after this frame, launching with the current selection, unless the world
    // name is refused (an empty name means "default") or the launch check refuses: then the
    // message goes to the world setup screen's status line and to the log, and the menu stays.
    void launch_world();
    // ArgumentError of the world name validator for a name that is not empty and not valid.
    nlohmann::ordered_json start_menu_payload() const;

    // F1: full screen at the desktop size, or a resizable window of `windowed_size`.
    void toggle_fullscreen_mode();
    // A size with a non-positive side is ignored; in a window it becomes the windowed size.
    void handle_video_resize(TextSize size);

    // The settings screen's side.
    void show_settings_screen();
    void return_to_main_menu_from_settings();
    void switch_settings_section(SettingsSection section);
    SettingsSection current_settings_section() const { return active_settings_section; }
    // Applies and saves the active section, reloads it and shows "Applied {label} Settings".
    void apply_current_settings();
    bool active_settings_section_has_unapplied_changes() const;
    void clear_settings_apply_status();
    void update_graphics_control_availability();

    const StartMenuThemeState& theme_state() const { return theme_state_; }
    // The last frame drawn, as it went to the window.
    const Surface& frame() const { return canvas_; }
    // Where the drawing records its layout (tests); kept across display changes.
    void set_draw_log(std::shared_ptr<DrawLog> log) {
        draw_log_ = log;
        canvas_.set_draw_log(std::move(log));
    }
    SDL_Window* window() const;
    // The window's current size in pixels.
    TextSize window_size() const;
    // The display's current desktop size.
    TextSize desktop_size() const;

    SettingsManager& settings_manager;
    TextSize initial_size;
    TextSize windowed_size;
    bool is_fullscreen_mode = true;
    bool running = true;
    bool should_start_game = false;
    nlohmann::ordered_json selected_settings = nlohmann::ordered_json::object();
    ScreenId current_screen = ScreenId::MAIN;
    SettingsSection active_settings_section = SettingsSection::GAMEPLAY;
    bool is_quit_confirmation_open = false;
    StartMenuLayout layout;
    MenuFonts menu_fonts;
    std::string theme_mode = "dark";

private:
    void build_components();
    void set_active_theme_mode(const std::string& mode);
    void apply_menu_theme(const MenuTheme& theme);
    void retheme_components();
    void refresh_display_layout();
    void dispatch_ui_event(const UiEvent& event);
    bool present();

    void refuse_launch(const std::string& message);

    LaunchCheck launch_check_;
    Surface canvas_{0, 0};
    std::shared_ptr<DrawLog> draw_log_;
    FrameClock clock_;
    StartMenuThemeState theme_state_;

public:
    // Built in this order after the window and the fonts; the menu owns them all.
    std::unique_ptr<Panel> menu_panel;
    std::unique_ptr<VersionLabel> version_label;
    std::unique_ptr<WorldSetupScreen> world_setup_screen;
    std::unique_ptr<SettingsControls> settings_controls;
    std::unique_ptr<SettingsController> settings_controller;
    std::unique_ptr<MainMenuScreen> main_menu_screen;
    std::unique_ptr<SettingsScreen> settings_screen;
    std::unique_ptr<QuitConfirmationDialog> quit_confirmation_dialog;
};

}  // namespace voxmire::ui
