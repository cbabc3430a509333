// The plan of a window being prepared while the committed window stays visible, and the
// planner that makes it: by shifting the committed window (normal movement) or by walking the
// full window (first window, changed layout, incomplete committed window). While planning, the
// planner moves reusable chunks from the inactive cache into staging in the same pass, so no
// second pass over the entering coordinates is needed.
//
// Main thread only. A pending window made from a plan owns the plan's containers; only the
// streamer changes it (delivered coordinates leave `missing_chunk_coords`, and the sky-light
// state advances).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "world/chunk_streaming/chunk_windows/chunk_window_layout.hpp"
#include "world/lighting/shifted_sky_light_preparation.hpp"
#include "world/lighting/sky_light.hpp"

namespace voxmire {

class ChunkStore;

// One plan.
struct PendingChunkWindowBuild {
    ChunkCoordSet target_chunk_window;
    // Entering coordinates without a materialised chunk: they must be loaded or generated.
    ChunkCoordSet missing_chunk_coords;
    std::vector<ChunkCoord> missing_chunk_coords_near_to_far;
    // Entering chunks taken from the inactive cache and staged.
    std::int64_t cached_chunks = 0;
    std::vector<ChunkCoord> entering_chunk_coords_near_to_far;
    std::vector<ChunkCoord> removed_chunk_coords;
    // A move of exactly one chunk on one axis, whose entering slab the renderer can hold in
    // spare slots outside the visible window.
    bool uses_renderer_spare_slots = false;

    friend bool operator==(const PendingChunkWindowBuild&, const PendingChunkWindowBuild&) = default;
};

class PendingChunkWindow {
public:
    // Copies every input; the spare-slot flag is false and the sky-light state empty.
    PendingChunkWindow(const ChunkCoord& center_chunk_coord, const ChunkCoordSet& chunk_window,
                       const ChunkCoordSet& missing_chunk_coords,
                       const std::optional<std::vector<ChunkCoord>>& entering_chunk_coords = std::nullopt,
                       const std::optional<std::vector<ChunkCoord>>& removed_chunk_coords = std::nullopt);
    // Adopts the plan's containers without copying them.
    static PendingChunkWindow from_owned_build(const ChunkCoord& center_chunk_coord, PendingChunkWindowBuild&& build);

    // Centre, window, missing set, entering and removed lists and the spare-slot flag; the
    // sky-light state takes no part.
    friend bool operator==(const PendingChunkWindow& a, const PendingChunkWindow& b);
    // The class name and those six fields, sets in coordinate order.
    std::string to_string() const;

    ChunkCoord center_chunk_coord;
    // At the commit this very set becomes the committed window.
    ChunkCoordSet chunk_window;
    // Coordinates still to be delivered; the window can commit only when it is empty.
    ChunkCoordSet missing_chunk_coords;
    std::optional<std::vector<ChunkCoord>> entering_chunk_coords;
    std::optional<std::vector<ChunkCoord>> removed_chunk_coords;
    bool uses_renderer_spare_slots = false;

    // Sky light, kept between updates: the preparation while it runs, then the complete map
    // from coordinate to its packed array (null for a chunk that is to be dark).
    std::unique_ptr<ShiftedSkyLightPreparation> sky_light_preparation;
    std::optional<SkyLightUpdates> sky_light_updates;
    double sky_light_prepare_ms = 0.0;
    // Entering coordinates whose prepared sky light is already installed in their chunk.
    ChunkCoordSet applied_sky_light_coords;

private:
    PendingChunkWindow() = default;
};

class PendingChunkWindowBuilder {
public:
    // The store must outlive the builder.
    PendingChunkWindowBuilder(std::shared_ptr<const ChunkWindowLayout> layout, ChunkStore& store);

    const std::shared_ptr<const ChunkWindowLayout>& layout() const { return layout_; }
    // The streamer replaces the layout on a reconfiguration.
    void set_layout(std::shared_ptr<const ChunkWindowLayout> layout) { layout_ = std::move(layout); }

    // The shifted plan when can_build_shifted_window holds, else the full plan.
    PendingChunkWindowBuild build_window(const ChunkCoord& new_center,
                                         const std::shared_ptr<const ChunkWindowLayout>& target_layout,
                                         const std::optional<ChunkCoord>& committed_center,
                                         const ChunkCoordSet& committed_chunk_window);
    // The target layout is this builder's own object (not merely an equal one), a committed
    // centre exists and the committed window is complete.
    bool can_build_shifted_window(const std::shared_ptr<const ChunkWindowLayout>& target_layout,
                                  const std::optional<ChunkCoord>& committed_center,
                                  const ChunkCoordSet& committed_chunk_window) const;
    PendingChunkWindowBuild build_shifted_window(const ChunkCoord& new_center, const ChunkWindowLayout& target_layout,
                                                 const ChunkCoord& committed_center,
                                                 const ChunkCoordSet& committed_chunk_window);
    PendingChunkWindowBuild build_full_window(const ChunkCoord& new_center, const ChunkWindowLayout& target_layout,
                                              const ChunkCoordSet& committed_chunk_window);

    // A retired window set whose nodes the next shifted plan reuses for its copy of the
    // committed window, so a move neither frees nor allocates a window's worth of nodes.
    void recycle_window_set(ChunkCoordSet&& retired) { recycled_window_set_ = std::move(retired); }

    // (entering near to far, removed): the pending window's own lists when it has both, else
    // derived from the two sets.
    static std::pair<std::vector<ChunkCoord>, std::vector<ChunkCoord>> window_diffs(
        const PendingChunkWindow& pending_window, const ChunkCoordSet& committed_chunk_window);

private:
    // Stages the cached chunk of an entering coordinate, or records the coordinate as missing.
    void stage_or_mark_missing(const ChunkCoord& coord, PendingChunkWindowBuild& build);

    std::shared_ptr<const ChunkWindowLayout> layout_;
    ChunkStore& store_;
    ChunkCoordSet recycled_window_set_;
};

}  // namespace voxmire
