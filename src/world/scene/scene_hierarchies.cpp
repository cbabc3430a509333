/*
 * Keeps the renderer's two box hierarchies current frame by frame: one for dropped stacks and one
 * for placed items. For dropped stacks, `update` compares the incoming stacks with the recorded
 * set by identity. If the set is unchanged it writes new poses into the boxes already bound to the
 * hierarchy's rows and refits. Otherwise it builds a new hierarchy from per-identity cached boxes
 * and records the stacks in the hierarchy's box order. For placed items, `select` is keyed on the
 * store revision, the window revision and the camera cell. It gathers items within a sphere around
 * the camera cell, keeps the nearest ones and orders them by (cell, face). `publish` rebuilds only
 * when that list differs from the last one.
 */
#include "world/scene/scene_hierarchies.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "world/block_registry.hpp"
#include "world/item_registry.hpp"
#include "world/scene/placed_item_store.hpp"

namespace voxmire {

namespace {

// Field order matters: previous origin, current origin, rotation phase and grounded flag, as the
// motion writers take them.
DroppedStackMotion dropped_stack_motion(const DroppedStack& stack) {
    return {stack.previous_origin, stack.origin, stack.rotation_phase, stack.is_grounded};
}

// Each axis is half-open, with the minimum inclusive and the maximum exclusive. With min x 0 and
// max x 16, cell x 15 passes and cell x 16 fails. No bounds means no window was committed yet, so
// every cell passes.
bool placed_item_cell_in_window(const WorldCell& cell, const std::optional<LoadedWorldBounds>& bounds) {
    if (!bounds) {
        return true;
    }
    const std::int64_t coords[3] = {cell.x, cell.y, cell.z};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        if (coords[axis] < bounds->min_voxel[axis] || coords[axis] >= bounds->max_voxel[axis]) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Ids up to MAX_BLOCK_ID are blocks and get a cube keyed by the block id. Any higher id is looked
// up as an item and gets a slab only DROPPED_ITEM_SPRITE_HALF_THICKNESS deep, with the item's
// texture index and emissive flag.
std::shared_ptr<OrientedBox> create_dropped_stack_render_box(const DroppedStack& stack) {
    constexpr Vec3f white{1.0F, 1.0F, 1.0F};
    constexpr Vec3f axis_x{1.0F, 0.0F, 0.0F};
    constexpr Vec3f axis_y{0.0F, 1.0F, 0.0F};
    constexpr Vec3f axis_z{0.0F, 0.0F, 1.0F};
    const auto half = static_cast<float>(DROPPED_STACK_HALF_SIZE);
    if (stack.content_id <= MAX_BLOCK_ID) {
        return std::make_shared<OrientedBox>(stack.origin, Vec3f{half, half, half}, axis_x, axis_y, axis_z, white,
                                             false, true, OrientedBoxMaterialKind::BLOCK,
                                             static_cast<int>(stack.content_id));
    }
    const int texture_index = get_item_texture_index(stack.content_id);
    const bool emissive = get_item_definition(stack.content_id)->is_emissive;
    return std::make_shared<OrientedBox>(stack.origin, Vec3f{half, half, DROPPED_ITEM_SPRITE_HALF_THICKNESS}, axis_x,
                                         axis_y, axis_z, white, emissive, true, OrientedBoxMaterialKind::ITEM_SPRITE,
                                         texture_index);
}

// Empty input resets only a hierarchy that still has boxes, so a run of empty frames raises the
// revision once. Every non-empty frame raises it, because poses are rewritten even when the set is
// unchanged.
void DroppedStackHierarchy::update(std::span<const DroppedStackPtr> stacks, double alpha,
                                   const DroppedStackManager& manager) {
    if (stacks.empty()) {
        if (bvh_->box_count() > 0) {
            bvh_ = empty_dropped_stack_bvh();
            stacks_.clear();
            stack_identities_.clear();
            ++revision_;
        }
        return;
    }
    const double interpolation = clamp_unit_interval(alpha);
    // For the same set, the boxes are already bound to the hierarchy's rows. The batch path
    // collects motions in `stacks_` order, which is the hierarchy's box order, not the input
    // order. The smaller path writes each box through its own data and then refits.
    if (is_same_set(stacks)) {
        if (stacks.size() >= batch_min_count_) {
            frame_motions_.clear();
            for (const DroppedStackPtr& stack : stacks_) {
                frame_motions_.push_back(dropped_stack_motion(*stack));
            }
            update_and_refit_dropped_stack_bvh(*bvh_, frame_motions_, interpolation);
        } else {
            move_render_boxes(stacks, interpolation, manager);
            refit_dropped_stack_bvh(*bvh_);
        }
    } else {
        // `record_stacks_in_box_order` reads `frame_boxes_` as filled by this call, so it must run
        // right after the build and before `frame_boxes_` is touched again.
        bvh_ = build_dropped_stack_bvh(move_render_boxes(stacks, interpolation, manager));
        record_stacks_in_box_order(stacks);
    }
    ++revision_;
}

// This is set equality by identity only, ignoring order and ignoring whether the stack object
// behind an identity changed.
bool DroppedStackHierarchy::is_same_set(std::span<const DroppedStackPtr> stacks) const {
    return stacks.size() == stacks_.size() && std::ranges::all_of(stacks, [&](const DroppedStackPtr& stack) {
               return stack_identities_.contains(stack->identity);
           });
}

// A cache hit needs both the same identity and the same stack object. A new object under an old
// identity gets a fresh box that replaces the entry. The output list follows the input order.
const OrientedBoxList& DroppedStackHierarchy::move_render_boxes(std::span<const DroppedStackPtr> stacks,
                                                                double interpolation,
                                                                const DroppedStackManager& manager) {
    frame_boxes_.clear();
    for (const DroppedStackPtr& stack : stacks) {
        auto cached = render_boxes_.find(stack->identity);
        if (cached == render_boxes_.end() || cached->second.stack != stack) {
            CachedBox fresh{stack, create_dropped_stack_render_box(*stack)};
            cached = render_boxes_.insert_or_assign(stack->identity, std::move(fresh)).first;
        }
        const std::shared_ptr<OrientedBox>& box = cached->second.box;
        // Bound to the hierarchy's rows once built, so this write moves the row the refit reads.
        write_dropped_stack_transform(box->get_data(), dropped_stack_motion(*stack), interpolation);
        frame_boxes_.push_back(box);
    }
    // Pruning runs only when the cache holds more boxes than the manager's active limit, not every
    // frame.
    if (render_boxes_.size() > static_cast<std::size_t>(manager.max_active())) {
        prune_render_boxes(manager);
    }
    return frame_boxes_;
}

// The live set covers every stack the manager holds, not just the visible ones. Boxes of stacks
// that are merely out of view therefore stay cached.
void DroppedStackHierarchy::prune_render_boxes(const DroppedStackManager& manager) {
    std::unordered_set<std::uint64_t> live;
    for (const DroppedStackPtr& stack : manager.dropped_stacks()) {
        live.insert(stack->identity);
    }
    std::erase_if(render_boxes_, [&](const auto& entry) { return !live.contains(entry.first); });
}

// Building the hierarchy may reorder boxes, so each box address is mapped back to the stack that
// was paired with it at the same index. `at` throws if a hierarchy box is missing from that map.
void DroppedStackHierarchy::record_stacks_in_box_order(std::span<const DroppedStackPtr> stacks) {
    std::unordered_map<const OrientedBox*, DroppedStackPtr> stack_of_box;
    for (std::size_t i = 0; i < stacks.size(); ++i) {
        stack_of_box.emplace(frame_boxes_[i].get(), stacks[i]);
    }
    stacks_.clear();
    stack_identities_.clear();
    for (const std::shared_ptr<OrientedBox>& box : bvh_->boxes()) {
        const DroppedStackPtr& stack = stack_of_box.at(box.get());
        stacks_.push_back(stack);
        stack_identities_.insert(stack->identity);
    }
}

// The address comparison means a box cached for an older object under the same identity yields
// null.
std::shared_ptr<OrientedBox> DroppedStackHierarchy::cached_box(const DroppedStack& stack) const {
    const auto cached = render_boxes_.find(stack.identity);
    return cached != render_boxes_.end() && cached->second.stack.get() == &stack ? cached->second.box : nullptr;
}

const OrientedBoxList& PlacedItemHierarchy::select(const Vec3& camera_position, PlacedItemStore& store,
                                                   std::int64_t window_revision,
                                                   const std::optional<LoadedWorldBounds>& window_bounds) {
    // Flooring maps a camera at -0.5 to cell -1, not 0.
    const WorldCell camera_cell{static_cast<std::int64_t>(std::floor(camera_position[0])),
                                static_cast<std::int64_t>(std::floor(camera_position[1])),
                                static_cast<std::int64_t>(std::floor(camera_position[2]))};
    const PlacedItemSelectionKey key{store.revision(), window_revision, camera_cell};
    if (key_ == key) {
        return selection_;
    }
    // The key is stored before the empty-store exit, so an empty store is not rescanned until
    // something in the key changes.
    key_ = key;
    if (store.empty()) {
        if (bvh_->box_count() > 0) {
            bvh_ = empty_placed_item_bvh();
            ++revision_;
        }
        selection_.clear();
        return selection_;
    }
    collect_candidates(camera_cell, store, window_bounds);
    // `nth_element` puts the nearest PLACED_ITEM_RENDER_LIMIT candidates first. Ties are broken by
    // cell and then face, so the cut is the same from one call to the next.
    if (candidates_.size() > PLACED_ITEM_RENDER_LIMIT) {
        const auto nearer = [](const Candidate& a, const Candidate& b) {
            return std::tie(a.squared_distance, a.cell, a.face) < std::tie(b.squared_distance, b.cell, b.face);
        };
        std::ranges::nth_element(candidates_, candidates_.begin() + PLACED_ITEM_RENDER_LIMIT, nearer);
        candidates_.resize(PLACED_ITEM_RENDER_LIMIT);
    }
    // Sorting by (cell, face) makes the same chosen items always produce the same list. `publish`
    // can then detect an unchanged selection by plain comparison.
    std::ranges::sort(candidates_, [](const Candidate& a, const Candidate& b) {
        return std::tie(a.cell, a.face) < std::tie(b.cell, b.face);
    });
    next_selection_.clear();
    for (const Candidate& candidate : candidates_) {
        next_selection_.push_back(candidate.box);
    }
    candidates_.clear();
    publish(next_selection_);
    return selection_;
}

void PlacedItemHierarchy::collect_candidates(const WorldCell& camera_cell, PlacedItemStore& store,
                                             const std::optional<LoadedWorldBounds>& window_bounds) {
    // The chunk range covers the cube around the camera, and the squared test below trims it to a
    // sphere. From cell (0,0,0), cell (32,0,0) gives 1024 and is kept, while (32,1,0) gives 1025
    // and is skipped.
    constexpr auto radius = static_cast<std::int64_t>(PLACED_ITEM_RENDER_RADIUS);
    constexpr std::int64_t radius_squared = radius * radius;
    const ChunkCoord low = chunk_of_cell({camera_cell.x - radius, camera_cell.y - radius, camera_cell.z - radius});
    const ChunkCoord high = chunk_of_cell({camera_cell.x + radius, camera_cell.y + radius, camera_cell.z + radius});
    candidates_.clear();
    for (std::int64_t x = low.x; x <= high.x; ++x) {
        for (std::int64_t y = low.y; y <= high.y; ++y) {
            for (std::int64_t z = low.z; z <= high.z; ++z) {
                const std::set<WorldCell>* cells = store.cells_in_chunk({x, y, z});
                if (cells == nullptr) {
                    continue;
                }
                for (const WorldCell& cell : *cells) {
                    if (!placed_item_cell_in_window(cell, window_bounds)) {
                        continue;
                    }
                    // Cell centres lie a whole number of blocks apart, so the test is exact.
                    const std::int64_t dx = cell.x - camera_cell.x;
                    const std::int64_t dy = cell.y - camera_cell.y;
                    const std::int64_t dz = cell.z - camera_cell.z;
                    const std::int64_t squared_distance = dx * dx + dy * dy + dz * dz;
                    if (squared_distance > radius_squared) {
                        continue;
                    }
                    // A cell may hold several entries, one per attached face; each becomes its own
                    // candidate.
                    for (PlacedItemEntry& entry : store.entries_at(cell)) {
                        candidates_.push_back({squared_distance, cell, entry.item().attached_face, entry.render_box()});
                    }
                }
            }
        }
    }
}

// The comparison is element by element on box pointers. The hierarchy is rebuilt and the revision
// raised only when some box or its position in the list differs.
void PlacedItemHierarchy::publish(const OrientedBoxList& boxes) {
    if (boxes != selection_) {
        bvh_ = build_placed_item_bvh(boxes);
        ++revision_;
    }
    selection_.assign(boxes.begin(), boxes.end());
}

// Resetting the key forces the next `select` to recompute even from the same camera cell and
// revisions.
void PlacedItemHierarchy::clear() {
    if (bvh_->box_count() > 0) {
        bvh_ = empty_placed_item_bvh();
        ++revision_;
    }
    key_.reset();
    selection_.clear();
}

}  // namespace voxmire
