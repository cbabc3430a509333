/*
 * Tests the settings controller, which moves values between a settings store and a record of
 * widgets. Loading clamps stored values into the widgets, and applying writes widget values back
 * one section at a time. The tests also cover how graphics presets and custom choices are kept
 * apart, exact section names, the theme callback and saving to disk. The controller reaches the
 * widgets through a provider on every call, so replacing the record takes effect at once. Every
 * test calls the fixture's open() before using any accessor.
 */
#include "ui/settings/controller.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/settings_manager.hpp"
#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"

namespace voxmire::ui {
namespace {

using Json = nlohmann::ordered_json;

// Each test starts from a text document rather than from a file it writes itself. open() may be
// called more than once in a test.
class SettingsControllerTest : public ::testing::Test {
protected:
    // A store over `text`, widgets loaded from it.
    void open(const std::string& text) {
        // Each open replaces the store, the widgets and the controller together. themes_ is never
        // cleared, so callback calls from earlier opens stay in it.
        settings_ = std::make_unique<testing::TestSettingsStore>(text);
        controls_ = std::make_unique<SettingsControls>(create_settings_controls(
            SettingsLayout{{0, 0, 900, 600}, 1.0}, testing::menu_font(14), testing::menu_font(16), MENU_THEME_DARK));
        // The provider dereferences controls_ when it is called, not when it is built. The theme
        // callback records every mode it receives, so tests can count the calls.
        controller_ = std::make_unique<SettingsController>([this]() -> SettingsControls& { return *controls_; },
                                                           settings_->store(),
                                                           [this](const std::string& mode) { themes_.push_back(mode); });
        // Loading already fires the theme callback once, as the gameplay test shows with "light"
        // before any apply.
        controller_->load_all();
    }
    SettingsManager& store() { return settings_->store(); }
    SettingsControls& controls() { return *controls_; }
    SettingsController& controller() { return *controller_; }
    // at() throws if the store lacks the section, so only read sections that a load or an apply
    // has produced.
    const Json& stored(const char* section) { return store().data().at(section); }

    std::unique_ptr<testing::TestSettingsStore> settings_;
    std::unique_ptr<SettingsControls> controls_;
    std::unique_ptr<SettingsController> controller_;
    std::vector<std::string> themes_;
};

// Worked values: a mouse sensitivity of 0.125 becomes 12.5 hundredths, which rounds half to even
// to 12 and is written back as 0.12. A gamma of 2.25 becomes 22.5 tenths, then 22, then 2.2. A
// render distance of 50 and a volume of 180 clamp to 30 and 100.
TEST_F(SettingsControllerTest, LoadedValuesAreClampedAndWriteBackRounded) {
    struct Case {
        std::string file;
        const char* section;
        const char* key;
        int loaded;
        Json written;
    };
    // Any key not named here falls through to the volume slider.
    const auto slider_value = [&](const char* key) {
        const std::string name = key;
        if (name == "render_distance") return controls().render_distance_slider.value();
        if (name == "mouse_sensitivity") return controls().mouse_sensitivity_slider.value();
        if (name == "gamma_correction") return controls().gamma_correction_slider.value();
        return controls().global_volume_slider.value();
    };
    const Case cases[] = {
        {R"({"graphics": {"quality": "custom", "render_distance": 50}})", "graphics", "render_distance", 30, 30.0},
        {R"({"controls": {"mouse_sensitivity": 0.004}})", "controls", "mouse_sensitivity", 1, 0.01},
        {R"({"controls": {"mouse_sensitivity": 0.125}})", "controls", "mouse_sensitivity", 12, 0.12},
        {R"({"graphics": {"quality": "custom", "gamma_correction": 2.25}})", "graphics", "gamma_correction", 22, 2.2},
        {R"({"sound": {"global_volume": 180}})", "sound", "global_volume", 100, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        open(c.file);
        EXPECT_EQ(slider_value(c.key), c.loaded);
        // Clamping or rounding leaves each widget different from its stored value, so the change
        // is pending straight after the load.
        EXPECT_TRUE(controller().has_unapplied_changes());
        EXPECT_TRUE(controller().has_unapplied_section_changes(c.section));
        controller().apply_all();
        EXPECT_EQ(stored(c.section).at(c.key), c.written);
        EXPECT_FALSE(controller().has_unapplied_changes());
    }
}

// A preset quality fills the custom widgets with the preset's values, even though nothing else is
// stored.
TEST_F(SettingsControllerTest, GraphicsLoadShowsTheResolvedPresetAndCustomChoices) {
    open(R"({"graphics": {"quality": "low"}})");
    EXPECT_EQ(controls().graphics_quality_dropdown.selected_label(), "Low");
    EXPECT_EQ(controls().render_scale_slider.value(), 40);
    EXPECT_EQ(controls().maximum_render_resolution_dropdown.selected_label(), "1600 x 1000");
    EXPECT_EQ(controls().gamma_correction_slider.value(), 22);
    EXPECT_EQ(controls().render_distance_slider.value(), 12);
    EXPECT_EQ(controls().vertical_render_distance_slider.value(), 6);
    EXPECT_EQ(controls().antialiasing_mode_dropdown.selected_label(), "Off");
    EXPECT_EQ(controls().antialiasing_samples_dropdown.selected_label(), "1");
    // The order is FXAA first, then the toggle checkboxes in table order, seven values in all.
    std::vector<bool> switches = {controls().fxaa_checkbox.value()};
    for (const Checkbox& checkbox : controls().toggle_checkboxes) {
        switches.push_back(checkbox.value());
    }
    EXPECT_EQ(switches, (std::vector<bool>{false, true, false, false, true, false, false}));

    // A stored sample count of 3 matches no option, so the dropdown falls back to index 1. That
    // option reads as 2 in the values tests.
    open(R"({"graphics": {"quality": "custom", "antialiasing_samples": 3}})");
    EXPECT_EQ(controls().antialiasing_samples_dropdown.selected_index, 1U);
}

// Dropdown index 0 is low, 2 is high and 3 is custom, as the applied quality strings show.
TEST_F(SettingsControllerTest, PresetsAndCustomStayApart) {
    open(R"({"graphics": {"quality": "normal"}})");
    // While a preset is chosen, the custom widgets are disabled.
    controller().update_graphics_control_availability();
    EXPECT_FALSE(controls().render_distance_slider.is_enabled);
    // Disabled custom widgets that differ from the preset do not count.
    controls().render_distance_slider.current_value = 3;
    controls().fxaa_checkbox.is_checked = false;
    EXPECT_FALSE(controller().has_unapplied_section_changes("graphics"));

    // Choosing custom enables the custom widgets and makes their earlier edits count.
    controls().graphics_quality_dropdown.selected_index = 3;
    controller().update_graphics_control_availability();
    EXPECT_TRUE(controls().render_distance_slider.is_enabled);
    EXPECT_TRUE(controller().has_unapplied_section_changes("graphics"));
    // Applying custom writes the quality and every custom key, 15 entries in all, including the
    // edited render distance and FXAA values.
    controller().apply_section(SettingsSection::GRAPHICS);
    EXPECT_EQ(stored("graphics").at("quality"), "custom");
    EXPECT_EQ(stored("graphics").at("render_distance"), 3.0);
    EXPECT_EQ(stored("graphics").at("fxaa_enabled"), false);
    EXPECT_EQ(stored("graphics").size(), 15U);

    // Switching back to a preset closes any open custom dropdown. Applying then leaves only the
    // quality key, and the store's accessor reports the preset's render distance of 30.
    controls().graphics_quality_dropdown.selected_index = 2;
    controls().antialiasing_mode_dropdown.is_open = true;
    controller().update_graphics_control_availability();
    EXPECT_FALSE(controls().antialiasing_mode_dropdown.is_open);
    controller().apply_section("graphics");
    EXPECT_EQ(stored("graphics"), (Json{{"quality", "high"}}));
    EXPECT_EQ(store().render_distance(), 30.0);
}

// Section names are matched case-sensitively and untrimmed. "Graphics" has no effect on has, apply
// or load.
TEST_F(SettingsControllerTest, SectionTextsMustNameASectionExactly) {
    open(R"({"graphics": {"quality": "normal"}, "sound": {"global_volume": 80}})");
    controls().graphics_quality_dropdown.selected_index = 0;
    controls().global_volume_slider.current_value = 20;
    EXPECT_FALSE(controller().has_unapplied_section_changes("Graphics"));
    EXPECT_TRUE(controller().has_unapplied_section_changes("graphics"));
    controller().apply_section("Graphics");
    EXPECT_EQ(stored("graphics").at("quality"), "normal");
    controller().load_section("Graphics");
    EXPECT_EQ(controls().graphics_quality_dropdown.selected_index, 0U);
    // Applying graphics leaves the edited volume unapplied. Reloading the sound section then
    // restores the slider to the stored 80.
    controller().apply_section(std::string("graphics"));
    EXPECT_EQ(stored("graphics").at("quality"), "low");
    EXPECT_EQ(stored("sound").at("global_volume"), 80);
    EXPECT_TRUE(controller().has_unapplied_changes());
    controller().load_section(SettingsSection::SOUND);
    EXPECT_EQ(controls().global_volume_slider.value(), 80);
    EXPECT_FALSE(controller().has_unapplied_changes());
    EXPECT_EQ(normalize_settings_section("sound"), SettingsSection::SOUND);
    EXPECT_EQ(normalize_settings_section(" sound"), std::nullopt);
}

// The theme is stored under "ui" but belongs to the gameplay section. " LIGHT " is trimmed and
// lowercased before the callback gets it.
TEST_F(SettingsControllerTest, TheThemeCallbackFollowsTheGameplaySection) {
    open(R"({"ui": {"theme": " LIGHT "}, "gameplay": {"player_name": "Ann", "difficulty": "Hard"}})");
    EXPECT_EQ(themes_, (std::vector<std::string>{"light"}));
    EXPECT_EQ(controls().theme_dropdown.selected_label(), "Light");
    EXPECT_EQ(controls().player_name_input.text, "Ann");
    EXPECT_EQ(controls().difficulty_dropdown.selected_label(), "Hard");

    // Applying sound does not call back. Each gameplay apply does, even when the theme is
    // unchanged.
    controller().apply_section(SettingsSection::SOUND);
    EXPECT_EQ(themes_.size(), 1U);
    controller().apply_section(SettingsSection::GAMEPLAY);
    EXPECT_EQ(themes_, (std::vector<std::string>{"light", "light"}));
    controls().theme_dropdown.selected_index = 0;
    // A blank name is stored as the "Player" default.
    controls().player_name_input.text = "   ";
    controller().apply_section("gameplay");
    EXPECT_EQ(themes_.back(), "dark");
    EXPECT_EQ(stored("ui").at("theme"), "dark");
    EXPECT_EQ(stored("gameplay").at("player_name"), "Player");
    // An unmatched section name leaves the callback count at three.
    controller().apply_section("Gameplay");
    EXPECT_EQ(themes_.size(), 3U);
}

// Sections the controls do not know, such as "world" and "extra", survive the save and the re-read
// unchanged.
TEST_F(SettingsControllerTest, AppliedValuesAreSavedAndReadBack) {
    open(R"({"world": {"name": "Isle", "seed": 7}, "extra": [1]})");
    controls().difficulty_dropdown.selected_index = 0;
    controls().field_of_view_slider.current_value = 75;
    controls().graphics_quality_dropdown.selected_index = 3;
    // The slider's 55 is stored as a render scale of 0.55, as the re-read confirms.
    controls().render_scale_slider.current_value = 55;
    controller().apply_all();
    controller().save();
    EXPECT_FALSE(controller().has_unapplied_changes());

    SettingsManager reread(settings_->path());
    EXPECT_TRUE(same_settings_content(reread.data(), store().data()));
    EXPECT_EQ(reread.data().at("gameplay").at("difficulty"), "easy");
    EXPECT_EQ(reread.field_of_view(), 75);
    EXPECT_EQ(reread.render_scale(), 0.55);
    EXPECT_EQ(reread.world_name(), "Isle");
    EXPECT_EQ(reread.data().at("extra"), Json::array({1}));
}

// Closing dropdowns and comparing sections both go through the provider.
TEST_F(SettingsControllerTest, TheProviderIsReadAtEveryCall) {
    open("{}");
    controls().difficulty_dropdown.is_open = true;
    controller().close_dropdowns();
    EXPECT_FALSE(controls().difficulty_dropdown.is_open);
    // A record rebuilt at a resize takes effect at once.
    *controls_ = create_settings_controls(SettingsLayout{{0, 0, 1200, 800}, 1.3}, testing::menu_font(14),
                                          testing::menu_font(16), MENU_THEME_DARK);
    controls().global_volume_slider.current_value = 5;
    EXPECT_TRUE(controller().has_unapplied_section_changes(SettingsSection::SOUND));
    // controls() returns whatever the provider returns at the time of the call.
    EXPECT_EQ(&controller().controls(), controls_.get());
}

}  // namespace
}  // namespace voxmire::ui
