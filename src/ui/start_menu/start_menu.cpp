/*
 * Runs the title menu's own window loop. It opens a fullscreen desktop window, then each frame
 * ticks the clock, turns pending window events into UI events for the current screen (or for the
 * quit dialog while it is open), updates every screen, draws onto a CPU canvas and copies that
 * canvas to the window surface. Screens never call each other. They reach the menu through
 * callbacks built in build_components, which switch screens, apply settings through the settings
 * controller, or end the loop. run_start_menu returns once cancel_start_menu or launch_world
 * clears running, handing back should_start_game and the launch payload. On any size change the
 * layout, fonts and canvas are rebuilt together, and every component is resized and rethemed.
 */
#include "ui/start_menu/start_menu.hpp"

#include <stdexcept>
#include <thread>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "core/logger.hpp"
#include "core/sdl_window_system.hpp"
#include "core/settings_manager.hpp"
#include "core/window_icon.hpp"
#include "core/world_names.hpp"
#include "ui/drawing/events.hpp"
#include "ui/settings/values.hpp"
#include "ui/start_menu/payload.hpp"
#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire::ui {
namespace {

// Initialised and quit as one set, so each SDL_InitSubSystem has a matching SDL_QuitSubSystem.
constexpr Uint32 MENU_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER;

// Carries SDL's last error message in the exception.
[[noreturn]] void throw_sdl_error() { throw std::runtime_error(SDL_GetError()); }

// Events the menu itself acts on before the screens see anything.
bool is_menu_event(const SDL_Event& event) {
    // Quit requests, window close, window resize and an F1 key-down count as menu events.
    // Everything else goes to the screens.
    if (event.type == SDL_QUIT) {
        return true;
    }
    if (event.type == SDL_WINDOWEVENT) {
        return event.window.event == SDL_WINDOWEVENT_CLOSE || event.window.event == SDL_WINDOWEVENT_RESIZED;
    }
    return event.type == SDL_KEYDOWN && event.key.keysym.sym == SDLK_F1;
}

}  // namespace

// Keeps the menu's F1 constant equal to SDL's, so both name the same key.
static_assert(keys::F1 == SDLK_F1);

// A name's index in SCREEN_ID_TEXT is its enum value. Text not in the table throws ArgumentError.
ScreenId screen_id_from_text(std::string_view text) {
    for (std::size_t index = 0; index < SCREEN_ID_TEXT.size(); ++index) {
        if (SCREEN_ID_TEXT[index] == text) {
            return static_cast<ScreenId>(index);
        }
    }
    throw ArgumentError(fmt::format("'{}' is not a valid ScreenId", text));
}

int FrameClock::tick(int frames_per_second) {
    // The frame period is in microseconds; at 60 fps it is 1'000'000 / 60 = 16666. If the last
    // tick was less than a period ago, the clock sleeps until it has passed. The return value is
    // the whole milliseconds since the last tick, sleep included, truncated: 16.67 ms becomes 16.
    const auto period = std::chrono::microseconds(1'000'000 / frames_per_second);
    if (Clock::now() < last_ + period) {
        std::this_thread::sleep_until(last_ + period);
    }
    const Clock::time_point now = Clock::now();
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_);
    last_ = now;
    return static_cast<int>(elapsed.count());
}

// The window library's modules and the menu's window, held for the menu's lifetime. The
// library counts module references, so the game may hold the same modules meanwhile.
struct StartMenu::Display {
    explicit Display(const std::string& title) {
        // A throwing constructor never runs the destructor, so each failure below first undoes
        // everything that already succeeded, then throws.
        if (SDL_InitSubSystem(MENU_SUBSYSTEMS) != 0) {
            throw_sdl_error();
        }
        try {
            require_display();
        } catch (...) {
            SDL_QuitSubSystem(MENU_SUBSYSTEMS);
            throw;
        }
        SDL_DisplayMode desktop{};
        if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) {
            SDL_QuitSubSystem(MENU_SUBSYSTEMS);
            throw_sdl_error();
        }
        // The window starts at the size of display 0's desktop mode, as a fullscreen desktop
        // window.
        window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, desktop.w, desktop.h,
                                  SDL_WINDOW_FULLSCREEN_DESKTOP);
        if (window == nullptr) {
            SDL_QuitSubSystem(MENU_SUBSYSTEMS);
            throw_sdl_error();
        }
        try {
            set_game_window_icon(window);
        } catch (...) {
            SDL_DestroyWindow(window);
            SDL_QuitSubSystem(MENU_SUBSYSTEMS);
            throw;
        }
        SDL_SetWindowTitle(window, title.c_str());
        SDL_SetWindowMinimumSize(window, MINIMUM_WINDOW_SIZE.width, MINIMUM_WINDOW_SIZE.height);
    }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    ~Display() {
        // A menu button acts on its press, so the release may still be on its way.
        await_mouse_release(std::chrono::seconds(1));
        SDL_DestroyWindow(window);
        SDL_QuitSubSystem(MENU_SUBSYSTEMS);
    }

    TextSize size() const {
        TextSize result;
        SDL_GetWindowSize(window, &result.width, &result.height);
        return result;
    }
    TextSize desktop_size() const {
        SDL_DisplayMode desktop{};
        const int index = SDL_GetWindowDisplayIndex(window);
        // A negative display index means the lookup failed, so display 0 is used instead. If the
        // mode query fails too, the window's own size is returned.
        if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &desktop) != 0) {
            return size();
        }
        return {desktop.w, desktop.h};
    }
    // The drawing surface of the window as it is now (the library makes a new one after a size change).
    TextSize surface_size() const {
        const SDL_Surface* surface = SDL_GetWindowSurface(window);
        // Falls back to the window size when no surface can be had.
        return surface != nullptr ? TextSize{surface->w, surface->h} : size();
    }

    void go_windowed(TextSize windowed) {
        // Leaving fullscreen also makes the window resizable and centres it at the given size.
        SDL_SetWindowFullscreen(window, 0);
        SDL_SetWindowResizable(window, SDL_TRUE);
        SDL_SetWindowSize(window, windowed.width, windowed.height);
        SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    void go_fullscreen() {
        // The window is set to the desktop size before fullscreen is turned on.
        const TextSize desktop = desktop_size();
        SDL_SetWindowSize(window, desktop.width, desktop.height);
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    }

    SDL_Window* window = nullptr;
};

StartMenu::StartMenu(TextSize initial_size_, std::string title,
                     std::optional<std::reference_wrapper<SettingsManager>> settings_manager_, LaunchCheck launch_check)
    : display_(std::make_unique<Display>(title)),
      settings_manager(settings_manager_ ? settings_manager_->get() : game_settings()),
      initial_size(initial_size_),
      windowed_size(initial_size_),
      layout(StartMenuLayout::from_size(display_->surface_size())),
      menu_fonts(create_menu_fonts(layout, fonts_)),
      launch_check_(std::move(launch_check)) {
    // Settings are loaded before the theme is read from them. Without a "ui" object holding
    // "theme", the mode falls back to "dark", and either way it passes through
    // normalize_theme_mode.
    settings_manager.load();
    const auto ui = settings_manager.data().find("ui");
    const bool has_theme = ui != settings_manager.data().end() && ui->is_object() && ui->contains("theme");
    theme_mode = normalize_theme_mode(has_theme ? ui->at("theme") : nlohmann::ordered_json("dark"));
    apply_menu_theme(menu_theme_by_mode(theme_mode));
    // The components must exist before load_all, because build_components creates the settings
    // controller and the controls it loads into.
    build_components();
    settings_controller->load_all();
    update_graphics_control_availability();
    // The canvas matches the layout's window rect, which draw compares against the surface each
    // frame.
    canvas_ = Surface(layout.window_rect.width, layout.window_rect.height);
    canvas_.set_pointer_source(sdl_pointer_position);
    canvas_.set_draw_log(draw_log_);
}

StartMenu::~StartMenu() = default;

void StartMenu::build_components() {
    const MenuTheme& theme = theme_state_.theme;
    menu_panel = std::make_unique<Panel>(layout, theme_state_.menu_panel);
    version_label = std::make_unique<VersionLabel>(layout, menu_fonts.version, color_from_theme(theme.text));
    // The world setup fields start from the saved world name and seed.
    world_setup_screen = std::make_unique<WorldSetupScreen>(
        layout, menu_fonts, theme,
        WorldSetupScreen::Callbacks{[this] { launch_world(); }, [this] { show_screen(ScreenId::MAIN); }},
        WorldSetupScreen::Fields{settings_manager.world_name(), std::to_string(settings_manager.world_seed()),
                                 std::nullopt, WORLD_NAME_MAX_LENGTH,
                                 SEED_MAX_DIGITS});
    // The controls are made before the controller, which reaches them through the lambda, and
    // before the settings screen, which keeps a reference to them. All callbacks capture this, so
    // the menu must outlive these components; it owns them.
    settings_controls = std::make_unique<SettingsControls>(
        create_settings_controls(layout, menu_fonts.body, menu_fonts.text_input, theme));
    settings_controller = std::make_unique<SettingsController>(
        [this]() -> SettingsControls& { return *settings_controls; }, settings_manager,
        [this](const std::string& mode) { set_active_theme_mode(mode); });
    main_menu_screen = std::make_unique<MainMenuScreen>(
        std::string(START_MENU_TITLE), layout, menu_fonts, theme,
        MainMenuScreen::Callbacks{[this] { show_screen(ScreenId::WORLD_SETUP); }, [this] { show_settings_screen(); },
                                  [this] { show_quit_confirmation(); }});
    SettingsScreen::Callbacks settings_callbacks;
    settings_callbacks.active_section_provider = [this] { return current_settings_section(); };
    settings_callbacks.on_select_section = [this](SettingsSection section) { switch_settings_section(section); };
    settings_callbacks.on_apply = [this] { apply_current_settings(); };
    settings_callbacks.on_back = [this] { return_to_main_menu_from_settings(); };
    settings_callbacks.on_update_graphics_control_availability = [this] { update_graphics_control_availability(); };
    settings_callbacks.on_control_changed = [this] { clear_settings_apply_status(); };
    settings_callbacks.has_unapplied_changes = [this] { return active_settings_section_has_unapplied_changes(); };
    settings_screen = std::make_unique<SettingsScreen>(layout, menu_fonts, theme, *settings_controls, settings_callbacks);
    quit_confirmation_dialog = std::make_unique<QuitConfirmationDialog>(
        layout, menu_fonts, theme,
        QuitConfirmationDialog::Callbacks{[this] { exit_demo(); }, [this] { hide_quit_confirmation(); }});
}

SDL_Window* StartMenu::window() const { return display_->window; }
TextSize StartMenu::window_size() const { return display_->size(); }
TextSize StartMenu::desktop_size() const { return display_->desktop_size(); }

StartMenuResult StartMenu::run_start_menu() {
    // Resetting the result here means a repeated run starts fresh instead of returning the
    // previous run's launch.
    running = true;
    should_start_game = false;
    selected_settings = nlohmann::ordered_json::object();
    while (running) {
        // The clock gives milliseconds; screens are updated in seconds.
        const double delta_seconds = clock_.tick(FRAMES_PER_SECOND) / 1000.0;
        handle_events();
        update(delta_seconds);
        draw();
    }
    return {should_start_game, selected_settings};
}

void StartMenu::handle_events() {
    std::vector<SDL_Event> pending;
    SDL_Event event;
    // Drains the whole queue first, so runs can be split out below.
    while (SDL_PollEvent(&event) != 0) {
        pending.push_back(event);
    }
    // Runs of plain events are converted together, so a key press keeps the text it typed.
    std::size_t index = 0;
    // Each menu event is handled on its own. Every maximal run of other events between menu events
    // is converted in one call.
    while (index < pending.size()) {
        const SDL_Event& current = pending[index];
        if (is_menu_event(current)) {
            // Quit and window close cancel the menu; a resize passes its new size on. The only
            // other menu event is F1.
            if (current.type == SDL_QUIT || current.window.event == SDL_WINDOWEVENT_CLOSE) {
                cancel_start_menu();
            } else if (current.type == SDL_WINDOWEVENT) {
                handle_video_resize({current.window.data1, current.window.data2});
            } else if (current.key.repeat == 0) {
                // A held F1 switches once.
                toggle_fullscreen_mode();
            }
            ++index;
            continue;
        }
        std::size_t end = index;
        while (end < pending.size() && !is_menu_event(pending[end])) {
            ++end;
        }
        const std::vector<SDL_Event> run(pending.begin() + static_cast<std::ptrdiff_t>(index),
                                         pending.begin() + static_cast<std::ptrdiff_t>(end));
        for (const UiEvent& ui_event : ui_events_from_sdl(run)) {
            dispatch_ui_event(ui_event);
        }
        index = end;
    }
}

void StartMenu::dispatch_ui_event(const UiEvent& event) {
    // While the dialog is open it takes every event, and no screen sees any.
    if (is_quit_confirmation_open) {
        quit_confirmation_dialog->handle_event(event);
        return;
    }
    switch (current_screen) {
        case ScreenId::WORLD_SETUP:
            world_setup_screen->handle_event(event);
            break;
        case ScreenId::SETTINGS:
            settings_screen->handle_event(event);
            break;
        case ScreenId::MAIN:
            main_menu_screen->handle_event(event);
            break;
    }
}

void StartMenu::update(double delta_seconds) {
    // Every screen is updated, hidden ones too.
    main_menu_screen->update(delta_seconds);
    world_setup_screen->update(delta_seconds);
    settings_screen->update(delta_seconds);
    quit_confirmation_dialog->update(delta_seconds);
}

void StartMenu::draw() {
    // A size change the menu did not make itself (a window manager's) still lays the menu out anew.
    const TextSize surface_size = display_->surface_size();
    // Compares the live surface against the canvas built at the last layout.
    if (surface_size.width != canvas_.width() || surface_size.height != canvas_.height()) {
        refresh_display_layout();
    }
    // The background, then the panel, then the current screen, then the dialog over all of them.
    canvas_.fill(theme_state_.screen_background);
    menu_panel->draw(canvas_);
    switch (current_screen) {
        case ScreenId::WORLD_SETUP:
            world_setup_screen->draw(canvas_);
            break;
        case ScreenId::SETTINGS:
            settings_screen->draw(canvas_);
            break;
        case ScreenId::MAIN:
            main_menu_screen->draw(canvas_);
            version_label->draw(canvas_);
            break;
    }
    if (is_quit_confirmation_open) {
        quit_confirmation_dialog->draw(canvas_);
    }
    // If the frame cannot be shown, the menu ends as cancelled, with no game started.
    if (!present()) {
        cancel_start_menu();
    }
}

bool StartMenu::present() {
    // The window surface is taken anew every frame, since SDL makes a new one after a size change.
    SDL_Surface* target = SDL_GetWindowSurface(display_->window);
    if (target == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> bytes = canvas_.rgba_bytes();
    // The temporary surface wraps the canvas bytes without copying them, with a pitch of width × 4
    // for 32-bit pixels, so bytes must stay alive until the surface is freed below.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(bytes.data(), canvas_.width(), canvas_.height(), 32,
                                                             canvas_.width() * 4, SDL_PIXELFORMAT_RGBA32);
    if (source == nullptr) {
        return false;
    }
    // With no blending, the blit copies the canvas pixels as they are rather than mixing them with
    // what the window shows.
    SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
    const bool copied = SDL_BlitSurface(source, nullptr, target, nullptr) == 0;
    SDL_FreeSurface(source);
    return copied && SDL_UpdateWindowSurface(display_->window) == 0;
}

void StartMenu::show_screen(ScreenId screen) {
    // Every screen change also closes the quit dialog, drops the settings apply status and clears
    // the world setup screen's focus and status.
    current_screen = screen;
    hide_quit_confirmation();
    settings_screen->clear_apply_status();
    world_setup_screen->clear_focus();
    world_setup_screen->clear_status();
}

void StartMenu::show_screen(std::string_view screen) { show_screen(screen_id_from_text(screen)); }

void StartMenu::cancel_start_menu() {
    should_start_game = false;
    // A cancelled menu returns an empty settings object along with should_start_game set to false.
    selected_settings = nlohmann::ordered_json::object();
    running = false;
}

void StartMenu::launch_world() {
    world_setup_screen->clear_status();
    nlohmann::ordered_json payload;
    try {
        // An ArgumentError from building the payload, such as a refused world name, is logged and
        // shown on the world setup screen, and the menu keeps running.
        payload = start_menu_payload();
    } catch (const ArgumentError& refused_name) {
        refuse_launch(refused_name.what());
        return;
    }
    if (launch_check_) {
        // An optional launch check can refuse a valid payload with a message, which is handled the
        // same way as a refused name.
        if (const std::optional<std::string> refusal = launch_check_(payload)) {
            refuse_launch(*refusal);
            return;
        }
    }
    selected_settings = std::move(payload);
    should_start_game = true;
    running = false;
}

void StartMenu::refuse_launch(const std::string& message) {
    log_warning("World not launched: " + message);
    world_setup_screen->show_status(message);
}

nlohmann::ordered_json StartMenu::start_menu_payload() const {
    const auto& quality = std::get<std::string>(settings_controls->graphics_quality_dropdown.value());
    // Only an empty name means the default world; any other name is launched as typed or refused.
    const std::string_view typed_name = trim_whitespace(world_setup_screen->world_name());
    // A name that is empty after trimming gets DEFAULT_WORLD_NAME. Any other name goes through
    // WorldNameValidator::validate, whose ArgumentError reaches launch_world.
    const std::string world_name =
        typed_name.empty() ? std::string(DEFAULT_WORLD_NAME) : WorldNameValidator::validate(typed_name);
    // The current size is the desktop size in fullscreen and the window size otherwise. The
    // remembered windowed size is sent as well.
    return build_start_menu_payload(quality, world_name, parse_world_seed(world_setup_screen->world_seed_text()),
                                    is_fullscreen_mode, is_fullscreen_mode ? display_->desktop_size() : display_->size(),
                                    windowed_size);
}

void StartMenu::toggle_fullscreen_mode() {
    if (is_fullscreen_mode) {
        is_fullscreen_mode = false;
        display_->go_windowed(windowed_size);
    } else {
        is_fullscreen_mode = true;
        // The window size is saved before going fullscreen, so leaving fullscreen later restores
        // it.
        windowed_size = display_->size();
        display_->go_fullscreen();
    }
    refresh_display_layout();
}

void StartMenu::handle_video_resize(TextSize size) {
    // A zero or negative size is ignored.
    if (size.width <= 0 || size.height <= 0) {
        return;
    }
    // In fullscreen a resize leaves the remembered windowed size alone, so leaving fullscreen
    // still restores the last windowed size.
    if (!is_fullscreen_mode) {
        windowed_size = size;
        display_->go_windowed(size);
    }
    refresh_display_layout();
}

void StartMenu::refresh_display_layout() {
    // The layout comes first because the fonts, canvas and every resize are built from it.
    // Retheming and the availability refresh follow the resizes, so rebuilt parts end up with the
    // current theme and enabled states.
    layout = StartMenuLayout::from_size(display_->surface_size());
    menu_fonts = create_menu_fonts(layout, fonts_);
    canvas_ = Surface(layout.window_rect.width, layout.window_rect.height);
    canvas_.set_pointer_source(sdl_pointer_position);
    canvas_.set_draw_log(draw_log_);
    menu_panel->resize(layout);
    version_label->resize(layout, menu_fonts.version);
    main_menu_screen->resize(layout, menu_fonts);
    world_setup_screen->resize(layout, menu_fonts);
    settings_screen->resize(layout, menu_fonts);
    quit_confirmation_dialog->resize(layout, menu_fonts);
    retheme_components();
    update_graphics_control_availability();
}

void StartMenu::apply_menu_theme(const MenuTheme& theme) {
    // Keeps the theme with its screen background and panel colours already converted, for draw and
    // retheme_components to use.
    theme_state_ = {theme, color_from_theme(theme.bg), color_from_theme(theme.dropdown_option)};
}

void StartMenu::set_active_theme_mode(const std::string& mode) {
    // Setting the mode already in use does nothing, so no retheme happens.
    const std::string normalized = normalize_theme_mode(nlohmann::ordered_json(mode));
    if (normalized == theme_mode) {
        return;
    }
    theme_mode = normalized;
    retheme_components();
}

void StartMenu::retheme_components() {
    apply_menu_theme(menu_theme_by_mode(theme_mode));
    const MenuTheme& theme = theme_state_.theme;
    menu_panel->set_background_color(theme_state_.menu_panel);
    version_label->set_text_color(color_from_theme(theme.text));
    main_menu_screen->set_theme(theme);
    world_setup_screen->set_theme(theme);
    settings_screen->set_theme(theme);
    quit_confirmation_dialog->set_theme(theme);
}

void StartMenu::show_settings_screen() {
    // Reloads the controls and refreshes availability before switching. show_screen then clears
    // any old apply status.
    settings_controller->load_all();
    update_graphics_control_availability();
    show_screen(ScreenId::SETTINGS);
}

void StartMenu::return_to_main_menu_from_settings() {
    settings_controller->load_all();
    update_graphics_control_availability();
    show_screen(ScreenId::MAIN);
}

void StartMenu::switch_settings_section(SettingsSection section) {
    // Switching sections closes open dropdowns, so no list from the old section stays open.
    active_settings_section = section;
    settings_controller->close_dropdowns();
}

void StartMenu::apply_current_settings() {
    // The section is applied, saved and reloaded, availability is refreshed, then the footer shows
    // "Applied <section label> Settings".
    settings_controller->apply_section(active_settings_section);
    settings_controller->save();
    settings_controller->load_section(active_settings_section);
    update_graphics_control_availability();
    settings_screen->show_apply_status(fmt::format("Applied {} Settings", section_label(active_settings_section)));
}

bool StartMenu::active_settings_section_has_unapplied_changes() const {
    // Drives the Apply button's highlight, which the footer checks every frame.
    return settings_controller->has_unapplied_section_changes(active_settings_section);
}

void StartMenu::clear_settings_apply_status() { settings_screen->clear_apply_status(); }

void StartMenu::update_graphics_control_availability() { settings_controller->update_graphics_control_availability(); }

}  // namespace voxmire::ui
