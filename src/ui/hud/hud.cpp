/*
 * Draws the in-game overlay (stats panel, hotbar, nameplates, debug panel, death screen, shader
 * status and the open menu) onto one screen-sized surface and hands it on as texture updates. Each
 * `update` builds a `Frame` snapshot from the inputs and compares it with the previous one, kept
 * in `last_`. With no change it returns the cached update as it is. When only nameplates or
 * endurance changed, it redraws one clipped dirty rectangle and sends a patch. Anything else
 * clears and redraws the whole surface. `resize` drops every cached update and snapshot, so the
 * next `update` is always full.
 */
#include "ui/hud/hud.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>

#include <fmt/format.h>

#include "ui/drawing/draw_log.hpp"
#include "ui/inventory_menu/inventory_labels.hpp"
#include "ui/widgets/text.hpp"
#include "ui/widgets/theme.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {
namespace {

// Clearing works with a fill because shapes write their colour, alpha included, straight into the
// pixels rather than blending.
constexpr Color TRANSPARENT{0, 0, 0, 0};
constexpr Color WHITE{255, 255, 255, 255};
constexpr Color BLACK{0, 0, 0, 255};
constexpr Color HOTBAR_SLOT_COLOR{20, 20, 20, 180};
constexpr Color SELECTED_SLOT_OUTLINE{255, 255, 0, 255};
constexpr Color SLOT_OUTLINE{180, 180, 180, 255};
constexpr Color SLOT_LABEL_COLOR{210, 210, 210, 255};
constexpr Color NAMEPLATE_FILL{24, 0, 0, 150};
constexpr Color NAMEPLATE_SHADOW{20, 0, 0, 255};
constexpr Color DEATH_LAYER_COLOR{140, 0, 0, 115};
constexpr Color DEATH_TIMER_COLOR{255, 220, 220, 255};
// Bars fill `BAR_WIDTH * value / 100` pixels, so a value of 57 fills 114 of the 200 pixels.
constexpr int BAR_WIDTH = 200;
constexpr int BAR_HEIGHT = 20;

struct StatBar {
    int value;
    Color background;
    Color fill;
};

// One nameplate as it is compared between frames; any change in text, position or colour marks the
// nameplates as changed.
struct NameplateSnapshot {
    std::string text;
    Point pos;
    Rgb color;
    bool operator==(const NameplateSnapshot&) const = default;
};

struct HotbarSnapshot {
    int selected_index = 0;
    std::array<HotbarSlot, HOTBAR_SLOT_COUNT> slots{};
    bool operator==(const HotbarSnapshot&) const = default;
};

// The window's rectangles of `rects`, without the empty ones.
void append_cut(std::vector<Rect>& out, const std::vector<Rect>& rects, const Rect& window) {
    for (const Rect& rect : rects) {
        const Rect cut = rect.intersection(window);
        if (!cut.empty()) {
            out.push_back(cut);
        }
    }
}

// Puts the layer's clip back however drawing ends.
struct ClipGuard {
    // The destructor clears the clip and does not restore an earlier one; outside the partial
    // redraw the surface is never clipped.
    Surface& surface;
    ~ClipGuard() { surface.set_clip(std::nullopt); }
};

}  // namespace

// The inputs one `update` drew, kept as `last_` so the next call can decide between no redraw, a
// partial redraw and a full redraw.
struct HUD::Frame {
    int health = 0;
    int hunger = 0;
    std::string saturation_label;
    int endurance = 0;
    int maximum_endurance = 0;
    HotbarSnapshot hotbar;
    std::optional<std::string> selected_name;
    std::optional<std::string> notice;
    std::vector<NameplateSnapshot> nameplates;
    // Holds (dead, seconds left), and (false, 0) while alive. The seconds are part of the full
    // comparison, so while the player is dead each change of the whole-second countdown redraws
    // everything.
    std::pair<bool, int> death;
    std::optional<InGameMenuDrawSnapshot> in_game_menu;
    std::optional<InventoryMenuDrawSnapshot> inventory_menu;
    std::optional<std::string> shader_status;
    bool debug_enabled = false;
    // The pairs the drawn panel shows; absent when no panel was drawn.
    std::optional<DebugPairs> debug_pairs;

    // Whatever the layer shows besides the nameplates and the endurance figures.
    bool same_full_content(const Frame& other) const {
        // Endurance, nameplates and the debug state are left out here; `update` checks them
        // separately so that they can take the cheaper clipped path.
        return health == other.health && hunger == other.hunger && saturation_label == other.saturation_label &&
               hotbar == other.hotbar && selected_name == other.selected_name &&
               notice == other.notice && death == other.death &&
               in_game_menu == other.in_game_menu && inventory_menu == other.inventory_menu &&
               shader_status == other.shader_status;
    }
};

// Zero or less hunger wins over any saturation. Otherwise saturation of 0 or less gives "Hungry",
// 1 to 49 gives "Fed" and 50 or more gives "Well Fed".
std::string saturation_label(int hunger, int saturation) {
    if (hunger <= 0) {
        return "Starving";
    }
    if (saturation <= 0) {
        return "Hungry";
    }
    return saturation < 50 ? "Fed" : "Well Fed";
}

// Both values are rounded to whole numbers and clamped to 0..100, and the current value is capped
// at the maximum. For example, 37.6 of 120 gives {38, 100}, and 90 of 80.2 gives {80, 80}.
std::pair<int, int> endurance_display_values(double endurance, double maximum_endurance) {
    const auto whole = [](double value) { return static_cast<int>(std::clamp(std::nearbyint(value), 0.0, 100.0)); };
    const int maximum = whole(maximum_endurance);
    return {std::min(whole(endurance), maximum), maximum};
}

// Rounds up, so 2.1 seconds left shows 3. Negative time shows 0.
int death_countdown_seconds(double remaining_seconds) {
    return static_cast<int>(std::max(0.0, std::ceil(remaining_seconds)));
}

// The surfaces start at 0x0; `resize` at the end of the constructor gives them their real size.
HUD::HUD(TextSize screen_size, FontCache& font_cache, HudSources sources, InventoryIconCache::Sources icon_sources)
    : font_(font_cache.font("Arial", 20, true)),
      hotbar_font_(font_cache.font("Arial", 16, true)),
      shader_status_font_(font_cache.font("Arial", 16, true)),
      nameplate_font_(font_cache.font("Arial", 18, true)),
      death_title_font_(font_cache.font("Arial", 64, true)),
      death_timer_font_(font_cache.font("Arial", 30, true)),
      sources_(std::move(sources)),
      icons_(std::move(icon_sources)),
      surface_(0, 0),
      panel_(0, 0) {
    resize(screen_size);
}

HUD::~HUD() = default;

// The new screen surface is blank and has a new size, so every cached update and snapshot is
// dropped. A partial patch would otherwise be copied into a buffer laid out for the old size.
void HUD::resize(TextSize screen_size) {
    screen_size_ = screen_size;
    surface_ = Surface(screen_size.width, screen_size.height);
    // A new surface carries no pointer source or draw log, so both have to be attached again.
    surface_.set_pointer_source(sources_.pointer);
    surface_.set_draw_log(draw_log_);
    panel_ = Surface(PANEL_WIDTH, PANEL_HEIGHT);
    cached_update_.reset();
    last_.reset();
    last_nameplate_rects_.clear();
    // Puts the last debug refresh far in the past, so the next frame with a debug panel refreshes
    // at once.
    last_debug_refresh_ms_ = -10000;
}

Rect HUD::hotbar_slot_rect(int index) const {
    // The row of slots is centred. With W the window width and T the total row width, the first
    // slot's left edge is floor((W - T) / 2), and each later slot sits one slot size plus spacing
    // further right. In a window narrower than the row this is negative and rounds down.
    const int total = HOTBAR_SLOT_COUNT * HOTBAR_SLOT_SIZE + (HOTBAR_SLOT_COUNT - 1) * HOTBAR_SLOT_SPACING;
    return {floor_div(screen_size_.width - total, 2) + index * (HOTBAR_SLOT_SIZE + HOTBAR_SLOT_SPACING),
            screen_size_.height - HOTBAR_SLOT_SIZE - HOTBAR_BOTTOM_MARGIN, HOTBAR_SLOT_SIZE, HOTBAR_SLOT_SIZE};
}

HUD::SelectedNameState HUD::next_selected_name_state(const Hotbar& hotbar, bool normal_play, std::uint32_t now) const {
    // Works on a copy; `update` stores the result only once it has finished with it.
    SelectedNameState state = selected_name_;
    const int index = hotbar.selected_index();
    // A change needs a previous index, so the very first call never shows a name.
    const bool changed = state.last_index && *state.last_index != index;
    // The index is tracked even outside normal play, so a selection changed while a menu is open
    // shows no name once play resumes.
    state.last_index = index;
    if (!normal_play) {
        state.name.reset();
        state.until_ms = 0;
        return state;
    }
    if (changed) {
        const auto display = get_inventory_content_display(hotbar.selected_content_id());
        // Content without a display entry shows no name and gets no timer.
        state.name = display ? std::optional(display->name) : std::nullopt;
        state.until_ms = display ? now + SELECTED_HOTBAR_NAME_DURATION_MS : 0;
    }
    // Checked on every call, so the name disappears on the first update at or after `until_ms`,
    // and at once when `until_ms` is 0.
    if (now >= state.until_ms) {
        state.name.reset();
    }
    return state;
}

HUD::NoticeState HUD::next_notice_state(const PlayerNotice& notice, bool normal_play, std::uint32_t now) const {
    NoticeState state = notice_;
    // Only a new serial restarts the notice. Text cleared while play is not normal stays cleared
    // in the stored state, so a notice hidden by a menu does not come back when the menu closes.
    if (notice.serial != state.serial) {
        state = {notice.serial, notice.text, now + NOTICE_DURATION_MS};
    }
    if (!normal_play || now >= state.until_ms) {
        state.text.reset();
    }
    return state;
}

HudTextureUpdatePtr HUD::update(const HudFrameInputs& inputs) {
    if (inputs.hotbar == nullptr) {
        throw ArgumentError("The HUD needs the player's hotbar.");
    }
    // One clock reading serves every timer in this call.
    const std::uint32_t now = sources_.ticks();
    Frame frame;
    frame.health = inputs.player_health;
    frame.hunger = inputs.player_hunger;
    frame.saturation_label = saturation_label(inputs.player_hunger, inputs.player_saturation);
    std::tie(frame.endurance, frame.maximum_endurance) =
        endurance_display_values(inputs.player_endurance, inputs.player_maximum_endurance);
    frame.hotbar = {inputs.hotbar->selected_index(), inputs.hotbar->slots()};
    for (const NameplateRecord& record : inputs.nameplates) {
        frame.nameplates.push_back({record.text, {record.pos.x, record.pos.y},
                                    {record.color[0], record.color[1], record.color[2]}});
    }
    frame.death = inputs.is_player_dead ? std::pair{true, death_countdown_seconds(inputs.death_timer_remaining)}
                                        : std::pair{false, 0};
    if (inputs.in_game_menu != nullptr) {
        frame.in_game_menu = inputs.in_game_menu->draw_snapshot();
    }
    if (inputs.inventory_menu != nullptr) {
        frame.inventory_menu = inputs.inventory_menu->draw_snapshot();
    }
    if (inputs.shader_status_text && !inputs.shader_status_text->empty()) {
        frame.shader_status = inputs.shader_status_text;
    }
    // The selected name and the notice show only while the player is alive and neither menu is
    // open.
    const bool normal_play = !inputs.is_player_dead && !frame.in_game_menu && !frame.inventory_menu;
    const SelectedNameState name_state = next_selected_name_state(*inputs.hotbar, normal_play, now);
    frame.selected_name = name_state.name;
    const NoticeState notice_state = next_notice_state(inputs.notice, normal_play, now);
    frame.notice = notice_state.text;

    frame.debug_enabled = inputs.debug_overlay != nullptr;
    std::optional<DebugPairs> debug_snapshot;
    std::int64_t debug_refresh_ms = last_debug_refresh_ms_;
    bool debug_refresh = false;
    if (inputs.debug_overlay != nullptr) {
        debug_snapshot = inputs.debug_overlay->debug_info().info();
        // The debug values are compared only once the refresh interval has passed, or when no
        // panel was drawn last time. In between, changing values alone cause no redraw. `now` is
        // widened to 64 bits for the subtraction.
        if (!last_ || !last_->debug_pairs || now - debug_refresh_ms >= DEBUG_REFRESH_INTERVAL_MS) {
            debug_refresh = true;
            debug_refresh_ms = now;
        }
    }

    const bool nameplates_changed = !last_ || last_->nameplates != frame.nameplates;
    const bool endurance_changed =
        !last_ || last_->endurance != frame.endurance || last_->maximum_endurance != frame.maximum_endurance;
    // With the debug panel shown, nameplate and endurance changes also take the full path; the
    // clipped path redraws only the nameplate and stats-panel rectangles.
    const bool full = !cached_update_ || !last_ || !last_->same_full_content(frame) ||
                      last_->debug_enabled != frame.debug_enabled ||
                      (frame.debug_enabled && debug_refresh && debug_snapshot != last_->debug_pairs) ||
                      (frame.debug_enabled && (nameplates_changed || endurance_changed));
    // Nothing visible changed: the timers are still stored, and the same cached update, with the
    // same revision, is returned.
    if (!full && !nameplates_changed && !endurance_changed) {
        selected_name_ = name_state;
        notice_ = notice_state;
        last_debug_refresh_ms_ = debug_refresh_ms;
        return cached_update_;
    }

    // Rendering the nameplate images happens here (through the cache) because both paths need
    // their rectangles.
    const std::vector<Rect> plates = layout_nameplates(inputs.nameplates);
    HudTextureUpdatePtr result = cached_update_;
    if (full) {
        // The clip is cleared first so the fill and the redraw reach the whole surface.
        surface_.set_clip(std::nullopt);
        surface_.fill(TRANSPARENT);
        draw_contents(inputs, frame, plates);
        result = make_full_update();
    } else {
        const Rect window{0, 0, screen_size_.width, screen_size_.height};
        std::vector<Rect> dirty_parts;
        // The previous frame's plate rectangles are dirty too, so plates that moved or vanished
        // are erased.
        append_cut(dirty_parts, last_nameplate_rects_, window);
        append_cut(dirty_parts, plates, window);
        if (endurance_changed) {
            // The stats panel sits at the origin and holds the endurance text and bar.
            append_cut(dirty_parts, {Rect{0, 0, PANEL_WIDTH, PANEL_HEIGHT}}, window);
        }
        if (!dirty_parts.empty()) {
            // The parts are merged into one rectangle, and everything between them is redrawn as
            // well. For example, (100,50,40,20) and (300,60,40,20) merge into (100,50,240,30).
            Rect dirty = dirty_parts.front();
            for (const Rect& part : dirty_parts) {
                dirty = dirty.united(part);
            }
            {
                ClipGuard guard{surface_};
                surface_.set_clip(dirty);
                // The transparent fill erases the dirty area. `draw_contents` then redraws every
                // element, and the clip keeps the pixels outside the area untouched.
                surface_.fill_rect(dirty, TRANSPARENT);
                draw_contents(inputs, frame, plates);
            }
            // Built after the guard has cleared the clip. When every dirty part lay off-screen,
            // `result` stays the cached update while the snapshot still moves on.
            result = make_partial_update(dirty);
        }
    }
    cached_update_ = result;
    last_ = std::make_unique<const Frame>(std::move(frame));
    last_nameplate_rects_ = plates;
    selected_name_ = name_state;
    notice_ = notice_state;
    last_debug_refresh_ms_ = debug_refresh_ms;
    return cached_update_;
}

std::vector<Rect> HUD::layout_nameplates(const std::vector<NameplateRecord>& records) {
    std::vector<Rect> rects;
    for (const NameplateRecord& record : records) {
        const Surface& image = nameplate_image(record);
        // Each plate is centred horizontally on its point and sits just above it. A 61x30 image at
        // (200,100) gets the rectangle (170,70,61,30).
        rects.push_back({record.pos.x - floor_div(image.width(), 2), record.pos.y - image.height(), image.width(),
                         image.height()});
    }
    return rects;
}

const Surface& HUD::nameplate_image(const NameplateRecord& record) {
    // Images are cached per text and colour, so unchanged plates are rendered only once.
    const std::pair key{record.text, record.color};
    auto found = nameplate_images_.find(key);
    if (found != nameplate_images_.end()) {
        return found->second;
    }
    const Color color = color_from_theme({record.color[0], record.color[1], record.color[2]});
    const Surface text = nameplate_font_.render(record.text, color);
    // Pads the text by 10 pixels on each side and 4 above and below; the shadow is drawn one pixel
    // down and to the right of the text, which is drawn after it and so lies on top.
    Surface image(text.width() + 20, text.height() + 8);
    image.fill_rounded_rect(image.rect(), NAMEPLATE_FILL, 8);
    // The outline is written over the fill at alpha 220, since shapes do not blend.
    image.outline_rect(image.rect(), {color.r, color.g, color.b, 220}, 1, 8);
    image.blit(nameplate_font_.render(record.text, NAMEPLATE_SHADOW), {11, 5});
    image.blit(text, {10, 4});
    return nameplate_images_.emplace(key, std::move(image)).first->second;
}

const Surface& HUD::status_image(const std::string& text) {
    // Status images are cached per text and rendered in black.
    auto found = status_images_.find(text);
    if (found == status_images_.end()) {
        found = status_images_.emplace(text, shader_status_font_.render(text, BLACK)).first;
    }
    return found->second;
}

void HUD::draw_contents(const HudFrameInputs& inputs, Frame& frame, const std::vector<Rect>& plates) {
    // The order sets what lies on top: later blits and shapes cover earlier ones, the death layer
    // tints everything before it, and the menus come last.
    draw_stats_panel(inputs, frame);
    draw_hotbar(frame);
    for (std::size_t index = 0; index < plates.size(); ++index) {
        surface_.blit(nameplate_image(inputs.nameplates[index]), {plates[index].x, plates[index].y});
    }
    // Set again only when a panel is actually drawn, so the snapshot records the pairs this panel
    // showed.
    frame.debug_pairs.reset();
    if (inputs.debug_overlay != nullptr) {
        DebugPairs pairs = inputs.debug_overlay->debug_info().info();
        const Surface& panel = inputs.debug_overlay->get_surface(pairs);
        Point position = inputs.debug_overlay->get_position();
        // In a narrow window the top-right corner reaches into the stats panel: go below it.
        if (position.x < PANEL_WIDTH) {
            position.y = PANEL_HEIGHT + DebugOverlay::MARGIN;
        }
        surface_.blit(panel, position);
        record_drawn(surface_, DrawnKind::PANEL, {position.x, position.y, panel.width(), panel.height()});
        frame.debug_pairs = std::move(pairs);
    }
    if (frame.death.first) {
        draw_death_overlay(frame.death.second);
    }
    if (frame.shader_status) {
        draw_shader_status(*frame.shader_status);
    }
    if (inputs.in_game_menu != nullptr) {
        inputs.in_game_menu->draw(surface_);
    }
    if (inputs.inventory_menu != nullptr) {
        inputs.inventory_menu->draw(surface_, icons_);
    }
}

void HUD::draw_stats_panel(const HudFrameInputs& inputs, const Frame& frame) {
    // The panel is built on its own transparent surface and then blended onto the screen at (0,0).
    // Because of that, its coordinates equal screen coordinates and can be recorded against
    // `surface_`.
    panel_.fill(TRANSPARENT);
    const std::array<std::string, 3> texts = {
        fmt::format("HP: {}", inputs.player_health), fmt::format("Hunger: {}", inputs.player_hunger),
        fmt::format("Endurance: {} / {}", frame.endurance, frame.maximum_endurance)};
    const std::array<StatBar, 3> bars = {{
        {inputs.player_health, {100, 0, 0, 255}, {230, 57, 70, 255}},
        {inputs.player_hunger, {100, 55, 0, 255}, {244, 162, 97, 255}},
        {frame.endurance, {27, 94, 32, 255}, {76, 175, 80, 255}},
    }};
    std::array<Rect, 3> rows{};
    int top = 15;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        rows[row] = draw_text(panel_, texts[row], font_, WHITE, TextAnchor::at_topleft({20, top}));
        record_drawn(surface_, DrawnKind::TEXT, rows[row], texts[row]);
        // Rows stack from y = 15 with 15 pixels between them, each measured from the previous
        // label's bottom.
        top = rows[row].bottom() + 15;
    }
    // Every bar starts 15 pixels right of the widest label, so the three bars line up.
    const int bar_left =
        std::ranges::max(rows, {}, [](const Rect& rect) { return rect.right(); }).right() + 15;
    for (std::size_t row = 0; row < rows.size(); ++row) {
        // Centres the 20-pixel bar on its row's middle, which is rounded down.
        const int bar_top = rows[row].center_y() - BAR_HEIGHT / 2;
        panel_.fill_rect({bar_left, bar_top, BAR_WIDTH, BAR_HEIGHT}, bars[row].background);
        record_drawn(surface_, DrawnKind::PART, {bar_left, bar_top, BAR_WIDTH, BAR_HEIGHT});
        // The same integer share as above: 0 gives an empty rectangle and 100 gives the full
        // width.
        panel_.fill_rect({bar_left, bar_top, BAR_WIDTH * bars[row].value / 100, BAR_HEIGHT}, bars[row].fill);
    }
    // The saturation label sits 15 pixels right of the hunger bar and is vertically centred on the
    // hunger row.
    const Rect saturation = draw_text(panel_, frame.saturation_label, font_, WHITE,
                                      TextAnchor::at_midleft({bar_left + BAR_WIDTH + 15, rows[1].center_y()}));
    record_drawn(surface_, DrawnKind::TEXT, saturation, frame.saturation_label);
    surface_.blit(panel_, {0, 0});
}

void HUD::draw_hotbar(const Frame& frame) {
    for (int index = 0; index < HOTBAR_SLOT_COUNT; ++index) {
        const HotbarSlot& slot = frame.hotbar.slots[static_cast<std::size_t>(index)];
        const Rect rect = hotbar_slot_rect(index);
        const DrawnGroup group(surface_);
        record_drawn(surface_, DrawnKind::FACE, rect);
        surface_.fill_rounded_rect(rect, HOTBAR_SLOT_COLOR, 8);
        surface_.outline_rect(rect, index == frame.hotbar.selected_index ? SELECTED_SLOT_OUTLINE : SLOT_OUTLINE, 3, 8);
        // The icon area is the slot inset by 10 pixels on each side.
        const Rect inner{rect.x + 10, rect.y + 10, rect.width - 20, rect.height - 20};
        // Zero or negative content is an empty slot; content without an icon gets the unknown fill
        // instead.
        if (slot.content_id <= 0) {
            surface_.fill_rounded_rect(inner, EMPTY_HOTBAR_SLOT_FILL_COLOR, 4);
        } else if (const Surface* icon = icons_.get_scaled_icon(slot.content_id, {inner.width, inner.height})) {
            surface_.blit(*icon, {inner.x, inner.y});
        } else {
            surface_.fill_rounded_rect(inner, UNKNOWN_HOTBAR_SLOT_FILL_COLOR, 4);
        }
        draw_text(surface_, slot.label, hotbar_font_, SLOT_LABEL_COLOR, TextAnchor::at_topleft({rect.x + 5, rect.y + 3}));
        if (slot.content_id > 0 && slot.count > 1) {
            draw_count(rect, slot.count);
        }
    }
    if (frame.selected_name) {
        draw_hotbar_line(*frame.selected_name, 0);
    }
    if (frame.notice) {
        // The notice sits one text line plus 6 pixels above the selected name.
        draw_hotbar_line(*frame.notice, hotbar_font_.height() + 6);
    }
}

void HUD::draw_count(const Rect& slot, int count) {
    const std::string text = std::to_string(count);
    const Surface label = hotbar_font_.render(text, WHITE);
    // Right-aligned 4 pixels from the slot's right edge and 3 from its bottom; the shadow is
    // offset by one pixel, so the recorded rectangle grows by one.
    const Point topleft{slot.right() - 4 - label.width(), slot.bottom() - 3 - label.height()};
    surface_.blit(hotbar_font_.render(text, BLACK), {topleft.x + 1, topleft.y + 1});
    surface_.blit(label, topleft);
    record_drawn(surface_, DrawnKind::TEXT, {topleft.x, topleft.y, label.width() + 1, label.height() + 1}, text);
}

void HUD::draw_hotbar_line(const std::string& text, int raise) {
    const Surface label = hotbar_font_.render(text, WHITE);
    // Centred on the window, with its bottom 8 pixels (plus `raise`) above the top of the hotbar.
    const Point topleft{floor_div(screen_size_.width, 2) - floor_div(label.width(), 2),
                        hotbar_slot_rect(0).y - 8 - raise - label.height()};
    surface_.blit(hotbar_font_.render(text, BLACK), {topleft.x + 2, topleft.y + 2});
    surface_.blit(label, topleft);
    record_drawn(surface_, DrawnKind::TEXT, {topleft.x, topleft.y, label.width() + 2, label.height() + 2}, text);
}

void HUD::draw_death_overlay(int countdown_seconds) {
    // A radius of 0 blends a translucent red over the whole screen without building a layer.
    surface_.blend_rounded_rect(surface_.rect(), DEATH_LAYER_COLOR);
    const int middle_x = floor_div(screen_size_.width, 2);
    const int middle_y = floor_div(screen_size_.height, 2);
    draw_text(surface_, "You died", death_title_font_, WHITE, TextAnchor::at_center({middle_x, middle_y - 36}));
    draw_text(surface_, fmt::format("Respawning in {}", countdown_seconds), death_timer_font_, DEATH_TIMER_COLOR,
              TextAnchor::at_center({middle_x, middle_y + 34}));
}

void HUD::draw_shader_status(const std::string& text) {
    const Surface& image = status_image(text);
    // Placed in the bottom-right corner with a 16-pixel margin.
    Rect rect{screen_size_.width - 16 - image.width(), screen_size_.height - 16 - image.height(), image.width(),
              image.height()};
    // In a narrow window the corner reaches under the hotbar: stand on the row above it.
    const Rect hotbar = hotbar_slot_rect(0).united(hotbar_slot_rect(HOTBAR_SLOT_COUNT - 1));
    if (!rect.intersection(hotbar).empty()) {
        // When that overlaps the slot row, it is moved to end 8 pixels above the hotbar's top.
        rect.y = hotbar.top() - 8 - rect.height;
    }
    surface_.blit(image, {rect.x, rect.y});
    record_drawn(surface_, DrawnKind::TEXT, rect, text);
}

HudTextureUpdatePtr HUD::make_full_update() {
    // Rows are bottom-up, so the patch offsets below are counted from the bottom row.
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(surface_.rgba_bytes(std::nullopt, RowOrder::BOTTOM_UP));
    ++revision_;
    return std::make_shared<const HudTextureUpdate>(std::move(pixels), true, std::vector<HudTexturePatch>{}, revision_);
}

HudTextureUpdatePtr HUD::make_partial_update(const Rect& rect) {
    HudTexturePatch patch{surface_.rgba_bytes(rect, RowOrder::BOTTOM_UP),
                          HudViewport{rect.x, screen_size_.height - rect.bottom(), rect.width, rect.height}};
    ++revision_;
    // `cached_update_` is never null here, because without it `update` takes the full path. The
    // buffer is written in place, so every update holding this pointer sees the new pixels.
    const std::shared_ptr<std::vector<std::uint8_t>>& buffer = cached_update_->current_pixels;
    const auto row_bytes = static_cast<std::size_t>(rect.width) * 4;
    // Patch row r, being bottom-up like the buffer, lands on buffer row viewport.y + r, starting
    // at column `rect.x`.
    for (int row = 0; row < rect.height; ++row) {
        const auto offset =
            (static_cast<std::size_t>(patch.viewport.y + row) * static_cast<std::size_t>(screen_size_.width) +
             static_cast<std::size_t>(rect.x)) * 4;
        std::memcpy(buffer->data() + offset, patch.pixels.data() + row_bytes * static_cast<std::size_t>(row), row_bytes);
    }
    const std::int64_t previous = cached_update_->revision;
    std::vector<HudTexturePatch> patches;
    patches.push_back(std::move(patch));
    // Carries the previous revision, so the patch is tied to the pixels it was drawn over.
    return std::make_shared<const HudTextureUpdate>(buffer, false, std::move(patches), revision_, previous);
}

}  // namespace voxmire::ui
