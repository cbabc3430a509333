/*
 * Lays out and drives the settings screen's three parts: section tabs down the sidebar, the active
 * section's form, and a footer with Back, Apply and a status line. SettingsScreen owns one of each
 * and passes resize, theme and draw to all three; events go to the form, then the tabs, then the
 * footer, and stop at the first that uses one. The form owns no widgets: it places and themes the
 * shared SettingsControls and asks active_section_provider on every event and draw which section
 * to serve, so the section itself lives with the caller. A control change is found by comparing a
 * widget's state before and after an event, and only then is on_control_changed called. Buttons
 * are empty optionals until resize builds them, which is why every constructor calls resize.
 */
#include "ui/start_menu/settings_screen.hpp"

#include <iterator>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

using Id = SettingsControlId;

// One widget's slot. The column name, top and height are passed unchanged to
// settings_control_rect, which turns them into a rectangle in the current layout.
struct Place {
    Id id;
    std::string_view column;
    int top;
    int height;
};

// Where the form puts every widget but the checkboxes, whichever section is shown.
constexpr Place FORM_PLACES[] = {
    {Id::DIFFICULTY, "left", 155, 34},
    {Id::PLAYER_NAME, "left", 235, 34},
    {Id::THEME, "left", 315, 34},
    // The graphics rows end above the footer line (72 above the menu's bottom).
    {Id::GRAPHICS_QUALITY, "left", 124, 34},
    {Id::MAXIMUM_RENDER_RESOLUTION, "right", 124, 34},
    {Id::RENDER_SCALE, "left", 166, 45},
    {Id::GAMMA_CORRECTION, "left", 218, 45},
    {Id::RENDER_DISTANCE, "left", 270, 45},
    {Id::VERTICAL_RENDER_DISTANCE, "left", 322, 45},
    {Id::ANTIALIASING_MODE, "left", 406, 34},
    {Id::ANTIALIASING_SAMPLES, "right", 406, 34},
    {Id::FIELD_OF_VIEW, "full", 135, 50},
    {Id::MOUSE_SENSITIVITY, "full", 215, 50},
    {Id::GLOBAL_VOLUME, "full", 155, 50},
};

// The anti-aliasing row's labels; the checkbox column must end above them, so a further switch
// needs this form laid out anew.
constexpr int ANTIALIASING_LABEL_TOP = 380;
// Fails the build if the last graphics toggle's checkbox, placed at its top with the 30-pixel
// height resize gives every checkbox, would reach down past the top of the anti-aliasing labels.
static_assert(settings_checkbox_top(toggle_control_id(GRAPHICS_TOGGLES.size() - 1)) + 30 <= ANTIALIASING_LABEL_TOP);

// A comparable form of a widget's value.
nlohmann::ordered_json widget_state(const SettingsControlWidget& widget) {
    // Dropdowns are compared by selected_index and every other widget by value(). Wrapping both in
    // ordered_json lets one != work across widget kinds. For example, a dropdown moving from index
    // 1 to index 2 gives 1 != 2.
    return std::visit(
        [](const auto* control) -> nlohmann::ordered_json {
            using Control = std::remove_cv_t<std::remove_pointer_t<decltype(control)>>;
            if constexpr (std::is_same_v<Control, Dropdown>) {
                return control->selected_index;
            } else {
                return control->value();
            }
        },
        widget);
}

// Calling an empty std::function throws std::bad_function_call. Skipping unset callbacks here lets
// every callback be left empty.
void call(const std::function<void()>& callback) {
    if (callback) {
        callback();
    }
}

}  // namespace

SettingsTabs::SettingsTabs(const StartMenuLayout& layout_, const MenuFonts& fonts, const MenuTheme& theme_,
                           SectionProvider active_section_provider_,
                           std::function<void(SettingsSection)> on_select_section_)
    : layout(layout_),
      font(fonts.small_button),
      theme(theme_),
      active_section_provider(std::move(active_section_provider_)),
      on_select_section(std::move(on_select_section_)) {
    // The buttons stay empty optionals until resize emplaces them, and handle_event and draw
    // dereference them without checking, so this call must come before either is used.
    resize(layout_, fonts);
}

void SettingsTabs::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    font = fonts.small_button;
    const Rect& menu = layout.menu_rect;
    const int height = layout.scale_pixels(62);
    for (std::size_t index = 0; index < SETTINGS_SECTION_ORDER.size(); ++index) {
        const SettingsSection section = SETTINGS_SECTION_ORDER[index];
        // The tabs stack down from the menu's top edge, each one scaled 62 high. At a height of
        // 62, for example, the tab at index 2 spans top+124 to top+186. Each click handler holds
        // its own copy of on_select_section and its own section, so later changes to the member do
        // not reach built buttons. emplace replaces the old button, so resize can run any number
        // of times.
        buttons[index].emplace(Rect{menu.left(), menu.top() + static_cast<int>(index) * height,
                                    layout.settings_sidebar_width(), height},
                               std::string(section_label(section)), font,
                               [select = on_select_section, section] {
                                   if (select) {
                                       select(section);
                                   }
                               },
                               theme, "tab");
        buttons[index]->align_text_left = true;
    }
}

void SettingsTabs::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    for (auto& button : buttons) {
        button->set_theme(new_theme);
    }
}

void SettingsTabs::mark_active() {
    // The provider is asked anew on every call rather than cached, so the highlight follows a
    // section change made anywhere. Exactly one tab ends up active when the provider's section
    // appears once in SETTINGS_SECTION_ORDER.
    const SettingsSection active = active_section_provider();
    for (std::size_t index = 0; index < buttons.size(); ++index) {
        buttons[index]->is_active = SETTINGS_SECTION_ORDER[index] == active;
    }
}

bool SettingsTabs::handle_event(const UiEvent& event) {
    // Updating the active flags first means each button handles the event in the state it is drawn
    // in. The first button that uses the event ends the loop, so later tabs never see it.
    mark_active();
    for (auto& button : buttons) {
        if (button->handle_event(event)) {
            return true;
        }
    }
    return false;
}

void SettingsTabs::draw(Surface& surface) {
    // The section can change between the last event and this frame, so the highlight is refreshed
    // again here.
    mark_active();
    for (const auto& button : buttons) {
        button->draw(surface);
    }
}

SettingsForm::SettingsForm(const StartMenuLayout& layout_, const MenuFonts& fonts, const MenuTheme& theme_,
                           SettingsControls& controls_, SectionProvider active_section_provider_,
                           std::function<void()> on_update_graphics_control_availability_,
                           std::function<void()> on_control_changed_)
    : layout(layout_),
      theme(theme_),
      controls(controls_),
      active_section_provider(std::move(active_section_provider_)),
      on_update_graphics_control_availability(std::move(on_update_graphics_control_availability_)),
      on_control_changed(std::move(on_control_changed_)),
      font_section_title(fonts.section_title),
      font_body(fonts.body),
      font_input(fonts.text_input) {
    // Stores the fonts and places every control before any event or draw reaches the form.
    resize(layout_, fonts);
}

void SettingsForm::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    font_section_title = fonts.section_title;
    font_body = fonts.body;
    font_input = fonts.text_input;
    // Starts from the fixed table and adds one slot per checkbox control, in the right column at
    // settings_checkbox_top, 30 high. Every section's widgets are placed, not only the shown
    // section's, so switching sections needs no new layout.
    std::vector<Place> places(std::begin(FORM_PLACES), std::end(FORM_PLACES));
    for (const Id id : ALL_SETTINGS_CONTROL_IDS) {
        if (definition_of(id).kind == SettingsControlKind::CHECKBOX) {
            places.push_back({id, "right", settings_checkbox_top(id), 30});
        }
    }
    for (const Place& place : places) {
        const Rect rect = layout.settings_control_rect(place.column, place.top, place.height);
        // Every widget gets its rect. Checkboxes get the body font and all other widgets the input
        // font. Dropdowns also get an option height equal to their row's height and a list limit
        // at the footer's top.
        std::visit(
            [&](auto* widget) {
                using Widget = std::remove_pointer_t<decltype(widget)>;
                widget->rect = rect;
                // The if constexpr branches touch only members the visited type has, so one
                // generic lambda serves every widget kind.
                if constexpr (std::is_same_v<Widget, Checkbox>) {
                    widget->font = font_body;
                } else {
                    widget->font = font_input;
                }
                if constexpr (std::is_same_v<Widget, Dropdown>) {
                    widget->option_height = rect.height;
                    // A list that would reach the footer's buttons opens upwards.
                    widget->list_bottom_limit = layout.settings_footer_top();
                }
            },
            controls.widget_for(place.id));
    }
}

void SettingsForm::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    for (const SettingsControlWidget& widget : controls.all()) {
        std::visit([&](auto* control) { control->set_theme(new_theme); }, widget);
    }
}

bool SettingsForm::offer(SettingsControlWidget widget, const UiEvent& event) {
    // The state is taken before the widget sees the event. on_control_changed fires only when the
    // event was used and the state differs afterwards, so a used event that leaves the value as it
    // was, such as picking the option already selected, fires nothing.
    const nlohmann::ordered_json before = widget_state(widget);
    const bool used = std::visit([&](auto* control) { return control->handle_event(event); }, widget);
    if (used && widget_state(widget) != before) {
        call(on_control_changed);
    }
    return used;
}

bool SettingsForm::handle_event(const UiEvent& event) {
    // Offers the event to the given ids in order. The first one that uses it ends the search, and
    // later ids never see it.
    const auto first_used = [&](std::initializer_list<Id> ids) {
        for (const Id id : ids) {
            if (offer(controls.widget_for(id), event)) {
                return true;
            }
        }
        return false;
    };
    switch (active_section_provider()) {
        case SettingsSection::GAMEPLAY: return first_used({Id::DIFFICULTY, Id::THEME, Id::PLAYER_NAME});
        case SettingsSection::CONTROLS: return first_used({Id::FIELD_OF_VIEW, Id::MOUSE_SENSITIVITY});
        case SettingsSection::SOUND: return first_used({Id::GLOBAL_VOLUME});
        case SettingsSection::GRAPHICS: break;
    }
    // Graphics availability is refreshed before any graphics control sees the event. It is
    // refreshed again right after the preset dropdown uses an event, so the enabled states match
    // the preset's new state before the next event arrives.
    call(on_update_graphics_control_availability);
    if (offer(controls.widget_for(Id::GRAPHICS_QUALITY), event)) {
        call(on_update_graphics_control_availability);
        return true;
    }
    if (first_used({Id::MAXIMUM_RENDER_RESOLUTION, Id::ANTIALIASING_MODE, Id::ANTIALIASING_SAMPLES})) {
        return true;
    }
    // The custom graphics controls get the event last, and only when neither the preset nor the
    // other three dropdowns used it.
    for (const SettingsControlWidget& widget : controls.custom_graphics_controls()) {
        if (offer(widget, event)) {
            return true;
        }
    }
    return false;
}

// Only the player name input is given frame time.
void SettingsForm::update(double delta_seconds) { controls.player_name_input.update(delta_seconds); }

void SettingsForm::draw_label(Surface& surface, std::string_view text, int left, int top, Color color) const {
    // The left edge is already a window coordinate. top is a design offset from the menu's top
    // edge, scaled by the layout.
    draw_text(surface, text, font_body, color, TextAnchor::at_topleft({left, layout.menu_rect.top() + layout.scale_pixels(top)}));
}

void SettingsForm::draw_gameplay(Surface& surface) {
    const int left = layout.settings_left_column_left();
    const Color text = color_from_theme(theme.text);
    draw_label(surface, "Difficulty", left, 125, text);
    controls.difficulty_dropdown.draw_header(surface);
    draw_label(surface, "Player Name", left, 205, text);
    controls.player_name_input.draw(surface);
    draw_label(surface, "Color Theme", left, 285, text);
    controls.theme_dropdown.draw_header(surface);
    // The difficulty list is drawn before the theme list, so the theme list paints over it
    // wherever the two overlap.
    controls.difficulty_dropdown.draw_options(surface);
    controls.theme_dropdown.draw_options(surface);
}

void SettingsForm::draw_graphics(Surface& surface) {
    // Refreshing availability first makes the label colours below follow each dropdown's current
    // is_enabled.
    call(on_update_graphics_control_availability);
    const int left = layout.settings_left_column_left();
    const int right = layout.settings_right_column_left();
    // A disabled dropdown's label takes the theme's disabled text colour; an enabled one's takes
    // the normal text colour.
    const auto label_color = [&](const Dropdown& dropdown) {
        return dropdown.is_enabled ? color_from_theme(theme.text) : disabled_text_color_for_theme(theme);
    };
    draw_label(surface, "Graphics Preset", left, 98, color_from_theme(theme.text));
    controls.graphics_quality_dropdown.draw_header(surface);
    draw_label(surface, "Maximum Render Resolution", right, 98, label_color(controls.maximum_render_resolution_dropdown));
    controls.maximum_render_resolution_dropdown.draw_header(surface);
    controls.render_scale_slider.draw(surface);
    controls.gamma_correction_slider.draw(surface);
    controls.render_distance_slider.draw(surface);
    controls.vertical_render_distance_slider.draw(surface);
    draw_label(surface, "Antialiasing Mode", left, ANTIALIASING_LABEL_TOP,
               label_color(controls.antialiasing_mode_dropdown));
    controls.antialiasing_mode_dropdown.draw_header(surface);
    draw_label(surface, "AA Samples", right, ANTIALIASING_LABEL_TOP,
               label_color(controls.antialiasing_samples_dropdown));
    controls.antialiasing_samples_dropdown.draw_header(surface);
    // Checkboxes are found by kind among the graphics section's ids rather than listed, so a new
    // graphics toggle is drawn without changes here.
    for (const Id id : settings_section_control_ids(SettingsSection::GRAPHICS)) {
        if (definition_of(id).kind == SettingsControlKind::CHECKBOX) {
            std::get<Checkbox*>(controls.widget_for(id))->draw(surface);
        }
    }
    controls.graphics_quality_dropdown.draw_options(surface);
    controls.maximum_render_resolution_dropdown.draw_options(surface);
    controls.antialiasing_mode_dropdown.draw_options(surface);
    controls.antialiasing_samples_dropdown.draw_options(surface);
}

void SettingsForm::draw(Surface& surface) {
    const SettingsSection section = active_section_provider();
    // The title sits 42 scaled pixels below the menu's top, and the divider 48 scaled pixels below
    // the title's top.
    const int title_top = layout.menu_rect.top() + layout.scale_pixels(42);
    draw_text(surface, std::string(section_label(section)) + " Settings", font_section_title,
              color_from_theme(theme.title), TextAnchor::at_topleft({layout.settings_content_left(), title_top}));
    const int line_y = title_top + layout.scale_pixels(48);
    surface.draw_line({layout.settings_content_left(), line_y}, {layout.settings_content_right(), line_y},
                      color_from_theme(theme.dropdown_bg), layout.scale_line_width(1));
    switch (section) {
        case SettingsSection::GAMEPLAY: draw_gameplay(surface); break;
        case SettingsSection::GRAPHICS: draw_graphics(surface); break;
        case SettingsSection::CONTROLS:
            controls.field_of_view_slider.draw(surface);
            controls.mouse_sensitivity_slider.draw(surface);
            break;
        case SettingsSection::SOUND: controls.global_volume_slider.draw(surface); break;
    }
}

SettingsFooter::SettingsFooter(const StartMenuLayout& layout_, const MenuFonts& fonts, const MenuTheme& theme_,
                               std::function<void()> on_apply_, std::function<void()> on_back_,
                               std::function<bool()> has_unapplied_changes_)
    : layout(layout_),
      theme(theme_),
      on_apply(std::move(on_apply_)),
      on_back(std::move(on_back_)),
      has_unapplied_changes(std::move(has_unapplied_changes_)),
      font_input(fonts.text_input),
      font_small_button(fonts.small_button) {
    resize(layout_, fonts);
}

void SettingsFooter::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    font_input = fonts.text_input;
    font_small_button = fonts.small_button;
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    // Both footer buttons sit 58 scaled pixels above the menu's bottom and are 38 high. Back
    // starts 20 in from the menu's left edge. Apply, 110 wide, ends exactly at the content's right
    // edge.
    const int top = menu.bottom() - sp(58);
    back_button.emplace(Rect{menu.left() + sp(20), top, sp(100), sp(38)}, "Back", font_small_button, on_back, theme,
                        "secondary");
    apply_button.emplace(Rect{layout.settings_content_right() - sp(110), top, sp(110), sp(38)}, "Apply",
                         font_small_button, on_apply, theme, "changed");
}

void SettingsFooter::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    back_button->set_theme(new_theme);
    apply_button->set_theme(new_theme);
}

bool SettingsFooter::handle_event(const UiEvent& event) {
    // || stops at the first true, so Back sees the event only when Apply did not use it.
    return apply_button->handle_event(event) || back_button->handle_event(event);
}

void SettingsFooter::draw(Surface& surface) {
    const int alpha = apply_status.alpha();
    // The status line is drawn only while there is a message and its alpha is above zero. It runs
    // from the content's left edge to 20 scaled pixels before Apply, and is truncated to fit that
    // width.
    if (!apply_status.message().empty() && alpha > 0) {
        const int content_left = layout.settings_content_left();
        const int width = apply_button->rect.left() - content_left - layout.scale_pixels(20);
        draw_transparent_text(surface, truncate_text_to_width(apply_status.message(), font_input, width), font_input,
                              muted_text_color_for_theme(theme), alpha,
                              {content_left, layout.settings_footer_top() + layout.scale_pixels(34)});
    }
    // Checked on every frame. An unset callback counts as having no unapplied changes.
    apply_button->is_active = has_unapplied_changes && has_unapplied_changes();
    apply_button->draw(surface);
    back_button->draw(surface);
}

SettingsScreen::SettingsScreen(const StartMenuLayout& layout_, const MenuFonts& fonts, const MenuTheme& theme_,
                               SettingsControls& controls, const Callbacks& callbacks)
    : layout(layout_),
      theme(theme_),
      settings_tabs(layout_, fonts, theme_, callbacks.active_section_provider, callbacks.on_select_section),
      settings_form(layout_, fonts, theme_, controls, callbacks.active_section_provider,
                    callbacks.on_update_graphics_control_availability, callbacks.on_control_changed),
      settings_footer(layout_, fonts, theme_, callbacks.on_apply, callbacks.on_back, callbacks.has_unapplied_changes) {
    resize(layout_, fonts);
}

void SettingsScreen::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    settings_tabs.resize(new_layout, fonts);
    settings_form.resize(new_layout, fonts);
    settings_footer.resize(new_layout, fonts);
}

void SettingsScreen::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    settings_tabs.set_theme(new_theme);
    settings_form.set_theme(new_theme);
    settings_footer.set_theme(new_theme);
}

bool SettingsScreen::handle_event(const UiEvent& event) {
    // Short-circuiting means the tabs get an event only when the form did not use it, and the
    // footer only when neither did.
    return settings_form.handle_event(event) || settings_tabs.handle_event(event) || settings_footer.handle_event(event);
}

void SettingsScreen::update(double delta_seconds) {
    settings_form.update(delta_seconds);
    // The tabs' update does nothing, so it is not called.
    settings_footer.update(delta_seconds);
}

void SettingsScreen::draw_container(Surface& surface) const {
    const Rect& menu = layout.menu_rect;
    const int sidebar = layout.settings_sidebar_width();
    const int radius = layout.scale_corner_radius(10);
    // The sidebar and the content area are rounded on opposite sides, so together they make one
    // rounded box split by the vertical line below.
    surface.fill_rounded_rect({menu.left(), menu.top(), sidebar, menu.height}, color_from_theme(theme.seed_bg),
                              CornerRadii{radius, 0, radius, 0});
    surface.fill_rounded_rect({menu.left() + sidebar, menu.top(), menu.width - sidebar, menu.height},
                              color_from_theme(theme.dropdown_option), CornerRadii{0, radius, 0, radius});
    const Color line = color_from_theme(theme.dropdown_bg);
    surface.draw_line({menu.left() + sidebar, menu.top()}, {menu.left() + sidebar, menu.bottom()}, line,
                      layout.scale_line_width(2));
    const int footer_top = layout.settings_footer_top();
    // The footer divider spans only the content area, not the sidebar.
    surface.draw_line({menu.left() + sidebar, footer_top}, {menu.right(), footer_top}, line, layout.scale_line_width(1));
}

void SettingsScreen::draw(Surface& surface) {
    // The container goes down first because every later part paints over it.
    draw_container(surface);
    settings_tabs.draw(surface);
    settings_form.draw(surface);
    settings_footer.draw(surface);
}

}  // namespace voxmire::ui
