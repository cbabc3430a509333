/*
 * Places and draws the world creation screen: a name field, a seed field, "Launch World" and
 * "Back" buttons, and a status message under them. resize places every widget from the layout's
 * menu rectangle and rebuilds both buttons; the constructor calls it once, and it must run again
 * after any change of layout or fonts. status_lines fits the message to the slots that
 * status_slots allows. It first breaks paths after their separators, then at any character, and
 * cuts only the last line when even that overflows. draw recomputes the same slots so that line i
 * is centred in slot i.
 */
#include "ui/start_menu/world_setup_screen.hpp"

#include <algorithm>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>

#include "ui/widgets/text.hpp"

namespace voxmire::ui {
namespace {

// Design pixels, scaled by the layout. The fields start sp(150) left of centre, which is half this
// width, so they are centred.
constexpr int FIELD_WIDTH = 300;
constexpr int FIELD_HEIGHT = 42;
// Under "Launch World" (ending at 406), in design pixels.
constexpr int STATUS_TOP = 418;
// Kept on each side, so a full-width line is the menu width minus twice this, scaled.
constexpr int STATUS_SIDE_MARGIN = 40;
// The room a status line keeps from "Back" and from the panel's bottom edge.
constexpr int STATUS_BACK_GAP = 12;
constexpr int STATUS_BOTTOM_MARGIN = 12;

// resize and status_slots share this rectangle, so status lines keep clear of the button exactly
// where it is placed.
Rect back_button_rect(const StartMenuLayout& layout) {
    const Rect& menu = layout.menu_rect;
    return {menu.left() + layout.scale_pixels(20), menu.bottom() - layout.scale_pixels(58), layout.scale_pixels(100),
            layout.scale_pixels(38)};
}

struct StatusSlot {
    int middle_y = 0;
    int width = 0;
};

// Where status lines may go: full width under "Launch World", then, level with "Back", narrow
// enough that a centred line keeps clear of it, down to the panel's bottom margin.
std::vector<StatusSlot> status_slots(const StartMenuLayout& layout, const Font& font) {
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    const Rect back = back_button_rect(layout);
    // The step is the larger of the font's line spacing and height, and at least 1, so the loop
    // always advances.
    const int step = std::max({1, font.line_height(), font.height()});
    const int full_width = menu.width - 2 * sp(STATUS_SIDE_MARGIN);
    // This is twice the distance from the centre to the gap beside Back, so a centred line fits
    // there. With the menu's left edge at 0, a scale of 1 and the centre at 512, Back ends at 120
    // and this width is 2 × (512 − 120 − 12) = 760.
    const int width_beside_back = 2 * (menu.center_x() - back.right() - sp(STATUS_BACK_GAP));
    std::vector<StatusSlot> slots;
    // A slot is added only while a whole line fits above the bottom margin, so a short panel can
    // yield no slots.
    for (int top = menu.top() + sp(STATUS_TOP); top + step <= menu.bottom() - sp(STATUS_BOTTOM_MARGIN); top += step) {
        // A slot counts as level with Back once its bottom passes the gap above the button's top.
        const bool level_with_back = top + step > back.top() - sp(STATUS_BACK_GAP);
        slots.push_back({top + step / 2, level_with_back ? std::min(full_width, width_beside_back) : full_width});
    }
    return slots;
}

bool is_path_separator(char character) { return character == '/' || character == '\\'; }

// The end of the UTF-8 character that starts at `index`.
std::size_t character_end(std::string_view text, std::size_t index) {
    // Skips the lead byte, then every continuation byte (10xxxxxx). For "é" (0xC3 0xA9) starting
    // at 0, the end is 2.
    ++index;
    while (index < text.size() && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80) {
        ++index;
    }
    return index;
}

std::string_view without_leading_spaces(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    // Empty or all-space text gives an empty view.
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

std::string_view without_trailing_spaces(std::string_view text) {
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// Where the last word of `text`, starting at `word_start`, is broken: after its last path
// separator that fits when `at_separators` and one fits, else after its last character that
// fits; `word_start` when none fits.
template <typename Fits>
std::size_t break_in_word(std::string_view text, std::size_t word_start, bool at_separators, const Fits& fits) {
    std::size_t end = word_start;
    // end keeps the last separator whose prefix fits. The scan stops at the first separator that
    // does not fit.
    if (at_separators) {
        for (std::size_t index = word_start; index < text.size(); ++index) {
            if (is_path_separator(text[index])) {
                if (!fits(index + 1)) {
                    break;
                }
                end = index + 1;
            }
        }
        // When no separator fits, the code falls back to breaking at a character.
        if (end > word_start) {
            return end;
        }
    }
    // Collects the end of every character from word_start to the end of `text`, which first_line
    // cuts at the word's end.
    std::vector<std::size_t> character_ends;
    for (std::size_t index = word_start; index < text.size(); index = character_ends.back()) {
        character_ends.push_back(character_end(text, index));
    }
    // partition_point needs `fits` to hold for a run of leading ends and then fail, which holds
    // while a longer prefix never measures narrower. It finds the first end that does not fit; the
    // one before it is the break.
    const auto past_fitting = std::partition_point(character_ends.begin(), character_ends.end(), fits);
    return past_fitting == character_ends.begin() ? word_start : *std::prev(past_fitting);
}

struct LineBreak {
    std::string_view line;
    std::string_view rest;
};

// The first line of a text that starts with no space: the words that fit. A word wider than a
// whole line (a folder path) fills the line instead and goes on in the next; a line holds at
// least one character.
LineBreak first_line(std::string_view text, const Font& font, int width, bool at_separators) {
    // The prefix is measured without trailing spaces, so a space at the break never counts toward
    // the width.
    const auto fits = [&](std::size_t end) {
        return font.width(without_trailing_spaces(text.substr(0, end))) <= width;
    };
    if (fits(text.size())) {
        return {without_trailing_spaces(text), {}};
    }
    // The word that crosses the width.
    std::size_t word_start = 0;
    // Moves word_start past each space whose prefix fits. For "ab cd ef", where "ab cd" fits but
    // the whole does not, word_start goes to 3, then 6, and "ef" is the crossing word.
    for (std::size_t space = text.find(' '); space != std::string_view::npos && fits(space);
         space = text.find(' ', space + 1)) {
        word_start = space + 1;
    }
    const std::size_t word_end = std::min(text.find(' ', word_start), text.size());
    std::size_t end = word_start;
    // A word is broken only when it opens the line or is wider than a whole line. Otherwise the
    // line ends before it and the word moves whole to the next line.
    if (word_start == 0 || font.width(text.substr(word_start, word_end - word_start)) > width) {
        end = break_in_word(text.substr(0, word_end), word_start, at_separators, fits);
    }
    // When nothing fits, one character is taken anyway so that wrapping always progresses.
    if (end == 0) {
        end = character_end(text, 0);
    }
    // Leading spaces are dropped from the rest so the next line starts at a word.
    return {without_trailing_spaces(text.substr(0, end)), without_leading_spaces(text.substr(end))};
}

struct Wrapped {
    std::vector<std::string> lines;
    std::string_view rest;  // what the slots could not hold
};

Wrapped wrapped(std::string_view text, const Font& font, std::span<const StatusSlot> slots, bool at_separators) {
    Wrapped result{{}, without_leading_spaces(text)};
    // Fills one slot per line until the text or the slots run out. What is left stays in rest.
    for (std::size_t index = 0; index < slots.size() && !result.rest.empty(); ++index) {
        const LineBreak next = first_line(result.rest, font, slots[index].width, at_separators);
        result.lines.emplace_back(next.line);
        result.rest = next.rest;
    }
    return result;
}

}  // namespace

// The fields start with empty rectangles; the resize call at the end gives them their places. The
// name field gets a length cap and a set of allowed characters; the seed field gets a digit cap
// and no character set.
WorldSetupScreen::WorldSetupScreen(const StartMenuLayout& layout_, const MenuFonts& fonts, const MenuTheme& theme_,
                                   Callbacks callbacks_, const Fields& fields)
    : layout(layout_),
      theme(theme_),
      callbacks(std::move(callbacks_)),
      world_name_input({}, fonts.text_input, "Enter World Name...", false, fields.world_name_max_length,
                       fields.world_name_allowed_characters, theme_),
      world_seed_input({}, fonts.text_input, "Enter Seed Number...", true, fields.seed_max_digits, std::nullopt,
                       theme_),
      font_title(fonts.title),
      font_body(fonts.body),
      font_button(fonts.button),
      font_small_button(fonts.small_button) {
    world_name_input.text = fields.world_name;
    world_seed_input.text = fields.world_seed;
    resize(layout_, fonts);
}

void WorldSetupScreen::resize(const StartMenuLayout& new_layout, const MenuFonts& fonts) {
    layout = new_layout;
    font_title = fonts.title;
    font_body = fonts.body;
    font_button = fonts.button;
    font_small_button = fonts.small_button;
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    const int left = menu.center_x() - sp(150);
    world_name_input.rect = {left, menu.top() + sp(185), sp(FIELD_WIDTH), sp(FIELD_HEIGHT)};
    world_name_input.font = fonts.text_input;
    world_seed_input.rect = {left, menu.top() + sp(275), sp(FIELD_WIDTH), sp(FIELD_HEIGHT)};
    world_seed_input.font = fonts.text_input;
    // Cleared first so that repeated resizes never stack duplicate buttons.
    buttons.clear();
    buttons.emplace_back(Rect{menu.center_x() - sp(125), menu.top() + sp(350), sp(250), sp(56)}, "Launch World",
                         font_button, callbacks.on_launch_world, theme);
    buttons.emplace_back(back_button_rect(layout), "Back", font_small_button, callbacks.on_back, theme, "secondary");
}

void WorldSetupScreen::set_theme(const MenuTheme& new_theme) {
    theme = new_theme;
    world_name_input.set_theme(new_theme);
    world_seed_input.set_theme(new_theme);
    for (Button& button : buttons) {
        button.set_theme(new_theme);
    }
}

bool WorldSetupScreen::handle_event(const UiEvent& event) {
    // Both fields see every event before any button. A button that takes the event ends the
    // handling with true.
    const bool name_used = world_name_input.handle_event(event);
    const bool seed_used = world_seed_input.handle_event(event);
    for (Button& button : buttons) {
        if (button.handle_event(event)) {
            return true;
        }
    }
    return name_used || seed_used;
}

void WorldSetupScreen::update(double delta_seconds) {
    world_name_input.update(delta_seconds);
    world_seed_input.update(delta_seconds);
}

// StartMenu::show_screen calls this, so no field keeps typing focus across screens.
void WorldSetupScreen::clear_focus() {
    world_name_input.is_focused = false;
    world_seed_input.is_focused = false;
}

std::vector<std::string> WorldSetupScreen::status_lines() const {
    const std::vector<StatusSlot> slots = status_slots(layout, font_body);
    // With no room for even one line, no status is shown.
    if (slots.empty()) {
        return {};
    }
    // A path is broken after its separators where the lines hold the message so, else wherever a
    // character ends; only what even that leaves over is cut from the last line.
    for (const bool at_separators : {true, false}) {
        Wrapped attempt = wrapped(status, font_body, slots, at_separators);
        if (attempt.rest.empty()) {
            return std::move(attempt.lines);
        }
    }
    // All slots but the last are filled with breaks at characters; whatever remains is truncated
    // to the last slot's width.
    Wrapped cut = wrapped(status, font_body, std::span(slots).first(slots.size() - 1), false);
    cut.lines.push_back(truncate_text_to_width(cut.rest, font_body, slots.back().width));
    return std::move(cut.lines);
}

void WorldSetupScreen::draw(Surface& surface) const {
    const Rect& menu = layout.menu_rect;
    const auto sp = [&](double value) { return layout.scale_pixels(value); };
    const int left = menu.center_x() - sp(150);
    draw_text(surface, "Create World", font_title, color_from_theme(theme.title),
              TextAnchor::at_center({menu.center_x(), menu.top() + sp(72)}));
    draw_text(surface, "World Name:", font_body, color_from_theme(theme.text),
              TextAnchor::at_topleft({left, menu.top() + sp(158)}));
    world_name_input.draw(surface);
    draw_text(surface, "Seed:", font_body, color_from_theme(theme.text), TextAnchor::at_topleft({left, menu.top() + sp(248)}));
    world_seed_input.draw(surface);
    for (const Button& button : buttons) {
        button.draw(surface);
    }
    // Recomputed with the same layout and font as status_lines, so there are never more lines than
    // slots.
    const std::vector<StatusSlot> slots = status_slots(layout, font_body);
    const std::vector<std::string> lines = status_lines();
    for (std::size_t index = 0; index < lines.size(); ++index) {
        draw_text(surface, lines[index], font_body, color_from_theme(theme.text),
                  TextAnchor::at_center({menu.center_x(), slots[index].middle_y}));
    }
}

}  // namespace voxmire::ui
