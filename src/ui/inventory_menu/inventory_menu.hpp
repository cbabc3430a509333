// The inventory screen: the player's 50 main slots and 10 hotbar slots in a panel over the
// running game. A left drag moves, merges or swaps stacks, or throws a stack when released
// outside the panel; a right click splits a stack; the sort button tidies the main slots. The
// screen only lays out, hit-tests, routes events and draws: every stack change is an operation
// of the `PlayerInventory` it refers to. The game loop builds one at start-up, opens and closes
// it every frame, feeds it the frame's events while open and takes its drop requests; the HUD
// compares its draw snapshot every frame and draws it when that changed. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "entities/inventory.hpp"
#include "ui/drawing/events.hpp"
#include "ui/drawing/fonts.hpp"
#include "ui/drawing/surface.hpp"
#include "ui/widgets/button.hpp"

namespace voxmire::ui {

class InventoryIconCache;

struct InventoryDragState {
    InventorySlotRef source_slot;
    // What the source held when the drag began; for drawing only.
    InventoryStack stack;
    Point cursor_position;

    bool operator==(const InventoryDragState&) const = default;
};

// A whole stack dragged out of the panel. It has already left the inventory: the request is its
// only holder.
struct InventoryStackDropRequest {
    InventoryStack stack;

    bool operator==(const InventoryStackDropRequest&) const = default;
};

struct InventoryStackSnapshot {
    int content_id = 0;
    int count = 0;
    bool operator==(const InventoryStackSnapshot&) const = default;
};

struct InventoryDragSnapshot {
    InventorySlotGroup source_group = InventorySlotGroup::MAIN;
    std::int64_t source_index = 0;
    int content_id = 0;
    int count = 0;
    Point cursor_position;
    bool operator==(const InventoryDragSnapshot&) const = default;
};

// Everything the open screen shows; the HUD redraws when it differs from the last frame's.
struct InventoryMenuDrawSnapshot {
    TextSize screen_size;
    Rect panel_rect;
    std::array<InventoryStackSnapshot, MAIN_INVENTORY_SLOT_COUNT> main_stacks{};
    std::array<InventoryStackSnapshot, HOTBAR_SLOT_COUNT> hotbar_stacks{};
    int selected_hotbar_index = 0;
    std::optional<InventorySlotRef> hovered_slot;
    bool sort_button_pressed = false;
    std::optional<InventoryDragSnapshot> drag;
    bool operator==(const InventoryMenuDrawSnapshot&) const = default;
};

// Sources of the window library's millisecond tick and of the pointer position.
struct InventoryMenuSources {
    TickSource ticks = sdl_ticks_ms;
    PointerSource pointer = sdl_pointer_position;
};

class InventoryMenu {
public:
    static constexpr int SLOT_SIZE = 42;
    static constexpr int SLOT_GAP = 6;
    static constexpr int PANEL_PADDING = 28;
    static constexpr int SECTION_GAP = 24;
    static constexpr int SORT_BUTTON_SIZE = 24;
    static constexpr int SORT_BUTTON_TOP_MARGIN = 10;
    static constexpr int SORT_BUTTON_GRID_GAP = 10;
    static constexpr std::uint32_t SORT_BUTTON_PRESSED_DURATION_MS = 160;
    static constexpr int TOOLTIP_PADDING = 8;
    static constexpr int TOOLTIP_LINE_GAP = 3;
    static constexpr int TOOLTIP_SLOT_GAP = 8;
    static constexpr int TOOLTIP_SCREEN_MARGIN = 4;
    static constexpr Color OVERLAY_COLOR{0, 0, 0, 95};
    static constexpr Color PANEL_COLOR{164, 164, 164, 238};
    static constexpr Color PANEL_BORDER_COLOR{64, 64, 64, 255};
    static constexpr Color SLOT_FILL_COLOR{66, 66, 66, 235};
    static constexpr Color SLOT_BORDER_COLOR{38, 38, 38, 255};
    static constexpr Color SELECTED_SLOT_BORDER_COLOR{255, 232, 64, 255};
    static constexpr Color EMPTY_SLOT_FILL_COLOR{44, 44, 44, 235};
    static constexpr Color UNKNOWN_SLOT_FILL_COLOR{90, 45, 90, 255};
    static constexpr Color SORT_BUTTON_PRESSED_COLOR{112, 112, 112, 255};
    static constexpr Color TOOLTIP_FILL_COLOR{24, 24, 24, 245};
    static constexpr Color TOOLTIP_BORDER_COLOR{190, 190, 190, 255};
    static constexpr Color TOOLTIP_TEXT_COLOR{255, 255, 255, 255};
    static constexpr Color TOOLTIP_DETAIL_COLOR{205, 205, 205, 255};

    // A closed screen over the player's inventory (ArgumentError when null). The font cache
    // must outlive the screen.
    InventoryMenu(TextSize screen_size, std::shared_ptr<PlayerInventory> inventory, FontCache& font_cache,
                  InventoryMenuSources sources = {});
    // The sort button's action refers to this screen.
    InventoryMenu(const InventoryMenu&) = delete;
    InventoryMenu& operator=(const InventoryMenu&) = delete;

    // Called by the game loop after a window resize; a drag in progress keeps its source slot.
    void resize(TextSize screen_size);
    // Called by the game loop every frame with its open flag. Closing ends a drag (its stack
    // never left the source slot) and clears the sort button's pressed look.
    void set_open(bool open);
    void open() { set_open(true); }
    void close() { set_open(false); }
    bool is_open() const { return is_open_; }

    // Every event goes to handle_event; true when at least one was used.
    bool handle_events(std::span<const UiEvent> events);
    // Whether the screen used the event; every event is unused while closed.
    bool handle_event(const UiEvent& event);
    // The queued requests in order; the queue is empty afterwards.
    std::vector<InventoryStackDropRequest> consume_stack_drop_requests();

    // The slot under a window point (main slots before hotbar slots); absent while closed.
    std::optional<InventorySlotRef> slot_ref_at_position(Point point) const;
    // LookupError for an index past the group's size.
    Rect slot_rect_for(const InventorySlotRef& slot) const;

    // Absent while closed.
    std::optional<InventoryMenuDrawSnapshot> draw_snapshot() const;
    // Draws the open screen onto the full-window surface; nothing while closed. The icon
    // cache's loading errors reach the caller.
    void draw(Surface& surface, InventoryIconCache& icons) const;

    TextSize screen_size() const { return screen_size_; }
    const Rect& panel_rect() const { return panel_rect_; }
    const Button& sort_button() const { return sort_button_; }
    const std::optional<InventoryDragState>& drag_state() const { return drag_state_; }
    std::uint32_t sort_button_pressed_until_ms() const { return sort_button_pressed_until_ms_; }

private:
    void rebuild_layout();
    void sort();
    bool handle_left_press(const UiEvent& event);
    bool handle_right_press(const UiEvent& event);
    bool handle_left_release(const UiEvent& event);
    bool sort_button_shows_pressed() const;
    // The slot under the pointer whose stack is not empty, while no drag is in progress.
    std::optional<InventorySlotRef> tooltip_slot() const;
    void draw_slot(Surface& surface, InventoryIconCache& icons, const InventorySlotRef& slot) const;
    void draw_stack(Surface& surface, InventoryIconCache& icons, const Rect& slot_rect, const InventoryStack& stack) const;
    void draw_drag(Surface& surface, InventoryIconCache& icons) const;
    void draw_tooltip(Surface& surface, const InventorySlotRef& slot) const;

    TextSize screen_size_;
    std::shared_ptr<PlayerInventory> inventory_;
    bool is_open_ = false;
    Font count_font_;
    Rect panel_rect_;
    Button sort_button_;
    std::uint32_t sort_button_pressed_until_ms_ = 0;
    std::array<Rect, MAIN_INVENTORY_SLOT_COUNT> main_slot_rects_{};
    std::array<Rect, HOTBAR_SLOT_COUNT> hotbar_slot_rects_{};
    std::optional<InventoryDragState> drag_state_;
    std::deque<InventoryStackDropRequest> pending_stack_drop_requests_;
    InventoryMenuSources sources_;
};

}  // namespace voxmire::ui
