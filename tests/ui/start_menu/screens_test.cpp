/*
 * Drives the start menu's title, world setup and quit dialog screens and the shared panel
 * directly, without a window. Events are built with UiEvent, and callbacks append their names to
 * calls so the order of activations can be asserted. Drawing goes to in-memory Surfaces whose
 * pixels are compared. The fixture builds every screen at 900x600, where the layout scale is 1, so
 * expected rectangles are in unscaled menu coordinates; tests that resize pass a new layout
 * together with fonts made for it.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/world_names.hpp"
#include "support/ui_drawing.hpp"
#include "ui/start_menu/main_menu_screen.hpp"
#include "ui/start_menu/panel.hpp"
#include "ui/start_menu/payload.hpp"
#include "ui/start_menu/quit_confirmation_dialog.hpp"
#include "ui/start_menu/world_setup_screen.hpp"

namespace voxmire::ui {
namespace {

UiEvent click(Point point) { return UiEvent::button_down(LEFT_MOUSE_BUTTON, point); }

class StartMenuScreensTest : public ::testing::Test {
protected:
    StartMenuLayout layout = StartMenuLayout::from_size({900, 600});
    MenuFonts fonts = create_menu_fonts(layout, testing::test_font_cache());
    std::vector<std::string> calls;

    // Captures name by value so each callback still reports after the argument is gone.
    std::function<void()> record(std::string name) {
        return [this, name] { calls.push_back(name); };
    }
    WorldSetupScreen world_setup() {
        // The screen takes its allowed characters as a UTF-32 string. The fields start as
        // "default" and "1337", which the tests erase with seven and four backspaces.
        std::u32string allowed(WORLD_NAME_ALLOWED_CHARACTERS.begin(), WORLD_NAME_ALLOWED_CHARACTERS.end());
        return WorldSetupScreen(layout, fonts, MENU_THEME_DARK, {record("launch"), record("back")},
                                {"default", "1337", allowed, WORLD_NAME_MAX_LENGTH, SEED_MAX_DIGITS});
    }
};

TEST_F(StartMenuScreensTest, TitleButtonsSitWhereTheLayoutSays) {
    MainMenuScreen screen("Voxmire", layout, fonts, MENU_THEME_DARK,
                          {record("start"), record("settings"), record("quit")});
    ASSERT_EQ(screen.buttons.size(), 3U);
    // Buttons are 250 wide and centred, (900 − 250) / 2 = 325, and step 70 down: 56 high with a 14
    // gap.
    EXPECT_EQ(screen.buttons[0].rect, (Rect{325, 215, 250, 56}));
    EXPECT_EQ(screen.buttons[1].rect, (Rect{325, 285, 250, 56}));
    EXPECT_EQ(screen.buttons[2].rect, (Rect{325, 355, 250, 56}));
    EXPECT_TRUE(screen.handle_event(click({330, 290})));
    // Rectangles are half-open: 325 + 250 = 575 and 355 + 56 = 411, so (574, 410) is the last
    // pixel of the third button and x 575 misses it.
    EXPECT_TRUE(screen.handle_event(click({574, 410})));
    EXPECT_FALSE(screen.handle_event(click({575, 410})));
    EXPECT_EQ(calls, (std::vector<std::string>{"settings", "quit"}));

    const StartMenuLayout large = StartMenuLayout::from_size({1280, 1024});
    screen.resize(large, create_menu_fonts(large, testing::test_font_cache()));
    // At 1280x1024 the scale is 1280 / 900 ≈ 1.42. The sizes 250 and 56 become 356 and 80, x = 640
    // − 178 = 462, and the first button's 185 below the menu top becomes 128 + 263 = 391.
    EXPECT_EQ(screen.buttons[0].rect, (Rect{462, 391, 356, 80}));
    EXPECT_EQ(screen.buttons[0].text, "Start Game");
}

TEST_F(StartMenuScreensTest, WorldSetupFieldsFilterTypingAndReturnDoesNotLaunch) {
    WorldSetupScreen screen = world_setup();
    EXPECT_EQ(screen.world_name_input.rect, (Rect{300, 215, 300, 42}));
    EXPECT_EQ(screen.world_seed_input.rect, (Rect{300, 305, 300, 42}));
    EXPECT_EQ(screen.buttons[0].rect, (Rect{325, 380, 250, 56}));
    EXPECT_EQ(screen.buttons[1].rect, (Rect{40, 512, 100, 38}));

    EXPECT_TRUE(screen.handle_event(click({310, 220})));
    // Seven backspaces erase "default". The "/" keystroke is still reported as handled but is
    // dropped by the filter, leaving "My World".
    for (int index = 0; index < 7; ++index) {
        screen.handle_event(UiEvent::key_down(keys::BACKSPACE));
    }
    for (const char* typed : {"M", "y", " ", "W", "/", "o", "r", "l", "d"}) {
        EXPECT_TRUE(screen.handle_event(UiEvent::key_down(0, typed)));
    }
    // Return inside a field is consumed without calling the launch callback.
    EXPECT_TRUE(screen.handle_event(UiEvent::key_down(keys::RETURN)));
    EXPECT_EQ(screen.world_name(), "My World");

    // A press in the seed field focuses it and unfocuses the name field.
    EXPECT_TRUE(screen.handle_event(click({310, 310})));
    EXPECT_FALSE(screen.world_name_input.is_focused);
    for (int index = 0; index < 4; ++index) {
        screen.handle_event(UiEvent::key_down(keys::BACKSPACE));
    }
    // A second "-" after digits is rejected, so the seed reads "-42".
    for (const char* typed : {"-", "4", "-", "2"}) {
        screen.handle_event(UiEvent::key_down(0, typed));
    }
    for (int index = 0; index < 20; ++index) {
        screen.handle_event(UiEvent::key_down(0, "9"));
    }
    // Only 15 of the 20 nines are kept, so the text stops at 18 characters.
    EXPECT_EQ(screen.world_seed_text(), "-42999999999999999");
    EXPECT_TRUE(screen.handle_event(UiEvent::key_down(keys::KEYPAD_ENTER)));
    EXPECT_TRUE(calls.empty());

    // (330, 390) lies in the launch button {325, 380, 250, 56} and (50, 520) in Back {40, 512,
    // 100, 38}.
    EXPECT_TRUE(screen.handle_event(click({330, 390})));
    EXPECT_TRUE(screen.handle_event(click({50, 520})));
    EXPECT_EQ(calls, (std::vector<std::string>{"launch", "back"}));
    // Focus is set by hand to check that clear_focus drops it whatever set it.
    screen.world_name_input.is_focused = true;
    screen.clear_focus();
    EXPECT_FALSE(screen.world_name_input.is_focused);
}

std::string repeated(std::string_view text, int count) {
    std::string result;
    for (int index = 0; index < count; ++index) {
        result += text;
    }
    return result;
}

// A refusal is drawn whole: words wrap at spaces; a folder path wider than a line goes on in the
// next, broken after a separator where the lines then hold the message, else between characters;
// only a message longer than every line is cut, at the end of the last. Two lines fill the width
// under "Launch World", the two beside "Back" are narrower.
TEST_F(StartMenuScreensTest, TheStatusLineWrapsARefusalWhole) {
    const std::string world_in_use =
        "The world folder /home/alexandra-montgomery-smith2/.local/share/voxmire/saves/"
        "Northern_Valleys_Of_The_Long_Winter_Expedition_2 is in use by another running game; close it first.";
    // In the last row, 300 x's with no break point fill 65, 65 and 49 characters, and the fourth
    // line ends in "..." after 46, so a refusal gets at most four lines.
    const struct {
        TextSize window;
        std::string message;
        std::vector<std::string> lines;
    } cases[] = {
        {{900, 600},
         world_in_use,
         {"The world folder /home/alexandra-montgomery-smith2/.local/share/",
          "voxmire/saves/Northern_Valleys_Of_The_Long_Winter_Expedition_2 is",
          "in use by another running game; close it first."}},
        // Broken after its separators the path would need a fifth line.
        {{800, 600},
         world_in_use,
         {"The world folder /home/alexandra-montgomery-smith2/.local/shar",
          "e/voxmire/saves/Northern_Valleys_Of_The_Long_Winter_Expedition",
          "_2 is in use by another running game; close it", "first."}},
        {{900, 600},
         "The world folder C:\\Users\\Alexandra-Montgomery-Smith\\AppData\\Roaming\\Voxmire\\saves\\Winter is in "
         "use by another running game; close it first.",
         {"The world folder C:\\Users\\Alexandra-Montgomery-Smith\\AppData\\",
          "Roaming\\Voxmire\\saves\\Winter is in use by another running game;", "close it first."}},
        // A word without separators is broken between characters, which stay whole.
        {{800, 600},
         "world_name contains a character that is not valid for save folders: '" + repeated("\u00e9", 70) + "'",
         {"world_name contains a character that is not valid for save", "folders: '" + repeated("\u00e9", 52),
          repeated("\u00e9", 18) + "'"}},
        {{900, 600},
         std::string(300, 'x') + " close it first.",
         {std::string(65, 'x'), std::string(65, 'x'), std::string(49, 'x'), std::string(46, 'x') + "..."}},
    };
    // One screen serves every row; the resize and its new fonts come before show_status, so each
    // message is wrapped for that row's width.
    WorldSetupScreen screen = world_setup();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.message);
        const StartMenuLayout window = StartMenuLayout::from_size(row.window);
        screen.resize(window, create_menu_fonts(window, testing::test_font_cache()));
        screen.show_status(row.message);
        EXPECT_EQ(screen.status_lines(), row.lines);
    }
    screen.clear_status();
    // Clearing leaves no lines at all, not one empty line.
    EXPECT_EQ(screen.status_lines(), std::vector<std::string>{});
}

TEST_F(StartMenuScreensTest, TheQuitDialogDimsTheWindowAndAnswers) {
    QuitConfirmationDialog dialog(layout, fonts, MENU_THEME_DARK, {record("yes"), record("no")});
    // The dialog is centred, (900 − 390) / 2 = 255 and (600 − 190) / 2 = 205, and its two 100-wide
    // buttons sit 40 apart around x 450.
    EXPECT_EQ(dialog.dialog_rect(), (Rect{255, 205, 390, 190}));
    EXPECT_EQ(dialog.yes_button.rect, (Rect{330, 345, 100, 42}));
    EXPECT_EQ(dialog.no_button.rect, (Rect{470, 345, 100, 42}));
    // A press inside the dialog but on neither button is not handled.
    EXPECT_FALSE(dialog.handle_event(click({330, 290})));
    EXPECT_TRUE(dialog.handle_event(click({480, 350})));
    EXPECT_TRUE(dialog.handle_event(click({340, 350})));
    EXPECT_EQ(calls, (std::vector<std::string>{"no", "yes"}));

    Surface surface(900, 600, {200, 100, 50, 255});
    dialog.draw(surface);
    // Black at alpha 160 over the opaque background.
    const auto dimmed = [](int channel) { return (channel * 95 + 127) / 255; };
    // (5, 5) is outside the dialog, so only the dimming shows there: 200 × 95 / 255 = 74.5, which
    // rounds to 75.
    EXPECT_EQ(surface.pixel(5, 5), (Color{static_cast<std::uint8_t>(dimmed(200)), static_cast<std::uint8_t>(dimmed(100)),
                                         static_cast<std::uint8_t>(dimmed(50)), 255}));
    // x 256 is just inside the dialog's left edge at 255, on its border; x 270 is on its fill.
    EXPECT_EQ(surface.pixel(256, 300), color_from_theme(MENU_THEME_DARK.seed_focus_border));
    EXPECT_EQ(surface.pixel(270, 300), color_from_theme(MENU_THEME_DARK.dropdown_option));
}

TEST_F(StartMenuScreensTest, AnOpaquePanelLooksAsOverAWholeShadowLayer) {
    for (const Color panel_color : {Color{35, 47, 63, 255}, Color{35, 47, 63, 200}}) {
        const StartMenuLayout small = StartMenuLayout::from_size({700, 500});
        Surface drawn(700, 500, {18, 24, 31, 255});
        drawn.set_clip(Rect{0, 0, 700, 480});
        // The expected surface is built by hand: one rounded black rectangle at alpha 95 in its
        // own layer, blitted 10 scaled pixels lower, then the panel over it. At panel alpha 200
        // the shadow shows through, so byte equality requires the shadow to be laid down as a
        // single layer.
        Panel(small, panel_color).draw(drawn);
        Surface expected(700, 500, {18, 24, 31, 255});
        expected.set_clip(Rect{0, 0, 700, 480});
        Surface layer(small.menu_rect.width, small.menu_rect.height);
        const int radius = small.scale_corner_radius(10);
        layer.fill_rounded_rect(layer.rect(), {0, 0, 0, 95}, radius);
        expected.blit(layer, {small.menu_rect.x, small.menu_rect.y + small.scale_pixels(10)});
        expected.fill_rounded_rect(small.menu_rect, panel_color, radius);
        EXPECT_EQ(drawn.rgba_bytes(), expected.rgba_bytes());
        // The clip is set before drawing and checked afterwards, so Panel must restore any clip it
        // changes.
        EXPECT_EQ(drawn.clip(), (Rect{0, 0, 700, 480}));
    }
}

TEST_F(StartMenuScreensTest, ThePanelFallsOnAShadow) {
    const Panel panel(layout, {35, 47, 63, 255});
    Surface surface(900, 600, {18, 24, 31, 255});
    panel.draw(surface);
    // At scale 1 the menu is {20, 30, 860, 540} and ends at y 570. The shadow, 10 lower, darkens y
    // 575 but not 585, and the rounded corner leaves (20, 30) as background.
    EXPECT_EQ(surface.pixel(450, 300), (Color{35, 47, 63, 255}));
    const Color shadow = surface.pixel(450, 575);
    EXPECT_LT(shadow.r, 18);
    EXPECT_EQ(shadow.a, 255);
    EXPECT_EQ(surface.pixel(450, 585), (Color{18, 24, 31, 255}));
    EXPECT_EQ(surface.pixel(20, 30), (Color{18, 24, 31, 255}));
}

TEST_F(StartMenuScreensTest, PictureOfTheScreens) {
    Surface picture(900, 1800);
    const MenuTheme& theme = MENU_THEME_DARK;
    // Three 900x600 subsurfaces of one picture are drawn in turn: the title, the world setup
    // screen, and the title under the quit dialog.
    for (int index = 0; index < 3; ++index) {
        Surface frame = picture.subsurface({0, 600 * index, 900, 600});
        frame.fill(color_from_theme(theme.bg));
        Panel(layout, color_from_theme(theme.dropdown_option)).draw(frame);
        MainMenuScreen title("Voxmire", layout, fonts, theme, {});
        if (index == 1) {
            world_setup().draw(frame);
        } else {
            title.draw(frame);
        }
        if (index == 2) {
            QuitConfirmationDialog(layout, fonts, theme, {}).draw(frame);
        }
    }
    testing::save_picture(picture, "start_menu_screens");
    // Only the panel's centre is checked for opacity; the saved picture is for viewing.
    EXPECT_EQ(picture.pixel(450, 300).a, 255);
}

}  // namespace
}  // namespace voxmire::ui
