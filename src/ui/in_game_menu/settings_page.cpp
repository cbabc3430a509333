/*
 * Lays out and draws the settings screen of the in-game menu: a row of section tabs, a form of
 * control rows for the active section, and a footer with Back and Apply.
 * InGameSettingsScreen::resize passes the layout and fonts to all three parts and then copies the
 * tab and footer buttons into its own list, so that list is only current after another resize. The
 * form stores no rows; every draw rebuilds them from the menu's settings controls, syncs those
 * from the menu state first, and configures the shared widgets for each row's rectangle just
 * before drawing them. Within the form, all rows are drawn before any open dropdown list, so an
 * open list lies over the rows below it.
 */
#include "ui/in_game_menu/in_game_menu.hpp"

#include <algorithm>
#include <cctype>
#include <string>
#include <type_traits>
#include <variant>

#include "ui/drawing/draw_log.hpp"
#include "ui/widgets/text.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {
namespace {

// True only when the dropdown's current value holds a string equal to `value`; a value of any
// other alternative counts as not selected.
bool is_selected_option(const Dropdown& dropdown, std::string_view value) {
    const auto* text = std::get_if<std::string>(&dropdown.value());
    return text != nullptr && *text == value;
}

// Upper-cases the section text's first character, going through unsigned char as std::toupper
// requires, and appends " Settings"; for example, a text "audio" would become "Audio Settings".
std::string section_heading(SettingsSection section) {
    std::string heading(to_text(section));
    heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
    return heading + " Settings";
}

}  // namespace

void InGameSettingsTabs::resize(const InGameMenuLayout& layout, const InGameMenuFonts& fonts) {
    const Rect panel = layout.panel_rect;
    const int margin = layout.scale_pixels(34);
    const int gap = layout.scale_pixels(8);
    const int height = layout.scale_pixels(38);
    const int top = panel.top() + layout.scale_pixels(108);
    // The width is sized for four tabs sharing the panel after two side margins and three gaps;
    // for example, at scale 1 an 800-wide panel gives (800 - 68 - 24) / 4 = 177. floor_div rounds
    // down, so leftover pixels end up in the right margin.
    const int width = floor_div(panel.width - 2 * margin - 3 * gap, 4);
    // Buttons are rebuilt from scratch on every resize, so the screen's merged copy of them must
    // be taken again afterwards.
    buttons.clear();
    int left = panel.left() + margin;
    for (const auto& tab : SETTINGS_SECTION_BUTTONS) {
        // The callback does nothing; each tab button carries its section's action instead.
        buttons.emplace_back(Rect{left, top, width, height}, std::string(tab.label), tab.action, fonts.button, [] {},
                             menu_.theme(), "primary");
        left += width + gap;
    }
}

void InGameSettingsTabs::set_theme(const MenuTheme& theme) {
    for (auto& button : buttons) {
        button.set_theme(theme);
    }
}

void InGameSettingsTabs::draw(Surface& surface) {
    for (auto& button : buttons) {
        // The active flag is recomputed on every draw from the menu, so the highlighted tab
        // follows the active section without the tabs keeping any state.
        button.is_active = menu_.is_active_settings_button(button);
        button.draw(surface);
    }
}

void InGameSettingsFooter::resize(const InGameMenuLayout& new_layout, const InGameMenuFonts& new_fonts) {
    // The layout and fonts are kept because draw needs them later to place and size the status
    // message.
    layout = new_layout;
    fonts = new_fonts;
    const Rect panel = layout.panel_rect;
    const int width = layout.scale_pixels(130);
    const int height = layout.scale_pixels(42);
    const int top = panel.bottom() - layout.scale_pixels(64);
    buttons.clear();
    // Back is inset from the panel's left edge and Apply mirrors it at the right; draw relies on
    // Back being the first button and Apply the last.
    buttons.emplace_back(Rect{panel.left() + layout.scale_pixels(42), top, width, height}, "Back",
                         InGameMenuAction::BACK, fonts.button, [] {}, menu_.theme(), "primary");
    buttons.emplace_back(Rect{panel.right() - layout.scale_pixels(42) - width, top, width, height}, "Apply",
                         InGameMenuAction::APPLY_SETTINGS, fonts.button, [] {}, menu_.theme(), "changed");
}

void InGameSettingsFooter::set_theme(const MenuTheme& theme) {
    for (auto& button : buttons) {
        button.set_theme(theme);
    }
}

void InGameSettingsFooter::draw(Surface& surface) {
    const int alpha = menu_.settings_apply_status_alpha();
    // The status message fades out; at an alpha of 0 or less it is skipped entirely.
    if (alpha > 0) {
        // Between "Back" and "Apply", where it meets neither.
        const Rect& back = buttons.front().rect;
        const Rect& apply = buttons.back().rect;
        const int left = back.right() + layout.scale_pixels(16);
        // The available width is the gap between the two buttons less 16 scaled pixels on each
        // side, so a long message is cut short instead of running into Apply.
        const std::string text = truncate_text_to_width(menu_.settings_apply_status_message(), fonts.settings,
                                                        apply.left() - layout.scale_pixels(16) - left);
        draw_transparent_text(surface, text, fonts.settings, color_from_theme(menu_.theme().text), alpha,
                              {left, back.center_y()});
    }
    // Apply is highlighted only while there are unapplied changes and no apply is already under
    // way.
    const bool highlight_apply = !menu_.settings_apply_pending() && menu_.has_unapplied_settings_changes();
    for (auto& button : buttons) {
        // Every other button is reset to inactive on each draw.
        button.is_active = button.action == InGameMenuAction::APPLY_SETTINGS && highlight_apply;
        button.draw(surface);
    }
}

// Takes a snapshot of one control as a row: its label, kind, shown value, and whether it can be
// edited.
SettingsControlRow InGameSettingsForm::build_row(SettingsControlId control_id) const {
    const SettingsControlDefinition& definition = definition_of(control_id);
    SettingsControls& controls = menu_.require_settings_controls();
    SettingsControlRow row;
    row.control_id = control_id;
    row.label = std::string(definition.label);
    row.kind = definition.kind;
    // A row is disabled while an apply is pending. Custom-graphics controls are also disabled
    // unless the quality dropdown holds the string "custom".
    row.is_enabled = !menu_.settings_apply_pending() &&
                     (!definition.is_custom_graphics_control() ||
                      is_selected_option(controls.graphics_quality_dropdown, "custom"));
    // Dispatches on the widget pointer's type; the final branch covers any remaining widget kind,
    // which must have a `text` member.
    std::visit(
        [&](auto* widget) {
            using Widget = std::remove_pointer_t<decltype(widget)>;
            if constexpr (std::is_same_v<Widget, Slider>) {
                // The slider's own formatter takes priority; otherwise the value is shown raw with
                // the definition's suffix, so 75 with a suffix "%" reads "75%".
                row.value = widget->value_formatter
                                ? widget->value_formatter(widget->current_value)
                                : std::to_string(widget->current_value) + std::string(definition.value_suffix);
                const SliderRange range = settings_slider_range(control_id);
                // The fill ratio is the value's position within the slider's range; for example, a
                // range of 10 to 110 with a value of 60 gives 50 / 100 = 0.5.
                row.slider_fill_ratio = static_cast<double>(widget->current_value - range.minimum) /
                                        static_cast<double>(range.maximum - range.minimum);
            } else if constexpr (std::is_same_v<Widget, Checkbox>) {
                row.value = widget->is_checked ? "On" : "Off";
                row.is_checked = widget->is_checked;
            } else if constexpr (std::is_same_v<Widget, Dropdown>) {
                row.value = widget->selected_label();
            } else {
                row.value = widget->text;
            }
        },
        controls.widget_for(control_id));
    return row;
}

std::vector<SettingsControlRow> InGameSettingsForm::visible_settings_rows() const {
    // Outside the settings screen there are no rows, and no sync takes place.
    if (menu_.current_screen() != InGameMenuScreen::SETTINGS) {
        return {};
    }
    // The widgets are synced from the menu state before they are read, so the rows show the
    // current settings rather than earlier widget values.
    menu_.sync_settings_controls_from_state();
    std::vector<SettingsControlRow> rows;
    for (const SettingsControlId control_id : settings_section_control_ids(menu_.active_settings_section())) {
        rows.push_back(build_row(control_id));
    }
    return rows;
}

std::vector<SettingsRowLayout> InGameSettingsForm::visible_row_layouts() const {
    std::vector<SettingsControlRow> rows = visible_settings_rows();
    // Rows and cells are paired by index, so the layout must return at least one cell per row.
    const std::vector<Rect> cells = layout.settings_row_cell_rects(static_cast<int>(rows.size()));
    std::vector<SettingsRowLayout> layouts;
    layouts.reserve(rows.size());
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Rect widget_rect = setting_control_widget_rect(cells[index], rows[index]);
        // Each row is moved out, since the row vector is discarded afterwards.
        layouts.push_back({std::move(rows[index]), cells[index], widget_rect});
    }
    return layouts;
}

// Rebuilds every visible layout and returns the first one whose id matches. The result is absent
// when the control is not in the active section or the settings screen is not current.
std::optional<SettingsRowLayout> InGameSettingsForm::visible_row_layout(SettingsControlId control_id) const {
    for (auto& row_layout : visible_row_layouts()) {
        if (row_layout.row.control_id == control_id) {
            return row_layout;
        }
    }
    return std::nullopt;
}

std::vector<SettingOptionValue> InGameSettingsForm::control_options(SettingsControlId control_id) const {
    // Only dropdowns have options; every other kind returns an empty list, and dropdown values
    // keep the order of settings_control_options.
    if (definition_of(control_id).kind != SettingsControlKind::DROPDOWN) {
        return {};
    }
    std::vector<SettingOptionValue> values;
    for (const auto& option : settings_control_options(control_id)) {
        values.push_back(option.value);
    }
    return values;
}

int InGameSettingsForm::settings_row_column_count() const {
    // Counts the active section's controls rather than the visible rows, so the result is the same
    // whether or not the settings screen is current.
    return InGameMenuLayout::settings_row_column_count(
        static_cast<int>(settings_section_control_ids(menu_.active_settings_section()).size()));
}

std::vector<Rect> InGameSettingsForm::settings_row_cell_rects(std::optional<int> row_count) const {
    // Without a row count, the visible rows are built, with a sync, only to count them; outside
    // the settings screen that count is 0.
    return layout.settings_row_cell_rects(row_count ? *row_count : static_cast<int>(visible_settings_rows().size()));
}

Rect InGameSettingsForm::setting_control_widget_rect(const Rect& cell_rect, const SettingsControlRow& row) const {
    return layout.setting_control_widget_rect(cell_rect, row.kind);
}

int InGameSettingsForm::setting_control_label_max_width(const Rect& cell_rect, const Rect& widget_rect) const {
    // The label space ends 20 scaled pixels before the widget, and is clamped to 0 when the widget
    // starts that close to the cell's left edge.
    return std::max(0, widget_rect.left() - cell_rect.left() - layout.scale_pixels(20));
}

std::vector<Rect> InGameSettingsForm::dropdown_option_rects(const Rect& widget_rect,
                                                            const SettingsControlRow& row) const {
    // The widget is configured first because the option rectangles come from the geometry that
    // configure_widget sets; rows that are not dropdowns yield none.
    const SettingsControlWidget widget = configure_widget(row, widget_rect);
    if (const auto* dropdown = std::get_if<Dropdown*>(&widget)) {
        return (*dropdown)->option_rects();
    }
    return {};
}

// The widgets are shared objects held by the settings controls, so this const method changes them
// for the given row and returns pointers to them.
SettingsControlWidget InGameSettingsForm::configure_widget(const SettingsControlRow& row,
                                                           const Rect& widget_rect) const {
    const SettingsControlWidget widget = menu_.require_settings_controls().widget_for(row.control_id);
    std::visit(
        [&](auto* control) {
            using Widget = std::remove_pointer_t<decltype(control)>;
            control->configure_for_settings_row(widget_rect, fonts.settings, menu_.theme(), row.is_enabled);
            if constexpr (std::is_same_v<Widget, Dropdown>) {
                // Each option is as tall as the header, and the option list may not extend below
                // the screen's bottom edge.
                control->option_height = widget_rect.height;
                control->list_bottom_limit = layout.screen_size.height;
                // The menu keeps the open and focused state as control ids; it is copied onto the
                // widget each time a row is configured.
                control->is_open = menu_.open_dropdown_control_id == row.control_id;
            } else if constexpr (std::is_same_v<Widget, TextField>) {
                control->is_focused = menu_.active_text_control_id == row.control_id;
            } else if constexpr (std::is_same_v<Widget, Slider>) {
                // Sliders draw no label, while any other remaining kind, such as a checkbox, shows
                // the row's value text as its label.
                control->label.clear();
            } else {
                control->label = row.value;
            }
        },
        widget);
    return widget;
}

void InGameSettingsForm::resize(const InGameMenuLayout& new_layout, const InGameMenuFonts& new_fonts) {
    layout = new_layout;
    // Only stores the layout and fonts; rows are laid out on demand when drawn.
    fonts = new_fonts;
}

void InGameSettingsForm::draw_row(Surface& surface, const SettingsRowLayout& row_layout) const {
    const MenuTheme& theme = menu_.theme();
    const SettingsControlRow& row = row_layout.row;
    const Rect cell = row_layout.cell_rect;
    // The cell is logged as a panel before it is painted, in the disabled colour when the row
    // cannot be edited.
    record_drawn(surface, DrawnKind::PANEL, cell);
    surface.fill_rounded_rect(cell,
                              row.is_enabled ? color_from_theme(theme.dropdown_option)
                                             : disabled_control_color_for_theme(theme),
                              std::max(4, layout.scale_pixels(5)));
    // The label is cut to end 20 scaled pixels before the widget.
    const std::string label = truncate_text_to_width(
        row.label, fonts.settings, setting_control_label_max_width(cell, row_layout.widget_rect));
    draw_text(surface, label, fonts.settings,
              row.is_enabled ? color_from_theme(theme.text) : disabled_text_color_for_theme(theme),
              TextAnchor::at_midleft({cell.left() + layout.scale_pixels(10), cell.center_y()}));
    std::visit(
        [&](auto* control) {
            // Dropdowns draw only their header here; draw adds the option list later, above all
            // the rows.
            if constexpr (std::is_same_v<std::remove_pointer_t<decltype(control)>, Dropdown>) {
                control->draw_header(surface);
            } else {
                control->draw(surface);
            }
        },
        configure_widget(row, row_layout.widget_rect));
}

void InGameSettingsForm::draw(Surface& surface) const {
    const MenuTheme& theme = menu_.theme();
    const Rect content = layout.settings_content_rect();
    record_drawn(surface, DrawnKind::PANEL, content);
    surface.fill_rounded_rect(content, color_from_theme(theme.seed_bg), std::max(4, layout.scale_pixels(8)));
    draw_text(surface, section_heading(menu_.active_settings_section()), fonts.settings,
              color_from_theme(theme.title),
              TextAnchor::at_center({content.center_x(), content.top() + layout.scale_pixels(30)}));
    // The layouts are built once per frame and shared by both passes, so the rows and the open
    // list agree on position.
    const std::vector<SettingsRowLayout> row_layouts = visible_row_layouts();
    for (const auto& row_layout : row_layouts) {
        draw_row(surface, row_layout);
    }
    for (const auto& row_layout : row_layouts) {
        // Only an enabled row's list is drawn, so a dropdown left open on a row that has since
        // been disabled shows no list.
        if (row_layout.row.control_id == menu_.open_dropdown_control_id && row_layout.row.is_enabled) {
            const SettingsControlWidget widget = configure_widget(row_layout.row, row_layout.widget_rect);
            // The open id must name a dropdown control; otherwise std::get throws
            // std::bad_variant_access.
            std::get<Dropdown*>(widget)->draw_options(surface);
        }
    }
}

void InGameSettingsForm::update(double delta_seconds) {
    // Only the player-name field advances with time, and nothing happens before the controls
    // exist.
    if (menu_.has_settings_controls()) {
        menu_.require_settings_controls().player_name_input.update(delta_seconds);
    }
}

void InGameSettingsForm::set_theme(const MenuTheme& theme) {
    // Before the controls exist there is nothing to retheme; configure_widget also passes the
    // current theme on every draw.
    if (!menu_.has_settings_controls()) {
        return;
    }
    for (const SettingsControlWidget& widget : menu_.require_settings_controls().all()) {
        std::visit([&](auto* control) { control->set_theme(theme); }, widget);
    }
}

void InGameSettingsScreen::resize(const InGameMenuLayout& layout, const InGameMenuFonts& fonts) {
    settings_tabs.resize(layout, fonts);
    settings_form.resize(layout, fonts);
    settings_footer.resize(layout, fonts);
    // The screen's button list is the tab buttons followed by the footer buttons, copied after
    // both parts have rebuilt theirs.
    buttons = settings_tabs.buttons;
    buttons.insert(buttons.end(), settings_footer.buttons.begin(), settings_footer.buttons.end());
}

void InGameSettingsScreen::set_theme(const MenuTheme& theme) {
    settings_tabs.set_theme(theme);
    settings_form.set_theme(theme);
    settings_footer.set_theme(theme);
}

void InGameSettingsScreen::draw(Surface& surface) {
    // The form is drawn first, then the tabs and footer on top of it.
    settings_form.draw(surface);
    settings_tabs.draw(surface);
    settings_footer.draw(surface);
}

}  // namespace voxmire::ui
