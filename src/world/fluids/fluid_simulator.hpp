// Water and lava flow. The simulator never scans chunks: it revisits only cells that something
// woke, keeps one queue per liquid, advances each liquid in generations at its own cadence on a
// 20 Hz tick clock and shares one budget of cell updates per call between both liquids. It reads
// and writes committed chunks only; work that needs a cell of an uncommitted chunk is parked under
// that chunk and resumes when the chunk enters the committed window.
//
// The scene owns one simulator for the whole run and calls it on the main thread only: block
// edits wake cells with `schedule_nearby_updates`, the window is followed with
// `remember_loaded_chunks` / `synchronize_committed_chunk_window`, and `update(dt)` runs in every
// fixed step.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"
#include "world/fluids/drop_search.hpp"
#include "world/fluids/drop_search_cache.hpp"
#include "world/fluids/fluid_state.hpp"
#include "world/fluids/fluid_world.hpp"

namespace voxmire {

inline constexpr double FLUID_BASE_TICK_SECONDS = 0.05;
inline constexpr std::int64_t WATER_UPDATE_DELAY_TICKS = 5;
inline constexpr std::int64_t LAVA_UPDATE_DELAY_TICKS = 30;
// Also the interval at which the character controller and dropped stacks sample the current.
inline constexpr double WATER_TICK_SECONDS = FLUID_BASE_TICK_SECONDS * WATER_UPDATE_DELAY_TICKS;
static_assert(WATER_TICK_SECONDS == 0.25);
inline constexpr std::int64_t DEFAULT_MAX_UPDATES_PER_FRAME = 64;
inline constexpr int WATER_HORIZONTAL_LEVEL_DECREASE = 1;
inline constexpr int LAVA_HORIZONTAL_LEVEL_DECREASE = 2;
inline constexpr int WATER_DROP_SEARCH_DISTANCE = 4;
inline constexpr int LAVA_DROP_SEARCH_DISTANCE = 2;
inline constexpr std::size_t MAX_DROP_SEARCH_CACHE_CELLS = 16384;

using CellOffset = std::array<std::int64_t, 3>;
inline constexpr std::array<CellOffset, 4> HORIZONTAL_NEIGHBORS = {{{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}}};
// A cell itself first, then its six face neighbours.
inline constexpr std::array<CellOffset, 7> DIRECT_NEIGHBORS = {
    {{0, 0, 0}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};

struct FluidConfig {
    std::int64_t update_delay_ticks = 0;
    int horizontal_level_decrease = 0;
    int drop_search_distance = 0;
    bool infinite_sources = false;

    friend constexpr bool operator==(const FluidConfig&, const FluidConfig&) = default;
};

struct FluidConfigEntry {
    std::uint8_t fluid_id = 0;
    FluidConfig config;
};

// Water first, then lava: the order in which every liquid is gone through.
inline constexpr std::array<FluidConfigEntry, 2> FLUID_CONFIGS = {{
    {block_id(BlockType::WATER),
     {WATER_UPDATE_DELAY_TICKS, WATER_HORIZONTAL_LEVEL_DECREASE, WATER_DROP_SEARCH_DISTANCE, true}},
    {block_id(BlockType::LAVA),
     {LAVA_UPDATE_DELAY_TICKS, LAVA_HORIZONTAL_LEVEL_DECREASE, LAVA_DROP_SEARCH_DISTANCE, false}},
}};
static_assert([] {
    for (const FluidConfigEntry& entry : FLUID_CONFIGS) {
        if (entry.config.drop_search_distance > MAX_DROP_SEARCH_DISTANCE) {
            return false;
        }
    }
    return true;
}(), "the drop search grids are sized for MAX_DROP_SEARCH_DISTANCE");

// The position of a liquid in FLUID_CONFIGS; LookupError for an id that is not water or lava.
std::size_t fluid_config_index(std::int64_t fluid_id);

struct WorldCellHash {
    std::size_t operator()(const WorldCell& cell) const noexcept {
        return ChunkCoordHash{}(ChunkCoord{cell.x, cell.y, cell.z});
    }
};
using WorldCellSet = std::unordered_set<WorldCell, WorldCellHash>;

// The pending cells of one liquid in two generations. A cell in `ready` but not in the ready set
// is a stale entry that is skipped when reached, never searched for.
class FluidUpdateFrontier {
public:
    // `defer` moves a cell still due in the current generation to the next one; `priority` pulls
    // the next generation to the next tick.
    void schedule(const WorldCell& cell, std::int64_t current_tick, std::int64_t delay_ticks, bool priority,
                  bool defer);
    // Starts the next generation when the current one is finished and the next one is due.
    void begin_due_step(std::int64_t current_tick);
    std::optional<WorldCell> pop_ready();

    std::size_t ready_count() const { return ready_set_.size(); }
    std::size_t next_count() const { return next_set_.size(); }
    std::optional<std::int64_t> next_step_tick() const { return next_step_tick_; }
    std::size_t size() const { return ready_set_.size() + next_set_.size(); }
    bool empty() const { return size() == 0; }

private:
    void pull_step_to(std::int64_t tick);

    std::deque<WorldCell> ready_;
    WorldCellSet ready_set_;
    std::deque<WorldCell> next_;
    WorldCellSet next_set_;
    std::optional<std::int64_t> next_step_tick_;
};

struct FluidUpdate {
    std::uint8_t fluid_id = 0;
    WorldCell cell;

    friend constexpr auto operator<=>(const FluidUpdate&, const FluidUpdate&) = default;
};

// One frontier per liquid in FLUID_CONFIGS order, with turn-taking between them that carries over
// from one call to the next.
class FluidUpdateQueue {
public:
    FluidUpdateFrontier& frontier_for(std::int64_t fluid_id) { return frontiers_[fluid_config_index(fluid_id)]; }
    const FluidUpdateFrontier& frontier_for(std::int64_t fluid_id) const {
        return frontiers_[fluid_config_index(fluid_id)];
    }
    void schedule(std::int64_t fluid_id, const WorldCell& cell, std::int64_t current_tick, bool priority, bool defer);
    void begin_due_steps(std::int64_t current_tick);
    // Tries each liquid once from the one whose turn it is; the turn then passes to the liquid
    // after the one that gave a cell.
    std::optional<FluidUpdate> pop_next_ready();

    std::size_t next_ready_fluid_index() const { return next_ready_fluid_index_; }
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    std::array<FluidUpdateFrontier, FLUID_CONFIGS.size()> frontiers_;
    std::size_t next_ready_fluid_index_ = 0;
};

class FluidSimulator {
public:
    // Built by the scene before any chunk is loaded; the world must outlive the simulator.
    // ArgumentError for a base tick or a budget of 0 or less.
    explicit FluidSimulator(FluidWorld& world, double base_tick_seconds = FLUID_BASE_TICK_SECONDS,
                            std::int64_t max_updates_per_frame = DEFAULT_MAX_UPDATES_PER_FRAME);

    // Revisits one cell. Without a liquid id the cell also gets a contact check and is scheduled
    // for every liquid. LookupError for a liquid id that is not water or lava.
    void schedule_cell_update(std::int64_t x, std::int64_t y, std::int64_t z, bool priority = false,
                              std::optional<std::int64_t> fluid_id = std::nullopt);
    // Revisits a cell and its six face neighbours; the centre gets a contact check. Called by the
    // scene with priority after every block edit.
    void schedule_nearby_updates(std::int64_t x, std::int64_t y, std::int64_t z, bool priority = false,
                                 std::optional<std::int64_t> fluid_id = std::nullopt);
    bool has_pending_updates() const { return !cells_to_update_.empty(); }
    // Adopts the committed window as known after a (re)load: its chunks never count as entering
    // and their old edits are not woken.
    void remember_loaded_chunks();
    // Follows the window's changes; called every fixed step right after the chunk manager's update.
    void synchronize_committed_chunk_window();
    // Advances the clock and runs at most the budget of cell updates. Returns the cells whose block
    // id changed in this call, ascending; state-only changes are not reported.
    std::vector<WorldCell> update(double dt);

    double base_tick_seconds() const { return base_tick_seconds_; }
    std::int64_t max_updates_per_frame() const { return max_updates_per_frame_; }
    std::int64_t current_tick() const { return current_tick_; }
    // Cell updates run since construction, for measurements.
    std::uint64_t cell_updates_run() const { return cell_updates_run_; }
    const FluidUpdateQueue& cells_to_update() const { return cells_to_update_; }
    const std::map<ChunkCoord, std::set<FluidUpdate>>& updates_waiting_for_chunk() const {
        return updates_waiting_for_chunk_;
    }
    std::size_t drop_search_cache_size() const { return drop_search_cell_cache_.size(); }
    // Off, every search cell is read from the world as if the cache were emptied before each
    // lookup; for measuring and checking the cache, the game leaves it on.
    void set_drop_search_cache_enabled(bool enabled);

private:
    void schedule_for_liquids(const WorldCell& cell, bool priority, std::optional<std::int64_t> fluid_id);
    void defer_update_for_unavailable_cell(const WorldCell& update_cell, std::uint8_t liquid,
                                           const WorldCell& unavailable_cell);
    void resume_updates_waiting_for_chunk(const ChunkCoord& chunk_coord);
    void wake_recent_block_edits_in_chunk(const ChunkCoord& chunk_coord);
    void enter_chunk(const ChunkCoord& chunk_coord);
    void advance_clock(double dt);

    std::int64_t block_at(const WorldCell& cell) const;
    std::uint8_t state_at(const WorldCell& cell) const;
    void update_cell(const WorldCell& cell, std::uint8_t liquid);
    std::optional<std::uint8_t> decide_liquid_state(const WorldCell& cell, std::uint8_t liquid);
    std::optional<bool> has_source_support(const WorldCell& cell, std::uint8_t liquid) const;
    std::optional<bool> cell_can_spread_horizontally(const WorldCell& cell, std::uint8_t liquid) const;
    void spread_liquid_from_cell(const WorldCell& cell, std::uint8_t liquid, std::uint8_t state);
    bool flows_downward_into(const WorldCell& below, std::int64_t below_block, std::uint8_t liquid);
    std::uint8_t directions_toward_nearest_drop(const WorldCell& cell, std::uint8_t liquid,
                                                const DropSearchCandidates& candidates, int distance);
    std::uint8_t get_drop_search_flags(const WorldCell& cell, std::uint8_t liquid);
    std::uint8_t compute_drop_search_flags(const WorldCell& cell, std::uint8_t liquid) const;
    bool write_fluid_state_if_stronger(const WorldCell& cell, std::uint8_t liquid, std::uint8_t state);
    bool write_fluid_state(const WorldCell& cell, std::uint8_t liquid, std::uint8_t state,
                           std::int64_t previous_block);
    bool clear_fluid_at(const WorldCell& cell, std::uint8_t liquid);
    void invalidate_drop_search_cells_changed_at(const WorldCell& cell);
    bool react_fluid_contact_at(const WorldCell& cell, std::int64_t block);
    bool solidify_lava_at(const WorldCell& cell);
    void schedule_changed_nearby_updates(const WorldCell& cell, std::uint8_t liquid);
    void clear_drop_search_cache() { drop_search_cell_cache_.clear(); }

    FluidWorld& world_;
    double base_tick_seconds_;
    std::int64_t max_updates_per_frame_;
    FluidUpdateQueue cells_to_update_;
    double accumulator_ = 0.0;
    std::int64_t current_tick_ = 0;
    std::uint64_t cell_updates_run_ = 0;
    std::set<WorldCell> changed_block_id_positions_this_tick_;
    DropSearchCache drop_search_cell_cache_{MAX_DROP_SEARCH_CACHE_CELLS};
    bool drop_search_cache_enabled_ = true;
    WorldCellSet pending_reaction_checks_;
    std::map<ChunkCoord, std::set<FluidUpdate>> updates_waiting_for_chunk_;
    std::set<ChunkCoord> known_committed_chunk_window_;
    std::int64_t known_committed_chunk_window_revision_;
};

}  // namespace voxmire
