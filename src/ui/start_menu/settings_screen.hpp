// The start menu's settings screen: a sidebar of section tabs, the active section's controls
// from the shared settings model at fixed places, and a footer with Back, Apply and a fading
// status line. The screen edits widgets only; loading, applying and saving go through the
// callbacks the start menu gives (its settings controller).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "ui/settings/controls.hpp"
#include "ui/settings/definitions.hpp"
#include "ui/start_menu/layout.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/status_message.hpp"
#include "ui/widgets/theme.hpp"

namespace voxmire::ui {

using SectionProvider = std::function<SettingsSection()>;

class SettingsTabs {
public:
    SettingsTabs(const StartMenuLayout& layout, const MenuFonts& fonts, const MenuTheme& theme,
                 SectionProvider active_section_provider, std::function<void(SettingsSection)> on_select_section);

    // One "tab" button a section down the sidebar, text left-aligned.
    void resize(const StartMenuLayout& new_layout, const MenuFonts& fonts);
    void set_theme(const MenuTheme& new_theme);
    void update(double) {}
    bool handle_event(const UiEvent& event);
    void draw(Surface& surface);

    StartMenuLayout layout;
    Font font;
    MenuTheme theme;
    SectionProvider active_section_provider;
    std::function<void(SettingsSection)> on_select_section;
    // In the order of the sections.
    std::array<std::optional<Button>, 4> buttons;

private:
    void mark_active();
};

class SettingsForm {
public:
    SettingsForm(const StartMenuLayout& layout, const MenuFonts& fonts, const MenuTheme& theme,
                 SettingsControls& controls, SectionProvider active_section_provider,
                 std::function<void()> on_update_graphics_control_availability,
                 std::function<void()> on_control_changed);

    // Stores the fonts and places every widget of every section.
    void resize(const StartMenuLayout& new_layout, const MenuFonts& fonts);
    void set_theme(const MenuTheme& new_theme);
    // The active section's controls in order; a control whose value changed through the event
    // calls on_control_changed.
    bool handle_event(const UiEvent& event);
    void update(double delta_seconds);
    // Headers and fields first, open lists last so they cover the controls below them.
    void draw(Surface& surface);

    StartMenuLayout layout;
    MenuTheme theme;
    SettingsControls& controls;
    SectionProvider active_section_provider;
    std::function<void()> on_update_graphics_control_availability;
    std::function<void()> on_control_changed;
    Font font_section_title;
    Font font_body;
    Font font_input;

private:
    bool offer(SettingsControlWidget widget, const UiEvent& event);
    void draw_label(Surface& surface, std::string_view text, int left, int top, Color color) const;
    void draw_gameplay(Surface& surface);
    void draw_graphics(Surface& surface);
};

class SettingsFooter {
public:
    SettingsFooter(const StartMenuLayout& layout, const MenuFonts& fonts, const MenuTheme& theme,
                   std::function<void()> on_apply, std::function<void()> on_back,
                   std::function<bool()> has_unapplied_changes);

    // Rebuilds both buttons.
    void resize(const StartMenuLayout& new_layout, const MenuFonts& fonts);
    void set_theme(const MenuTheme& new_theme);
    // Advances the status line on frame time.
    void update(double delta_seconds) { apply_status.update(delta_seconds); }
    void show_apply_status(std::string message) { apply_status.show(std::move(message)); }
    void clear_apply_status() { apply_status.clear(); }
    // Apply, then Back.
    bool handle_event(const UiEvent& event);
    // The status line, Apply (highlighted exactly while there are unapplied changes), Back.
    void draw(Surface& surface);

    StartMenuLayout layout;
    MenuTheme theme;
    std::function<void()> on_apply;
    std::function<void()> on_back;
    std::function<bool()> has_unapplied_changes;
    ApplyStatus apply_status;
    Font font_input;
    Font font_small_button;
    std::optional<Button> back_button;
    std::optional<Button> apply_button;
};

class SettingsScreen {
public:
    struct Callbacks {
        SectionProvider active_section_provider;
        std::function<void(SettingsSection)> on_select_section;
        std::function<void()> on_apply;
        std::function<void()> on_back;
        std::function<void()> on_update_graphics_control_availability;
        std::function<void()> on_control_changed;
        std::function<bool()> has_unapplied_changes;
    };

    // The controls must outlive the screen.
    SettingsScreen(const StartMenuLayout& layout, const MenuFonts& fonts, const MenuTheme& theme,
                   SettingsControls& controls, const Callbacks& callbacks);

    void resize(const StartMenuLayout& new_layout, const MenuFonts& fonts);
    void set_theme(const MenuTheme& new_theme);
    // The form, then the tabs, then the footer.
    bool handle_event(const UiEvent& event);
    void update(double delta_seconds);
    void show_apply_status(std::string message) { settings_footer.show_apply_status(std::move(message)); }
    void clear_apply_status() { settings_footer.clear_apply_status(); }
    // The container, the tabs, the form, the footer.
    void draw(Surface& surface);

    StartMenuLayout layout;
    MenuTheme theme;
    SettingsTabs settings_tabs;
    SettingsForm settings_form;
    SettingsFooter settings_footer;

private:
    void draw_container(Surface& surface) const;
};

static_assert(MenuScreen<SettingsScreen>);

}  // namespace voxmire::ui
