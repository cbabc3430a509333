/*
 * Tests the factory that builds the settings widgets, together with the tables behind them. The
 * tests check each control's initial value, rectangle, theme and font, and the order of the widget
 * lists. They check how graphics rows map to controls and checkboxes, and how value_for converts
 * widget state into stored values. widget_for returns a variant of widget pointers, so the checks
 * visit every kind the same way.
 */
#include "ui/settings/controls.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

using Json = nlohmann::ordered_json;
using Id = SettingsControlId;

// This panel matches the layout test, so the rectangles here are its numbers. The left column is
// at x 278, the right at 612, both 306 wide, and the full row is 640 wide.
SettingsControls make_controls() {
    return create_settings_controls(SettingsLayout{{82, 114, 860, 540}, 1.0}, testing::menu_font(14),
                                    testing::menu_font(16), MENU_THEME_LIGHT);
}

TEST(SettingsControlsTest, TheFactoryGivesInitialValuesPlacesAndFonts) {
    SettingsControls controls = make_controls();
    struct Case {
        Id id;
        Json value;
        Rect rect;
    };
    // The table lists every control id once, which the size assertion below checks. Controls at y
    // 269 sit 155 below the panel top.
    const Case cases[] = {
        {Id::DIFFICULTY, "normal", {278, 269, 306, 34}},
        {Id::PLAYER_NAME, "Player", {278, 349, 306, 34}},
        {Id::THEME, "dark", {278, 429, 306, 34}},
        {Id::GRAPHICS_QUALITY, "normal", {278, 238, 306, 34}},
        {Id::RENDER_SCALE, 0.75, {278, 280, 306, 45}},
        {Id::MAXIMUM_RENDER_RESOLUTION, "1920x1200", {612, 238, 306, 34}},
        {Id::GAMMA_CORRECTION, 2.2, {278, 332, 306, 45}},
        {Id::RENDER_DISTANCE, 8, {278, 384, 306, 45}},
        {Id::VERTICAL_RENDER_DISTANCE, 5, {278, 436, 306, 45}},
        {Id::ANTIALIASING_MODE, "uniform", {278, 520, 306, 34}},
        {Id::ANTIALIASING_SAMPLES, 2, {612, 520, 306, 34}},
        {Id::FXAA_ENABLED, true, {612, 280, 306, 30}},
        {Id::DIRECT_LIGHTING_ENABLED, true, {612, 310, 306, 30}},
        {Id::LIGHT_SHADOWS_ENABLED, true, {612, 340, 306, 30}},
        {Id::REFLECTIONS_ENABLED, true, {612, 370, 306, 30}},
        {Id::WATER_TRANSMISSION_ENABLED, true, {612, 400, 306, 30}},
        {Id::CLOUDS_ENABLED, true, {612, 430, 306, 30}},
        {Id::SHOW_GRID, false, {612, 460, 306, 30}},
        {Id::FIELD_OF_VIEW, 90, {278, 269, 640, 50}},
        {Id::MOUSE_SENSITIVITY, 0.1, {278, 269, 640, 50}},
        {Id::GLOBAL_VOLUME, 80, {278, 269, 640, 50}},
    };
    ASSERT_EQ(std::size(cases), SETTINGS_CONTROL_COUNT);
    for (const Case& c : cases) {
        SCOPED_TRACE(to_text(c.id));
        EXPECT_EQ(controls.value_for(c.id), c.value);
        // The lambda is instantiated for each pointer type in the variant, so every widget kind
        // must have rect, theme and font members.
        std::visit(
            [&](auto* widget) {
                EXPECT_EQ(widget->rect, c.rect);
                EXPECT_EQ(widget->theme, MENU_THEME_LIGHT);
                // Checkboxes use the first, 14-point font, and every other widget uses the
                // 16-point one.
                const bool body = definition_of(c.id).kind == SettingsControlKind::CHECKBOX;
                EXPECT_EQ(widget->font.point_size(), body ? 14 : 16);
            },
            controls.widget_for(c.id));
    }
    EXPECT_EQ(controls.player_name_input.placeholder, "Player Name");
    EXPECT_EQ(controls.gamma_correction_slider.formatted_value(), "2.2");
    EXPECT_EQ(controls.vertical_render_distance_slider.label, "Vertical Render Distance");
    EXPECT_EQ(controls.render_distance_slider.formatted_value(), "8");
    EXPECT_EQ(controls.field_of_view_slider.formatted_value(), "90 deg");
    EXPECT_EQ(controls.fxaa_checkbox.label, "FXAA");
}

// all() follows the definition table, from the difficulty dropdown to the volume slider.
TEST(SettingsControlsTest, ListsFollowTheTableOrder) {
    SettingsControls controls = make_controls();
    const std::vector<SettingsControlWidget> all = controls.all();
    ASSERT_EQ(all.size(), SETTINGS_CONTROL_COUNT);
    EXPECT_EQ(std::get<Dropdown*>(all.front()), &controls.difficulty_dropdown);
    EXPECT_EQ(std::get<Slider*>(all.back()), &controls.global_volume_slider);
    // The custom graphics list runs from the render scale slider to the last toggle checkbox. The
    // graphics section has one more id, for the quality dropdown.
    const std::vector<SettingsControlWidget> custom = controls.custom_graphics_controls();
    ASSERT_EQ(custom.size(), GRAPHICS_SETTINGS_COUNT);
    EXPECT_EQ(std::get<Slider*>(custom.front()), &controls.render_scale_slider);
    EXPECT_EQ(std::get<Checkbox*>(custom.back()), &controls.toggle_checkboxes.back());
    EXPECT_EQ(settings_section_control_ids(SettingsSection::GAMEPLAY).size(), 3U);
    EXPECT_EQ(settings_section_control_ids(SettingsSection::GRAPHICS).size(), GRAPHICS_SETTINGS_COUNT + 1);
    EXPECT_EQ(settings_section_control_ids(SettingsSection::CONTROLS).size(), 2U);
    EXPECT_EQ(settings_section_control_ids(SettingsSection::SOUND).front(), Id::GLOBAL_VOLUME);
}

// Every graphics key has one control, named by the key, and each switch its own checkbox.
TEST(SettingsControlsTest, EachGraphicsKeyHasOneControlNamedByIt) {
    SettingsControls controls = make_controls();
    // Each row's key maps to a control whose definition names the same key and whose text equals
    // the row text.
    for (const GraphicsSettingRow& row : GRAPHICS_SETTING_ROWS) {
        const Id id = control_of(row.key);
        EXPECT_EQ(definition_of(id).graphics_key, row.key) << row.text;
        EXPECT_EQ(to_text(id), row.text);
        EXPECT_EQ(definition_of(id).section, SettingsSection::GRAPHICS);
    }
    // The quality dropdown has a text like the others even though it is not one of the rows.
    EXPECT_EQ(to_text(Id::GRAPHICS_QUALITY), "graphics_quality");
}

// A switch's checkbox comes from its row alone: id, key, label, place in the column, initial value.
TEST(SettingsControlsTest, EachSwitchRowMakesItsCheckbox) {
    SettingsControls controls = make_controls();
    const Rect fxaa = controls.fxaa_checkbox.rect;
    // Each toggle index and its control id convert both ways.
    for (std::size_t index = 0; index < GRAPHICS_TOGGLES.size(); ++index) {
        const GraphicsToggleRow& row = GRAPHICS_TOGGLES[index];
        SCOPED_TRACE(row.label);
        const Id id = toggle_control_id(index);
        EXPECT_EQ(toggle_index_of(id), index);
        EXPECT_EQ(control_of(row.key), id);
        EXPECT_EQ(definition_of(id).kind, SettingsControlKind::CHECKBOX);
        EXPECT_EQ(definition_of(id).label, row.label);
        // Looking up a checkbox by key returns the element of toggle_checkboxes at the row's
        // index.
        Checkbox& checkbox = controls.toggle_checkbox(row.key);
        EXPECT_EQ(&checkbox, &controls.toggle_checkboxes[index]);
        EXPECT_EQ(std::get<Checkbox*>(controls.widget_for(id)), &checkbox);
        EXPECT_EQ(checkbox.label, row.label);
        // The initial value comes from a default-built GraphicsToggles, read through the row's
        // member pointer.
        EXPECT_EQ(checkbox.value(), GraphicsToggles{}.*row.field);
        // Each toggle sits one 30-pixel row below the previous, starting below FXAA. Index 0 lands
        // at y 280 + 30 = 310.
        EXPECT_EQ(checkbox.rect, (Rect{fxaa.x, fxaa.y + 30 * static_cast<int>(index + 1), fxaa.width, fxaa.height}));
    }
    // FXAA has its own checkbox outside the toggle list, so it has no toggle index either.
    for (const Id other : {Id::FXAA_ENABLED, Id::ANTIALIASING_SAMPLES, Id::FIELD_OF_VIEW}) {
        EXPECT_FALSE(toggle_index_of(other).has_value()) << to_text(other);
    }
}

// Worked conversions: index 1 gives "light", 33 gives 0.33, 12 gives 0.12 and 19 tenths gives 1.9.
// Sample index 2 gives the integer 4, and the text is kept untrimmed.
TEST(SettingsControlsTest, WrittenValuesFollowTheWidgets) {
    SettingsControls controls = make_controls();
    controls.player_name_input.text = "  Ann ";
    controls.theme_dropdown.selected_index = 1;
    controls.render_scale_slider.current_value = 33;
    controls.mouse_sensitivity_slider.current_value = 12;
    controls.gamma_correction_slider.current_value = 19;
    controls.antialiasing_samples_dropdown.selected_index = 2;
    EXPECT_EQ(controls.value_for(Id::PLAYER_NAME), "  Ann ");
    EXPECT_EQ(controls.value_for(Id::THEME), "light");
    EXPECT_EQ(controls.value_for(Id::RENDER_SCALE), 0.33);
    EXPECT_EQ(controls.value_for(Id::MOUSE_SENSITIVITY), 0.12);
    EXPECT_EQ(controls.value_for(Id::GAMMA_CORRECTION), 1.9);
    EXPECT_TRUE(controls.value_for(Id::ANTIALIASING_SAMPLES).is_number_integer());
    EXPECT_EQ(controls.value_for(Id::ANTIALIASING_SAMPLES), 4);
}

}  // namespace
}  // namespace voxmire::ui
