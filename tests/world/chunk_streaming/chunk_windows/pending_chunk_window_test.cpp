/*
 * Checks how PendingChunkWindowBuilder plans a move of the chunk window. From a new center, a
 * layout and the committed window, it returns the target window, the entering coordinates near to
 * far, the removed ones, the missing ones and a count of chunks taken from the store's inactive
 * cache. The fixture commits a chunk for every coordinate of the window around the origin, so each
 * test changes just one input: the center, the layout object, the committed window or the store's
 * contents. A different layout object, an absent committed center or an incomplete committed
 * window each lead to the full plan, which checks the target against the store. The last tests
 * cover PendingChunkWindow itself: adopting a build's vectors, copy construction, equality,
 * to_string and window_diffs.
 */
#include "world/chunk_streaming/chunk_windows/pending_chunk_window.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "world/chunk_streaming/chunk_persistence/chunk_snapshot_saver.hpp"
#include "world/chunk_streaming/chunk_storage/chunk_store.hpp"

namespace voxmire {
namespace {

// Turns any range of coordinates into an ordered std::set, so a list and a hash set compare by
// content alone, whatever order either yields.
std::set<ChunkCoord> as_set(const auto& coords) { return {coords.begin(), coords.end()}; }

// Set difference a minus b as an ordered set; gives the expected entering (target minus committed)
// and removed (committed minus target) coordinates without asking the builder.
std::set<ChunkCoord> minus(const ChunkCoordSet& a, const ChunkCoordSet& b) {
    std::set<ChunkCoord> result;
    for (const ChunkCoord& coord : a) {
        if (!b.contains(coord)) {
            result.insert(coord);
        }
    }
    return result;
}

// A committed window of R 2, V 1 around (0, 0, 0), every chunk committed.
class PendingWindowPlanTest : public ::testing::Test {
protected:
    // Commits a fresh chunk for each coordinate of the window, so the store and the committed
    // window agree; tests that want them to disagree pop chunks or erase coordinates afterwards.
    PendingWindowPlanTest() {
        committed_window_ = layout_->build_chunk_window(committed_center_);
        for (const ChunkCoord& coord : committed_window_) {
            store_.set_committed_chunk(std::make_shared<Chunk>(coord));
        }
    }

    // Returns the cached chunk so a test can check by pointer that the builder staged this very
    // object rather than a new one.
    std::shared_ptr<Chunk> cache_chunk(const ChunkCoord& coord) {
        auto chunk = std::make_shared<Chunk>(coord);
        store_.cache_inactive_chunk(chunk);
        return chunk;
    }

    // Kept as a shared pointer because the builder tells layouts apart by object, not by value: an
    // equal copy rules out the shifted plan (see AnEqualButDifferentLayoutGivesTheFullPlan).
    std::shared_ptr<const ChunkWindowLayout> layout_ = std::make_shared<const ChunkWindowLayout>(16, 2, 1);
    ChunkSnapshotSaver saver_;
    ChunkStore store_{saver_, 1000};
    // Members initialize in declaration order, so layout_, saver_ and store_ must stay above the
    // store and the builder that take them.
    PendingChunkWindowBuilder builder_{layout_, store_};
    ChunkCoord committed_center_{0, 0, 0};
    ChunkCoordSet committed_window_;
};

// A one-chunk step along one axis: the builder shifts the committed window and marks the plan for
// the renderer's spare slots.
TEST_F(PendingWindowPlanTest, OneStepMoveIsShiftedIntoSpareSlots) {
    const ChunkCoord center{1, 0, 0};
    const PendingChunkWindowBuild build = builder_.build_window(center, layout_, committed_center_, committed_window_);
    const ChunkCoordSet target = layout_->build_chunk_window(center);
    EXPECT_TRUE(build.uses_renderer_spare_slots);
    EXPECT_EQ(build.target_chunk_window, target);
    EXPECT_EQ(build.entering_chunk_coords_near_to_far, layout_->entering_chunk_coords_near_to_far(center, committed_center_));
    // The removed slab is the one that would enter on the way back, so it is listed in the
    // layout's near-to-far order seen from the old center.
    EXPECT_EQ(build.removed_chunk_coords, layout_->entering_chunk_coords_near_to_far(committed_center_, center));
    EXPECT_EQ(as_set(build.removed_chunk_coords), minus(committed_window_, target));
    // Nothing is cached for the new slab, so every entering coordinate is also missing, in the
    // same order.
    EXPECT_EQ(build.missing_chunk_coords_near_to_far, build.entering_chunk_coords_near_to_far);
    EXPECT_EQ(as_set(build.missing_chunk_coords), as_set(build.entering_chunk_coords_near_to_far));
    EXPECT_EQ(build.cached_chunks, 0);
}

TEST_F(PendingWindowPlanTest, MovesOnTwoAxesOrTwoChunksAreShiftedWithoutSpareSlots) {
    // The shifted plan goes by the committed window, not by the store: a retained coordinate
    // whose chunk is missing from the store does not enter.
    store_.pop_committed_chunk({0, 0, 0});
    // Popping the origin's chunk does not stop the shifted plan: the check looks at the layout,
    // the committed center and the window, not at the store.
    ASSERT_TRUE(builder_.can_build_shifted_window(layout_, committed_center_, committed_window_));
    // Two axes at once, two chunks on one axis, and a seven-chunk jump: each is still diffed
    // against the committed window, just without spare slots, so entering equals target minus
    // committed window whatever the store holds.
    for (const ChunkCoord& center : {ChunkCoord{1, 0, 1}, ChunkCoord{0, -2, 0}, ChunkCoord{7, 0, 0}}) {
        const PendingChunkWindowBuild build = builder_.build_window(center, layout_, committed_center_, committed_window_);
        const ChunkCoordSet target = layout_->build_chunk_window(center);
        EXPECT_FALSE(build.uses_renderer_spare_slots);
        EXPECT_EQ(build.target_chunk_window, target);
        EXPECT_EQ(as_set(build.entering_chunk_coords_near_to_far), minus(target, committed_window_));
        EXPECT_EQ(as_set(build.removed_chunk_coords), minus(committed_window_, target));
        EXPECT_EQ(build.missing_chunk_coords_near_to_far, build.entering_chunk_coords_near_to_far);
    }
}

// Builds a recycled set around another center, hands it back through recycle_window_set, and then
// checks the target's iteration order against a reference built by hand.
TEST_F(PendingWindowPlanTest, ARecycledSetGivesTheTargetInAFreshCopysOrder) {
    // A full plan lists removed coordinates in the committed set's iteration order, so the
    // reused nodes must not change that order. The recycled set has its own history and size.
    ChunkCoordSet recycled = layout_->build_chunk_window({5, 3, -4});
    // A coordinate far outside either window gives the recycled set a size and contents unlike the
    // committed set's.
    recycled.insert({40, 0, 0});
    builder_.recycle_window_set(std::move(recycled));
    const ChunkCoord center{1, 0, 0};
    const PendingChunkWindowBuild build = builder_.build_window(center, layout_, committed_center_, committed_window_);
    // The reference copies the committed window, erases each removed coordinate and inserts each
    // entering one near to far; the target must iterate in exactly this order.
    ChunkCoordSet fresh = committed_window_;
    for (const ChunkCoord& coord : build.removed_chunk_coords) {
        fresh.erase(coord);
    }
    for (const ChunkCoord& coord : build.entering_chunk_coords_near_to_far) {
        fresh.insert(coord);
    }
    EXPECT_EQ(std::vector<ChunkCoord>(build.target_chunk_window.begin(), build.target_chunk_window.end()),
              std::vector<ChunkCoord>(fresh.begin(), fresh.end()));
}

// A layout equal in value but a distinct object, or a missing committed center, rules out the
// shifted plan.
TEST_F(PendingWindowPlanTest, AnEqualButDifferentLayoutGivesTheFullPlan) {
    const auto equal_layout = std::make_shared<const ChunkWindowLayout>(16, 2, 1);
    ASSERT_EQ(*equal_layout, *layout_);
    EXPECT_FALSE(builder_.can_build_shifted_window(equal_layout, committed_center_, committed_window_));
    EXPECT_FALSE(builder_.can_build_shifted_window(layout_, std::nullopt, committed_window_));
    const ChunkCoord center{1, 0, 0};
    // The full plan is built with the equal layout; it must still give the same target, and the
    // same entering slab as a shift would.
    const PendingChunkWindowBuild build = builder_.build_window(center, equal_layout, committed_center_, committed_window_);
    EXPECT_FALSE(build.uses_renderer_spare_slots);
    EXPECT_EQ(build.target_chunk_window, layout_->build_chunk_window(center));
    // The full walk keeps every committed chunk; only the uncommitted slab enters, near to far.
    EXPECT_EQ(build.entering_chunk_coords_near_to_far, layout_->entering_chunk_coords_near_to_far(center, committed_center_));
    EXPECT_EQ(as_set(build.removed_chunk_coords), minus(committed_window_, build.target_chunk_window));
}

// The committed window lacks one coordinate, and the store lacks the chunk for another that the
// window still lists, so the builder falls back to the full plan.
TEST_F(PendingWindowPlanTest, AnIncompleteCommittedWindowGivesTheFullPlan) {
    const ChunkCoord lost{2, 1, -2};
    committed_window_.erase(lost);
    store_.pop_committed_chunk(lost);
    store_.pop_committed_chunk({0, 0, 1});  // in the window, but its chunk is not committed
    const ChunkCoord center{1, 0, 0};
    const PendingChunkWindowBuild build = builder_.build_window(center, layout_, committed_center_, committed_window_);
    EXPECT_FALSE(build.uses_renderer_spare_slots);
    // The expected entering set is every target coordinate with no committed chunk in the store,
    // so the full plan must consult the store, unlike the shifted one.
    std::set<ChunkCoord> expected_entering;
    for (const ChunkCoord& coord : build.target_chunk_window) {
        if (!store_.has_committed_chunk(coord)) {
            expected_entering.insert(coord);
        }
    }
    EXPECT_TRUE(expected_entering.contains({0, 0, 1}));
    EXPECT_EQ(as_set(build.entering_chunk_coords_near_to_far), expected_entering);
    // Sorting the entering list again from the new center must leave it unchanged, which shows it
    // is already near to far.
    EXPECT_EQ(build.entering_chunk_coords_near_to_far,
              layout_->sort_chunk_coords_near_to_far(build.entering_chunk_coords_near_to_far, center));
}

// A chunk in the inactive cache at an entering coordinate is moved into the store's staged chunks,
// counted in cached_chunks and left out of missing. A cached chunk outside the target stays
// cached. The shifted plan and the full plan must both do this.
TEST_F(PendingWindowPlanTest, CachedChunksAreStagedAndCountedNotMissing) {
    const ChunkCoord center{1, 0, 0};
    const ChunkCoord reusable{3, 0, 0};
    const auto cached = cache_chunk(reusable);
    cache_chunk({-9, 0, 0});  // not entering: stays cached
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full plan" : "shifted plan");
        // The shifted run already moved the chunk into staging, so staging is cleared and the
        // chunk cached again; otherwise the full run would have nothing to reuse.
        if (full) {
            store_.staged_chunks().clear();
            store_.cache_inactive_chunk(cached);
        }
        const PendingChunkWindowBuild build =
            full ? builder_.build_full_window(center, *layout_, committed_window_)
                 : builder_.build_window(center, layout_, committed_center_, committed_window_);
        EXPECT_EQ(build.cached_chunks, 1);
        EXPECT_FALSE(build.missing_chunk_coords.contains(reusable));
        // One fewer missing than entering: (3, 0, 0) is the only entering coordinate served from
        // the cache.
        EXPECT_EQ(build.missing_chunk_coords.size() + 1, build.entering_chunk_coords_near_to_far.size());
        EXPECT_EQ(store_.staged_chunks().at(reusable), cached);
        EXPECT_FALSE(store_.inactive_chunk_cache().contains(reusable));
        EXPECT_TRUE(store_.inactive_chunk_cache().contains({-9, 0, 0}));
    }
}

// from_owned_build takes the build as an rvalue and must move its vectors into the window, not
// copy them.
TEST(PendingChunkWindowTest, FromOwnedBuildAdoptsThePlansContainers) {
    PendingChunkWindowBuild build;
    build.target_chunk_window = {{0, 0, 0}, {1, 0, 0}};
    build.missing_chunk_coords = {{1, 0, 0}};
    build.entering_chunk_coords_near_to_far = {{1, 0, 0}};
    build.removed_chunk_coords = {{-1, 0, 0}};
    build.uses_renderer_spare_slots = true;
    // Buffer addresses are taken before the move; equal addresses afterwards show the window holds
    // the same storage.
    const ChunkCoord* entering_data = build.entering_chunk_coords_near_to_far.data();
    const ChunkCoord* removed_data = build.removed_chunk_coords.data();
    const PendingChunkWindow window = PendingChunkWindow::from_owned_build({0, 0, 0}, std::move(build));
    EXPECT_EQ(window.entering_chunk_coords->data(), entering_data);
    EXPECT_EQ(window.removed_chunk_coords->data(), removed_data);
    EXPECT_EQ(window.chunk_window.size(), 2u);
    EXPECT_EQ(window.missing_chunk_coords, (ChunkCoordSet{{1, 0, 0}}));
    EXPECT_TRUE(window.uses_renderer_spare_slots);
    // The sky-light fields are not part of a build, so they start empty, with zero preparation
    // time.
    EXPECT_FALSE(window.sky_light_preparation);
    EXPECT_FALSE(window.sky_light_updates);
    EXPECT_EQ(window.sky_light_prepare_ms, 0.0);
    EXPECT_TRUE(window.applied_sky_light_coords.empty());
}

TEST(PendingChunkWindowTest, ConstructionCopiesAndEqualityIgnoresSkyLight) {
    ChunkCoordSet window_set{{0, 0, 0}, {1, 0, 0}};
    const ChunkCoordSet missing{{1, 0, 0}};
    PendingChunkWindow a({0, 0, 0}, window_set, missing);
    // The window copied its sets, so clearing window_set here leaves the window at two
    // coordinates.
    window_set.clear();
    EXPECT_EQ(a.chunk_window.size(), 2u);
    EXPECT_FALSE(a.uses_renderer_spare_slots);

    // b differs from a only in sky-light fields, which == ignores; once the entering list is set
    // on b, it is compared.
    PendingChunkWindow b({0, 0, 0}, a.chunk_window, missing);
    b.sky_light_prepare_ms = 3.5;
    b.applied_sky_light_coords.insert({1, 0, 0});
    b.sky_light_updates = SkyLightUpdates{};
    EXPECT_TRUE(a == b);
    b.entering_chunk_coords = std::vector<ChunkCoord>{{1, 0, 0}};
    EXPECT_FALSE(a == b);
    // to_string prints an absent list as None and the flag as False, and leaves the sky-light
    // fields out.
    EXPECT_EQ(b.to_string(),
              "PendingChunkWindow(center_chunk_coord=(0, 0, 0), chunk_window={(0, 0, 0), (1, 0, 0)}, "
              "missing_chunk_coords={(1, 0, 0)}, entering_chunk_coords=[(1, 0, 0)], removed_chunk_coords=None, "
              "uses_renderer_spare_slots=False)");
}

// Without its own lists, a window's diffs are derived from its set and the committed set; here
// entering comes out as (1, 0, 0), (2, 0, 0) and removed as (-1, 0, 0).
TEST(PendingChunkWindowTest, WindowDiffsUseTheWindowsListsOrDeriveThem) {
    const ChunkCoordSet committed{{0, 0, 0}, {-1, 0, 0}};
    const ChunkCoordSet target{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    PendingChunkWindow derived({0, 0, 0}, target, {});
    const auto [entering, removed] = PendingChunkWindowBuilder::window_diffs(derived, committed);
    EXPECT_EQ(entering, (std::vector<ChunkCoord>{{1, 0, 0}, {2, 0, 0}}));
    EXPECT_EQ(removed, (std::vector<ChunkCoord>{{-1, 0, 0}}));

    // A window with only one of its lists still derives both.
    PendingChunkWindow one_list({0, 0, 0}, target, {}, std::vector<ChunkCoord>{{7, 7, 7}});
    // The given (7, 7, 7) is ignored; entering comes out as the derived list.
    EXPECT_EQ(PendingChunkWindowBuilder::window_diffs(one_list, committed).first, entering);

    // With both lists present, they are returned as given, although derivation would add (1, 0, 0)
    // to entering and (-1, 0, 0) to removed.
    PendingChunkWindow listed({0, 0, 0}, target, {}, std::vector<ChunkCoord>{{2, 0, 0}}, std::vector<ChunkCoord>{});
    const auto [own_entering, own_removed] = PendingChunkWindowBuilder::window_diffs(listed, committed);
    EXPECT_EQ(own_entering, (std::vector<ChunkCoord>{{2, 0, 0}}));
    EXPECT_TRUE(own_removed.empty());
}

}  // namespace
}  // namespace voxmire
