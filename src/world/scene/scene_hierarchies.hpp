// The two hierarchies of oriented boxes that the scene publishes for the renderer besides its
// primitive lists: the dropped stacks near the camera and the placed items in range. Each keeps
// one box per object alive across frames, moves the animated boxes in place, and rebuilds,
// refits or empties its hierarchy so that its revision moves exactly when the renderer must
// repack. A box bound to a hierarchy shares ownership of that hierarchy's rows, so replacing a
// hierarchy never frees rows that a cached box still writes into. The scene calls both once per
// rendered frame from its visual sync. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/rendering/dropped_stack_bvh.hpp"
#include "core/rendering/placed_item_bvh.hpp"
#include "entities/dropped_stack.hpp"
#include "world/chunk_coord.hpp"
#include "world/chunk_streaming/chunk_upload_renderer.hpp"
#include "world/placed_item.hpp"

namespace voxmire {

class PlacedItemStore;

// Half the thickness of a dropped item's flat sprite box.
inline constexpr float DROPPED_ITEM_SPRITE_HALF_THICKNESS = 0.0078125F;
// Radius around the camera cell inside which placed items are drawn, and how many at most.
inline constexpr double PLACED_ITEM_RENDER_RADIUS = 32.0;
inline constexpr std::size_t PLACED_ITEM_RENDER_LIMIT = PLACED_ITEM_BVH_BOX_CAPACITY;

// The box a dropped stack is drawn with, at the stack's origin with the world axes: a block as a
// cube of half size 0.16 textured with the block, never emissive; an item as a flat sprite
// (0.16, 0.16, 1/128) showing its icon, emissive when the item is. White, single bounce only.
// LookupError for an item id that has no item.
std::shared_ptr<OrientedBox> create_dropped_stack_render_box(const DroppedStack& stack);

class DroppedStackHierarchy {
public:
    // `batch_min_count`: from how many stacks an unchanged set is written in one batch; the
    // scene keeps the default, benchmarks move it to time either path at any count.
    explicit DroppedStackHierarchy(std::size_t batch_min_count = DROPPED_STACK_BATCH_TRANSFORM_MIN_COUNT)
        : batch_min_count_(batch_min_count) {}
    DroppedStackHierarchy(const DroppedStackHierarchy&) = delete;
    DroppedStackHierarchy& operator=(const DroppedStackHierarchy&) = delete;

    // Brings the hierarchy up to date for a frame with the visible stacks (those the manager
    // lists near the camera, none for a dead player) at interpolation alpha (clamped to 0..1).
    // The same set of stacks is refitted in place (the poses written in one batch from
    // DROPPED_STACK_BATCH_TRANSFORM_MIN_COUNT stacks on, box by box below); another set is
    // built anew; all three raise the revision. No stacks empty the hierarchy once. `manager` is
    // read to prune cached boxes of stacks it no longer holds once the cache outgrows its limit.
    void update(std::span<const DroppedStackPtr> stacks, double alpha, const DroppedStackManager& manager);

    const DroppedStackBvhPtr& bvh() const { return bvh_; }
    std::int64_t revision() const { return revision_; }
    // The stacks of the hierarchy in the order of its boxes.
    const std::vector<DroppedStackPtr>& stacks() const { return stacks_; }
    // The box kept for a stack, or null.
    std::shared_ptr<OrientedBox> cached_box(const DroppedStack& stack) const;
    std::size_t cached_box_count() const { return render_boxes_.size(); }

private:
    struct CachedBox {
        DroppedStackPtr stack;
        std::shared_ptr<OrientedBox> box;
    };

    bool is_same_set(std::span<const DroppedStackPtr> stacks) const;
    // The stacks' boxes in their order, each moved to this frame's pose.
    const OrientedBoxList& move_render_boxes(std::span<const DroppedStackPtr> stacks, double interpolation,
                                             const DroppedStackManager& manager);
    void prune_render_boxes(const DroppedStackManager& manager);
    void record_stacks_in_box_order(std::span<const DroppedStackPtr> stacks);

    std::size_t batch_min_count_;
    DroppedStackBvhPtr bvh_ = empty_dropped_stack_bvh();
    std::int64_t revision_ = 0;
    std::vector<DroppedStackPtr> stacks_;
    std::unordered_set<std::uint64_t> stack_identities_;
    std::unordered_map<std::uint64_t, CachedBox> render_boxes_;
    // Reused every frame so that animating stacks allocates nothing.
    OrientedBoxList frame_boxes_;
    std::vector<DroppedStackMotion> frame_motions_;
};

// What a placed-item selection was made for: the store's revision, the committed window's
// revision and the camera cell.
struct PlacedItemSelectionKey {
    std::int64_t store_revision = 0;
    std::int64_t window_revision = 0;
    WorldCell camera_cell;

    friend bool operator==(const PlacedItemSelectionKey&, const PlacedItemSelectionKey&) = default;
};

class PlacedItemHierarchy {
public:
    PlacedItemHierarchy() = default;
    PlacedItemHierarchy(const PlacedItemHierarchy&) = delete;
    PlacedItemHierarchy& operator=(const PlacedItemHierarchy&) = delete;

    // The placed items drawn from this camera: those of cells within 32 blocks of the camera
    // cell (centre to centre) inside the committed window's bounds (everywhere before the first
    // commit), the nearest 1024 when more (ties by cell, then face), ordered by (cell, face).
    // Selects again only when the key changed, and rebuilds the hierarchy (raising the revision)
    // only when the selected boxes differ from the last ones.
    const OrientedBoxList& select(const Vec3& camera_position, PlacedItemStore& store,
                                  std::int64_t window_revision, const std::optional<LoadedWorldBounds>& window_bounds);
    // For a frame without a camera: the hierarchy emptied (raising the revision when it had
    // boxes) and the selection forgotten.
    void clear();

    const PlacedItemBvhPtr& bvh() const { return bvh_; }
    std::int64_t revision() const { return revision_; }
    const std::optional<PlacedItemSelectionKey>& key() const { return key_; }
    const OrientedBoxList& selection() const { return selection_; }

private:
    struct Candidate {
        std::int64_t squared_distance;
        WorldCell cell;
        AttachedFace face;
        std::shared_ptr<OrientedBox> box;
    };

    void collect_candidates(const WorldCell& camera_cell, PlacedItemStore& store,
                            const std::optional<LoadedWorldBounds>& window_bounds);
    void publish(const OrientedBoxList& boxes);

    PlacedItemBvhPtr bvh_ = empty_placed_item_bvh();
    std::int64_t revision_ = 0;
    std::optional<PlacedItemSelectionKey> key_;
    OrientedBoxList selection_;
    std::vector<Candidate> candidates_;
    OrientedBoxList next_selection_;
};

}  // namespace voxmire
