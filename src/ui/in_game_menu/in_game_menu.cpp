/*
 * Implements the pause menu's behaviour: the pause page's three stacked buttons, opening and
 * closing, page and tab switches, event routing, drawing and snapshots. Each page switch runs
 * `resize`, which rebuilds the layout, fonts and shared settings widgets for `current_screen_` and
 * copies that page's buttons into `buttons_`. During `handle_event`, a button's action reaches
 * `perform_button_action`, which records it in `pending_action_` for the caller. Closing or going
 * back reloads the stored settings, so unapplied edits are dropped.
 */
#include "ui/in_game_menu/in_game_menu.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/settings_manager.hpp"
#include "ui/drawing/draw_log.hpp"
#include "ui/in_game_menu/unicode_printable.hpp"
#include "ui/settings/layout.hpp"
#include "ui/settings/values.hpp"
#include "ui/widgets/text.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {

// A linear search of the four tab entries: SETTINGS_GRAPHICS gives GRAPHICS, while RESUME or BACK
// match none and give nothing.
std::optional<SettingsSection> settings_section_of_action(InGameMenuAction action) {
    for (const auto& button : SETTINGS_SECTION_BUTTONS) {
        if (button.action == action) {
            return button.section;
        }
    }
    return std::nullopt;
}

bool offer_event_to_menu_buttons(std::vector<MenuButton>& buttons, const UiEvent& event, InGameMenu& menu) {
    for (auto& button : buttons) {
        if (button.handle_event(event)) {
            // The action may rebuild the buttons, so it runs after the button is done.
            const InGameMenuAction action = button.action;
            menu.perform_button_action(action);
            // Stops at the first button that takes the event, so buttons further along never see
            // it.
            return true;
        }
    }
    return false;
}

std::string InGameMainScreen::title_text() const { return menu_.title() + " Paused"; }

void InGameMainScreen::resize(const InGameMenuLayout& layout, const InGameMenuFonts& fonts) {
    constexpr std::array<std::pair<std::string_view, InGameMenuAction>, 3> PAUSE_BUTTONS = {{
        {"Resume", InGameMenuAction::RESUME},
        {"Settings", InGameMenuAction::SETTINGS},
        {"Save & Quit", InGameMenuAction::SAVE_AND_QUIT},
    }};
    // Sizes scale with the layout. At a scale where scale_pixels returns its argument, the three
    // buttons' tops sit 132, 200 and 268 pixels below the panel top (52 high plus a 16 gap each).
    const int width = layout.scale_pixels(250);
    const int height = layout.scale_pixels(52);
    const int gap = layout.scale_pixels(16);
    const int left = layout.panel_rect.center_x() - width / 2;
    int top = layout.panel_rect.top() + layout.scale_pixels(132);
    // Cleared so each resize rebuilds the three buttons instead of appending more.
    buttons.clear();
    for (const auto& [label, action] : PAUSE_BUTTONS) {
        // The button's own callback does nothing; its action runs through perform_button_action
        // instead.
        buttons.emplace_back(Rect{left, top, width, height}, std::string(label), action, fonts.button, [] {},
                             menu_.theme(), "primary");
        top += height + gap;
    }
}

void InGameMainScreen::set_theme(const MenuTheme& theme) {
    for (auto& button : buttons) {
        button.set_theme(theme);
    }
}

void InGameMainScreen::draw(Surface& surface) {
    for (auto& button : buttons) {
        // Reset before every draw, so no pause button is ever drawn as active.
        button.is_active = false;
        button.draw(surface);
    }
}

InGameMenu::InGameMenu(TextSize screen_size, FontCache& font_cache, SettingsManager& settings_manager,
                       std::string title, const MenuTheme& theme, Sources sources)
    : screen_size_(screen_size),
      title_(std::move(title)),
      settings_manager_(settings_manager),
      font_cache_(font_cache),
      pointer_source_(std::move(sources.pointer)),
      theme_(theme),
      settings_apply_status_(time_provider_from_ticks(std::move(sources.ticks))),
      layout_(InGameMenuLayout::build(screen_size, current_screen_)),
      fonts_(create_in_game_menu_fonts(layout_, font_cache_)) {
    // The helpers are built in the body because each takes the menu itself. The runtime state must
    // exist before resize, which calls its sync.
    settings_input_ = std::make_unique<InGameSettingsInput>(*this);
    settings_runtime_state_ = std::make_unique<InGameSettingsRuntimeState>(*this, settings_manager_);
    main_menu_screen_ = std::make_unique<InGameMainScreen>(*this);
    settings_menu_screen_ = std::make_unique<InGameSettingsScreen>(*this, layout_, fonts_);
    // The first resize creates the settings widgets, which do not exist before it. The second
    // rebuilds them and the buttons once the stored settings are loaded into the shadow fields.
    resize(screen_size);
    settings_runtime_state_->load_runtime_settings();
    resize(screen_size);
}

InGameMenu::~InGameMenu() = default;

void InGameMenu::open() {
    // Only a closed menu returns to the pause page, so the per-frame call from the game loop keeps
    // whichever page is open.
    if (!is_open_) {
        show_main_screen();
    }
    is_open_ = true;
}

void InGameMenu::close() {
    if (!is_open_) {
        return;
    }
    is_open_ = false;
    // Reopening therefore shows the stored values, not edits left unapplied.
    discard_settings_changes();
    show_main_screen();
}

void InGameMenu::toggle() {
    if (is_open_) {
        close();
    } else {
        open();
    }
}

std::optional<InGameMenuAction> InGameMenu::handle_event(const UiEvent& event) {
    if (!is_open_) {
        return std::nullopt;
    }
    // On the settings page the setting rows get the event first; when they take it, no button sees
    // it.
    if (on_settings_page() && settings_input_->handle_settings_control_event(event)) {
        return std::nullopt;
    }
    // Cleared so that only an action set by perform_button_action during this event is returned. A
    // swallowed Apply leaves it empty even though a button took the event.
    pending_action_.reset();
    const bool taken = on_settings_page() ? settings_menu_screen_->handle_event(event)
                                          : main_menu_screen_->handle_event(event);
    return taken ? pending_action_ : std::nullopt;
}

void InGameMenu::update(double delta_seconds) {
    if (!is_open_) {
        return;
    }
    if (on_settings_page()) {
        settings_menu_screen_->update(delta_seconds);
    } else {
        main_menu_screen_->update(delta_seconds);
    }
}

void InGameMenu::resize(TextSize screen_size) {
    screen_size_ = screen_size;
    // Rebuilt for the current page, then the settings widgets are made afresh and rewritten from
    // the shadow fields.
    layout_ = InGameMenuLayout::build(screen_size, current_screen_);
    fonts_ = create_in_game_menu_fonts(layout_, font_cache_);
    SettingsLayout widget_layout;
    widget_layout.menu_rect = layout_.panel_rect;
    widget_layout.ui_scale = layout_.scale;
    settings_controls_ =
        std::make_unique<SettingsControls>(create_settings_controls(widget_layout, fonts_.settings, fonts_.settings, theme_));
    settings_runtime_state_->sync_settings_controls_from_state();
    if (on_settings_page()) {
        settings_menu_screen_->resize(layout_, fonts_);
        // A copy, which draw_snapshot reports; it is refreshed only by resize.
        buttons_ = settings_menu_screen_->buttons;
    } else {
        main_menu_screen_->resize(layout_, fonts_);
        buttons_ = main_menu_screen_->buttons;
    }
}

void InGameMenu::draw(Surface& surface) {
    if (!is_open_) {
        return;
    }
    // Dims the whole layer before the panel is drawn on top.
    surface.blend_rounded_rect(surface.rect(), OVERLAY_COLOR);
    record_drawn(surface, DrawnKind::MODAL, surface.rect());
    const Rect panel = layout_.panel_rect;
    record_drawn(surface, DrawnKind::PANEL, panel);
    // The corner radius never drops below 8 pixels and the outline never below 1: if
    // scale_pixels(10) gives 6, the radius is 8.
    const int radius = std::max(8, scale_pixels(10));
    surface.fill_rounded_rect(panel, color_from_theme(theme_.dropdown_option), radius);
    surface.outline_rect(panel, color_from_theme(theme_.seed_focus_border), std::max(1, scale_pixels(2)), radius);
    const std::string heading =
        on_settings_page() ? settings_menu_screen_->title_text() : main_menu_screen_->title_text();
    draw_text(surface, heading, fonts_.title, color_from_theme(theme_.title),
              TextAnchor::at_center({panel.center_x(), panel.top() + scale_pixels(70)}));
    if (on_settings_page()) {
        settings_menu_screen_->draw(surface);
    } else {
        main_menu_screen_->draw(surface);
    }
}

InGameInteractionSnapshot InGameMenu::interaction_snapshot() {
    return {open_dropdown_control_id,
            active_text_control_id,
            dragging_slider_control_id,
            settings_apply_status_.message(),
            settings_apply_status_.alpha(),
            has_unapplied_settings_changes(),
            settings_apply_pending_};
}

std::optional<InGameMenuDrawSnapshot> InGameMenu::draw_snapshot() {
    if (!is_open_) {
        return std::nullopt;
    }
    InGameMenuDrawSnapshot snapshot;
    snapshot.current_screen = current_screen_;
    snapshot.active_settings_section = active_settings_section_;
    snapshot.rows = visible_settings_rows();
    snapshot.interaction = interaction_snapshot();
    snapshot.screen_size = screen_size_;
    snapshot.panel = layout_.panel_rect;
    for (const auto& button : buttons_) {
        snapshot.buttons.push_back({button.label(), button.action, button.rect});
    }
    // Without a pointer source the snapshot has no mouse position.
    snapshot.mouse_position = pointer_source_ ? pointer_source_() : std::nullopt;
    return snapshot;
}

void InGameMenu::set_settings_apply_pending(bool pending) {
    settings_apply_pending_ = pending;
    // Turning the flag off leaves the editing state as it is.
    if (pending) {
        close_editing_controls();
    }
}

void InGameMenu::set_settings_apply_status_message(std::string message) {
    if (message.empty()) {
        settings_apply_status_.clear();
    } else {
        settings_apply_status_.show(std::move(message));
    }
}

void InGameMenu::perform_button_action(InGameMenuAction action) {
    // While an apply is pending, a second Apply is swallowed and no action is reported.
    if (settings_apply_pending_ && action == InGameMenuAction::APPLY_SETTINGS) {
        pending_action_.reset();
        return;
    }
    pending_action_ = action;
    // Tab actions only switch the section and skip the switch below.
    if (const auto section = settings_section_of_action(action)) {
        show_settings_section(*section);
        return;
    }
    switch (action) {
        case InGameMenuAction::RESUME: close(); break;
        case InGameMenuAction::SETTINGS: show_settings_screen(); break;
        case InGameMenuAction::BACK:
            // Going back drops unapplied edits before leaving the settings page.
            discard_settings_changes();
            show_main_screen();
            break;
        case InGameMenuAction::APPLY_SETTINGS: apply_and_save_settings(); break;
        // SAVE_AND_QUIT and anything else are only recorded in pending_action_ for the caller to
        // act on.
        default: break;
    }
}

void InGameMenu::show_main_screen() {
    current_screen_ = InGameMenuScreen::MAIN;
    active_settings_section_ = SettingsSection::GAMEPLAY;
    close_editing_controls();
    // Rebuilds the layout and buttons for the pause page.
    resize(screen_size_);
}

void InGameMenu::show_settings_screen() {
    current_screen_ = InGameMenuScreen::SETTINGS;
    active_settings_section_ = SettingsSection::GAMEPLAY;
    close_editing_controls();
    resize(screen_size_);
}

void InGameMenu::show_settings_section(SettingsSection section) {
    active_settings_section_ = section;
    close_editing_controls();
    // A tab change within the settings page keeps the current layout; only a move from the pause
    // page rebuilds it.
    if (!on_settings_page()) {
        current_screen_ = InGameMenuScreen::SETTINGS;
        resize(screen_size_);
    }
}

void InGameMenu::close_editing_controls() {
    open_dropdown_control_id.reset();
    active_text_control_id.reset();
    dragging_slider_control_id.reset();
    settings_runtime_state_->close_dropdowns();
}

void InGameMenu::apply_and_save_settings() {
    // The fields are applied first, then stored, then confirmed on the status line.
    settings_runtime_state_->apply_runtime_settings();
    settings_runtime_state_->save();
    set_settings_apply_status_message("Settings Applied");
}

void InGameMenu::discard_settings_changes() {
    close_editing_controls();
    // Reloading from the store overwrites the shadow fields with the saved values.
    settings_runtime_state_->load_runtime_settings();
    settings_apply_status_.clear();
}

void InGameMenu::set_theme_mode(const std::string& mode) {
    // The mode is normalized before it is stored and used to pick the theme.
    fields.theme_mode = normalize_theme_mode(mode);
    theme_ = menu_theme_by_mode(fields.theme_mode);
    main_menu_screen_->set_theme(theme_);
    settings_menu_screen_->set_theme(theme_);
}

bool InGameMenu::is_active_settings_button(const MenuButton& button) const {
    const auto section = settings_section_of_action(button.action);
    return section && *section == active_settings_section_;
}

SettingsControls& InGameMenu::require_settings_controls() {
    // Null until the first resize creates the widgets.
    if (!settings_controls_) {
        throw StateError("Settings controls have not been initialized.");
    }
    return *settings_controls_;
}

bool InGameMenu::can_accept_player_name_character(std::string_view typed) const {
    // Only a single printable code point is accepted; a pasted run of several characters is
    // refused.
    const auto code_point = utf8_single_code_point(typed);
    if (!code_point || !is_unicode_printable(*code_point)) {
        return false;
    }
    std::size_t length = 0;
    // Counts code points by skipping UTF-8 continuation bytes (10xxxxxx). For example, "é" is the
    // bytes C3 A9; A9 & C0 is 0x80, so the character counts once.
    for (const char byte : fields.player_name) {
        length += (static_cast<unsigned char>(byte) & 0xC0) != 0x80 ? 1 : 0;
    }
    // A strict less-than, so a name already at 24 code points refuses any further character.
    return length < PLAYER_NAME_MAX_LENGTH;
}

}  // namespace voxmire::ui
