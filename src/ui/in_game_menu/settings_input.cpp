/*
 * Turns pointer and key events on the pause menu's settings page into edits of the menu's plain
 * `fields`. The text field, slider and dropdown currently in use are tracked by optional control
 * ids on the menu. `InGameSettingsRuntimeState` moves values between those fields and the
 * `SettingsControls` widgets, and lets a controller load and apply the widgets. Applying therefore
 * pushes fields to widgets, applies, then reads the widgets back. Every edit clears the apply
 * status message.
 */
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "core/settings_manager.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/settings/values.hpp"
#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

std::string option_text(const SettingOptionValue& value) {
    // An option is either text or a 64-bit integer. Integers are shown as their decimal text.
    if (const auto* text = std::get_if<std::string>(&value)) {
        return *text;
    }
    return std::to_string(std::get<std::int64_t>(value));
}

std::int64_t option_integer(const SettingOptionValue& value) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return *number;
    }
    // Text options are parsed as a decimal integer with `std::stoll`.
    return std::stoll(std::get<std::string>(value));
}

template <typename Value>
void select_option(Dropdown& dropdown, const Value& value, std::size_t default_index) {
    // The value is wrapped in JSON so string and integer fields share one option lookup.
    dropdown.selected_index = option_index_for_setting_value(dropdown.options(), nlohmann::ordered_json(value), default_index);
}

bool* switch_field(InGameSettingsFields& fields, SettingsControlId control_id) {
    // FXAA has its own field. Other checkboxes reach their flag through the member pointer stored
    // in their toggle row. A null result marks a control that has no boolean field, which the sync
    // loops use to skip it.
    const std::optional<GraphicsSettings> key = definition_of(control_id).graphics_key;
    if (key == GraphicsSettings::FXAA_ENABLED) {
        return &fields.fxaa_enabled;
    }
    const GraphicsToggleRow* row = key ? toggle_row_of(*key) : nullptr;
    return row != nullptr ? &(fields.toggles.*row->field) : nullptr;
}

int* slider_field(InGameSettingsFields& fields, SettingsControlId control_id) {
    // Returns null for any control that is not a slider. The sync loops check this first to
    // classify each control.
    switch (control_id) {
        case SettingsControlId::RENDER_SCALE: return &fields.render_scale_percent;
        case SettingsControlId::GAMMA_CORRECTION: return &fields.gamma_correction_tenths;
        case SettingsControlId::RENDER_DISTANCE: return &fields.render_distance;
        case SettingsControlId::VERTICAL_RENDER_DISTANCE: return &fields.vertical_render_distance;
        case SettingsControlId::FIELD_OF_VIEW: return &fields.field_of_view;
        case SettingsControlId::MOUSE_SENSITIVITY: return &fields.mouse_sensitivity_percent;
        case SettingsControlId::GLOBAL_VOLUME: return &fields.global_volume;
        default: return nullptr;
    }
}

bool is_preset_quality(std::string_view quality) {
    // Only these three qualities trigger a preview of the preset's graphics values. Any other
    // quality text leaves the individual graphics fields as they are.
    return quality == "low" || quality == "normal" || quality == "high";
}

}  // namespace

bool InGameSettingsInput::handle_settings_control_event(const UiEvent& event) {
    // Handlers run in a fixed priority: typing, then an active drag, then left presses only.
    // Typing that leaves the name unchanged returns false, so the key can still reach the later
    // checks.
    if (menu_.active_text_control_id && event.kind == UiEventKind::KEY_DOWN && handle_typing(event)) {
        return true;
    }
    if (menu_.dragging_slider_control_id && handle_dragging(event)) {
        return true;
    }
    if (!event.is_left_press()) {
        return false;
    }
    // An open dropdown's list overlaps the rows below it, so it gets the click first. A click
    // outside the list closes it and returns false, letting the same click hit a row.
    if (menu_.open_dropdown_control_id && handle_open_dropdown(event)) {
        return true;
    }
    for (const SettingsRowLayout& row_layout : menu_.visible_row_layouts()) {
        if (!row_layout.row.is_enabled) {
            continue;
        }
        const Rect target =
            row_layout.row.kind == SettingsControlKind::CHECKBOX ? row_layout.cell_rect : row_layout.widget_rect;
        if (target.contains(event.position)) {
            click_row(row_layout, event.position);
            return true;
        }
    }
    // A click on nothing drops text focus and closes any dropdown. A drag is left alone, because
    // only a release ends it.
    menu_.active_text_control_id.reset();
    menu_.open_dropdown_control_id.reset();
    return false;
}

bool InGameSettingsInput::handle_typing(const UiEvent& event) {
    // Enter ends editing without changing the name.
    if (event.key == keys::RETURN || event.key == keys::KEYPAD_ENTER) {
        menu_.active_text_control_id.reset();
        return true;
    }
    std::string& name = menu_.fields.player_name;
    const std::string before = name;
    if (event.key == keys::BACKSPACE) {
        // Backspace removes one whole UTF-8 character. On an empty name nothing changes, and the
        // method returns false.
        name = std::string(utf8_without_last_character(name));
    } else if (menu_.can_accept_player_name_character(event.text)) {
        name += event.text;
    }
    if (name == before) {
        return false;
    }
    menu_.set_settings_apply_status_message({});
    return true;
}

bool InGameSettingsInput::handle_dragging(const UiEvent& event) {
    // A release ends the drag wherever the pointer is.
    if (event.is_left_release()) {
        menu_.dragging_slider_control_id.reset();
        return true;
    }
    if (event.kind != UiEventKind::MOUSE_MOTION) {
        return false;
    }
    const SettingsControlId control_id = *menu_.dragging_slider_control_id;
    const auto row_layout = menu_.visible_row_layout(control_id);
    // If the slider's row is no longer visible, the drag is dropped instead of updating a hidden
    // control.
    if (!row_layout) {
        menu_.dragging_slider_control_id.reset();
        return false;
    }
    set_slider_value_from_x(control_id, row_layout->widget_rect, event.position.x);
    return true;
}

bool InGameSettingsInput::handle_open_dropdown(const UiEvent& event) {
    const SettingsControlId control_id = *menu_.open_dropdown_control_id;
    const auto row_layout = menu_.visible_row_layout(control_id);
    if (!row_layout || !row_layout->row.is_enabled) {
        menu_.open_dropdown_control_id.reset();
        return false;
    }
    // Clicking the dropdown's own box again closes it.
    if (row_layout->widget_rect.contains(event.position)) {
        menu_.open_dropdown_control_id.reset();
        return true;
    }
    const std::vector<Rect> option_rects = menu_.dropdown_option_rects(row_layout->widget_rect, row_layout->row);
    const std::vector<SettingOptionValue> values = menu_.control_options(control_id);
    // Option rects and values are paired by index, and only as far as the shorter list goes.
    for (std::size_t index = 0; index < option_rects.size() && index < values.size(); ++index) {
        if (option_rects[index].contains(event.position)) {
            set_dropdown_value(control_id, values[index]);
            menu_.open_dropdown_control_id.reset();
            return true;
        }
    }
    menu_.open_dropdown_control_id.reset();
    return false;
}

void InGameSettingsInput::click_row(const SettingsRowLayout& row_layout, Point position) {
    menu_.set_settings_apply_status_message({});
    const SettingsControlId control_id = row_layout.row.control_id;
    switch (row_layout.row.kind) {
        // Opening a dropdown also ends text editing and any drag, so only one control is active at
        // a time.
        case SettingsControlKind::DROPDOWN:
            menu_.active_text_control_id.reset();
            menu_.dragging_slider_control_id.reset();
            menu_.open_dropdown_control_id = control_id;
            break;
        case SettingsControlKind::TEXT_FIELD:
            menu_.active_text_control_id = control_id;
            menu_.open_dropdown_control_id.reset();
            break;
        case SettingsControlKind::SLIDER:
            menu_.active_text_control_id.reset();
            menu_.open_dropdown_control_id.reset();
            menu_.dragging_slider_control_id = control_id;
            // A press both starts the drag and sets the value at once, so a plain click jumps the
            // slider.
            set_slider_value_from_x(control_id, row_layout.widget_rect, position.x);
            break;
        case SettingsControlKind::CHECKBOX:
            menu_.active_text_control_id.reset();
            menu_.open_dropdown_control_id.reset();
            // A null field, meaning a checkbox with no boolean field, makes the click do nothing.
            if (bool* field = switch_field(menu_.fields, control_id)) {
                *field = !*field;
            }
            break;
    }
}

void InGameSettingsInput::set_dropdown_value(SettingsControlId control_id, const SettingOptionValue& value) {
    menu_.set_settings_apply_status_message({});
    InGameSettingsFields& fields = menu_.fields;
    switch (control_id) {
        case SettingsControlId::DIFFICULTY: fields.difficulty = option_text(value); break;
        // Theme changes go through the menu instead of the fields.
        case SettingsControlId::THEME: menu_.set_theme_mode(option_text(value)); break;
        case SettingsControlId::GRAPHICS_QUALITY:
            fields.graphics_quality = option_text(value);
            if (is_preset_quality(fields.graphics_quality)) {
                // Previewing overwrites the graphics fields with the preset's resolved values.
                menu_.preview_graphics_quality_settings();
            }
            break;
        case SettingsControlId::MAXIMUM_RENDER_RESOLUTION: fields.maximum_render_resolution = option_text(value); break;
        case SettingsControlId::ANTIALIASING_MODE: fields.antialiasing_mode = option_text(value); break;
        case SettingsControlId::ANTIALIASING_SAMPLES: fields.antialiasing_samples = option_integer(value); break;
        default: break;
    }
}

void InGameSettingsInput::set_slider_value_from_x(SettingsControlId control_id, const Rect& widget_rect, int x) {
    const Rect track = menu_.slider_track_rect(widget_rect);
    // The x is clamped to the track, so the pointer past either end gives progress 0 or exactly 1.
    // For a 120-wide control, the track is 119 wide. At left 100, x = 160 gives 60 / 119 ≈ 0.504,
    // which is about 50 on a 0-100 range.
    const int clamped_x = std::clamp(x, track.left(), track.left() + track.width);
    const double progress = static_cast<double>(clamped_x - track.left()) / std::max(1, track.width);
    const SliderRange range = settings_slider_range(control_id);
    if (int* field = slider_field(menu_.fields, control_id)) {
        *field = clamp_integer(range.minimum + progress * (range.maximum - range.minimum), range.minimum,
                               range.maximum);
    }
    menu_.set_settings_apply_status_message({});
}

InGameSettingsRuntimeState::InGameSettingsRuntimeState(InGameMenu& menu, SettingsManager& settings_manager)
    : menu_(menu),
      controller_([&menu]() -> SettingsControls& { return menu.require_settings_controls(); }, settings_manager,
                  [&menu](const std::string& mode) { menu.set_theme_mode(mode); }) {}

void InGameSettingsRuntimeState::load_runtime_settings() {
    controller_.load_all();
    // Fields are refreshed from the widgets the controller just loaded.
    sync_state_from_settings_controls();
}

void InGameSettingsRuntimeState::preview_graphics_quality_settings() {
    // Only the quality key is given, so every other graphics value comes from the resolver. The
    // widgets are not touched until the next sync from state.
    nlohmann::ordered_json graphics = {{"quality", menu_.fields.graphics_quality}};
    sync_graphics_state_from_resolved_settings(resolve_graphics_settings(graphics));
}

void InGameSettingsRuntimeState::apply_runtime_settings() {
    sync_settings_controls_from_state();
    // Widgets receive the edited fields before applying. The fields are then reread, so they show
    // what the widgets hold afterwards.
    controller_.apply_all();
    sync_state_from_settings_controls();
}

bool InGameSettingsRuntimeState::has_unapplied_changes() {
    // Widgets are updated from the fields first, so the comparison sees the latest edits.
    sync_settings_controls_from_state();
    return controller_.has_unapplied_changes();
}

void InGameSettingsRuntimeState::sync_state_from_settings_controls() {
    SettingsControls& controls = menu_.require_settings_controls();
    InGameSettingsFields& fields = menu_.fields;
    fields.difficulty = option_text(controls.difficulty_dropdown.value());
    fields.player_name = controls.player_name_input.text;
    menu_.set_theme_mode(option_text(controls.theme_dropdown.value()));
    fields.graphics_quality = option_text(controls.graphics_quality_dropdown.value());
    fields.maximum_render_resolution = option_text(controls.maximum_render_resolution_dropdown.value());
    fields.antialiasing_mode = option_text(controls.antialiasing_mode_dropdown.value());
    fields.antialiasing_samples = option_integer(controls.antialiasing_samples_dropdown.value());
    for (const SettingsControlId control_id : ALL_SETTINGS_CONTROL_IDS) {
        if (int* field = slider_field(fields, control_id)) {
            *field = std::get<Slider*>(controls.widget_for(control_id))->current_value;
        } else if (bool* flag = switch_field(fields, control_id)) {
            *flag = std::get<Checkbox*>(controls.widget_for(control_id))->is_checked;
        }
    }
    update_shared_graphics_control_availability();
}

void InGameSettingsRuntimeState::sync_graphics_state_from_resolved_settings(const ResolvedGraphicsSettings& values) {
    InGameSettingsFields& fields = menu_.fields;
    const auto ranged = [](double value, SettingsControlId control_id) {
        const SliderRange range = settings_slider_range(control_id);
        return clamp_integer(value, range.minimum, range.maximum);
    };
    // Fractions become slider units and are clamped to each slider's range. A render scale of 0.85
    // becomes 85, and a gamma of 2.2 becomes 22.
    fields.render_scale_percent = ranged(values.render_scale * 100.0, SettingsControlId::RENDER_SCALE);
    fields.maximum_render_resolution = std::string(to_text(values.maximum_render_resolution));
    fields.gamma_correction_tenths = ranged(values.gamma_correction * 10.0, SettingsControlId::GAMMA_CORRECTION);
    fields.render_distance = ranged(values.render_distance, SettingsControlId::RENDER_DISTANCE);
    fields.vertical_render_distance =
        ranged(values.vertical_render_distance, SettingsControlId::VERTICAL_RENDER_DISTANCE);
    fields.antialiasing_mode = std::string(to_text(values.antialiasing_mode));
    fields.antialiasing_samples = values.antialiasing_samples;
    fields.fxaa_enabled = values.fxaa_enabled;
    fields.toggles = values.toggles;
    update_shared_graphics_control_availability();
}

void InGameSettingsRuntimeState::sync_settings_controls_from_state() {
    // Without controls there is nothing to write, so the fields keep the edits.
    if (!menu_.has_settings_controls()) {
        return;
    }
    SettingsControls& controls = menu_.require_settings_controls();
    InGameSettingsFields& fields = menu_.fields;
    // The last argument is the option index passed to the lookup for each dropdown.
    select_option(controls.difficulty_dropdown, fields.difficulty, 1);
    controls.player_name_input.text = fields.player_name;
    select_option(controls.theme_dropdown, fields.theme_mode, 0);
    select_option(controls.graphics_quality_dropdown, fields.graphics_quality, 1);
    select_option(controls.maximum_render_resolution_dropdown, fields.maximum_render_resolution, 0);
    select_option(controls.antialiasing_mode_dropdown, fields.antialiasing_mode, 1);
    select_option(controls.antialiasing_samples_dropdown, fields.antialiasing_samples, 1);
    for (const SettingsControlId control_id : ALL_SETTINGS_CONTROL_IDS) {
        if (const int* field = slider_field(fields, control_id)) {
            std::get<Slider*>(controls.widget_for(control_id))->current_value = *field;
        } else if (const bool* flag = switch_field(fields, control_id)) {
            std::get<Checkbox*>(controls.widget_for(control_id))->is_checked = *flag;
        }
    }
    for (const SettingsControlWidget& widget : controls.all()) {
        // Every widget is re-themed with the menu's current theme.
        std::visit([&](auto* control) { control->set_theme(menu_.theme()); }, widget);
    }
    update_shared_graphics_control_availability();
}

void InGameSettingsRuntimeState::update_shared_graphics_control_availability() {
    if (menu_.has_settings_controls()) {
        controller_.update_graphics_control_availability();
    }
}

void InGameSettingsRuntimeState::close_dropdowns() {
    if (menu_.has_settings_controls()) {
        controller_.close_dropdowns();
    }
}

}  // namespace voxmire::ui
