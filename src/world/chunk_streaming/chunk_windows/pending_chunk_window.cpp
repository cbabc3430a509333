/*
 * Plans the next chunk window and wraps plans into pending windows. build_window picks one of two
 * plans: the shifted plan edits a copy of the committed window by the layout's entering and
 * removed slabs, and the full plan walks the whole target window near to far, skipping coordinates
 * the store already holds as committed. Both plans pass each entering coordinate through
 * stage_or_mark_missing, so a cached chunk is staged during planning and only the rest are left
 * for loading. from_owned_build moves a plan's containers into a PendingChunkWindow, and
 * window_diffs recovers entering and removed lists for windows made without them.
 */
#include "world/chunk_streaming/chunk_windows/pending_chunk_window.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "utils/text_format.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

namespace voxmire {

namespace {

std::string coord_text(const ChunkCoord& coord) { return format_tuple({coord.x, coord.y, coord.z}); }

// A separator goes before every element but the first, so an empty list yields only the brackets,
// e.g. "[]".
std::string coords_text(const std::vector<ChunkCoord>& coords, const char* open, const char* close) {
    std::string text = open;
    for (std::size_t i = 0; i < coords.size(); ++i) {
        text += (i == 0 ? "" : ", ") + coord_text(coords[i]);
    }
    return text + close;
}

// An empty set prints as "set()" instead of "{}". Other sets are sorted first, so the text does
// not depend on the hash set's iteration order.
std::string set_text(const ChunkCoordSet& coords) {
    if (coords.empty()) {
        return "set()";
    }
    std::vector<ChunkCoord> sorted(coords.begin(), coords.end());
    std::sort(sorted.begin(), sorted.end());
    return coords_text(sorted, "{", "}");
}

std::string optional_list_text(const std::optional<std::vector<ChunkCoord>>& coords) {
    return coords ? coords_text(*coords, "[", "]") : "None";
}

// Keeps the elements of coords that are absent from other, in the iteration order of coords, so
// the result has no meaningful order; window_diffs sorts its entering result afterwards.
std::vector<ChunkCoord> difference(const ChunkCoordSet& coords, const ChunkCoordSet& other) {
    std::vector<ChunkCoord> result;
    for (const ChunkCoord& coord : coords) {
        if (!other.contains(coord)) {
            result.push_back(coord);
        }
    }
    return result;
}

}  // namespace

PendingChunkWindow::PendingChunkWindow(const ChunkCoord& center_chunk_coord, const ChunkCoordSet& chunk_window,
                                       const ChunkCoordSet& missing_chunk_coords,
                                       const std::optional<std::vector<ChunkCoord>>& entering_chunk_coords,
                                       const std::optional<std::vector<ChunkCoord>>& removed_chunk_coords)
    : center_chunk_coord(center_chunk_coord),
      chunk_window(chunk_window),
      missing_chunk_coords(missing_chunk_coords),
      entering_chunk_coords(entering_chunk_coords),
      removed_chunk_coords(removed_chunk_coords) {}

PendingChunkWindow PendingChunkWindow::from_owned_build(const ChunkCoord& center_chunk_coord,
                                                        PendingChunkWindowBuild&& build) {
    PendingChunkWindow window;
    window.center_chunk_coord = center_chunk_coord;
    window.chunk_window = std::move(build.target_chunk_window);
    window.missing_chunk_coords = std::move(build.missing_chunk_coords);
    window.entering_chunk_coords = std::move(build.entering_chunk_coords_near_to_far);
    window.removed_chunk_coords = std::move(build.removed_chunk_coords);
    window.uses_renderer_spare_slots = build.uses_renderer_spare_slots;
    return window;
}

// The sky-light fields and applied_sky_light_coords are left out, so two windows with the same
// plan compare equal whatever their lighting progress.
bool operator==(const PendingChunkWindow& a, const PendingChunkWindow& b) {
    return a.center_chunk_coord == b.center_chunk_coord && a.chunk_window == b.chunk_window &&
           a.missing_chunk_coords == b.missing_chunk_coords && a.entering_chunk_coords == b.entering_chunk_coords &&
           a.removed_chunk_coords == b.removed_chunk_coords &&
           a.uses_renderer_spare_slots == b.uses_renderer_spare_slots;
}

std::string PendingChunkWindow::to_string() const {
    return "PendingChunkWindow(center_chunk_coord=" + coord_text(center_chunk_coord) +
           ", chunk_window=" + set_text(chunk_window) + ", missing_chunk_coords=" + set_text(missing_chunk_coords) +
           ", entering_chunk_coords=" + optional_list_text(entering_chunk_coords) +
           ", removed_chunk_coords=" + optional_list_text(removed_chunk_coords) +
           ", uses_renderer_spare_slots=" + (uses_renderer_spare_slots ? "True" : "False") + ")";
}

PendingChunkWindowBuilder::PendingChunkWindowBuilder(std::shared_ptr<const ChunkWindowLayout> layout, ChunkStore& store)
    : layout_(std::move(layout)), store_(store) {}

PendingChunkWindowBuild PendingChunkWindowBuilder::build_window(
    const ChunkCoord& new_center, const std::shared_ptr<const ChunkWindowLayout>& target_layout,
    const std::optional<ChunkCoord>& committed_center, const ChunkCoordSet& committed_chunk_window) {
    // The shifted plan needs the builder's own layout object, a committed centre and a committed
    // window of full capacity; any other case falls back to walking the full window.
    if (can_build_shifted_window(target_layout, committed_center, committed_chunk_window)) {
        return build_shifted_window(new_center, *target_layout, *committed_center, committed_chunk_window);
    }
    return build_full_window(new_center, *target_layout, committed_chunk_window);
}

bool PendingChunkWindowBuilder::can_build_shifted_window(const std::shared_ptr<const ChunkWindowLayout>& target_layout,
                                                         const std::optional<ChunkCoord>& committed_center,
                                                         const ChunkCoordSet& committed_chunk_window) const {
    return target_layout == layout_ && committed_center.has_value() &&
           static_cast<std::int64_t>(committed_chunk_window.size()) == target_layout->chunk_window_capacity();
}

PendingChunkWindowBuild PendingChunkWindowBuilder::build_shifted_window(const ChunkCoord& new_center,
                                                                        const ChunkWindowLayout& target_layout,
                                                                        const ChunkCoord& committed_center,
                                                                        const ChunkCoordSet& committed_chunk_window) {
    PendingChunkWindowBuild build;
    build.entering_chunk_coords_near_to_far = target_layout.entering_chunk_coords_near_to_far(new_center, committed_center);
    // Removed coordinates are the entering slab of the reverse move, from the new centre back to
    // the committed one, which is what this move drops.
    build.removed_chunk_coords = target_layout.entering_chunk_coords_near_to_far(committed_center, new_center);
    const ChunkCoord move = new_center - committed_center;
    // The move's Manhattan length must be exactly 1. For example, (1,0,0) gives 1 and uses spare
    // slots, while (1,1,0) gives 2 and (0,0,0) gives 0, and neither does.
    build.uses_renderer_spare_slots = std::abs(move.x) + std::abs(move.y) + std::abs(move.z) == 1;
    // The only window-sized work of a move. Copy assignment reuses the recycled set's nodes and
    // gives the same set, in the same iteration order, as a fresh copy.
    build.target_chunk_window = std::exchange(recycled_window_set_, {});
    build.target_chunk_window = committed_chunk_window;
    for (const ChunkCoord& coord : build.removed_chunk_coords) {
        build.target_chunk_window.erase(coord);
    }
    // Entering coordinates go straight to staging or the missing set without a has_committed_chunk
    // check, unlike the full plan.
    for (const ChunkCoord& coord : build.entering_chunk_coords_near_to_far) {
        build.target_chunk_window.insert(coord);
        stage_or_mark_missing(coord, build);
    }
    return build;
}

PendingChunkWindowBuild PendingChunkWindowBuilder::build_full_window(const ChunkCoord& new_center,
                                                                     const ChunkWindowLayout& target_layout,
                                                                     const ChunkCoordSet& committed_chunk_window) {
    PendingChunkWindowBuild build;
    // Reserving the full capacity up front avoids rehashing while the walk inserts every
    // coordinate.
    build.target_chunk_window.reserve(static_cast<std::size_t>(target_layout.chunk_window_capacity()));
    // The walk is near to far around the new centre, so the entering list comes out in order.
    for (const ChunkCoord& coord : target_layout.iter_chunk_window_near_to_far(new_center)) {
        build.target_chunk_window.insert(coord);
        // A chunk the store already holds as committed needs neither staging nor loading, so it
        // stays out of the entering list while remaining in the target window.
        if (store_.has_committed_chunk(coord)) {
            continue;
        }
        build.entering_chunk_coords_near_to_far.push_back(coord);
        stage_or_mark_missing(coord, build);
    }
    // This runs only after the walk, because it needs the complete target set; its order follows
    // the committed set's iteration.
    build.removed_chunk_coords = difference(committed_chunk_window, build.target_chunk_window);
    return build;
}

void PendingChunkWindowBuilder::stage_or_mark_missing(const ChunkCoord& coord, PendingChunkWindowBuild& build) {
    // pop_cached_chunk takes the chunk out of the cache before staging, so it is never held in
    // both places.
    if (std::shared_ptr<Chunk> cached = store_.pop_cached_chunk(coord)) {
        store_.stage_chunk(std::move(cached));
        ++build.cached_chunks;
        return;
    }
    // The set serves delivery lookups and removals, and the ordered list keeps the near-to-far
    // order for queueing loads.
    build.missing_chunk_coords.insert(coord);
    build.missing_chunk_coords_near_to_far.push_back(coord);
}

std::pair<std::vector<ChunkCoord>, std::vector<ChunkCoord>> PendingChunkWindowBuilder::window_diffs(
    const PendingChunkWindow& pending_window, const ChunkCoordSet& committed_chunk_window) {
    // Both stored lists must be present to be reused. If either is absent, both are derived from
    // the sets: entering is sorted near to far around the pending centre, and removed stays
    // unordered.
    if (pending_window.entering_chunk_coords && pending_window.removed_chunk_coords) {
        return {*pending_window.entering_chunk_coords, *pending_window.removed_chunk_coords};
    }
    std::vector<ChunkCoord> entering = difference(pending_window.chunk_window, committed_chunk_window);
    sort_near_to_far(entering, pending_window.center_chunk_coord);
    return {std::move(entering), difference(committed_chunk_window, pending_window.chunk_window)};
}

}  // namespace voxmire
