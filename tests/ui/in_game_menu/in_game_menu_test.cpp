/*
 * Tests the in-game menu through its public calls. A fixture builds each menu over a test settings
 * store seeded from JSON, a tick source the test can advance, and a pointer fixed at (5, 5).
 * Helpers open a settings section, find buttons and visible rows, and press their centres. The
 * tests cover the pause and settings layouts at set window sizes, how rows show values and enabled
 * state, Apply, Back and close against the settings file, and dropdown, text, slider and checkbox
 * routing. They also cover status fading by ticks, graphics presets, and drawn pixels in both
 * themes. Rows and tabs exist only after open(), then SETTINGS, then a section.
 */
#include "ui/in_game_menu/in_game_menu.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "support/settings_store.hpp"
#include "support/ui_drawing.hpp"
#include "ui/in_game_menu/unicode_printable.hpp"
#include "utils/errors.hpp"

namespace voxmire::ui {
namespace {

// Settings every fixture menu starts from; the field and row values the tests expect trace back to
// these entries, e.g. mouse_sensitivity 0.25 becomes a 25 percent field shown as "25%".
constexpr const char* STORED_SETTINGS = R"({
  "ui": {"theme": "dark"},
  "gameplay": {"player_name": "Alex", "difficulty": "hard"},
  "graphics": {"quality": "custom", "render_distance": 12, "maximum_render_resolution": "1600x1000"},
  "controls": {"mouse_sensitivity": 0.25, "field_of_view": 100},
  "sound": {"global_volume": 40}
})";

// Every simulated click in these tests is a left-button press built here.
UiEvent press(Point point) { return UiEvent::button_down(LEFT_MOUSE_BUTTON, point); }
// Pressing a rect's centre keeps a click inside the widget even if its edges move by a pixel or
// two.
Point centre(const Rect& rect) { return {rect.center_x(), rect.center_y()}; }

// A menu over a real store and settings file, with a clock and a pointer of the test's own.
class InGameMenuTest : public ::testing::Test {
protected:
    // The default 1024x768 size is the one the worked layout numbers below assume. settings_ is
    // built in the initialiser list, so the store exists before the menu is made in the body.
    explicit InGameMenuTest(TextSize size = {1024, 768}, const char* stored = STORED_SETTINGS) : settings_(stored) {
        InGameMenu::Sources sources;
        // The lambda reads ticks_ms_ on every call, so a test moves the menu's clock just by
        // assigning ticks_ms_.
        sources.ticks = [this] { return ticks_ms_; };
        // This fixed pointer is what draw snapshots report as mouse_position.
        sources.pointer = testing::pointer_at({5, 5});
        menu_ = std::make_unique<InGameMenu>(size, testing::test_font_cache(), settings_.store(), "Voxmire",
                                             MENU_THEME_DARK, sources);
    }

    // The order is required: open() shows the pause page, SETTINGS switches to the settings
    // screen, and only then do the section tabs exist to be pressed.
    void open_settings(InGameMenuAction section = InGameMenuAction::SETTINGS_GAMEPLAY) {
        menu_->open();
        menu_->perform_button_action(InGameMenuAction::SETTINGS);
        menu_->perform_button_action(section);
    }

    // Searches only the buttons of the current screen, so tab, Back and Apply buttons are found
    // only on the settings screen; anything else throws LookupError.
    const MenuButton& button(InGameMenuAction action) const {
        for (const auto& candidate : menu_->buttons()) {
            if (candidate.action == action) {
                return candidate;
            }
        }
        throw LookupError("no such button");
    }

    // Returns whatever action handle_event reports for the press, or nothing when the press was
    // taken without an action.
    std::optional<InGameMenuAction> click(InGameMenuAction action) {
        return menu_->handle_event(press(centre(button(action).rect)));
    }

    // Returns a copy of the layout; throws for a control outside the visible section, e.g.
    // GLOBAL_VOLUME while Gameplay is shown.
    SettingsRowLayout row(SettingsControlId id) const {
        const auto found = menu_->visible_row_layout(id);
        if (!found) {
            throw LookupError("row not visible");
        }
        return *found;
    }

    // Opens a dropdown's list and picks an option by its value.
    void choose(SettingsControlId id, const SettingOptionValue& value) {
        // Two presses are needed: the first on the header opens the list, and the second on the
        // matching option rect picks it.
        const SettingsRowLayout layout = row(id);
        // Opening a list must not surface an action to the caller.
        ASSERT_FALSE(menu_->handle_event(press(centre(layout.widget_rect))));
        ASSERT_EQ(menu_->open_dropdown_control_id, id);
        const auto options = menu_->control_options(id);
        // Option rects line up index for index with control_options, which is how a value is
        // mapped to a place to press.
        const auto rects = menu_->dropdown_option_rects(layout.widget_rect, layout.row);
        for (std::size_t index = 0; index < options.size(); ++index) {
            if (options[index] == value) {
                // The pick goes straight to the settings-row handler, which must report the press
                // as consumed.
                ASSERT_TRUE(menu_->handle_settings_control_event(press(centre(rects[index]))));
                return;
            }
        }
        FAIL() << "no such option";
    }

    // Declared before menu_, so it is destroyed after it and the store outlives the menu.
    testing::TestSettingsStore settings_;
    // Starts at 1000 ms so status timing has a non-zero base.
    std::uint32_t ticks_ms_ = 1000;
    std::unique_ptr<InGameMenu> menu_;
};

// A fresh menu is closed and draws nothing, yet its fields are already loaded from the store.
TEST_F(InGameMenuTest, NewMenuIsClosedAndHoldsTheStoredValues) {
    EXPECT_FALSE(menu_->is_open());
    EXPECT_EQ(menu_->current_screen(), InGameMenuScreen::MAIN);
    EXPECT_FALSE(menu_->draw_snapshot());
    // While the menu is closed, a press is not routed to any button.
    EXPECT_FALSE(menu_->handle_event(press({512, 400})));
    const InGameSettingsFields& fields = menu_->fields;
    EXPECT_EQ(fields.difficulty, "hard");
    EXPECT_EQ(fields.player_name, "Alex");
    EXPECT_EQ(fields.graphics_quality, "custom");
    EXPECT_EQ(fields.render_distance, 12);
    EXPECT_EQ(fields.field_of_view, 100);
    // The stored 0.25 is kept as whole percent: 0.25 * 100 = 25.
    EXPECT_EQ(fields.mouse_sensitivity_percent, 25);
    EXPECT_EQ(fields.global_volume, 40);
    EXPECT_EQ(menu_->theme(), MENU_THEME_DARK);
}

// Reopening keeps the settings screen and its section, while close() drops back to the main page.
TEST_F(InGameMenuTest, OpenAndCloseKeepTheirPageRules) {
    open_settings(InGameMenuAction::SETTINGS_SOUND);
    menu_->open();
    EXPECT_EQ(menu_->current_screen(), InGameMenuScreen::SETTINGS);
    EXPECT_EQ(menu_->active_settings_section(), SettingsSection::SOUND);
    menu_->close();
    EXPECT_EQ(menu_->current_screen(), InGameMenuScreen::MAIN);
    // Closing a closed menu reloads nothing.
    menu_->fields.player_name = "Edited";
    // If this close reloaded from the store, player_name would revert to "Alex".
    menu_->close();
    EXPECT_EQ(menu_->fields.player_name, "Edited");
}

// Worked layout at 1024x768. Resume is centred, (1024 - 250) / 2 = 387, and the settings panel
// likewise, (1024 - 980) / 2 = 22 and (768 - 744) / 2 = 12.
TEST_F(InGameMenuTest, WorkedExamplePlacesTabsFooterAndRows) {
    menu_->open();
    EXPECT_EQ(button(InGameMenuAction::RESUME).rect, (Rect{387, 351, 250, 52}));
    EXPECT_EQ(click(InGameMenuAction::SETTINGS), InGameMenuAction::SETTINGS);
    EXPECT_EQ(menu_->panel_rect(), (Rect{22, 12, 980, 744}));
    const InGameMenuAction tabs[] = {InGameMenuAction::SETTINGS_GAMEPLAY, InGameMenuAction::SETTINGS_GRAPHICS,
                                     InGameMenuAction::SETTINGS_CONTROLS, InGameMenuAction::SETTINGS_SOUND};
    // Tabs step by 230 px: 222 width plus an 8 px gap.
    const int lefts[] = {56, 286, 516, 746};
    for (int index = 0; index < 4; ++index) {
        EXPECT_EQ(button(tabs[index]).rect, (Rect{lefts[index], 120, 222, 38}));
    }
    EXPECT_EQ(button(InGameMenuAction::BACK).rect, (Rect{64, 692, 130, 42}));
    EXPECT_EQ(button(InGameMenuAction::APPLY_SETTINGS).rect, (Rect{830, 692, 130, 42}));
    // The widget sits 8 px inside the cell's right edge (88 + 848 = 936, 764 + 164 = 928) and 5 px
    // below its top (233 vs 228).
    EXPECT_EQ(row(SettingsControlId::DIFFICULTY).widget_rect, (Rect{764, 233, 164, 40}));
    EXPECT_EQ(row(SettingsControlId::THEME).cell_rect, (Rect{88, 336, 848, 50}));
    EXPECT_FALSE(menu_->visible_row_layout(SettingsControlId::GLOBAL_VOLUME));
    // 656 is 20 less than the 676 px from the cell's left edge to the widget's left edge; in the
    // second case only 2 px separate them, and the result stops at 0 instead of going negative.
    EXPECT_EQ(menu_->setting_control_label_max_width({88, 228, 848, 50}, {764, 233, 164, 40}), 656);
    EXPECT_EQ(menu_->setting_control_label_max_width({198, 330, 30, 21}, {200, 335, 20, 11}), 0);
}

// Built without the fixture, with a zero clock and a null pointer source.
TEST(InGameMenuPauseLayoutTest, PauseButtonsAtTwelveEightyByTenTwentyFour) {
    testing::TestSettingsStore settings(STORED_SETTINGS);
    InGameMenu menu({1280, 1024}, testing::test_font_cache(), settings.store(), "Voxmire", MENU_THEME_DARK,
                    {[] { return std::uint32_t{0}; }, nullptr});
    // 1.25 equals 1280 / 1024; it scales the 250x52 pause button of the 1024x768 case to 312x65,
    // centred at (1280 - 312) / 2 = 484.
    EXPECT_EQ(menu.scale(), 1.25);
    EXPECT_EQ(menu.panel_rect(), (Rect{378, 306, 525, 412}));
    ASSERT_EQ(menu.buttons().size(), 3u);
    EXPECT_EQ(menu.buttons()[0].label(), "Resume");
    EXPECT_EQ(menu.buttons()[0].rect, (Rect{484, 471, 312, 65}));
    EXPECT_EQ(menu.buttons()[1].label(), "Settings");
    EXPECT_EQ(menu.buttons()[2].label(), "Save & Quit");
    // The third button lies 170 px below the first, i.e. 85 px per step: 65 height plus a 20 px
    // gap.
    EXPECT_EQ(menu.buttons()[2].rect, (Rect{484, 641, 312, 65}));
}

// Rows are rebuilt from fields on each visible_settings_rows call, so editing fields directly
// changes what the next call reports.
TEST_F(InGameMenuTest, RowsShowTheirValuesAndEnabledRules) {
    open_settings(InGameMenuAction::SETTINGS_GAMEPLAY);
    const auto gameplay = menu_->visible_settings_rows();
    ASSERT_EQ(gameplay.size(), 3u);
    EXPECT_EQ(gameplay[0].value, "Hard");
    EXPECT_EQ(gameplay[1].value, "Alex");
    EXPECT_EQ(gameplay[2].value, "Dark");

    menu_->perform_button_action(InGameMenuAction::SETTINGS_GRAPHICS);
    auto graphics = menu_->visible_settings_rows();
    ASSERT_EQ(graphics.size(), 15u);
    EXPECT_EQ(graphics[0].value, "Custom");
    EXPECT_EQ(graphics[2].value, "1600 x 1000");
    EXPECT_EQ(graphics[3].value, "2.2");
    EXPECT_EQ(graphics[4].value, "12 chunks");
    // Render distance runs from 1 to 30 (see the drag test), so 12 fills (12 - 1) / (30 - 1) =
    // 11/29 of the slider.
    EXPECT_DOUBLE_EQ(graphics[4].slider_fill_ratio, 11.0 / 29.0);
    EXPECT_EQ(graphics[8].value, "On");
    EXPECT_TRUE(graphics[8].is_checked);
    EXPECT_EQ(graphics[14].value, "Off");
    for (const auto& graphics_row : graphics) {
        EXPECT_TRUE(graphics_row.is_enabled);
    }

    // Under a named preset only the quality row stays editable.
    menu_->fields.graphics_quality = "high";
    graphics = menu_->visible_settings_rows();
    EXPECT_TRUE(graphics[0].is_enabled);
    for (std::size_t index = 1; index < graphics.size(); ++index) {
        EXPECT_FALSE(graphics[index].is_enabled);
    }

    menu_->perform_button_action(InGameMenuAction::SETTINGS_CONTROLS);
    const auto controls = menu_->visible_settings_rows();
    EXPECT_EQ(controls[0].value, "100 deg");
    EXPECT_EQ(controls[1].value, "25%");
    // A pending apply disables every row in all four sections, not only the one shown.
    menu_->set_settings_apply_pending(true);
    for (const auto& section : {InGameMenuAction::SETTINGS_GAMEPLAY, InGameMenuAction::SETTINGS_GRAPHICS,
                                InGameMenuAction::SETTINGS_CONTROLS, InGameMenuAction::SETTINGS_SOUND}) {
        menu_->perform_button_action(section);
        for (const auto& pending_row : menu_->visible_settings_rows()) {
            EXPECT_FALSE(pending_row.is_enabled) << pending_row.label;
        }
    }
}

// The file is deleted first, so its reappearance proves Apply writes even with no edits.
TEST_F(InGameMenuTest, ApplyWithoutChangesWritesTheFileAndReturnsTheAction) {
    open_settings();
    std::filesystem::remove(settings_.path());
    EXPECT_EQ(click(InGameMenuAction::APPLY_SETTINGS), InGameMenuAction::APPLY_SETTINGS);
    EXPECT_TRUE(std::filesystem::exists(settings_.path()));
    EXPECT_EQ(menu_->settings_apply_status_message(), "Settings Applied");
    EXPECT_FALSE(menu_->has_unapplied_settings_changes());
    EXPECT_EQ(menu_->current_screen(), InGameMenuScreen::SETTINGS);

    // An edit is written by the next Apply, and the form is clean right after.
    menu_->fields.difficulty = "easy";
    EXPECT_TRUE(menu_->has_unapplied_settings_changes());
    EXPECT_EQ(click(InGameMenuAction::APPLY_SETTINGS), InGameMenuAction::APPLY_SETTINGS);
    EXPECT_FALSE(menu_->has_unapplied_settings_changes());
    // Reading the file back with a separate SettingsManager checks the write on disk, not just the
    // in-memory state.
    const SettingsManager reread(settings_.path(), settings_.path().parent_path() / "missing.example");
    EXPECT_EQ(reread.data()["gameplay"]["difficulty"], "easy");
}

// Entering the pending state must drop every editing mode: open list, text focus and slider drag.
TEST_F(InGameMenuTest, PendingApplySwallowsApplyDisablesRowsAndClosesEditing) {
    open_settings();
    // Picking a value closes the list, so the header is pressed again to reopen it.
    choose(SettingsControlId::DIFFICULTY, std::string("easy"));
    menu_->handle_event(press(centre(row(SettingsControlId::DIFFICULTY).widget_rect)));
    ASSERT_TRUE(menu_->open_dropdown_control_id);
    // Text focus and drag are set directly here, since these two modes cannot both be reached by
    // presses at once.
    menu_->active_text_control_id = SettingsControlId::PLAYER_NAME;
    menu_->dragging_slider_control_id = SettingsControlId::GLOBAL_VOLUME;

    menu_->set_settings_apply_pending(true);
    EXPECT_FALSE(menu_->open_dropdown_control_id);
    EXPECT_FALSE(menu_->active_text_control_id);
    EXPECT_FALSE(menu_->dragging_slider_control_id);
    std::filesystem::remove(settings_.path());
    // Apply is swallowed: no action comes back and the deleted file is not rewritten.
    EXPECT_FALSE(click(InGameMenuAction::APPLY_SETTINGS));
    EXPECT_FALSE(std::filesystem::exists(settings_.path()));
    // Rows ignore presses; the tabs still work.
    EXPECT_FALSE(menu_->handle_event(press(centre(row(SettingsControlId::DIFFICULTY).widget_rect))));
    EXPECT_FALSE(menu_->open_dropdown_control_id);
    EXPECT_EQ(click(InGameMenuAction::SETTINGS_SOUND), InGameMenuAction::SETTINGS_SOUND);

    // Once the pending state is cleared, Back and Resume work again and Resume closes the menu.
    menu_->set_settings_apply_pending(false);
    EXPECT_EQ(click(InGameMenuAction::BACK), InGameMenuAction::BACK);
    EXPECT_EQ(click(InGameMenuAction::RESUME), InGameMenuAction::RESUME);
    EXPECT_FALSE(menu_->is_open());
}

// Runs once leaving by Back and once by close(). Either way the light preview and the unapplied
// edits are thrown away and the stored fields come back.
TEST_F(InGameMenuTest, BackAndCloseAfterALightPreviewRestoreTheStoredThemeAndValues) {
    for (const bool by_back : {true, false}) {
        SCOPED_TRACE(by_back);
        open_settings();
        const InGameSettingsFields stored = menu_->fields;
        // Choosing a theme previews it at once, before any Apply.
        choose(SettingsControlId::THEME, std::string("light"));
        EXPECT_EQ(menu_->theme(), MENU_THEME_LIGHT);
        EXPECT_EQ(menu_->fields.theme_mode, "light");
        menu_->fields.player_name = "Changed";
        menu_->fields.global_volume = 3;
        if (by_back) {
            EXPECT_EQ(click(InGameMenuAction::BACK), InGameMenuAction::BACK);
            EXPECT_EQ(menu_->current_screen(), InGameMenuScreen::MAIN);
        } else {
            menu_->close();
        }
        EXPECT_EQ(menu_->theme(), MENU_THEME_DARK);
        EXPECT_EQ(menu_->fields, stored);
        // Closes so the next iteration reopens from a closed menu.
        menu_->close();
    }
}

// A resize rebuilds the layout but must keep the open list, the edited fields and the slider
// widget in step with them.
TEST_F(InGameMenuTest, ResizeWithAnOpenListKeepsTheListAndTheEdits) {
    open_settings(InGameMenuAction::SETTINGS_GRAPHICS);
    menu_->fields.render_distance = 27;
    menu_->handle_event(press(centre(row(SettingsControlId::ANTIALIASING_MODE).widget_rect)));
    ASSERT_EQ(menu_->open_dropdown_control_id, SettingsControlId::ANTIALIASING_MODE);
    menu_->resize({1920, 1080});
    EXPECT_EQ(menu_->open_dropdown_control_id, SettingsControlId::ANTIALIASING_MODE);
    EXPECT_EQ(menu_->fields.render_distance, 27);
    EXPECT_EQ(menu_->require_settings_controls().render_distance_slider.current_value, 27);
    // Centred again at the new size: (1920 - 1378) / 2 = 271 and (1080 - 1046) / 2 = 17.
    EXPECT_EQ(menu_->panel_rect(), (Rect{271, 17, 1378, 1046}));
    // Row 4 of the graphics section is render distance, as in the rows test.
    EXPECT_EQ(menu_->draw_snapshot()->rows[4].value, "27 chunks");
}

// The message is set at 1000 ms and again at 3200 ms. The times below count from 3200 ms: alpha is
// 191 after 3200 ms and 0 after 3800 ms.
TEST_F(InGameMenuTest, StatusFadesByTicksAndNeverExpires) {
    open_settings();
    menu_->set_settings_apply_status_message("Preparing advanced shaders");
    ticks_ms_ = 3200;
    menu_->set_settings_apply_status_message("Preparing advanced shaders");
    EXPECT_EQ(menu_->settings_apply_status_alpha(), 255);
    ticks_ms_ = 3200 + 3200;
    EXPECT_EQ(menu_->settings_apply_status_alpha(), 191);
    // update() is called in between, but alpha is read from the tick source alone.
    menu_->update(0.5);
    ticks_ms_ = 3200 + 3800;
    EXPECT_EQ(menu_->settings_apply_status_alpha(), 0);
    ticks_ms_ = 3200 + 60000;
    // Even a long update does not clear the text; a faded message stays readable in the snapshot,
    // with alpha 0.
    menu_->update(60.0);
    EXPECT_EQ(menu_->settings_apply_status_message(), "Preparing advanced shaders");
    const auto snapshot = menu_->interaction_snapshot();
    EXPECT_EQ(snapshot.status_text, "Preparing advanced shaders");
    EXPECT_EQ(snapshot.status_alpha, 0);
    // Only setting an empty message clears it.
    menu_->set_settings_apply_status_message("");
    EXPECT_EQ(menu_->settings_apply_status_message(), "");
}

// A draw snapshot is produced only while the menu is open and describes the current page.
TEST_F(InGameMenuTest, DrawSnapshotFollowsPageSectionAndPointer) {
    menu_->open();
    auto snapshot = menu_->draw_snapshot();
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->current_screen, InGameMenuScreen::MAIN);
    EXPECT_TRUE(snapshot->rows.empty());
    EXPECT_EQ(snapshot->mouse_position, (Point{5, 5}));
    ASSERT_EQ(snapshot->buttons.size(), 3u);
    EXPECT_EQ(snapshot->buttons[2].action, InGameMenuAction::SAVE_AND_QUIT);
    // Save & Quit is reported to the caller, and the menu stays open.
    EXPECT_EQ(click(InGameMenuAction::SAVE_AND_QUIT), InGameMenuAction::SAVE_AND_QUIT);
    EXPECT_TRUE(menu_->is_open());

    menu_->perform_button_action(InGameMenuAction::SETTINGS);
    const auto settings = menu_->draw_snapshot();
    EXPECT_EQ(settings->rows.size(), 3u);
    // Six buttons: four section tabs plus Back and Apply.
    EXPECT_EQ(settings->buttons.size(), 6u);
    EXPECT_FALSE(settings->interaction.has_unapplied_changes);
    menu_->fields.global_volume = 41;
    // Snapshots compare by value, so a field edit yields a snapshot unequal to the earlier one.
    EXPECT_NE(menu_->draw_snapshot(), settings);
    EXPECT_TRUE(menu_->draw_snapshot()->interaction.has_unapplied_changes);
}

TEST(InGameMenuControlsTest, WidgetsAreRequiredOnlyAfterTheyExist) {
    testing::TestSettingsStore settings(STORED_SETTINGS);
    InGameMenu menu({800, 600}, testing::test_font_cache(), settings.store(), "Voxmire", MENU_THEME_DARK,
                    {[] { return std::uint32_t{0}; }, nullptr});
    // The controls are already built by the constructor, before open().
    EXPECT_NO_THROW(menu.require_settings_controls());
    // Action names render as lower snake case.
    EXPECT_EQ(to_text(InGameMenuAction::SAVE_AND_QUIT), "save_and_quit");
    EXPECT_EQ(to_text(InGameMenuAction::APPLY_SETTINGS), "apply_settings");
}

// Routing of the settings rows.

TEST_F(InGameMenuTest, PressMissingTheOpenListClosesItAndHitsATab) {
    // Tests the rules for a press while a list is open: what closes the list, and what else the
    // same press still reaches.
    open_settings();
    const Rect header = row(SettingsControlId::DIFFICULTY).widget_rect;
    EXPECT_FALSE(menu_->handle_event(press(centre(header))));
    EXPECT_EQ(menu_->open_dropdown_control_id, SettingsControlId::DIFFICULTY);
    // The tab press both closes the list and switches the section.
    EXPECT_EQ(click(InGameMenuAction::SETTINGS_GRAPHICS), InGameMenuAction::SETTINGS_GRAPHICS);
    EXPECT_FALSE(menu_->open_dropdown_control_id);

    // A second press on an open header closes the list and is taken.
    menu_->perform_button_action(InGameMenuAction::SETTINGS_GAMEPLAY);
    menu_->handle_event(press(centre(header)));
    ASSERT_TRUE(menu_->open_dropdown_control_id);
    EXPECT_TRUE(menu_->handle_settings_control_event(press(centre(header))));
    EXPECT_FALSE(menu_->open_dropdown_control_id);

    // A press that misses the list can focus another row at once.
    menu_->handle_event(press(centre(row(SettingsControlId::THEME).widget_rect)));
    ASSERT_EQ(menu_->open_dropdown_control_id, SettingsControlId::THEME);
    // One press closes the theme list and focuses the text row beneath the pointer.
    menu_->handle_event(press(centre(row(SettingsControlId::PLAYER_NAME).widget_rect)));
    EXPECT_FALSE(menu_->open_dropdown_control_id);
    EXPECT_EQ(menu_->active_text_control_id, SettingsControlId::PLAYER_NAME);
}

// The name field takes one printable character per key and stops at 24.
TEST_F(InGameMenuTest, TypingTakesOnlyPrintableCharactersUpToTheLimit) {
    open_settings();
    menu_->handle_event(press(centre(row(SettingsControlId::PLAYER_NAME).widget_rect)));
    ASSERT_EQ(menu_->active_text_control_id, SettingsControlId::PLAYER_NAME);
    menu_->set_settings_apply_status_message("Settings Applied");
    // The key's text, here a two-byte UTF-8 sequence, is appended as-is, and typing clears the
    // status line.
    EXPECT_TRUE(menu_->handle_settings_control_event(UiEvent::key_down('e', "\xC3\xA9")));
    EXPECT_EQ(menu_->fields.player_name, "Alex\xC3\xA9");
    EXPECT_EQ(menu_->settings_apply_status_message(), "");

    const std::string twenty_four(24, 'n');
    struct Case {
        const char* what;
        std::string name;
        UiEvent key;
    };
    // Each case must leave the name unchanged and be consumed by neither handler.
    const Case refused[] = {
        {"25th character", twenty_four, UiEvent::key_down('x', "x")},
        {"control character", "Alex", UiEvent::key_down('a', "\x01")},
        {"no-break space", "Alex", UiEvent::key_down(' ', "\xC2\xA0")},
        {"arrow key", "Alex", UiEvent::key_down(keys::RIGHT)},
        {"two characters", "Alex", UiEvent::key_down('a', "ab")},
        {"Backspace on empty", "", UiEvent::key_down(keys::BACKSPACE)},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        menu_->fields.player_name = c.name;
        EXPECT_FALSE(menu_->handle_settings_control_event(c.key));
        EXPECT_FALSE(menu_->handle_event(c.key));
        EXPECT_EQ(menu_->fields.player_name, c.name);
    }
    // A longer stored name can be shortened but not lengthened.
    menu_->fields.player_name = std::string(26, 'n');
    EXPECT_TRUE(menu_->handle_settings_control_event(UiEvent::key_down(keys::BACKSPACE)));
    EXPECT_EQ(menu_->fields.player_name, std::string(25, 'n'));
    // Keypad Enter ends text editing.
    EXPECT_TRUE(menu_->handle_settings_control_event(UiEvent::key_down(keys::KEYPAD_ENTER)));
    EXPECT_FALSE(menu_->active_text_control_id);
}

// Space and visible letters, ideographs and emoji count as printable. Control, format,
// private-use, surrogate and unassigned code points do not, nor do separators other than space.
TEST(InGameMenuPrintableTest, PrintableFollowsTheGeneralCategories) {
    struct Case {
        char32_t code_point;
        bool printable;
    };
    const Case cases[] = {
        {U' ', true},       {U'A', true},      {U'\u00E9', true},  {U'\u4E2D', true},   {U'\U0001F600', true},
        {U'\x7F', false},   {U'\t', false},    {U'\u00A0', false}, {U'\u00AD', false},  {U'\u2028', false},
        {U'\u2029', false}, {U'\uE000', false}, {0xD800, false},   {U'\U000E0001', false}, {0x0378, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_unicode_printable(c.code_point), c.printable) << static_cast<std::uint32_t>(c.code_point);
    }
}

// The slider's track (119 px) is narrower than its widget, and pointer x maps onto 1..30 across
// that track only.
TEST_F(InGameMenuTest, DraggingMapsThePointerOverTheNarrowerTrack) {
    open_settings(InGameMenuAction::SETTINGS_GRAPHICS);
    const SettingsRowLayout distance = row(SettingsControlId::RENDER_DISTANCE);
    const Rect track = menu_->slider_track_rect(distance.widget_rect);
    ASSERT_EQ(track.width, 119);
    // 59 px is about halfway along the 119 px track, which lands on 15 in the 1..30 range.
    EXPECT_FALSE(menu_->handle_event(press({track.left() + 59, distance.widget_rect.center_y()})));
    EXPECT_EQ(menu_->dragging_slider_control_id, SettingsControlId::RENDER_DISTANCE);
    EXPECT_EQ(menu_->fields.render_distance, 15);
    // Motion past either end clamps to 30 or 1, and the pointer's y plays no part.
    EXPECT_TRUE(menu_->handle_settings_control_event(UiEvent::motion({track.right() + 300, 10})));
    EXPECT_EQ(menu_->fields.render_distance, 30);
    EXPECT_TRUE(menu_->handle_settings_control_event(UiEvent::motion({0, 700})));
    EXPECT_EQ(menu_->fields.render_distance, 1);
    // Keys are not consumed during a drag.
    EXPECT_FALSE(menu_->handle_settings_control_event(UiEvent::key_down('a', "a")));
    // Release ends the drag from any position; later motion is ignored.
    EXPECT_TRUE(menu_->handle_settings_control_event(UiEvent::button_up(LEFT_MOUSE_BUTTON, {0, 0})));
    EXPECT_FALSE(menu_->dragging_slider_control_id);
    EXPECT_FALSE(menu_->handle_settings_control_event(UiEvent::motion({track.right(), 10})));
    EXPECT_EQ(menu_->fields.render_distance, 1);

    // A press on a checkbox cell flips its switch.
    const bool grid = menu_->fields.toggles.show_grid;
    // A press just inside the checkbox cell's left edge flips the switch.
    EXPECT_FALSE(menu_->handle_event(press({row(SettingsControlId::SHOW_GRID).cell_rect.left() + 3,
                                            row(SettingsControlId::SHOW_GRID).cell_rect.center_y()})));
    EXPECT_EQ(menu_->fields.toggles.show_grid, !grid);
}

// Picking a preset overwrites every graphics field, including show_grid. Picking custom afterwards
// keeps those values and changes only the quality name.
TEST_F(InGameMenuTest, PresetPreviewAndCustomKeepTheValues) {
    open_settings(InGameMenuAction::SETTINGS_GRAPHICS);
    menu_->fields.render_scale_percent = 33;
    menu_->fields.toggles.show_grid = true;
    choose(SettingsControlId::GRAPHICS_QUALITY, std::string("normal"));
    const InGameSettingsFields& fields = menu_->fields;
    EXPECT_EQ(fields.graphics_quality, "normal");
    EXPECT_EQ(fields.render_scale_percent, 75);
    EXPECT_EQ(fields.maximum_render_resolution, "1920x1200");
    EXPECT_EQ(fields.gamma_correction_tenths, 22);
    EXPECT_EQ(fields.render_distance, 20);
    EXPECT_EQ(fields.vertical_render_distance, 6);
    EXPECT_EQ(fields.antialiasing_mode, "uniform");
    EXPECT_EQ(fields.antialiasing_samples, 2);
    EXPECT_TRUE(fields.fxaa_enabled && fields.toggles.direct_lighting_enabled && fields.toggles.light_shadows_enabled &&
                fields.toggles.reflections_enabled && fields.toggles.water_transmission_enabled && fields.toggles.clouds_enabled);
    EXPECT_FALSE(fields.toggles.show_grid);
    // Non-graphics fields survive a preset change.
    EXPECT_EQ(fields.difficulty, "hard");
    // Under a preset, individual graphics rows are disabled.
    EXPECT_FALSE(row(SettingsControlId::RENDER_SCALE).row.is_enabled);

    const InGameSettingsFields previewed = fields;
    choose(SettingsControlId::GRAPHICS_QUALITY, std::string("custom"));
    InGameSettingsFields expected = previewed;
    expected.graphics_quality = "custom";
    EXPECT_EQ(fields, expected);
    EXPECT_TRUE(row(SettingsControlId::RENDER_SCALE).row.is_enabled);

    // A second preset overwrites the first one's values.
    choose(SettingsControlId::GRAPHICS_QUALITY, std::string("low"));
    EXPECT_EQ(fields.render_scale_percent, 40);
    EXPECT_EQ(fields.maximum_render_resolution, "1600x1000");
    EXPECT_EQ(fields.render_distance, 12);
    EXPECT_EQ(fields.antialiasing_samples, 1);
    EXPECT_FALSE(fields.fxaa_enabled);
    EXPECT_TRUE(fields.toggles.water_transmission_enabled);
}

// Pixels and pictures.

TEST_F(InGameMenuTest, PanelAndActiveTabColoursInBothThemes) {
    // Draws each page in both themes over a green backdrop and checks pixels at points inside
    // known rects.
    for (const char* mode : {"dark", "light"}) {
        SCOPED_TRACE(mode);
        menu_->open();
        // The theme mode is set again after each screen change so that both screens are drawn in
        // this loop's mode.
        menu_->set_theme_mode(mode);
        const MenuTheme& theme = menu_->theme();
        Surface pause(1024, 768, {90, 120, 60, 255});
        menu_->draw(pause);
        // (320, 240) lies inside the pause panel, which is filled with the theme's dropdown_option
        // colour.
        EXPECT_EQ(pause.pixel(320, 240), color_from_theme(theme.dropdown_option));
        // Outside the panel the green backdrop of 120 is drawn darker.
        EXPECT_LT(pause.pixel(10, 10).g, 60);
        testing::save_picture(pause, std::string("in_game_menu_pause_") + mode);

        menu_->perform_button_action(InGameMenuAction::SETTINGS);
        menu_->set_theme_mode(mode);
        Surface settings(1024, 768, {90, 120, 60, 255});
        menu_->draw(settings);
        // (62, 139) is inside the first, active tab (56..278, 120..158), and (292, 139) is inside
        // the second, inactive one.
        EXPECT_EQ(settings.pixel(62, 139), color_from_theme(theme.button_hover));
        EXPECT_EQ(settings.pixel(292, 139), color_from_theme(theme.button));
        // (40, 60) lies inside the settings panel (22..1002, 12..756), above the tabs.
        EXPECT_EQ(settings.pixel(40, 60), color_from_theme(theme.dropdown_option));
        testing::save_picture(settings, std::string("in_game_menu_settings_") + mode);
        menu_->close();
    }
}

// Opens one list per section and saves a picture. The pixel check runs only for rows that are
// dropdowns.
TEST_F(InGameMenuTest, EverySectionWithAnOpenListDrawsTheListOverTheRows) {
    struct Case {
        InGameMenuAction section;
        SettingsControlId list;
        const char* name;
    };
    const Case cases[] = {
        {InGameMenuAction::SETTINGS_GAMEPLAY, SettingsControlId::DIFFICULTY, "gameplay"},
        {InGameMenuAction::SETTINGS_GRAPHICS, SettingsControlId::ANTIALIASING_MODE, "graphics"},
        {InGameMenuAction::SETTINGS_CONTROLS, SettingsControlId::FIELD_OF_VIEW, "controls"},
        {InGameMenuAction::SETTINGS_SOUND, SettingsControlId::GLOBAL_VOLUME, "sound"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        open_settings(c.section);
        const SettingsRowLayout layout = row(c.list);
        menu_->handle_event(press(centre(layout.widget_rect)));
        menu_->set_settings_apply_status_message("Settings Applied");
        Surface surface(1024, 768, {40, 60, 40, 255});
        menu_->draw(surface);
        testing::save_picture(surface, std::string("in_game_menu_open_") + c.name);
        if (layout.row.kind == SettingsControlKind::DROPDOWN) {
            const auto options = menu_->dropdown_option_rects(layout.widget_rect, layout.row);
            ASSERT_FALSE(options.empty());
            // The list's background lies over the row below the header.
            const Rect last = options.back();
            // The pixel is taken 1 px inside the left edge of the last option, at its vertical
            // centre.
            EXPECT_NE(surface.pixel(last.left() + 1, last.center_y()),
                      color_from_theme(menu_->theme().dropdown_option));
        }
        menu_->close();
    }
}

}  // namespace
}  // namespace voxmire::ui
