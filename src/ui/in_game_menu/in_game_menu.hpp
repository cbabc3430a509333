// The pause menu drawn over the running game: the pause page and the settings page with its
// tabs, grid of setting rows, footer and fading status line. The menu holds one shadow field
// per setting; the shared settings widgets are only a view rewritten from those fields before
// every draw, hit test and comparison, and rebuilt at every resize. The game loop opens and
// closes it, feeds it window events, resizes it and acts on the returned action; the HUD asks
// for its draw snapshot every frame and draws it. Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/in_game_menu/layout.hpp"
#include "ui/settings/controller.hpp"
#include "ui/settings/controls.hpp"
#include "ui/settings/definitions.hpp"
#include "ui/widgets/action_button.hpp"
#include "ui/widgets/status_message.hpp"
#include "ui/widgets/theme.hpp"
#include "utils/constants.hpp"

namespace voxmire {
class SettingsManager;
struct ResolvedGraphicsSettings;
SettingsManager& game_settings();
}  // namespace voxmire

namespace voxmire::ui {

enum class InGameMenuAction {
    RESUME,
    SETTINGS,
    SETTINGS_GAMEPLAY,
    SETTINGS_GRAPHICS,
    SETTINGS_CONTROLS,
    SETTINGS_SOUND,
    APPLY_SETTINGS,
    BACK,
    SAVE_AND_QUIT,
};
inline constexpr std::array<std::string_view, 9> IN_GAME_MENU_ACTION_TEXT = {
    "resume",         "settings",       "settings_gameplay", "settings_graphics", "settings_controls",
    "settings_sound", "apply_settings", "back",              "save_and_quit"};
constexpr std::string_view to_text(InGameMenuAction action) {
    return IN_GAME_MENU_ACTION_TEXT[static_cast<std::size_t>(action)];
}

struct SettingsSectionButton {
    std::string_view label;
    SettingsSection section;
    InGameMenuAction action;
};
inline constexpr std::array<SettingsSectionButton, 4> SETTINGS_SECTION_BUTTONS = {{
    {"Gameplay", SettingsSection::GAMEPLAY, InGameMenuAction::SETTINGS_GAMEPLAY},
    {"Graphics", SettingsSection::GRAPHICS, InGameMenuAction::SETTINGS_GRAPHICS},
    {"Controls", SettingsSection::CONTROLS, InGameMenuAction::SETTINGS_CONTROLS},
    {"Sound", SettingsSection::SOUND, InGameMenuAction::SETTINGS_SOUND},
}};
// The section of a tab's action; absent for the other actions.
std::optional<SettingsSection> settings_section_of_action(InGameMenuAction action);

inline constexpr Color OVERLAY_COLOR{0, 0, 0, 150};
inline constexpr std::size_t PLAYER_NAME_MAX_LENGTH = 24;

using MenuButton = ActionButton<InGameMenuAction>;

// What the settings page shows and edits.
struct InGameSettingsFields {
    std::string difficulty = "normal";
    std::string player_name = std::string(DEFAULT_PLAYER_NAME);
    std::string theme_mode = "dark";
    std::string graphics_quality = "normal";
    int render_scale_percent = 75;
    std::string maximum_render_resolution = "1920x1200";
    int gamma_correction_tenths = 22;
    int render_distance = 8;
    int vertical_render_distance = 5;
    std::string antialiasing_mode = "uniform";
    std::int64_t antialiasing_samples = 2;
    bool fxaa_enabled = true;
    GraphicsToggles toggles;
    int field_of_view = DEFAULT_FIELD_OF_VIEW_DEGREES;
    int mouse_sensitivity_percent = 10;
    int global_volume = DEFAULT_GLOBAL_VOLUME;

    bool operator==(const InGameSettingsFields&) const = default;
};

// One setting as the page shows it; the draw snapshot holds the visible rows.
struct SettingsControlRow {
    SettingsControlId control_id = SettingsControlId::DIFFICULTY;
    std::string label;
    std::string value;
    SettingsControlKind kind = SettingsControlKind::DROPDOWN;
    double slider_fill_ratio = 0.0;
    bool is_checked = false;
    bool is_enabled = true;
    bool operator==(const SettingsControlRow&) const = default;
};

struct SettingsRowLayout {
    SettingsControlRow row;
    Rect cell_rect;
    Rect widget_rect;
    bool operator==(const SettingsRowLayout&) const = default;
};

struct InGameInteractionSnapshot {
    std::optional<SettingsControlId> open_dropdown_control_id;
    std::optional<SettingsControlId> active_text_control_id;
    std::optional<SettingsControlId> dragging_slider_control_id;
    std::string status_text;
    int status_alpha = 0;
    bool has_unapplied_changes = false;
    bool settings_apply_pending = false;
    bool operator==(const InGameInteractionSnapshot&) const = default;
};

struct MenuButtonSnapshot {
    std::string label;
    InGameMenuAction action = InGameMenuAction::RESUME;
    Rect rect;
    bool operator==(const MenuButtonSnapshot&) const = default;
};

// What the open menu would draw; equal snapshots draw the same picture (the name field's
// caret blink aside).
struct InGameMenuDrawSnapshot {
    InGameMenuScreen current_screen = InGameMenuScreen::MAIN;
    SettingsSection active_settings_section = SettingsSection::GAMEPLAY;
    std::vector<SettingsControlRow> rows;
    InGameInteractionSnapshot interaction;
    TextSize screen_size;
    Rect panel;
    std::vector<MenuButtonSnapshot> buttons;
    std::optional<Point> mouse_position;
    bool operator==(const InGameMenuDrawSnapshot&) const = default;
};

class InGameMenu;

// Offers a left press to the buttons in order; the first that takes it has its action
// performed by the menu once the button is done with the event.
bool offer_event_to_menu_buttons(std::vector<MenuButton>& buttons, const UiEvent& event, InGameMenu& menu);

class InGameMainScreen {
public:
    explicit InGameMainScreen(InGameMenu& menu) : menu_(menu) {}
    std::string title_text() const;
    void resize(const InGameMenuLayout& layout, const InGameMenuFonts& fonts);
    bool handle_event(const UiEvent& event) { return offer_event_to_menu_buttons(buttons, event, menu_); }
    void update(double) {}
    void set_theme(const MenuTheme& theme);
    void draw(Surface& surface);

    std::vector<MenuButton> buttons;

private:
    InGameMenu& menu_;
};

class InGameSettingsTabs {
public:
    explicit InGameSettingsTabs(InGameMenu& menu) : menu_(menu) {}
    void resize(const InGameMenuLayout& layout, const InGameMenuFonts& fonts);
    bool handle_event(const UiEvent& event) { return offer_event_to_menu_buttons(buttons, event, menu_); }
    void update(double) {}
    void set_theme(const MenuTheme& theme);
    void draw(Surface& surface);

    std::vector<MenuButton> buttons;

private:
    InGameMenu& menu_;
};

class InGameSettingsFooter {
public:
    InGameSettingsFooter(InGameMenu& menu, InGameMenuLayout layout, InGameMenuFonts fonts)
        : layout(std::move(layout)), fonts(std::move(fonts)), menu_(menu) {}
    void resize(const InGameMenuLayout& new_layout, const InGameMenuFonts& new_fonts);
    bool handle_event(const UiEvent& event) { return offer_event_to_menu_buttons(buttons, event, menu_); }
    void update(double) {}
    void set_theme(const MenuTheme& theme);
    // The status line, then "Back" and "Apply" (highlighted while there is something to apply).
    void draw(Surface& surface);

    InGameMenuLayout layout;
    InGameMenuFonts fonts;
    std::vector<MenuButton> buttons;

private:
    InGameMenu& menu_;
};

// The grid of setting rows. It keeps no widgets: it configures the menu's shared widgets for a
// row each time it draws them or asks them for option rectangles.
class InGameSettingsForm {
public:
    InGameSettingsForm(InGameMenu& menu, InGameMenuLayout layout, InGameMenuFonts fonts)
        : layout(std::move(layout)), fonts(std::move(fonts)), menu_(menu) {}

    // Empty unless the menu is on the settings page; writes the shadow fields into the widgets first.
    std::vector<SettingsControlRow> visible_settings_rows() const;
    std::vector<SettingsRowLayout> visible_row_layouts() const;
    std::optional<SettingsRowLayout> visible_row_layout(SettingsControlId control_id) const;
    std::vector<SettingOptionValue> control_options(SettingsControlId control_id) const;
    int settings_row_column_count() const;
    std::vector<Rect> settings_row_cell_rects(std::optional<int> row_count = std::nullopt) const;
    Rect setting_control_widget_rect(const Rect& cell_rect, const SettingsControlRow& row) const;
    int setting_control_label_max_width(const Rect& cell_rect, const Rect& widget_rect) const;
    Rect slider_track_rect(const Rect& widget_rect) const { return InGameMenuLayout::slider_track_rect(widget_rect); }
    std::vector<Rect> dropdown_option_rects(const Rect& widget_rect, const SettingsControlRow& row) const;

    void resize(const InGameMenuLayout& new_layout, const InGameMenuFonts& new_fonts);
    void draw(Surface& surface) const;
    void update(double delta_seconds);
    void set_theme(const MenuTheme& theme);

    InGameMenuLayout layout;
    InGameMenuFonts fonts;

private:
    SettingsControlRow build_row(SettingsControlId control_id) const;
    SettingsControlWidget configure_widget(const SettingsControlRow& row, const Rect& widget_rect) const;
    void draw_row(Surface& surface, const SettingsRowLayout& row_layout) const;

    InGameMenu& menu_;
};

class InGameSettingsScreen {
public:
    InGameSettingsScreen(InGameMenu& menu, const InGameMenuLayout& layout, const InGameMenuFonts& fonts)
        : settings_tabs(menu), settings_form(menu, layout, fonts), settings_footer(menu, layout, fonts) {}
    std::string title_text() const { return "Settings"; }
    void resize(const InGameMenuLayout& layout, const InGameMenuFonts& fonts);
    bool handle_event(const UiEvent& event) {
        return settings_tabs.handle_event(event) || settings_footer.handle_event(event);
    }
    void update(double delta_seconds) { settings_form.update(delta_seconds); }
    void set_theme(const MenuTheme& theme);
    void draw(Surface& surface);

    InGameSettingsTabs settings_tabs;
    InGameSettingsForm settings_form;
    InGameSettingsFooter settings_footer;
    std::vector<MenuButton> buttons;
};

// Turns the events that reach the settings page into edits of the shadow fields and of the
// editing state.
class InGameSettingsInput {
public:
    explicit InGameSettingsInput(InGameMenu& menu) : menu_(menu) {}
    // Whether the rows took the event; the menu then returns no action.
    bool handle_settings_control_event(const UiEvent& event);

private:
    bool handle_typing(const UiEvent& event);
    bool handle_dragging(const UiEvent& event);
    bool handle_open_dropdown(const UiEvent& event);
    void click_row(const SettingsRowLayout& row_layout, Point position);
    void set_dropdown_value(SettingsControlId control_id, const SettingOptionValue& value);
    void set_slider_value_from_x(SettingsControlId control_id, const Rect& widget_rect, int x);

    InGameMenu& menu_;
};

// Keeps the shadow fields, the shared widgets and the settings store in step.
class InGameSettingsRuntimeState {
public:
    InGameSettingsRuntimeState(InGameMenu& menu, SettingsManager& settings_manager);

    void load_runtime_settings();
    void preview_graphics_quality_settings();
    void apply_runtime_settings();
    void save() { controller_.save(); }
    bool has_unapplied_changes();
    void sync_state_from_settings_controls();
    void sync_graphics_state_from_resolved_settings(const ResolvedGraphicsSettings& values);
    void sync_settings_controls_from_state();
    void update_shared_graphics_control_availability();
    void close_dropdowns();

private:
    InGameMenu& menu_;
    SettingsController controller_;
};

// Sources of the millisecond clock the status line fades by and of the pointer position.
struct InGameMenuSources {
    TickSource ticks = sdl_ticks_ms;
    PointerSource pointer = sdl_pointer_position;
};

class InGameMenu {
public:
    using Sources = InGameMenuSources;

    // Built once the game window exists; returns a closed menu whose shadow fields hold the
    // stored settings. The store and the font cache must outlive the menu.
    InGameMenu(TextSize screen_size, FontCache& font_cache, SettingsManager& settings_manager = game_settings(),
               std::string title = std::string(TITLE), const MenuTheme& theme = MENU_THEME_DARK,
               Sources sources = InGameMenuSources());
    InGameMenu(const InGameMenu&) = delete;
    InGameMenu& operator=(const InGameMenu&) = delete;
    ~InGameMenu();

    // Called by the game loop every frame to match its pause state.
    void open();
    void close();
    void toggle();
    // The action of the first button the event pressed, absent otherwise (and always while closed).
    std::optional<InGameMenuAction> handle_event(const UiEvent& event);
    void update(double delta_seconds);
    void resize(TextSize screen_size);
    void draw(Surface& surface);
    std::optional<InGameMenuDrawSnapshot> draw_snapshot();
    InGameInteractionSnapshot interaction_snapshot();

    // Driven by the game loop during a settings apply; turning it on closes the editing controls.
    void set_settings_apply_pending(bool pending);
    bool settings_apply_pending() const { return settings_apply_pending_; }
    const std::string& settings_apply_status_message() const { return settings_apply_status_.message(); }
    // A non-empty text shows it from the start; an empty one clears the line. It never expires.
    void set_settings_apply_status_message(std::string message);
    int settings_apply_status_alpha() const { return settings_apply_status_.alpha(); }

    void perform_button_action(InGameMenuAction action);
    void show_main_screen();
    void show_settings_screen();
    void show_settings_section(SettingsSection section);
    void close_editing_controls();
    void apply_and_save_settings();
    void apply_runtime_settings() { settings_runtime_state_->apply_runtime_settings(); }
    void preview_graphics_quality_settings() { settings_runtime_state_->preview_graphics_quality_settings(); }
    void sync_settings_controls_from_state() { settings_runtime_state_->sync_settings_controls_from_state(); }
    bool has_unapplied_settings_changes() { return settings_runtime_state_->has_unapplied_changes(); }
    void discard_settings_changes();
    void set_theme_mode(const std::string& mode);
    bool is_active_settings_button(const MenuButton& button) const;
    // StateError "Settings controls have not been initialized." before the first resize.
    SettingsControls& require_settings_controls();
    bool has_settings_controls() const { return settings_controls_ != nullptr; }
    bool can_accept_player_name_character(std::string_view typed) const;
    int scale_pixels(double value) const { return layout_.scale_pixels(value); }

    // Forwarded to the settings page's form and input router.
    const InGameSettingsForm& settings_form() const { return settings_menu_screen_->settings_form; }
    std::vector<SettingsControlRow> visible_settings_rows() const { return settings_form().visible_settings_rows(); }
    std::vector<SettingsRowLayout> visible_row_layouts() const { return settings_form().visible_row_layouts(); }
    std::optional<SettingsRowLayout> visible_row_layout(SettingsControlId id) const {
        return settings_form().visible_row_layout(id);
    }
    std::vector<SettingOptionValue> control_options(SettingsControlId id) const {
        return settings_form().control_options(id);
    }
    Rect slider_track_rect(const Rect& widget_rect) const { return settings_form().slider_track_rect(widget_rect); }
    std::vector<Rect> dropdown_option_rects(const Rect& widget_rect, const SettingsControlRow& row) const {
        return settings_form().dropdown_option_rects(widget_rect, row);
    }
    Rect setting_control_widget_rect(const Rect& cell_rect, const SettingsControlRow& row) const {
        return settings_form().setting_control_widget_rect(cell_rect, row);
    }
    int setting_control_label_max_width(const Rect& cell_rect, const Rect& widget_rect) const {
        return settings_form().setting_control_label_max_width(cell_rect, widget_rect);
    }
    int settings_row_column_count() const { return settings_form().settings_row_column_count(); }
    std::vector<Rect> settings_row_cell_rects() const { return settings_form().settings_row_cell_rects(); }
    Rect settings_content_rect() const { return layout_.settings_content_rect(); }
    bool handle_settings_control_event(const UiEvent& event) {
        return settings_input_->handle_settings_control_event(event);
    }

    const std::string& title() const { return title_; }
    SettingsManager& settings_manager() const { return settings_manager_; }
    const MenuTheme& theme() const { return theme_; }
    bool is_open() const { return is_open_; }
    InGameMenuScreen current_screen() const { return current_screen_; }
    SettingsSection active_settings_section() const { return active_settings_section_; }
    TextSize screen_size() const { return screen_size_; }
    const InGameMenuLayout& layout() const { return layout_; }
    const InGameMenuFonts& fonts() const { return fonts_; }
    double scale() const { return layout_.scale; }
    Rect panel_rect() const { return layout_.panel_rect; }
    std::optional<InGameMenuAction> pending_action() const { return pending_action_; }
    const std::vector<MenuButton>& buttons() const { return buttons_; }

    // The shadow fields and the editing state; the settings page's input router writes them.
    InGameSettingsFields fields;
    std::optional<SettingsControlId> open_dropdown_control_id;
    std::optional<SettingsControlId> active_text_control_id;
    std::optional<SettingsControlId> dragging_slider_control_id;

private:
    bool on_settings_page() const { return current_screen_ == InGameMenuScreen::SETTINGS; }

    TextSize screen_size_;
    std::string title_;
    SettingsManager& settings_manager_;
    FontCache& font_cache_;
    PointerSource pointer_source_;
    MenuTheme theme_;
    bool is_open_ = false;
    InGameMenuScreen current_screen_ = InGameMenuScreen::MAIN;
    SettingsSection active_settings_section_ = SettingsSection::GAMEPLAY;
    std::optional<InGameMenuAction> pending_action_;
    bool settings_apply_pending_ = false;
    ApplyStatus settings_apply_status_;
    InGameMenuLayout layout_;
    InGameMenuFonts fonts_;
    std::unique_ptr<InGameSettingsInput> settings_input_;
    std::unique_ptr<InGameSettingsRuntimeState> settings_runtime_state_;
    std::unique_ptr<InGameMainScreen> main_menu_screen_;
    std::unique_ptr<InGameSettingsScreen> settings_menu_screen_;
    std::vector<MenuButton> buttons_;
    std::unique_ptr<SettingsControls> settings_controls_;
};

}  // namespace voxmire::ui
