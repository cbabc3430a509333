/*
 * Runs water and lava over the world through per-liquid queues of woken cells. `update` advances a
 * tick clock, opens each liquid's next generation once it is due, then pops cells in turn between
 * the liquids until the per-call budget runs out; `update_cell` applies the flow rules, and each
 * successful write invalidates drop-search cache entries, may trigger the lava–water reaction and
 * reschedules the seven direct cells as deferred work. A read that hits an unavailable cell (block
 * id below 0) parks the update under that cell's chunk, and the window-tracking methods resume it
 * when the chunk enters. The queue, the pending contact checks, the changed-cell set and the
 * drop-search cache are shared by all these paths.
 */
#include "world/fluids/fluid_simulator.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"

namespace voxmire {

namespace {

// Kept as 8-bit ids so they compare directly with the `liquid` bytes passed through the flow
// rules; cobblestone is what lava becomes on contact with water.
constexpr std::uint8_t WATER_ID = block_id(BlockType::WATER);
constexpr std::uint8_t LAVA_ID = block_id(BlockType::LAVA);
constexpr std::uint8_t COBBLESTONE_ID = block_id(BlockType::COBBLESTONE);

WorldCell offset(const WorldCell& cell, const CellOffset& step) {
    return {cell.x + step[0], cell.y + step[1], cell.z + step[2]};
}

WorldCell below(const WorldCell& cell) { return {cell.x, cell.y - 1, cell.z}; }
WorldCell above(const WorldCell& cell) { return {cell.x, cell.y + 1, cell.z}; }

// Any id other than water maps to water, so this is only meaningful for the two liquids in
// FLUID_CONFIGS.
std::uint8_t other_liquid(std::uint8_t liquid) { return liquid == WATER_ID ? LAVA_ID : WATER_ID; }

// Solid for the flow rules is everything collidable; unavailable cells (-1) are asked about first.
bool is_solid_for_flow(std::int64_t block) { return is_collidable(block); }

// A liquid may flow into air or tall grass.
bool is_open(std::int64_t block) { return block >= 0 && is_replaceable(block) && !is_liquid(block); }

// Throws LookupError through fluid_config_index for an id that is not in FLUID_CONFIGS.
const FluidConfig& config_of(std::uint8_t liquid) { return FLUID_CONFIGS[fluid_config_index(liquid)].config; }

}  // namespace

// A linear search over the two entries; callers also use it purely to reject unknown ids before
// scheduling.
std::size_t fluid_config_index(std::int64_t fluid_id) {
    for (std::size_t i = 0; i < FLUID_CONFIGS.size(); ++i) {
        if (FLUID_CONFIGS[i].fluid_id == fluid_id) {
            return i;
        }
    }
    throw LookupError(fmt::format("Unknown liquid block id: {}", fluid_id));
}

// Only ever moves the next generation earlier: with 15 pending, a request for 11 gives 11, and a
// later request for 20 leaves 11.
void FluidUpdateFrontier::pull_step_to(std::int64_t tick) {
    if (!next_step_tick_ || *next_step_tick_ > tick) {
        next_step_tick_ = tick;
    }
}

void FluidUpdateFrontier::schedule(const WorldCell& cell, std::int64_t current_tick, std::int64_t delay_ticks,
                                   bool priority, bool defer) {
    // The cell is already in the current generation. Without `defer` it stays there; with `defer`
    // it leaves the ready set, so its deque entry goes stale and pop_ready skips it, and it joins
    // the next generation.
    if (ready_set_.contains(cell)) {
        if (!defer) {
            return;
        }
        ready_set_.erase(cell);
        if (next_set_.contains(cell)) {
            return;
        }
        next_.push_back(cell);
        next_set_.insert(cell);
        pull_step_to(current_tick + delay_ticks);
        return;
    }
    // Already queued for the next generation: nothing is added, but priority can still pull that
    // generation forward.
    if (next_set_.contains(cell)) {
        if (priority) {
            pull_step_to(current_tick + 1);
        }
        return;
    }
    next_.push_back(cell);
    next_set_.insert(cell);
    // A new cell is due after the liquid's delay: water (delay 5) scheduled at tick 10 is due at
    // 15, or at 11 with priority.
    pull_step_to(current_tick + (priority ? 1 : delay_ticks));
}

void FluidUpdateFrontier::begin_due_step(std::int64_t current_tick) {
    // A new generation opens only when the current one is fully drained, so a liquid never runs
    // two generations at once.
    if (!ready_set_.empty() || next_set_.empty() || !next_step_tick_ || *next_step_tick_ > current_tick) {
        return;
    }
    // The whole next generation becomes current; the moved-from containers are cleared so they are
    // reliably empty.
    ready_ = std::move(next_);
    ready_set_ = std::move(next_set_);
    next_.clear();
    next_set_.clear();
    next_step_tick_.reset();
}

std::optional<WorldCell> FluidUpdateFrontier::pop_ready() {
    while (!ready_.empty()) {
        const WorldCell cell = ready_.front();
        ready_.pop_front();
        // An entry is live only if it is still in the set; erasing it there also stops a duplicate
        // deque entry from returning the same cell twice.
        if (ready_set_.erase(cell) != 0) {
            return cell;
        }
    }
    return std::nullopt;
}

void FluidUpdateQueue::schedule(std::int64_t fluid_id, const WorldCell& cell, std::int64_t current_tick,
                                bool priority, bool defer) {
    const std::size_t index = fluid_config_index(fluid_id);
    // Unknown ids throw LookupError here before any frontier is touched.
    frontiers_[index].schedule(cell, current_tick, FLUID_CONFIGS[index].config.update_delay_ticks, priority, defer);
}

void FluidUpdateQueue::begin_due_steps(std::int64_t current_tick) {
    for (FluidUpdateFrontier& frontier : frontiers_) {
        frontier.begin_due_step(current_tick);
    }
}

std::optional<FluidUpdate> FluidUpdateQueue::pop_next_ready() {
    for (std::size_t attempt = 0; attempt < frontiers_.size(); ++attempt) {
        // Starts at the liquid whose turn it is. With both liquids holding cells, turns alternate;
        // if lava is empty when it is lava's turn, water gives the cell and the turn stays with
        // lava.
        const std::size_t index = (next_ready_fluid_index_ + attempt) % frontiers_.size();
        if (std::optional<WorldCell> cell = frontiers_[index].pop_ready()) {
            next_ready_fluid_index_ = (index + 1) % frontiers_.size();
            return FluidUpdate{FLUID_CONFIGS[index].fluid_id, *cell};
        }
    }
    return std::nullopt;
}

// Counts only live cells from the sets; stale deque entries are not included.
std::size_t FluidUpdateQueue::size() const {
    std::size_t total = 0;
    for (const FluidUpdateFrontier& frontier : frontiers_) {
        total += frontier.size();
    }
    return total;
}

// The window is captured at construction, so chunks already committed then never count as entering
// on the first synchronize.
FluidSimulator::FluidSimulator(FluidWorld& world, double base_tick_seconds, std::int64_t max_updates_per_frame)
    : world_(world),
      base_tick_seconds_(base_tick_seconds),
      max_updates_per_frame_(max_updates_per_frame),
      known_committed_chunk_window_(world.committed_chunk_window()),
      known_committed_chunk_window_revision_(world.committed_chunk_window_revision()) {
    // Written so that NaN is refused too.
    if (!(base_tick_seconds > 0.0)) {
        // The comparison is negated so that NaN, which fails every comparison, is rejected as
        // well.
        throw ArgumentError("base_tick_seconds must be greater than zero");
    }
    if (max_updates_per_frame <= 0) {
        throw ArgumentError("max_updates_per_frame must be greater than zero");
    }
}

void FluidSimulator::set_drop_search_cache_enabled(bool enabled) {
    // Emptying on every toggle keeps entries from an earlier mode from being read later.
    drop_search_cache_enabled_ = enabled;
    clear_drop_search_cache();
}

// ---- scheduling, parking and the chunk window ----

void FluidSimulator::schedule_for_liquids(const WorldCell& cell, bool priority, std::optional<std::int64_t> fluid_id) {
    if (fluid_id) {
        // Scheduling here never defers, so a cell already due in the current generation stays
        // there.
        cells_to_update_.schedule(*fluid_id, cell, current_tick_, priority, false);
        return;
    }
    for (const FluidConfigEntry& entry : FLUID_CONFIGS) {
        cells_to_update_.schedule(entry.fluid_id, cell, current_tick_, priority, false);
    }
}

void FluidSimulator::schedule_cell_update(std::int64_t x, std::int64_t y, std::int64_t z, bool priority,
                                          std::optional<std::int64_t> fluid_id) {
    const WorldCell cell{x, y, z};
    if (fluid_id) {
        // Called only for its LookupError, so an unknown id fails before anything is scheduled.
        fluid_config_index(*fluid_id);
    } else {
        // Without a liquid, the cell's change is unknown, so every cached search flag is dropped
        // and the cell gets a contact check on its next update.
        clear_drop_search_cache();
        pending_reaction_checks_.insert(cell);
    }
    schedule_for_liquids(cell, priority, fluid_id);
}

void FluidSimulator::schedule_nearby_updates(std::int64_t x, std::int64_t y, std::int64_t z, bool priority,
                                             std::optional<std::int64_t> fluid_id) {
    if (fluid_id) {
        fluid_config_index(*fluid_id);
    }
    const WorldCell centre{x, y, z};
    // The whole cache is emptied rather than only the entries around the centre.
    clear_drop_search_cache();
    pending_reaction_checks_.insert(centre);
    for (const FluidConfigEntry& entry : FLUID_CONFIGS) {
        if (fluid_id && *fluid_id != entry.fluid_id) {
            continue;
        }
        // The centre itself is among DIRECT_NEIGHBORS, so seven cells are scheduled per liquid.
        for (const CellOffset& step : DIRECT_NEIGHBORS) {
            cells_to_update_.schedule(entry.fluid_id, offset(centre, step), current_tick_, priority, false);
        }
    }
}

void FluidSimulator::defer_update_for_unavailable_cell(const WorldCell& update_cell, std::uint8_t liquid,
                                                       const WorldCell& unavailable_cell) {
    const std::int64_t size = world_.chunk_size();
    // floor_div maps negative coordinates to the right chunk: with size 16, x = -1 is in chunk -1,
    // not 0.
    const ChunkCoord chunk{floor_div(unavailable_cell.x, size), floor_div(unavailable_cell.y, size),
                           floor_div(unavailable_cell.z, size)};
    // The set drops duplicates, so an update parked twice for the same chunk resumes once.
    updates_waiting_for_chunk_[chunk].insert(FluidUpdate{liquid, update_cell});
}

void FluidSimulator::resume_updates_waiting_for_chunk(const ChunkCoord& chunk_coord) {
    const auto found = updates_waiting_for_chunk_.find(chunk_coord);
    if (found == updates_waiting_for_chunk_.end()) {
        return;
    }
    // The set is moved out and its map entry erased before rescheduling, so the entry is gone
    // before any new parking can happen.
    const std::set<FluidUpdate> waiting = std::move(found->second);
    updates_waiting_for_chunk_.erase(found);
    for (const FluidUpdate& entry : waiting) {
        // Resumed updates carry their liquid id, so they skip the cache clear and contact check,
        // and get priority, falling due on the next tick.
        schedule_cell_update(entry.cell.x, entry.cell.y, entry.cell.z, true, entry.fluid_id);
    }
}

void FluidSimulator::wake_recent_block_edits_in_chunk(const ChunkCoord& chunk_coord) {
    // Block edits the world recorded for this chunk, in chunk-local coordinates; they are sorted
    // so the order of waking is deterministic.
    std::vector<std::array<int, 3>> local_cells = world_.consume_edited_blocks_for_chunk(chunk_coord);
    std::sort(local_cells.begin(), local_cells.end());
    const std::int64_t size = world_.chunk_size();
    for (const auto& [lx, ly, lz] : local_cells) {
        schedule_nearby_updates(chunk_coord.x * size + lx, chunk_coord.y * size + ly, chunk_coord.z * size + lz, true);
    }
}

void FluidSimulator::enter_chunk(const ChunkCoord& chunk_coord) {
    // Parked updates are resumed before the chunk's recorded edits wake their neighbourhoods.
    resume_updates_waiting_for_chunk(chunk_coord);
    wake_recent_block_edits_in_chunk(chunk_coord);
}

void FluidSimulator::remember_loaded_chunks() {
    clear_drop_search_cache();
    std::set<ChunkCoord> window = world_.committed_chunk_window();
    std::vector<ChunkCoord> resumable;
    // Chunks are collected first because resuming erases from the map being iterated.
    for (const auto& [chunk_coord, waiting] : updates_waiting_for_chunk_) {
        if (window.contains(chunk_coord)) {
            resumable.push_back(chunk_coord);
        }
    }
    for (const ChunkCoord& chunk_coord : resumable) {
        resume_updates_waiting_for_chunk(chunk_coord);
    }
    known_committed_chunk_window_ = std::move(window);
    known_committed_chunk_window_revision_ = world_.committed_chunk_window_revision();
}

void FluidSimulator::synchronize_committed_chunk_window() {
    const std::int64_t revision = world_.committed_chunk_window_revision();
    if (revision == known_committed_chunk_window_revision_) {
        return;
    }
    clear_drop_search_cache();
    const FluidChunkWindowDelta delta = world_.last_committed_chunk_window_delta();
    // The delta is used only when it links exactly the known revision to the current one;
    // otherwise the entering chunks are recomputed from the full window.
    if (delta.revision == revision && delta.previous_revision == known_committed_chunk_window_revision_) {
        for (const ChunkCoord& chunk_coord : delta.removed_chunk_coords) {
            known_committed_chunk_window_.erase(chunk_coord);
        }
        known_committed_chunk_window_.insert(delta.entering_chunk_coords.begin(), delta.entering_chunk_coords.end());
        known_committed_chunk_window_revision_ = revision;
        for (const ChunkCoord& chunk_coord : delta.entering_chunk_coords) {
            enter_chunk(chunk_coord);
        }
        return;
    }
    std::set<ChunkCoord> window = world_.committed_chunk_window();
    std::vector<ChunkCoord> entering;
    // Both sets are sorted, so set_difference yields the chunks now committed that were not known
    // before; removed chunks simply drop out with the replacement.
    std::set_difference(window.begin(), window.end(), known_committed_chunk_window_.begin(),
                        known_committed_chunk_window_.end(), std::back_inserter(entering));
    known_committed_chunk_window_ = std::move(window);
    known_committed_chunk_window_revision_ = revision;
    for (const ChunkCoord& chunk_coord : entering) {
        enter_chunk(chunk_coord);
    }
}

// ---- the clock and the update loop ----

void FluidSimulator::advance_clock(double dt) {
    // Negative steps are ignored rather than winding the clock back.
    accumulator_ += std::max(0.0, dt);
    // The tiny addition absorbs rounding, so that three steps of 1/60 s make exactly one tick.
    const auto ticks = static_cast<std::int64_t>(std::floor((accumulator_ + base_tick_seconds_ * 1e-9) / base_tick_seconds_));
    if (ticks > 0) {
        current_tick_ += ticks;
        // Several ticks can pass at once: dt 0.12 with a 0.05 s tick gives 2 ticks and keeps 0.02.
        // The clamp absorbs the small negative the rounding allowance can leave.
        accumulator_ = std::max(0.0, accumulator_ - static_cast<double>(ticks) * base_tick_seconds_);
    }
}

std::vector<WorldCell> FluidSimulator::update(double dt) {
    if (cells_to_update_.empty()) {
        // With nothing queued the clock does not advance and idle time is dropped, so it cannot
        // turn into a burst of ticks later.
        accumulator_ = 0.0;
        clear_drop_search_cache();
        return {};
    }
    advance_clock(dt);
    cells_to_update_.begin_due_steps(current_tick_);
    changed_block_id_positions_this_tick_.clear();
    // Each call runs at most max_updates_per_frame cell updates, shared between the liquids
    // through pop_next_ready.
    for (std::int64_t i = 0; i < max_updates_per_frame_; ++i) {
        const std::optional<FluidUpdate> next = cells_to_update_.pop_next_ready();
        if (!next) {
            break;
        }
        update_cell(next->cell, next->fluid_id);
        ++cell_updates_run_;
    }
    if (cells_to_update_.empty()) {
        clear_drop_search_cache();
    }
    // The changed cells come from a std::set, so they are returned in ascending order.
    std::vector<WorldCell> changed(changed_block_id_positions_this_tick_.begin(),
                                   changed_block_id_positions_this_tick_.end());
    changed_block_id_positions_this_tick_.clear();
    return changed;
}

// ---- the flow rules ----

std::int64_t FluidSimulator::block_at(const WorldCell& cell) const {
    return world_.get_block_at_grid(cell.x, cell.y, cell.z);
}

std::uint8_t FluidSimulator::state_at(const WorldCell& cell) const {
    return world_.get_fluid_state_at_grid(cell.x, cell.y, cell.z);
}

void FluidSimulator::update_cell(const WorldCell& cell, std::uint8_t liquid) {
    const std::int64_t block = block_at(cell);
    if (block < 0) {
        // An unavailable cell parks its own update under its own chunk.
        defer_update_for_unavailable_cell(cell, liquid, cell);
        return;
    }
    // A pending contact check is consumed once; if the reaction turned any cell into cobblestone,
    // the flow rules are skipped for this visit.
    if (pending_reaction_checks_.erase(cell) != 0 && react_fluid_contact_at(cell, block)) {
        return;
    }
    // The cell no longer holds this liquid, so there is nothing to do for it.
    if (block != liquid) {
        return;
    }
    const std::uint8_t state = state_at(cell);
    // A cell holding the liquid block with an empty fluid state is made a source.
    if (state == FLUID_EMPTY) {
        if (write_fluid_state(cell, liquid, FLUID_SOURCE, block)) {
            schedule_changed_nearby_updates(cell, liquid);
        }
        return;
    }
    // Sources never decay here; they only spread.
    if (is_fluid_source(state)) {
        spread_liquid_from_cell(cell, liquid, state);
        return;
    }
    // No decision means the update was parked on an unavailable cell.
    const std::optional<std::uint8_t> decided = decide_liquid_state(cell, liquid);
    if (!decided) {
        return;
    }
    if (*decided == FLUID_EMPTY) {
        if (clear_fluid_at(cell, liquid)) {
            schedule_changed_nearby_updates(cell, liquid);
        }
        return;
    }
    if (*decided != state) {
        if (write_fluid_state(cell, liquid, *decided, block)) {
            schedule_changed_nearby_updates(cell, liquid);
        }
        return;
    }
    // An unchanged flowing cell goes on to spread.
    spread_liquid_from_cell(cell, liquid, state);
}

std::optional<std::uint8_t> FluidSimulator::decide_liquid_state(const WorldCell& cell, std::uint8_t liquid) {
    const FluidConfig& config = config_of(liquid);
    bool source_support = false;
    // Only liquids with infinite sources (water in FLUID_CONFIGS) can gain a source from two
    // source neighbours, and only over support below.
    if (config.infinite_sources) {
        const std::optional<bool> support = has_source_support(cell, liquid);
        if (!support) {
            defer_update_for_unavailable_cell(cell, liquid, below(cell));
            return std::nullopt;
        }
        source_support = *support;
    }
    int strongest = 0;
    int source_neighbors = 0;
    for (const CellOffset& step : HORIZONTAL_NEIGHBORS) {
        const WorldCell neighbor = offset(cell, step);
        const std::int64_t block = block_at(neighbor);
        if (block < 0) {
            defer_update_for_unavailable_cell(cell, liquid, neighbor);
            return std::nullopt;
        }
        if (block != liquid) {
            continue;
        }
        const std::uint8_t state = state_at(neighbor);
        // The count is bumped only when there is support and the neighbour is a source, so the
        // second such neighbour returns at once without reading the remaining neighbours.
        if (source_support && is_fluid_source(state) && ++source_neighbors >= 2) {
            return FLUID_SOURCE;
        }
        // A neighbour feeds this cell only if it can itself spread sideways, so a neighbour about
        // to fall does not feed it.
        const std::optional<bool> feeds = cell_can_spread_horizontally(neighbor, liquid);
        if (!feeds) {
            defer_update_for_unavailable_cell(cell, liquid, below(neighbor));
            return std::nullopt;
        }
        if (*feeds) {
            strongest = std::max(strongest, fluid_level(state));
        }
    }
    const WorldCell up = above(cell);
    const std::int64_t block_above = block_at(up);
    if (block_above < 0) {
        defer_update_for_unavailable_cell(cell, liquid, up);
        return std::nullopt;
    }
    // Liquid with a level above falls into this cell, overriding anything fed from the sides.
    if (block_above == liquid && fluid_level(state_at(up)) > 0) {
        return make_falling_state();
    }
    // Decay per step: a neighbour at level 5 feeds water 4 and lava 3; a result below
    // FLUID_MIN_LEVEL empties the cell.
    const int level = strongest - config.horizontal_level_decrease;
    return static_cast<std::uint8_t>(level < FLUID_MIN_LEVEL ? FLUID_EMPTY : level);
}

// Support is a collidable block below or a source of the same liquid; nullopt means the cell below
// is unavailable.
std::optional<bool> FluidSimulator::has_source_support(const WorldCell& cell, std::uint8_t liquid) const {
    const WorldCell down = below(cell);
    const std::int64_t block = block_at(down);
    if (block < 0) {
        return std::nullopt;
    }
    if (is_solid_for_flow(block)) {
        return true;
    }
    return block == liquid && is_fluid_source(state_at(down));
}

// Sideways spread is allowed over a collidable block or over the same liquid with an empty state
// or a source; over flowing liquid, an open cell or anything else it is refused.
std::optional<bool> FluidSimulator::cell_can_spread_horizontally(const WorldCell& cell, std::uint8_t liquid) const {
    const WorldCell down = below(cell);
    const std::int64_t block = block_at(down);
    if (block < 0) {
        return std::nullopt;
    }
    if (is_solid_for_flow(block)) {
        return true;
    }
    if (block != liquid) {
        return false;
    }
    const std::uint8_t state = state_at(down);
    return state == FLUID_EMPTY || is_fluid_source(state);
}

// True means the liquid went (or keeps going) down and sideways spread is skipped. A source or
// empty state below returns false, so the liquid spreads over it instead.
bool FluidSimulator::flows_downward_into(const WorldCell& down, std::int64_t below_block, std::uint8_t liquid) {
    if (below_block == liquid) {
        const std::uint8_t state = state_at(down);
        if (state == FLUID_EMPTY || is_fluid_source(state)) {
            return false;
        }
        // Flowing liquid below is turned into a falling state, and neighbours are woken only when
        // that write succeeds.
        if (state != make_falling_state() && write_fluid_state(down, liquid, make_falling_state(), below_block)) {
            schedule_changed_nearby_updates(down, liquid);
        }
        return true;
    }
    // Non-open blocks below, such as solids or the other liquid, stop the downward flow.
    if (!is_open(below_block)) {
        return false;
    }
    if (write_fluid_state(down, liquid, make_falling_state(), below_block)) {
        schedule_changed_nearby_updates(down, liquid);
    }
    return true;
}

void FluidSimulator::spread_liquid_from_cell(const WorldCell& cell, std::uint8_t liquid, std::uint8_t state) {
    if (fluid_level(state) == 0) {
        return;
    }
    const WorldCell down = below(cell);
    const std::int64_t below_block = block_at(down);
    if (below_block < 0) {
        defer_update_for_unavailable_cell(cell, liquid, down);
        return;
    }
    // Liquid does not spread sideways while resting on the other liquid.
    if (flows_downward_into(down, below_block, liquid) || below_block == other_liquid(liquid)) {
        return;
    }
    const FluidConfig& config = config_of(liquid);
    // Neighbours receive the cell's level minus the liquid's decrease; below FLUID_MIN_LEVEL
    // nothing spreads.
    const int spread = fluid_level(state) - config.horizontal_level_decrease;
    if (spread < FLUID_MIN_LEVEL) {
        return;
    }
    DropSearchCandidates candidates;
    bool any_writable = false;
    for (std::size_t direction = 0; direction < HORIZONTAL_NEIGHBORS.size(); ++direction) {
        const WorldCell neighbor = offset(cell, HORIZONTAL_NEIGHBORS[direction]);
        const std::int64_t block = block_at(neighbor);
        // An unavailable neighbour parks this cell's update, but the other directions are still
        // processed in this visit.
        if (block < 0) {
            defer_update_for_unavailable_cell(cell, liquid, neighbor);
            continue;
        }
        bool writable = false;
        if (block == liquid) {
            const std::uint8_t neighbor_state = state_at(neighbor);
            writable = !is_fluid_source(neighbor_state) && fluid_level(neighbor_state) < spread;
        } else if (is_open(block)) {
            writable = true;
        } else {
            continue;
        }
        // Passable neighbours are candidates even when not writable, so the drop search can still
        // route through them.
        candidates.directions[candidates.count++] = static_cast<std::uint8_t>(direction);
        any_writable = any_writable || writable;
    }
    // When no candidate can take a higher level, the drop search is skipped entirely.
    if (!any_writable) {
        return;
    }
    const std::uint8_t chosen = directions_toward_nearest_drop(cell, liquid, candidates, config.drop_search_distance);
    for (std::size_t i = 0; i < candidates.count; ++i) {
        // Bit i of `chosen` refers to candidate i, not to index i of HORIZONTAL_NEIGHBORS, so the
        // direction is looked up through candidates.directions.
        if ((chosen & (1u << i)) == 0) {
            continue;
        }
        const WorldCell neighbor = offset(cell, HORIZONTAL_NEIGHBORS[candidates.directions[i]]);
        if (write_fluid_state_if_stronger(neighbor, liquid, static_cast<std::uint8_t>(spread))) {
            schedule_changed_nearby_updates(neighbor, liquid);
        }
    }
}

std::uint8_t FluidSimulator::directions_toward_nearest_drop(const WorldCell& cell, std::uint8_t liquid,
                                                            const DropSearchCandidates& candidates, int distance) {
    // Adapts the search to this cell: the callback gets horizontal offsets at the same height and
    // answers from the cached or freshly computed flags.
    return voxmire::directions_toward_nearest_drop(candidates, distance, [&](int dx, int dz) {
        return get_drop_search_flags(WorldCell{cell.x + dx, cell.y, cell.z + dz}, liquid);
    });
}

std::uint8_t FluidSimulator::compute_drop_search_flags(const WorldCell& cell, std::uint8_t liquid) const {
    const std::int64_t block = block_at(cell);
    // KNOWN is always set, so a computed result is never 0, which the cache reserves for a missing
    // entry.
    std::uint8_t flags = DROP_SEARCH_KNOWN;
    // Unavailable and blocking cells are only KNOWN: they are neither passable nor an opening.
    if (block < 0 || (block != liquid && !is_open(block))) {
        return flags;
    }
    flags |= DROP_SEARCH_PASSABLE;
    const WorldCell down = below(cell);
    const std::int64_t below_block = block_at(down);
    // A drop opens below over flowing liquid of the same kind or an open cell; an unavailable
    // block below is not open.
    if (below_block == liquid) {
        const std::uint8_t state = state_at(down);
        if (state != FLUID_EMPTY && !is_fluid_source(state)) {
            flags |= DROP_SEARCH_DOWNWARD_OPENING;
        }
    } else if (is_open(below_block)) {
        flags |= DROP_SEARCH_DOWNWARD_OPENING;
    }
    return flags;
}

std::uint8_t FluidSimulator::get_drop_search_flags(const WorldCell& cell, std::uint8_t liquid) {
    if (!drop_search_cache_enabled_) {
        return compute_drop_search_flags(cell, liquid);
    }
    // A 0 from the cache always means absent, since stored flags always include KNOWN; that also
    // satisfies insert's precondition that the cell has no entry.
    if (const std::uint8_t cached = drop_search_cell_cache_.find(liquid, cell); cached != 0) {
        return cached;
    }
    const std::uint8_t flags = compute_drop_search_flags(cell, liquid);
    drop_search_cell_cache_.insert(liquid, cell, flags);
    return flags;
}

// ---- writes and the contact reaction ----

bool FluidSimulator::write_fluid_state_if_stronger(const WorldCell& cell, std::uint8_t liquid, std::uint8_t state) {
    const std::int64_t block = block_at(cell);
    if (block == liquid) {
        const std::uint8_t current = state_at(cell);
        // Sources and cells already at this level or higher are left alone; other blocks go to
        // write_fluid_state and the world's set call.
        if (is_fluid_source(current) || fluid_level(current) >= fluid_level(state)) {
            return false;
        }
    }
    return write_fluid_state(cell, liquid, state, block);
}

bool FluidSimulator::write_fluid_state(const WorldCell& cell, std::uint8_t liquid, std::uint8_t state,
                                       std::int64_t previous_block) {
    // If the world refuses the write, nothing else happens and false is returned.
    if (!world_.set_fluid_state_at_grid(cell.x, cell.y, cell.z, liquid, state)) {
        return false;
    }
    invalidate_drop_search_cells_changed_at(cell);
    // Only a change of block id is reported and can start the lava–water reaction; a level change
    // within the same liquid is neither.
    if (previous_block != liquid) {
        changed_block_id_positions_this_tick_.insert(cell);
        react_fluid_contact_at(cell, liquid);
    }
    return true;
}

bool FluidSimulator::clear_fluid_at(const WorldCell& cell, std::uint8_t liquid) {
    if (!world_.clear_fluid_at(cell.x, cell.y, cell.z, liquid)) {
        return false;
    }
    // Clearing always removes the liquid block, so it is always reported as a block id change.
    invalidate_drop_search_cells_changed_at(cell);
    changed_block_id_positions_this_tick_.insert(cell);
    return true;
}

// A cell's search flags depend on its own block and the block below, so a change here stales the
// entries at this cell and at the cell above, for both liquids.
void FluidSimulator::invalidate_drop_search_cells_changed_at(const WorldCell& cell) {
    if (drop_search_cell_cache_.size() == 0) {
        return;
    }
    for (const FluidConfigEntry& entry : FLUID_CONFIGS) {
        drop_search_cell_cache_.erase(entry.fluid_id, cell);
        drop_search_cell_cache_.erase(entry.fluid_id, above(cell));
    }
}

bool FluidSimulator::react_fluid_contact_at(const WorldCell& cell, std::int64_t block) {
    if (block == LAVA_ID) {
        // Lava touching any water turns itself to cobblestone.
        return !world_.get_face_adjacent_fluid_positions(cell.x, cell.y, cell.z, WATER_ID).empty() &&
               solidify_lava_at(cell);
    }
    if (block != WATER_ID) {
        return false;
    }
    bool solidified = false;
    for (const WorldCell& lava : world_.get_face_adjacent_fluid_positions(cell.x, cell.y, cell.z, LAVA_ID)) {
        // The call is written first so every adjacent lava cell is tried rather than stopping at
        // the first success.
        solidified = solidify_lava_at(lava) || solidified;
    }
    return solidified;
}

bool FluidSimulator::solidify_lava_at(const WorldCell& cell) {
    // The replacement succeeds only while the cell still holds lava; otherwise nothing is changed.
    if (!world_.replace_fluid_with_block_at(cell.x, cell.y, cell.z, LAVA_ID, COBBLESTONE_ID)) {
        return false;
    }
    // The cell is no longer liquid, so its pending contact check is dropped.
    pending_reaction_checks_.erase(cell);
    invalidate_drop_search_cells_changed_at(cell);
    changed_block_id_positions_this_tick_.insert(cell);
    // Neighbours of the new cobblestone are rescheduled for both liquids, since either may now
    // flow differently around it.
    for (const FluidConfigEntry& entry : FLUID_CONFIGS) {
        schedule_changed_nearby_updates(cell, entry.fluid_id);
    }
    return true;
}

void FluidSimulator::schedule_changed_nearby_updates(const WorldCell& cell, std::uint8_t liquid) {
    for (const CellOffset& step : DIRECT_NEIGHBORS) {
        // Scheduled with `defer`, so a neighbour still due in the current generation moves to the
        // next one, and a change spreads one step per generation rather than cascading within it.
        cells_to_update_.schedule(liquid, offset(cell, step), current_tick_, false, true);
    }
}

}  // namespace voxmire
