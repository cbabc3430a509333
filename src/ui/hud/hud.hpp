// The HUD compositor: every 2D element shown during play (stats panel, hotbar with the selected
// content's name and the player's latest refusal above it, the nameplate under the crosshair,
// death overlay, shader status line, pause menu, inventory screen) drawn into one window-sized
// RGBA layer and handed to the renderer as a `HudTextureUpdate` once per frame. It keeps a value
// snapshot per layer: an unchanged frame returns the very same update object, a moved nameplate
// or changed endurance figures patch one clipped rectangle of the previous update's buffer,
// anything else redraws the whole layer. The debug panel takes up changed values at most every
// 10 ms.
// The game loop owns one for the whole run, calls `update` once per frame after the visuals are
// interpolated and `resize` whenever the window size changes. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/rendering/hud_texture.hpp"
#include "entities/inventory.hpp"
#include "entities/player_components/player_interactions.hpp"
#include "ui/debug_overlay/debug_overlay.hpp"
#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/in_game_menu/in_game_menu.hpp"
#include "ui/inventory_menu/inventory_icons.hpp"
#include "ui/inventory_menu/inventory_menu.hpp"
#include "world/scene/nameplate_record.hpp"

namespace voxmire::ui {

// The scene's nameplate records, in the library's namespace.
using voxmire::NameplateRecord;

// One frame's inputs. The hotbar is required; the menus are drawn when given.
struct HudFrameInputs {
    int player_health = 100;
    const Hotbar* hotbar = nullptr;
    std::vector<NameplateRecord> nameplates;
    // Given only while the debug toggle is on.
    DebugOverlay* debug_overlay = nullptr;
    bool is_player_dead = false;
    double death_timer_remaining = 0.0;
    InGameMenu* in_game_menu = nullptr;
    const InventoryMenu* inventory_menu = nullptr;
    std::optional<std::string> shader_status_text;
    int player_hunger = 100;
    int player_saturation = 100;
    double player_endurance = 100.0;
    double player_maximum_endurance = 100.0;
    // Shown for NOTICE_DURATION_MS from the frame its serial changes, during normal play.
    PlayerNotice notice;
};

struct HudSources {
    TickSource ticks = sdl_ticks_ms;
    // Attached to the layer, so the menus decide hover from it while they are drawn.
    PointerSource pointer = sdl_pointer_position;
};

// "Starving", "Hungry", "Fed" or "Well Fed".
std::string saturation_label(int hunger, int saturation);
// (current, maximum) as the stats panel shows them: whole numbers, halves to even, the maximum
// within 0..100 and the current value within 0..maximum.
std::pair<int, int> endurance_display_values(double endurance, double maximum_endurance);
// The whole seconds shown by the respawn countdown: the ceiling, at least 0.
int death_countdown_seconds(double remaining_seconds);

class HUD {
public:
    static constexpr Color EMPTY_HOTBAR_SLOT_FILL_COLOR{45, 45, 45, 255};
    static constexpr Color UNKNOWN_HOTBAR_SLOT_FILL_COLOR{90, 45, 90, 255};
    static constexpr std::uint32_t SELECTED_HOTBAR_NAME_DURATION_MS = 4000;
    static constexpr std::uint32_t NOTICE_DURATION_MS = 4000;
    static constexpr int PANEL_WIDTH = 600;
    static constexpr int PANEL_HEIGHT = 140;
    static constexpr int HOTBAR_SLOT_SIZE = 48;
    static constexpr int HOTBAR_SLOT_SPACING = 8;
    static constexpr int HOTBAR_BOTTOM_MARGIN = 20;
    static constexpr std::int64_t DEBUG_REFRESH_INTERVAL_MS = 10;

    // Needs the font cache to outlive it. The icon cache is built with `icon_sources` and lends
    // itself to the inventory screen when that is drawn.
    HUD(TextSize screen_size, FontCache& font_cache, HudSources sources = {},
        InventoryIconCache::Sources icon_sources = InventoryIconCache::default_sources());

    // A new transparent layer and stats panel; forgets every last-drawn value and the cached
    // update, so the next update is full. The revision, the selected-name state and the image
    // caches are kept.
    void resize(TextSize screen_size);
    // The frame's overlay (see the header comment). ArgumentError without a hotbar. A drawing
    // error reaches the caller and leaves the cached update, the revision and every last-drawn
    // value as they were.
    HudTextureUpdatePtr update(const HudFrameInputs& inputs);

    InventoryIconCache& inventory_icon_cache() { return icons_; }
    TextSize screen_size() const { return screen_size_; }
    // Hotbar slot i: 48 x 48, 56 x i pixels right of the first, 20 pixels above the bottom edge.
    Rect hotbar_slot_rect(int index) const;
    std::int64_t revision() const { return revision_; }
    // Where the layer records its layout (tests); kept across resizes.
    void set_draw_log(std::shared_ptr<DrawLog> log) {
        draw_log_ = log;
        surface_.set_draw_log(std::move(log));
    }
    // The number of distinct nameplate and status-text images built so far.
    std::size_t nameplate_image_count() const { return nameplate_images_.size(); }
    std::size_t status_image_count() const { return status_images_.size(); }

    ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

private:
    struct SelectedNameState {
        std::optional<int> last_index;
        std::optional<std::string> name;
        std::uint32_t until_ms = 0;
    };
    struct NoticeState {
        std::uint64_t serial = 0;
        std::optional<std::string> text;
        std::uint32_t until_ms = 0;
    };
    // The layer snapshots and display values of one frame; defined with the drawing.
    struct Frame;

    SelectedNameState next_selected_name_state(const Hotbar& hotbar, bool normal_play, std::uint32_t now) const;
    NoticeState next_notice_state(const PlayerNotice& notice, bool normal_play, std::uint32_t now) const;
    std::vector<Rect> layout_nameplates(const std::vector<NameplateRecord>& records);
    const Surface& nameplate_image(const NameplateRecord& record);
    const Surface& status_image(const std::string& text);
    // Records the debug pairs it rendered in `frame`.
    void draw_contents(const HudFrameInputs& inputs, Frame& frame, const std::vector<Rect>& plates);
    void draw_stats_panel(const HudFrameInputs& inputs, const Frame& frame);
    void draw_hotbar(const Frame& frame);
    void draw_count(const Rect& slot, int count);
    // A shadowed line centred above the hotbar, `raise` pixels above the selected name's place.
    void draw_hotbar_line(const std::string& text, int raise);
    void draw_death_overlay(int countdown_seconds);
    void draw_shader_status(const std::string& text);
    HudTextureUpdatePtr make_full_update();
    HudTextureUpdatePtr make_partial_update(const Rect& rect);

    Font font_;
    Font hotbar_font_;
    Font shader_status_font_;
    Font nameplate_font_;
    Font death_title_font_;
    Font death_timer_font_;
    TextSize screen_size_;
    HudSources sources_;
    std::map<std::pair<std::string, std::array<int, 3>>, Surface> nameplate_images_;
    std::map<std::string, Surface> status_images_;
    InventoryIconCache icons_;
    Surface surface_;
    std::shared_ptr<DrawLog> draw_log_;
    Surface panel_;
    HudTextureUpdatePtr cached_update_;
    std::int64_t revision_ = 0;
    // What the layer was last drawn with; null after construction and resize.
    std::unique_ptr<const Frame> last_;
    std::vector<Rect> last_nameplate_rects_;
    SelectedNameState selected_name_;
    NoticeState notice_;
    std::int64_t last_debug_refresh_ms_ = -10000;
};

}  // namespace voxmire::ui
