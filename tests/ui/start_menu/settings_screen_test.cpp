/*
 * Tests the settings screen against a real SettingsController over a test settings store whose
 * graphics quality starts as the "normal" preset. The screen reads and changes the active section
 * only through callbacks, so the fixture keeps the section in section_ and records the apply, back
 * and change callbacks in calls_ for order checks. Drawing goes to a 900x600 surface at scale 1.
 */
#include "ui/start_menu/settings_screen.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/settings/controller.hpp"

namespace voxmire::ui {
namespace {

UiEvent press_at(Point point) { return UiEvent::button_down(LEFT_MOUSE_BUTTON, point); }

// The settings screen over a store, with the start menu's side of the callbacks kept small.
class SettingsScreenTest : public ::testing::Test {
protected:
    // controls_ must exist before the controller, whose provider returns it, and both must exist
    // before the screen that draws them.
    SettingsScreenTest() : settings_(R"({"graphics": {"quality": "normal"}})") {
        controls_ = std::make_unique<SettingsControls>(
            create_settings_controls(layout_, fonts_.body, fonts_.text_input, MENU_THEME_DARK));
        controller_ = std::make_unique<SettingsController>([this]() -> SettingsControls& { return *controls_; },
                                                           settings_.store(), nullptr);
        controller_->load_all();
        SettingsScreen::Callbacks callbacks;
        // The screen learns the active section only from section_, so tests switch sections by
        // assigning it.
        callbacks.active_section_provider = [this] { return section_; };
        callbacks.on_select_section = [this](SettingsSection section) { section_ = section; };
        callbacks.on_apply = [this] { calls_.push_back("apply"); };
        callbacks.on_back = [this] { calls_.push_back("back"); };
        callbacks.on_update_graphics_control_availability = [this] { controller_->update_graphics_control_availability(); };
        callbacks.on_control_changed = [this] { calls_.push_back("changed"); };
        // Asks the controller about whichever section section_ names at call time; the footer uses
        // the answer for Apply's highlight.
        callbacks.has_unapplied_changes = [this] { return controller_->has_unapplied_section_changes(section_); };
        screen_ = std::make_unique<SettingsScreen>(layout_, fonts_, MENU_THEME_DARK, *controls_, callbacks);
    }

    Surface drawn() {
        Surface surface(900, 600, color_from_theme(MENU_THEME_DARK.bg));
        screen_->draw(surface);
        return surface;
    }

    // Declared before settings_ and the pointers, so the layout and fonts are ready when the
    // constructor body creates the controls.
    StartMenuLayout layout_ = StartMenuLayout::from_size({900, 600});
    MenuFonts fonts_ = create_menu_fonts(layout_, testing::test_font_cache());
    testing::TestSettingsStore settings_;
    std::unique_ptr<SettingsControls> controls_;
    std::unique_ptr<SettingsController> controller_;
    std::unique_ptr<SettingsScreen> screen_;
    SettingsSection section_ = SettingsSection::GAMEPLAY;
    std::vector<std::string> calls_;
};

TEST_F(SettingsScreenTest, PlacesAtScaleOne) {
    for (std::size_t index = 0; index < 4; ++index) {
        // The four tabs fill the menu's left column flush, each 62 high, starting at the menu top
        // y 30.
        EXPECT_EQ(screen_->settings_tabs.buttons[index]->rect, (Rect{20, 30 + 62 * static_cast<int>(index), 172, 62}));
    }
    EXPECT_EQ(screen_->settings_footer.back_button->rect, (Rect{40, 512, 100, 38}));
    EXPECT_EQ(screen_->settings_footer.apply_button->rect, (Rect{746, 512, 110, 38}));
    EXPECT_EQ(controls_->difficulty_dropdown.rect, (Rect{216, 185, 306, 34}));
    EXPECT_EQ(controls_->antialiasing_samples_dropdown.rect, (Rect{550, 436, 306, 34}));
    EXPECT_EQ(controls_->antialiasing_samples_dropdown.option_height, 34);
    EXPECT_EQ(controls_->fxaa_checkbox.font, fonts_.body);
    EXPECT_EQ(controls_->field_of_view_slider.rect, (Rect{216, 165, 640, 50}));

    // The section title's underline and the footer line.
    const Surface surface = drawn();
    // (500, 120) hits the section title's underline, (300, 498) the footer line and (100, 300) the
    // tab column; (20, 30), at the panel's rounded corner, stays background.
    EXPECT_EQ(surface.pixel(500, 120), color_from_theme(MENU_THEME_DARK.dropdown_bg));
    EXPECT_EQ(surface.pixel(300, 498), color_from_theme(MENU_THEME_DARK.dropdown_bg));
    EXPECT_EQ(surface.pixel(100, 300), color_from_theme(MENU_THEME_DARK.seed_bg));
    EXPECT_EQ(surface.pixel(20, 30), color_from_theme(MENU_THEME_DARK.bg));
}

TEST_F(SettingsScreenTest, PresetGraphicsIgnoreClicksUntilCustomIsChosen) {
    section_ = SettingsSection::GRAPHICS;
    const Surface preset = drawn();
    // Under the normal preset the detailed graphics controls are disabled, so their labels are
    // drawn in the disabled text colour.
    const Color disabled_text = disabled_text_color_for_theme(MENU_THEME_DARK);
    // "Maximum Render Resolution" above the right column, "Antialiasing Mode" and "AA Samples" at 380.
    EXPECT_GT(testing::count_pixels(preset, disabled_text, {558, 125, 274, 25}), 0);
    EXPECT_GT(testing::count_pixels(preset, disabled_text, {240, 410, 274, 25}), 0);
    EXPECT_GT(testing::count_pixels(preset, disabled_text, {558, 410, 274, 25}), 0);

    const Rect fxaa = controls_->fxaa_checkbox.rect;
    // A press on a disabled checkbox returns false, leaves the box checked and runs no callback.
    EXPECT_FALSE(screen_->handle_event(press_at({fxaa.x + 5, fxaa.center_y()})));
    EXPECT_TRUE(controls_->fxaa_checkbox.is_checked);
    EXPECT_TRUE(calls_.empty());

    const Dropdown& quality = controls_->graphics_quality_dropdown;
    EXPECT_TRUE(screen_->handle_event(press_at({quality.rect.x + 5, quality.rect.center_y()})));
    // Index 3 of the quality list is the custom option; choosing it enables the detailed controls
    // and reports one change.
    const Rect custom = quality.option_rects()[3];
    EXPECT_TRUE(screen_->handle_event(press_at({custom.x + 5, custom.center_y()})));
    EXPECT_TRUE(controls_->fxaa_checkbox.is_enabled);
    EXPECT_EQ(calls_, (std::vector<std::string>{"changed"}));
    EXPECT_TRUE(screen_->handle_event(press_at({fxaa.x + 5, fxaa.center_y()})));
    EXPECT_FALSE(controls_->fxaa_checkbox.is_checked);
    EXPECT_EQ(calls_.size(), 2U);
    // With custom active, no label in the right column is drawn disabled.
    EXPECT_EQ(testing::count_pixels(drawn(), disabled_text, {558, 125, 274, 25}), 0);
}

TEST_F(SettingsScreenTest, FooterShowsChangesAndStatus) {
    section_ = SettingsSection::SOUND;
    const Button& apply = *screen_->settings_footer.apply_button;
    const Point beside_label{apply.rect.x + 3, apply.rect.center_y()};
    // A pixel 3 inside Apply's left edge misses the label, so it shows the plain button colour
    // while the section has no unapplied changes.
    EXPECT_EQ(drawn().pixel(beside_label.x, beside_label.y), color_from_theme(MENU_THEME_DARK.button));

    screen_->show_apply_status("Applied Sound Settings");
    const Color muted = muted_text_color_for_theme(MENU_THEME_DARK);
    // The status text is drawn in the muted colour in the footer band between Back and Apply.
    EXPECT_GT(testing::count_pixels(drawn(), muted, {240, 515, 462, 35}), 0);

    const Rect volume = controls_->global_volume_slider.rect;
    // A press near the slider's top-left moves the volume and reports a change, and Apply turns to
    // button_changed.
    EXPECT_TRUE(screen_->handle_event(press_at({volume.x + 10, volume.y + 5})));
    EXPECT_EQ(calls_, (std::vector<std::string>{"changed"}));
    EXPECT_EQ(drawn().pixel(beside_label.x, beside_label.y), color_from_theme(MENU_THEME_DARK.button_changed));

    // After 3.8 seconds of frame time the status has faded out.
    screen_->update(3.8);
    EXPECT_EQ(testing::count_pixels(drawn(), muted, {240, 515, 462, 35}), 0);
    EXPECT_TRUE(screen_->handle_event(press_at({apply.rect.x + 5, apply.rect.y + 5})));
    EXPECT_TRUE(screen_->handle_event(press_at({45, 515})));
    // (45, 515) is on Back, and (30, 97) is inside the second tab, which selects GRAPHICS through
    // on_select_section.
    EXPECT_TRUE(screen_->handle_event(press_at({30, 30 + 62 + 5})));
    EXPECT_EQ(section_, SettingsSection::GRAPHICS);
    EXPECT_EQ(calls_, (std::vector<std::string>{"changed", "apply", "back"}));
    // A press on empty panel area is reported as unhandled.
    EXPECT_FALSE(screen_->handle_event(press_at({600, 60})));
}

TEST_F(SettingsScreenTest, PictureOfEverySection) {
    Surface picture(900, 2400);
    for (std::size_t index = 0; index < 4; ++index) {
        section_ = SETTINGS_SECTION_ORDER[index];
        // Only the graphics frame shows the quality list open, so the picture includes a
        // dropdown's options.
        controls_->graphics_quality_dropdown.is_open = section_ == SettingsSection::GRAPHICS;
        Surface frame = picture.subsurface({0, 600 * static_cast<int>(index), 900, 600});
        frame.fill(color_from_theme(MENU_THEME_DARK.bg));
        screen_->draw(frame);
    }
    testing::save_picture(picture, "start_menu_settings_sections");
    EXPECT_EQ(picture.pixel(450, 300).a, 255);
}

}  // namespace
}  // namespace voxmire::ui
