/*
 * Runs the inventory screen: a centred panel holding a sort button, the main grid, and the hotbar
 * row below it. The pixel layout is recomputed only on construction and resize, and event handling
 * uses it to map the pointer to slots. A left press starts a drag that records the slot's stack,
 * motion moves it, and the release merges or swaps stacks. Releasing outside the panel instead
 * takes the stack out and queues a drop request, which the caller collects with
 * consume_stack_drop_requests. Drawing hides the dragged stack in its source slot, draws it at the
 * cursor, and shows a tooltip only when nothing is being dragged.
 */
#include "ui/inventory_menu/inventory_menu.hpp"

#include <algorithm>
#include <string>

#include <fmt/format.h>

#include "ui/drawing/draw_log.hpp"
#include "ui/inventory_menu/inventory_icons.hpp"
#include "ui/inventory_menu/inventory_labels.hpp"
#include "ui/widgets/text.hpp"
#include "ui/widgets/theme.hpp"
#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire::ui {
namespace {

constexpr int row_width(int slot_count) {
    // The width of n slots with n - 1 gaps; for example, 3 slots of 40 with gaps of 4 give 120 + 8
    // = 128.
    return slot_count * InventoryMenu::SLOT_SIZE + (slot_count - 1) * InventoryMenu::SLOT_GAP;
}
constexpr int SLOT_PITCH = InventoryMenu::SLOT_SIZE + InventoryMenu::SLOT_GAP;
constexpr int MAIN_GRID_WIDTH = row_width(MAIN_INVENTORY_COLUMNS);
constexpr int HOTBAR_WIDTH = row_width(HOTBAR_SLOT_COUNT);
constexpr int MAIN_GRID_HEIGHT =
    MAIN_INVENTORY_ROWS * InventoryMenu::SLOT_SIZE + (MAIN_INVENTORY_ROWS - 1) * InventoryMenu::SLOT_GAP;
constexpr int PANEL_WIDTH = std::max(MAIN_GRID_WIDTH, HOTBAR_WIDTH) + 2 * InventoryMenu::PANEL_PADDING;
// The top holds the sort button's margin and the button instead of the panel padding.
constexpr int PANEL_HEIGHT = InventoryMenu::SORT_BUTTON_TOP_MARGIN + InventoryMenu::SORT_BUTTON_SIZE +
                             InventoryMenu::SORT_BUTTON_GRID_GAP + MAIN_GRID_HEIGHT + InventoryMenu::SECTION_GAP +
                             InventoryMenu::SLOT_SIZE + InventoryMenu::PANEL_PADDING;
// Pins the panel size the layout is built for; any change to a slot, gap, or padding constant must
// keep these numbers or update them.
static_assert(PANEL_WIDTH == 530 && PANEL_HEIGHT == 372);

constexpr Color DRAG_SHADOW_COLOR{0, 0, 0, 90};
constexpr Color COUNT_SHADOW_COLOR{0, 0, 0, 255};
constexpr Color COUNT_TEXT_COLOR{255, 255, 255, 255};
constexpr int SLOT_BORDER_WIDTH = 3;
constexpr int DRAG_BORDER_WIDTH = 2;
constexpr int TOOLTIP_BORDER_WIDTH = 2;
constexpr int STACK_INSET = 6;

// `rect` moved inside `area`, centred on it along an axis where it is larger.
Rect clamped_into(Rect rect, const Rect& area) {
    const auto clamp_axis = [](int position, int size, int area_position, int area_size) {
        // An axis at least as large as the area is centred; for example, a width of 120 in an area
        // at x 10 with width 100 gives x = 10 + 50 - 60 = 0.
        if (size >= area_size) {
            return area_position + floor_div(area_size, 2) - floor_div(size, 2);
        }
        // Otherwise the position is kept but pushed back far enough to fit fully inside.
        return std::clamp(position, area_position, area_position + area_size - size);
    };
    rect.x = clamp_axis(rect.x, rect.width, area.x, area.width);
    rect.y = clamp_axis(rect.y, rect.height, area.y, area.height);
    return rect;
}

InventoryStackSnapshot stack_snapshot(const InventoryStack& stack) { return {stack.content_id(), stack.count()}; }

}  // namespace

InventoryMenu::InventoryMenu(TextSize screen_size, std::shared_ptr<PlayerInventory> inventory, FontCache& font_cache,
                             InventoryMenuSources sources)
    : screen_size_(screen_size),
      inventory_(std::move(inventory)),
      count_font_(font_cache.font("Arial", 15, true)),
      sort_button_({}, "S", count_font_, [this] { sort(); }),
      sources_(std::move(sources)) {
    // A null inventory is rejected before any layout runs.
    if (!inventory_) {
        throw ArgumentError("The inventory screen needs an inventory.");
    }
    // The button has no hover change; only the pressed state uses a different colour.
    sort_button_.background_color = sort_button_.hover_color = SLOT_FILL_COLOR;
    sort_button_.active_color = sort_button_.active_hover_color = SORT_BUTTON_PRESSED_COLOR;
    rebuild_layout();
}

void InventoryMenu::rebuild_layout() {
    // The panel is centred with floor_div; for example, on a 1280x720 screen it sits at (375,
    // 174). On a screen smaller than the panel, x or y goes negative.
    panel_rect_ = {floor_div(screen_size_.width - PANEL_WIDTH, 2), floor_div(screen_size_.height - PANEL_HEIGHT, 2),
                   PANEL_WIDTH, PANEL_HEIGHT};
    sort_button_.rect = {panel_rect_.right() - PANEL_PADDING - SORT_BUTTON_SIZE, panel_rect_.y + SORT_BUTTON_TOP_MARGIN,
                         SORT_BUTTON_SIZE, SORT_BUTTON_SIZE};
    // The main grid is centred horizontally and starts below the sort button, separated by
    // SORT_BUTTON_GRID_GAP.
    const Point main_origin{panel_rect_.x + floor_div(PANEL_WIDTH - MAIN_GRID_WIDTH, 2),
                            sort_button_.rect.bottom() + SORT_BUTTON_GRID_GAP};
    for (int index = 0; index < MAIN_INVENTORY_SLOT_COUNT; ++index) {
        // Slots fill row by row, so index = row * columns + column.
        const int row = index / MAIN_INVENTORY_COLUMNS;
        const int column = index % MAIN_INVENTORY_COLUMNS;
        main_slot_rects_[static_cast<std::size_t>(index)] = {main_origin.x + column * SLOT_PITCH,
                                                             main_origin.y + row * SLOT_PITCH, SLOT_SIZE, SLOT_SIZE};
    }
    // The hotbar is centred on its own width, SECTION_GAP below the main grid.
    const Point hotbar_origin{panel_rect_.x + floor_div(PANEL_WIDTH - HOTBAR_WIDTH, 2),
                              main_origin.y + MAIN_GRID_HEIGHT + SECTION_GAP};
    for (int index = 0; index < HOTBAR_SLOT_COUNT; ++index) {
        hotbar_slot_rects_[static_cast<std::size_t>(index)] = {hotbar_origin.x + index * SLOT_PITCH, hotbar_origin.y,
                                                               SLOT_SIZE, SLOT_SIZE};
    }
}

void InventoryMenu::resize(TextSize screen_size) {
    screen_size_ = screen_size;
    rebuild_layout();
}

void InventoryMenu::set_open(bool open) {
    is_open_ = open;
    // Closing drops any drag without touching the inventory, since stacks only move on release,
    // and ends the pressed look.
    if (!open) {
        drag_state_.reset();
        sort_button_pressed_until_ms_ = 0;
    }
}

void InventoryMenu::sort() {
    // The pressed look lasts a fixed time on the sources' tick clock, while the sort itself
    // happens at once.
    sort_button_pressed_until_ms_ = sources_.ticks() + SORT_BUTTON_PRESSED_DURATION_MS;
    inventory_->sort_main_stacks();
}

bool InventoryMenu::handle_events(std::span<const UiEvent> events) {
    bool handled = false;
    for (const UiEvent& event : events) {
        // Every event is handled; handle_event comes first so the || cannot skip it.
        handled = handle_event(event) || handled;
    }
    return handled;
}

bool InventoryMenu::handle_event(const UiEvent& event) {
    // A closed menu consumes no events.
    if (!is_open_) {
        return false;
    }
    // The sort button gets the first chance at every event.
    if (sort_button_.handle_event(event)) {
        return true;
    }
    switch (event.kind) {
        case UiEventKind::MOUSE_BUTTON_DOWN:
            if (event.button == LEFT_MOUSE_BUTTON) {
                return handle_left_press(event);
            }
            return event.button == RIGHT_MOUSE_BUTTON && handle_right_press(event);
        case UiEventKind::MOUSE_MOTION:
            if (!drag_state_) {
                return false;
            }
            // Motion only moves the dragged stack's cursor, and the event is consumed only while a
            // drag is active.
            drag_state_ = InventoryDragState{drag_state_->source_slot, drag_state_->stack, event.position};
            return true;
        case UiEventKind::MOUSE_BUTTON_UP:
            return event.button == LEFT_MOUSE_BUTTON && handle_left_release(event);
        case UiEventKind::KEY_DOWN:
            return false;
    }
    return false;
}

bool InventoryMenu::handle_left_press(const UiEvent& event) {
    // A second left press during a drag is swallowed without starting another one.
    if (drag_state_) {
        return true;
    }
    const std::optional<InventorySlotRef> slot = slot_ref_at_position(event.position);
    // Presses between slots or on empty slots go unhandled, so the event can go elsewhere.
    if (!slot || inventory_->stack_at(*slot).is_empty()) {
        return false;
    }
    drag_state_ = InventoryDragState{*slot, inventory_->stack_at(*slot), event.position};
    return true;
}

bool InventoryMenu::handle_right_press(const UiEvent& event) {
    const std::optional<InventorySlotRef> slot = slot_ref_at_position(event.position);
    // A right press works even during a drag, and splits into the first empty slot.
    if (!slot || inventory_->stack_at(*slot).is_empty()) {
        return false;
    }
    inventory_->split_stack_to_first_empty_slot(*slot);
    return true;
}

bool InventoryMenu::handle_left_release(const UiEvent& event) {
    if (!drag_state_) {
        return false;
    }
    const std::optional<InventorySlotRef> target = slot_ref_at_position(event.position);
    const InventorySlotRef source = drag_state_->source_slot;
    // The drag is cleared before any inventory call, so it ends whatever the outcome.
    drag_state_.reset();
    if (!target) {
        // A release between slots inside the panel changes nothing; outside the panel the source
        // stack is taken and queued, unless take_stack returned an empty stack.
        if (!panel_rect_.contains(event.position)) {
            const InventoryStack taken = inventory_->take_stack(source);
            if (!taken.is_empty()) {
                pending_stack_drop_requests_.push_back({taken});
            }
        }
        return true;
    }
    // Dropping onto the source slot is a no-op, but the release still counts as handled.
    if (*target == source) {
        return true;
    }
    // Stacks with the same content merge into the target, and any others trade places.
    if (inventory_->stacks_have_same_content(source, *target)) {
        inventory_->merge_stack_into_target(source, *target);
    } else {
        inventory_->swap_stacks(source, *target);
    }
    return true;
}

std::vector<InventoryStackDropRequest> InventoryMenu::consume_stack_drop_requests() {
    // Hands over the queued requests and empties the queue, so each request is returned exactly
    // once.
    std::vector<InventoryStackDropRequest> requests(pending_stack_drop_requests_.begin(),
                                                    pending_stack_drop_requests_.end());
    pending_stack_drop_requests_.clear();
    return requests;
}

std::optional<InventorySlotRef> InventoryMenu::slot_ref_at_position(Point point) const {
    // A closed menu hits no slot; main slots are searched before hotbar slots.
    if (!is_open_) {
        return std::nullopt;
    }
    for (int index = 0; index < MAIN_INVENTORY_SLOT_COUNT; ++index) {
        if (main_slot_rects_[static_cast<std::size_t>(index)].contains(point)) {
            return InventorySlotRef::main(index);
        }
    }
    for (int index = 0; index < HOTBAR_SLOT_COUNT; ++index) {
        if (hotbar_slot_rects_[static_cast<std::size_t>(index)].contains(point)) {
            return InventorySlotRef::hotbar(index);
        }
    }
    return std::nullopt;
}

Rect InventoryMenu::slot_rect_for(const InventorySlotRef& slot) const {
    const bool main = slot.group() == InventorySlotGroup::MAIN;
    const std::int64_t size = main ? MAIN_INVENTORY_SLOT_COUNT : HOTBAR_SLOT_COUNT;
    // An index past its group's slot count throws LookupError.
    if (slot.index() >= size) {
        throw LookupError("inventory slot index is out of range.");
    }
    const auto index = static_cast<std::size_t>(slot.index());
    return main ? main_slot_rects_[index] : hotbar_slot_rects_[index];
}

bool InventoryMenu::sort_button_shows_pressed() const {
    // set_open(false) stores 0, which ends the pressed look at once.
    return sources_.ticks() < sort_button_pressed_until_ms_;
}

std::optional<InventorySlotRef> InventoryMenu::tooltip_slot() const {
    // No tooltip is shown while dragging, or when no pointer source was given.
    if (drag_state_ || !sources_.pointer) {
        return std::nullopt;
    }
    const std::optional<Point> pointer = sources_.pointer();
    if (!pointer) {
        return std::nullopt;
    }
    const std::optional<InventorySlotRef> slot = slot_ref_at_position(*pointer);
    if (!slot || inventory_->stack_at(*slot).is_empty()) {
        return std::nullopt;
    }
    return slot;
}

std::optional<InventoryMenuDrawSnapshot> InventoryMenu::draw_snapshot() const {
    // A plain-data picture of what draw would show, or nothing while the menu is closed.
    if (!is_open_) {
        return std::nullopt;
    }
    InventoryMenuDrawSnapshot snapshot;
    snapshot.screen_size = screen_size_;
    snapshot.panel_rect = panel_rect_;
    // The arrays are filled by position, so the snapshot's arrays must be at least as long as the
    // inventory's.
    std::ranges::transform(inventory_->main_stacks, snapshot.main_stacks.begin(), stack_snapshot);
    std::ranges::transform(inventory_->hotbar_stacks, snapshot.hotbar_stacks.begin(), stack_snapshot);
    snapshot.selected_hotbar_index = inventory_->selected_hotbar_index;
    snapshot.hovered_slot = tooltip_slot();
    snapshot.sort_button_pressed = sort_button_shows_pressed();
    if (drag_state_) {
        snapshot.drag = InventoryDragSnapshot{drag_state_->source_slot.group(), drag_state_->source_slot.index(),
                                              drag_state_->stack.content_id(), drag_state_->stack.count(),
                                              drag_state_->cursor_position};
    }
    return snapshot;
}

void InventoryMenu::draw(Surface& surface, InventoryIconCache& icons) const {
    if (!is_open_) {
        return;
    }
    surface.blend_rounded_rect(surface.rect(), OVERLAY_COLOR);
    record_drawn(surface, DrawnKind::MODAL, surface.rect());
    record_drawn(surface, DrawnKind::PANEL, panel_rect_);
    surface.fill_rect(panel_rect_, PANEL_COLOR);
    surface.outline_rect(panel_rect_, PANEL_BORDER_COLOR, SLOT_BORDER_WIDTH);
    // A copy is drawn so that this const method can set the pressed flag without changing the real
    // button.
    Button sort_button = sort_button_;
    sort_button.is_active = sort_button_shows_pressed();
    sort_button.draw(surface);
    for (int index = 0; index < MAIN_INVENTORY_SLOT_COUNT; ++index) {
        draw_slot(surface, icons, InventorySlotRef::main(index));
    }
    for (int index = 0; index < HOTBAR_SLOT_COUNT; ++index) {
        draw_slot(surface, icons, InventorySlotRef::hotbar(index));
    }
    if (drag_state_) {
        draw_drag(surface, icons);
    }
    if (const std::optional<InventorySlotRef> slot = tooltip_slot()) {
        draw_tooltip(surface, *slot);
    }
}

void InventoryMenu::draw_slot(Surface& surface, InventoryIconCache& icons, const InventorySlotRef& slot) const {
    const Rect rect = slot_rect_for(slot);
    // Only the hotbar slot at the inventory's selected index gets the selected border.
    const bool selected =
        slot.group() == InventorySlotGroup::HOTBAR && slot.index() == inventory_->selected_hotbar_index;
    const DrawnGroup group(surface);
    record_drawn(surface, DrawnKind::FACE, rect);
    surface.fill_rect(rect, SLOT_FILL_COLOR);
    surface.outline_rect(rect, selected ? SELECTED_SLOT_BORDER_COLOR : SLOT_BORDER_COLOR, SLOT_BORDER_WIDTH);
    const bool dragged_from_here = drag_state_ && drag_state_->source_slot == slot;
    // The source slot of a drag shows empty while its stack follows the cursor.
    draw_stack(surface, icons, rect, dragged_from_here ? InventoryStack::empty() : inventory_->stack_at(slot));
}

void InventoryMenu::draw_stack(Surface& surface, InventoryIconCache& icons, const Rect& slot_rect,
                               const InventoryStack& stack) const {
    // For example, a 48-pixel slot with an inset of 6 gives a 36x36 inner square for the icon.
    const Rect inner{slot_rect.x + STACK_INSET, slot_rect.y + STACK_INSET, slot_rect.width - 2 * STACK_INSET,
                     slot_rect.height - 2 * STACK_INSET};
    // A content id or count of 0 or less draws the empty fill.
    if (stack.content_id() <= 0 || stack.count() <= 0) {
        surface.fill_rect(inner, EMPTY_SLOT_FILL_COLOR);
        return;
    }
    // A null icon, meaning content without one, falls back to the unknown fill; errors thrown by
    // the cache reach the caller.
    if (const Surface* icon = icons.get_scaled_icon(stack.content_id(), {inner.width, inner.height})) {
        surface.blit(*icon, {inner.x, inner.y});
    } else {
        surface.fill_rect(inner, UNKNOWN_SLOT_FILL_COLOR);
    }
    // Counts of 1 are not drawn.
    if (stack.count() > 1) {
        const std::string count = std::to_string(stack.count());
        const Surface white = count_font_.render(count, COUNT_TEXT_COLOR);
        // The count sits 4 pixels from the slot's right edge and 2 from its bottom; a black copy
        // offset one pixel down and right is drawn first as a shadow.
        const Point white_topleft{slot_rect.right() - 4 - white.width(), slot_rect.bottom() - 2 - white.height()};
        surface.blit(count_font_.render(count, COUNT_SHADOW_COLOR), {white_topleft.x + 1, white_topleft.y + 1});
        surface.blit(white, white_topleft);
        // The logged box also covers the shadow's extra pixel.
        record_drawn(surface, DrawnKind::TEXT, {white_topleft.x, white_topleft.y, white.width() + 1, white.height() + 1},
                     count);
    }
}

void InventoryMenu::draw_drag(Surface& surface, InventoryIconCache& icons) const {
    const Point cursor = drag_state_->cursor_position;
    // The slot is centred on the cursor, and its shadow, offset 3 pixels down and right, is drawn
    // first.
    const Rect rect{cursor.x - SLOT_SIZE / 2, cursor.y - SLOT_SIZE / 2, SLOT_SIZE, SLOT_SIZE};
    surface.fill_rect({rect.x + 3, rect.y + 3, rect.width, rect.height}, DRAG_SHADOW_COLOR);
    surface.fill_rect(rect, SLOT_FILL_COLOR);
    surface.outline_rect(rect, SELECTED_SLOT_BORDER_COLOR, DRAG_BORDER_WIDTH);
    draw_stack(surface, icons, rect, drag_state_->stack);
}

void InventoryMenu::draw_tooltip(Surface& surface, const InventorySlotRef& slot) const {
    const InventoryStack& stack = inventory_->stack_at(slot);
    // A non-empty stack always has a content id above 0, so it always has a display.
    const InventoryContentDisplay display = get_inventory_content_display(stack.content_id()).value();
    const Surface name = count_font_.render(display.name, TOOLTIP_TEXT_COLOR);
    const Surface detail = count_font_.render(
        fmt::format("{} | ID: {}", display.content_type, display.content_id), TOOLTIP_DETAIL_COLOR);
    const Rect slot_rect = slot_rect_for(slot);
    // The tooltip is placed right of the slot, aligned to its top, and sized to the wider line
    // plus padding.
    Rect tooltip{slot_rect.right() + TOOLTIP_SLOT_GAP, slot_rect.y,
                 std::max(name.width(), detail.width()) + 2 * TOOLTIP_PADDING,
                 name.height() + TOOLTIP_LINE_GAP + detail.height() + 2 * TOOLTIP_PADDING};
    // If it would cross the right margin, it flips to the left of the slot.
    if (tooltip.right() > surface.width() - TOOLTIP_SCREEN_MARGIN) {
        tooltip.x = slot_rect.x - TOOLTIP_SLOT_GAP - tooltip.width;
    }
    // It is then clamped into the screen less the margin, and centred on any axis where it does
    // not fit.
    tooltip = clamped_into(tooltip, {TOOLTIP_SCREEN_MARGIN, TOOLTIP_SCREEN_MARGIN,
                                     surface.width() - 2 * TOOLTIP_SCREEN_MARGIN,
                                     surface.height() - 2 * TOOLTIP_SCREEN_MARGIN});
    surface.fill_rect(tooltip, TOOLTIP_FILL_COLOR);
    surface.outline_rect(tooltip, TOOLTIP_BORDER_COLOR, TOOLTIP_BORDER_WIDTH);
    const Point name_topleft{tooltip.x + TOOLTIP_PADDING, tooltip.y + TOOLTIP_PADDING};
    surface.blit(name, name_topleft);
    surface.blit(detail, {name_topleft.x, name_topleft.y + name.height() + TOOLTIP_LINE_GAP});
}

}  // namespace voxmire::ui
