/*
 * Prepares the sky light of a chunk window moved by one chunk as a chain of resumable coroutine
 * steps. The top-level coroutine builds one ShiftState and passes its address to each
 * sub-sequence. It drains each sub-sequence by yielding a step whenever an advance does not
 * finish, so the caller sees one flat sequence. Vertical moves first test for a dark window and
 * for an isolated entering layer, and either test can end the preparation early. Otherwise the
 * entering slab gets direct light, and an edit over the target window removes light tied to the
 * leaving slab or the old top, then seeds, propagates and packs the changed chunks. Any shift
 * other than one chunk along one axis is rebuilt whole, and ShiftedSkyLightPreparation wraps the
 * sequence and latches its result.
 */
#include "world/lighting/shifted_sky_light_preparation.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <unordered_map>

#include "utils/errors.hpp"
#include "world/lighting/sky_light_edit.hpp"

namespace voxmire {
namespace {

constexpr ChunkCoord UP{0, 1, 0};
constexpr ChunkCoord DOWN{0, -1, 0};
// One level under full direct light: the level a transmitting cell takes from a fully direct
// neighbor across a face.
constexpr int SEED_LEVEL = MAX_SKY_LIGHT_LEVEL - 1;

// Everything one preparation keeps between its steps. Lives in the coroutine frame, so the
// edit buffer may refer to the view and the target window held here.
struct ShiftState {
    // Null window pointers select the owned copies.
    ShiftState(std::shared_ptr<const SkyLightChunkView> chunks, ChunkCoordSet owned_committed,
               ChunkCoordSet owned_target, const ChunkCoordSet* borrowed_committed,
               const ChunkCoordSet* borrowed_target, std::vector<ChunkCoord> entering, std::vector<ChunkCoord> leaving,
               ChunkCoord shift)
        : chunks(std::move(chunks)),
          owned_committed(std::move(owned_committed)),
          owned_target(std::move(owned_target)),
          committed(borrowed_committed ? *borrowed_committed : this->owned_committed),
          target(borrowed_target ? *borrowed_target : this->owned_target),
          entering(std::move(entering)),
          leaving(std::move(leaving)),
          entering_set(this->entering.begin(), this->entering.end()),
          shift(shift),
          retained_offset{-shift.x, -shift.y, -shift.z} {}

    // Every chunk read goes through the shared view, so target and leaving coordinates alike must
    // resolve there.
    Chunk& chunk(const ChunkCoord& coord) const { return chunks->chunk_at(coord); }
    // Entering chunks (target only) and leaving chunks (committed only) both answer false here.
    bool retained(const ChunkCoord& coord) const { return committed.contains(coord) && target.contains(coord); }
    // A missing entry yields null, which the edit and the returned updates carry as a dark chunk.
    SkyLightArray entering_direct_for(const ChunkCoord& coord) const {
        const auto it = entering_direct.find(coord);
        return it == entering_direct.end() ? nullptr : it->second;
    }

    std::shared_ptr<const SkyLightChunkView> chunks;
    ChunkCoordSet owned_committed;
    ChunkCoordSet owned_target;
    // Bound in the constructor to either the caller's windows or the owned copies above. The owned
    // sets are declared first so that they are built before these references bind to them.
    const ChunkCoordSet& committed;
    const ChunkCoordSet& target;
    std::vector<ChunkCoord> entering;
    std::vector<ChunkCoord> leaving;
    // Built from `entering` after it has been moved in, which relies on `entering` being declared
    // before this set.
    ChunkCoordSet entering_set;
    // Its y sign selects the up or down branch in most steps below.
    ChunkCoord shift;
    ChunkCoord retained_offset;  // from an entering chunk to the retained chunk it touches

    // The shared array given to every chunk lit directly everywhere, so a pointer equal to it
    // marks that shared fully direct array.
    FullDirectSkyLight full_direct;
    // Filled once by entering_direct_steps; entering chunks with no entry are dark.
    SkyLightUpdates entering_direct;
    // True only for a vertical move whose decisive layer does not transmit everywhere; it enables
    // the column walks and the narrower seed set.
    bool mixed_vertical = false;
    // Entering chunks found fully direct after removal; seeding skips them, and when it holds all
    // of them, seeding touches only retained faces.
    ChunkCoordSet fully_direct_entering;
    // Emplaced by create_edit_steps once the entering arrays are known; every later step
    // dereferences it.
    std::optional<SkyLightEdit> edit;
};

// Lists every target coordinate, null where the builder returned nothing, so the result replaces
// the whole window rather than patching it.
SkyLightUpdates full_rebuild(const ShiftState& state) {
    const SkyLightUpdates built = build_chunk_window_sky_light(*state.chunks, state.target);
    SkyLightUpdates updates;
    for (const ChunkCoord& coord : state.target) {
        const auto it = built.find(coord);
        updates.emplace(coord, it == built.end() ? nullptr : it->second);
    }
    return updates;
}

// The layer that becomes the top of the window: is it opaque throughout?
StepSequence<bool> dark_top_steps(ShiftState* state) {
    // Moving up, the entering slab is the new top; moving down, the new top is the layer just
    // under the leaving slab, found by stepping each leaving coordinate down.
    std::vector<ChunkCoord> top_layer = state->entering;
    if (state->shift.y < 0) {
        top_layer.clear();
        for (const ChunkCoord& coord : state->leaving) {
            top_layer.push_back(offset_coord(coord, DOWN));
        }
    }
    for (const ChunkCoord& coord : top_layer) {
        // `.first` tells whether the chunk transmits sky light anywhere; one such chunk makes the
        // answer false.
        const bool transmits = state->chunk(coord).get_sky_light_transmission().first;
        co_yield SkyLightStep{};
        if (transmits) {
            co_return false;
        }
    }
    co_return true;
}

// The whole target window is dark. Retained chunks below an opaque top were dark already, so
// only a move up can darken them.
StepSequence<SkyLightUpdates> dark_window_steps(ShiftState* state) {
    // Every entering chunk is reported dark, so the result still covers each of them.
    SkyLightUpdates updates;
    for (const ChunkCoord& coord : state->entering) {
        updates.emplace(coord, nullptr);
        co_yield SkyLightStep{};
    }
    if (state->shift.y > 0) {
        for (const ChunkCoord& coord : state->target) {
            // Only retained chunks that currently hold an array are listed, so chunks already dark
            // produce no update.
            if (!state->entering_set.contains(coord) && state->chunk(coord).sky_light()) {
                updates.emplace(coord, nullptr);
            }
            co_yield SkyLightStep{};
        }
    }
    co_return updates;
}

// Moving up: does every entering chunk transmit everywhere? Moving down: every leaving chunk?
StepSequence<bool> layer_transmits_all_steps(ShiftState* state) {
    // `.second` is transmission everywhere. The result becomes layer_transmits_all, which chooses
    // between the shared full array for a move up and the mixed-vertical path.
    for (const ChunkCoord& coord : state->shift.y > 0 ? state->entering : state->leaving) {
        const bool transmits_all = state->chunk(coord).get_sky_light_transmission().second;
        co_yield SkyLightStep{};
        if (!transmits_all) {
            co_return false;
        }
    }
    co_return true;
}

// Memoizes the fully-direct test by array address because chunks may share one array. For example,
// two chunks above holding the same pointer run the scan once, and the second reads the cached
// answer.
bool fully_direct_array(const SkyLightArray& packed, std::unordered_map<const PackedSkyLight*, bool>& tested) {
    const auto [it, inserted] = tested.try_emplace(packed.get(), false);
    if (inserted) {
        it->second = packed_sky_light_is_fully_direct(*packed);
    }
    return it->second;
}

// A slab entering at the bottom is lit directly only under direct cells at local Y 0 of the
// chunk above, as that chunk's published array holds them.
StepSequence<SkyLightUpdates> direct_below_committed_window_steps(ShiftState* state) {
    SkyLightUpdates direct;
    bool all_transmit_everywhere = true;
    bool none_transmits = true;
    // First pass records whether any entering chunk transmits at all and whether all transmit
    // everywhere, one step per chunk.
    for (const ChunkCoord& coord : state->entering) {
        const auto [any, all] = state->chunk(coord).get_sky_light_transmission();
        all_transmit_everywhere = all_transmit_everywhere && all;
        none_transmits = none_transmits && !any;
        co_yield SkyLightStep{};
    }
    // With nothing transmitting, the empty result leaves every entering chunk without a direct
    // array, that is, dark.
    if (none_transmits) {
        co_return direct;
    }
    // Every entering chunk is open everywhere, so if each chunk above is fully direct, the shared
    // full array serves them all.
    if (all_transmit_everywhere) {
        std::unordered_map<const PackedSkyLight*, bool> tested;
        bool all_pass = true;
        for (const ChunkCoord& coord : state->entering) {
            const ChunkCoord above = offset_coord(coord, UP);
            // A chunk above outside the target leaves all_pass as it was, like open sky; a chunk
            // above with a null array fails.
            if (state->target.contains(above)) {
                const SkyLightArray& packed = state->chunk(above).sky_light();
                all_pass = packed && fully_direct_array(packed, tested);
            }
            co_yield SkyLightStep{};
            // Stops at the first failure and falls through to the per-column path below.
            if (!all_pass) {
                break;
            }
        }
        if (all_pass) {
            for (const ChunkCoord& coord : state->entering) {
                direct.emplace(coord, state->full_direct.get());
            }
            co_return direct;
        }
    }
    for (const ChunkCoord& coord : state->entering) {
        const ChunkCoord above = offset_coord(coord, UP);
        // Starts with no column set: when the chunk above is in the target but holds no array, no
        // column is open.
        ColumnMask open;
        if (!state->target.contains(above)) {
            // No chunk above in the target means every column of this one is open.
            open.set();
        } else if (const SkyLightArray& packed = state->chunk(above).sky_light()) {
            for (int z = 0; z < CHUNK_SIZE; ++z) {
                for (int x = 0; x < CHUNK_SIZE; ++x) {
                    // A column is open only when the cell at local Y 0 above holds full light; a
                    // level one below full closes it.
                    open[static_cast<std::size_t>(x + CHUNK_SIZE * z)] =
                        get_packed_sky_light_level(*packed, x, 0, z) == MAX_SKY_LIGHT_LEVEL;
                }
            }
        }
        // Chunks for which no array comes back get no entry and so read as dark.
        if (SkyLightArray lit = direct_sky_light_for_open_columns(state->chunk(coord), open, state->full_direct)) {
            direct.emplace(coord, std::move(lit));
        }
        co_yield SkyLightStep{};
    }
    co_return direct;
}

StepSequence<void> entering_direct_steps(ShiftState* state, bool layer_transmits_all) {
    // Here every entering chunk shares full_direct and mixed_vertical stays false.
    if (state->shift.y > 0 && layer_transmits_all) {
        for (const ChunkCoord& coord : state->entering) {
            state->entering_direct.emplace(coord, state->full_direct.get());
        }
        co_return;
    }
    // Moving down uses the slab-below-window rule; a move up or sideways builds direct light for
    // the entering chunks alone.
    StepSequence<SkyLightUpdates> direct =
        state->shift.y < 0 ? direct_below_committed_window_steps(state)
                           : build_direct_sky_light_steps(state->chunks.get(), state->entering, &state->full_direct);
    while (!direct.advance()) {
        co_yield SkyLightStep{};
    }
    state->entering_direct = direct.take_result();
    // Horizontal moves are never mixed; a vertical move is mixed whenever its decisive layer is
    // not open everywhere.
    state->mixed_vertical = state->shift.y != 0 && !layer_transmits_all;
}

// A mixed move up whose entering layer lies on opaque chunks and has no cavity: every
// transmitting cell of the new top is direct and the retained chunks keep their light.
StepSequence<bool> isolated_entering_layer_steps(ShiftState* state) {
    // An entering chunk joins the window below if it has a transmitting cell under a sky blocker,
    // or if it sits on a target chunk that transmits anywhere.
    for (const ChunkCoord& coord : state->entering) {
        const ChunkCoord below = offset_coord(coord, DOWN);
        const bool joined = state->chunk(coord).has_transmission_below_sky_blocker() ||
                            (state->target.contains(below) && state->chunk(below).get_sky_light_transmission().first);
        co_yield SkyLightStep{};
        if (joined) {
            co_return false;
        }
    }
    // Moving up, the leaving slab lies at the bottom; any lit target chunk directly above it ends
    // the shortcut, which leaves retained light untouched.
    for (const ChunkCoord& coord : state->leaving) {
        const ChunkCoord above = offset_coord(coord, UP);
        const bool joined = state->target.contains(above) && state->chunk(above).sky_light() != nullptr;
        co_yield SkyLightStep{};
        if (joined) {
            co_return false;
        }
    }
    co_return true;
}

StepSequence<void> create_edit_steps(ShiftState* state) {
    // The edit spans the whole target window; each entering slot takes its direct array, or null
    // for dark, before any removal or seeding reads it.
    state->edit.emplace(*state->chunks, state->target, state->entering_set);
    for (const ChunkCoord& coord : state->entering) {
        state->edit->replace_sky_light(state->edit->slot(coord), state->entering_direct_for(coord));
        co_yield SkyLightStep{};
    }
}

// Moving up: columns that the entering layer now covers lose their direct light in the
// retained chunks below it, down to the first chunk whose bottom cell was not direct.
StepSequence<void> covered_columns_steps(ShiftState* state) {
    SkyLightEdit& edit = *state->edit;
    for (const ChunkCoord& coord : state->entering) {
        const ChunkCoord below = offset_coord(coord, DOWN);
        // Skips entering chunks with nothing below in the window or a dark chunk below: there is
        // no direct light there to cover.
        if (!state->target.contains(below) || edit.reads_dark(edit.slot(below))) {
            co_yield SkyLightStep{};
            continue;
        }
        const SkyLightBlockerTops& tops = state->chunk(coord).get_sky_light_blocker_top_local_y();
        // A column is affected when the entering chunk has a blocker in it (a top of -1 marks
        // none).
        ColumnMask affected;
        for (std::size_t column = 0; column < tops.size(); ++column) {
            affected[column] = tops[column] >= 0;
        }
        // Walks down chunk by chunk while some column still carries full light into the next
        // chunk.
        for (ChunkCoord walk = below; state->target.contains(walk) && affected.any(); walk = offset_coord(walk, DOWN)) {
            const int slot = edit.slot(walk);
            // A slot with no levels of its own that reads dark has nothing to clear, so the walk
            // ends.
            if (!edit.has_levels(slot) && edit.reads_dark(slot)) {
                co_yield SkyLightStep{};
                break;
            }
            LevelVolume& levels = edit.levels(slot);
            CellMask cleared;
            ColumnMask still_affected;
            for (std::size_t column = 0; column < affected.size(); ++column) {
                if (!affected[column]) {
                    continue;
                }
                const int x = static_cast<int>(column) % CHUNK_SIZE;
                const int z = static_cast<int>(column) / CHUNK_SIZE;
                // The column continues downward only if its bottom cell held full light; a column
                // one below full at local Y 0 stops in this chunk.
                still_affected[column] = levels[chunk_index(x, 0, z)] == MAX_SKY_LIGHT_LEVEL;
                for (int y = 0; y < CHUNK_SIZE; ++y) {
                    if (levels[chunk_index(x, y, z)] == MAX_SKY_LIGHT_LEVEL) {
                        // Every full-light cell of the column is zeroed and recorded, then queued
                        // as one removal at full level for remove_steps.
                        levels[chunk_index(x, y, z)] = 0;
                        cleared.set(chunk_index(x, y, z));
                    }
                }
            }
            // Nothing cleared in this chunk means no full light passes below it either.
            if (!cleared.any()) {
                co_yield SkyLightStep{};
                break;
            }
            edit.add_removal(slot, MAX_SKY_LIGHT_LEVEL, cleared);
            edit.mark_changed(slot);
            affected = still_affected;
            co_yield SkyLightStep{};
        }
        co_yield SkyLightStep{};
    }
}

// Moving down: columns that the leaving top layer roofed become direct from the new top down
// to their first blocker, into the entering slab when they reach it.
StepSequence<void> uncovered_columns_steps(ShiftState* state) {
    SkyLightEdit& edit = *state->edit;
    for (const ChunkCoord& coord : state->leaving) {
        const SkyLightBlockerTops& leaving_tops = state->chunk(coord).get_sky_light_blocker_top_local_y();
        ColumnMask exposed;
        for (std::size_t column = 0; column < leaving_tops.size(); ++column) {
            // A column is exposed when the leaving chunk held a blocker in it.
            exposed[column] = leaving_tops[column] >= 0;
        }
        // Starts at the new top layer and descends while any column stays open.
        for (ChunkCoord walk = offset_coord(coord, DOWN); state->target.contains(walk) && exposed.any();
             walk = offset_coord(walk, DOWN)) {
            const int slot = edit.slot(walk);
            const SkyLightBlockerTops& tops = state->chunk(walk).get_sky_light_blocker_top_local_y();
            LevelVolume& levels = edit.levels(slot);
            CellMask raised;
            bool any_direct = false;
            ColumnMask still_exposed;
            for (std::size_t column = 0; column < exposed.size(); ++column) {
                if (!exposed[column]) {
                    continue;
                }
                const int x = static_cast<int>(column) % CHUNK_SIZE;
                const int z = static_cast<int>(column) / CHUNK_SIZE;
                // A column stays exposed below only if this chunk has no blocker in it.
                still_exposed[column] = tops[column] == -1;
                // Cells above the column's blocker become direct: a blocker top of 7 raises local
                // Y 8 up to the chunk's top, and a top of -1 raises the whole column.
                for (int y = tops[column] + 1; y < CHUNK_SIZE; ++y) {
                    any_direct = true;
                    if (levels[chunk_index(x, y, z)] != MAX_SKY_LIGHT_LEVEL) {
                        levels[chunk_index(x, y, z)] = MAX_SKY_LIGHT_LEVEL;
                        raised.set(chunk_index(x, y, z));
                    }
                }
            }
            // When every exposed column is blocked at the chunk's top cell, no cell qualifies and
            // the walk stops.
            if (!any_direct) {
                co_yield SkyLightStep{};
                break;
            }
            // Only cells that actually rose are queued for propagation; cells already full need no
            // new spread.
            if (raised.any()) {
                edit.add_propagation(slot, MAX_SKY_LIGHT_LEVEL, raised);
                edit.mark_changed(slot);
            }
            exposed = still_exposed;
            co_yield SkyLightStep{};
        }
        co_yield SkyLightStep{};
    }
}

// Clears retained light that can only have come from a leaving chunk: a cell one level below
// the leaving cell it touches.
StepSequence<void> leaving_influence_steps(ShiftState* state) {
    SkyLightEdit& edit = *state->edit;
    // Seen from a retained chunk, the leaving slab lies at retained_offset, so this is the face
    // toward it.
    const int toward_leaving = face_direction(state->retained_offset);
    for (const ChunkCoord& coord : state->leaving) {
        const SkyLightArray leaving_light = state->chunk(coord).sky_light();
        // Stepping a leaving coordinate by the shift lands on the target chunk it bordered.
        const ChunkCoord touched = offset_coord(coord, state->shift);
        if (leaving_light && state->target.contains(touched)) {
            const int slot = edit.slot(touched);
            // Fully direct and dark slots are skipped before their levels are read.
            if (!edit.is_fully_direct(slot) && !edit.reads_dark(slot)) {
                LevelVolume& levels = edit.levels(slot);
                const auto& own_face = face_cells(toward_leaving);
                const auto& leaving_face = face_cells(opposite_direction(toward_leaving));
                bool cleared = false;
                for (std::size_t p = 0; p < own_face.size(); ++p) {
                    const int level = levels[own_face[p]];
                    // For example, a leaving 9 beside a retained 8 clears the 8 and queues its
                    // removal at 8; a retained 9 or a full-light cell is kept.
                    if (level >= 1 && level < MAX_SKY_LIGHT_LEVEL &&
                        packed_level_of_cell(*leaving_light, leaving_face[p]) == level + 1) {
                        edit.add_removal_cell(slot, level, own_face[p]);
                        levels[own_face[p]] = 0;
                        cleared = true;
                    }
                }
                if (cleared) {
                    edit.mark_changed(slot);
                }
            }
        }
        co_yield SkyLightStep{};
    }
}

StepSequence<void> fully_direct_entering_steps(ShiftState* state) {
    SkyLightEdit& edit = *state->edit;
    // Fast path: when every entering chunk has an array and all share one pointer, a single
    // fully-direct test settles all of them.
    const bool every_entering_direct = std::all_of(state->entering.begin(), state->entering.end(), [&](const ChunkCoord& c) {
        return state->entering_direct.contains(c);
    });
    // The empty check keeps an empty slab, which passes all_of vacuously, from reaching front().
    if (every_entering_direct && !state->entering.empty()) {
        const SkyLightArray& first = state->entering_direct.at(state->entering.front());
        bool shared = true;
        for (std::size_t i = 1; i < state->entering.size() && shared; ++i) {
            shared = state->entering_direct.at(state->entering[i]) == first;
            co_yield SkyLightStep{};
        }
        if (shared && packed_sky_light_is_fully_direct(*first)) {
            state->fully_direct_entering = state->entering_set;
            co_return;
        }
    }
    // Otherwise each chunk counts only if it has a direct array and the edit finds it both
    // transmitting everywhere and fully direct.
    for (const ChunkCoord& coord : state->entering) {
        if (state->entering_direct.contains(coord) && edit.transmits_all(edit.slot(coord)) &&
            edit.is_fully_direct(edit.slot(coord))) {
            state->fully_direct_entering.insert(coord);
        }
        co_yield SkyLightStep{};
    }
}

// Every entering chunk is fully direct: only the retained face touching each needs its 14s.
StepSequence<void> seed_from_fully_direct_entering_steps(ShiftState* state) {
    SkyLightEdit& edit = *state->edit;
    // The face of each retained chunk toward its entering neighbor, which lies at +shift from it.
    const auto& face = face_cells(face_direction(state->shift));
    for (const ChunkCoord& coord : state->entering) {
        const ChunkCoord touched = offset_coord(coord, state->retained_offset);
        // Retained chunks that are already fully direct are skipped.
        if (state->retained(touched) && !edit.is_fully_direct(edit.slot(touched))) {
            const int slot = edit.slot(touched);
            LevelVolume& levels = edit.levels(slot);
            const CellMask& transmits = edit.transmits(slot);
            CellMask seeded;
            for (const std::uint16_t cell : face) {
                // Only transmitting cells below SEED_LEVEL are raised; brighter cells keep their
                // level.
                if (transmits.test(cell) && levels[cell] < SEED_LEVEL) {
                    levels[cell] = SEED_LEVEL;
                    seeded.set(cell);
                }
            }
            if (seeded.any()) {
                edit.add_propagation(slot, SEED_LEVEL, seeded);
                edit.mark_changed(slot);
            }
        }
        co_yield SkyLightStep{};
    }
}

StepSequence<std::vector<int>> direct_seed_slots_steps(ShiftState* state) {
    SkyLightEdit& edit = *state->edit;
    std::vector<int> seeds;
    ChunkCoordSet listed;
    // Deduplicates by coordinate so each slot is listed once, in first-seen order.
    const auto add = [&](const ChunkCoord& coord) {
        if (listed.insert(coord).second) {
            seeds.push_back(edit.slot(coord));
        }
    };
    // Mixed move up: seeds are the entering chunks with transmission under a blocker, plus the
    // retained chunks directly beneath that transmit but are not both all-transmitting and fully
    // direct.
    if (state->mixed_vertical && state->shift.y > 0) {
        for (const ChunkCoord& coord : state->entering) {
            if (!state->fully_direct_entering.contains(coord) && state->chunk(coord).has_transmission_below_sky_blocker()) {
                add(coord);
            }
            co_yield SkyLightStep{};
        }
        for (const ChunkCoord& coord : state->entering) {
            const ChunkCoord below = offset_coord(coord, DOWN);
            if (state->target.contains(below)) {
                const int slot = edit.slot(below);
                if (edit.transmits_any(slot) && !(edit.transmits_all(slot) && edit.is_fully_direct(slot))) {
                    add(below);
                }
            }
            co_yield SkyLightStep{};
        }
        co_return seeds;
    }
    // Otherwise only entering chunks with a direct array seed: themselves unless fully direct, and
    // each face neighbor in the target that transmits and is neither a fully direct entering chunk
    // nor a retained fully direct one.
    for (const ChunkCoord& coord : state->entering) {
        if (state->entering_direct.contains(coord)) {
            if (!state->fully_direct_entering.contains(coord)) {
                add(coord);
            }
            for (const ChunkCoord& offset : FACE_NEIGHBORS) {
                const ChunkCoord next = offset_coord(coord, offset);
                if (!state->target.contains(next) || state->fully_direct_entering.contains(next)) {
                    continue;
                }
                const int slot = edit.slot(next);
                if (edit.transmits_any(slot) && !(state->retained(next) && edit.is_fully_direct(slot))) {
                    add(next);
                }
            }
        }
        co_yield SkyLightStep{};
    }
    co_return seeds;
}

// Entering cells take the light of the retained cells they touch, one level less.
StepSequence<void> seed_entering_faces_steps(ShiftState* state) {
    SkyLightEdit& edit = *state->edit;
    // entering_face is the entering chunk's face toward its retained neighbor, and retained_face
    // holds the cells across the boundary, paired by index.
    const int toward_retained = face_direction(state->retained_offset);
    const auto& entering_face = face_cells(toward_retained);
    const auto& retained_face = face_cells(opposite_direction(toward_retained));
    for (const ChunkCoord& coord : state->entering) {
        const ChunkCoord touched = offset_coord(coord, state->retained_offset);
        if (state->retained(touched)) {
            const int slot = edit.slot(coord);
            const int retained_slot = edit.slot(touched);
            // Skipped when the entering chunk is opaque, the retained one reads dark, or the
            // entering chunk is already all open and fully direct.
            if (edit.transmits_any(slot) && !edit.reads_dark(retained_slot) &&
                !(edit.transmits_all(slot) && edit.is_fully_direct(slot))) {
                const LevelVolume& retained_levels = edit.levels(retained_slot);
                LevelVolume& levels = edit.levels(slot);
                const CellMask& transmits = edit.transmits(slot);
                bool lit = false;
                for (std::size_t p = 0; p < entering_face.size(); ++p) {
                    // For example, a retained 10 offers 9, written only if the cell transmits and
                    // holds less; a retained 1 offers 0 and is ignored.
                    const int candidate = retained_levels[retained_face[p]] - 1;
                    const std::uint16_t cell = entering_face[p];
                    if (candidate >= 1 && transmits.test(cell) && levels[cell] < candidate) {
                        levels[cell] = static_cast<std::uint8_t>(candidate);
                        edit.add_propagation_cell(slot, candidate, cell);
                        lit = true;
                    }
                }
                if (lit) {
                    edit.mark_changed(slot);
                }
            }
        }
        co_yield SkyLightStep{};
    }
}

StepSequence<void> seeding_steps(ShiftState* state) {
    // fully_direct_entering holds only entering coordinates, so equal sizes mean all are fully
    // direct; an empty slab also takes this branch and seeds nothing.
    if (state->fully_direct_entering.size() == state->entering_set.size()) {
        StepSequence<void> faces = seed_from_fully_direct_entering_steps(state);
        while (!faces.advance()) {
            co_yield SkyLightStep{};
        }
        co_return;
    }
    StepSequence<std::vector<int>> collect = direct_seed_slots_steps(state);
    while (!collect.advance()) {
        co_yield SkyLightStep{};
    }
    // Each collected slot is passed to the edit's direct-neighbor seeding, one step per slot,
    // before the entering faces are seeded.
    for (const int slot : collect.take_result()) {
        state->edit->seed_direct_sky_neighbors(slot);
        co_yield SkyLightStep{};
    }
    StepSequence<void> faces = seed_entering_faces_steps(state);
    while (!faces.advance()) {
        co_yield SkyLightStep{};
    }
}

StepSequence<SkyLightUpdates> prepare_shifted_chunk_window_sky_light_steps(
    std::shared_ptr<const SkyLightChunkView> chunks, ChunkCoordSet owned_committed, ChunkCoordSet owned_target,
    const ChunkCoordSet* borrowed_committed, const ChunkCoordSet* borrowed_target, std::vector<ChunkCoord> entering,
    std::vector<ChunkCoord> leaving, ChunkCoord shift) {
    ShiftState state(std::move(chunks), std::move(owned_committed), std::move(owned_target), borrowed_committed,
                     borrowed_target, std::move(entering), std::move(leaving), shift);
    // Zero, diagonal and multi-chunk shifts all fail this test and are rebuilt with no step
    // yielded first.
    if (std::abs(shift.x) + std::abs(shift.y) + std::abs(shift.z) != 1) {
        co_return full_rebuild(state);
    }
    bool layer_transmits_all = false;
    // Only vertical moves change which layer is the top, so only they get the dark-window and
    // layer tests.
    if (shift.y != 0) {
        StepSequence<bool> dark_top = dark_top_steps(&state);
        // Each sub-sequence is drained this way, yielding once per unfinished advance, so one
        // outer advance runs at most one inner step.
        while (!dark_top.advance()) {
            co_yield SkyLightStep{};
        }
        // An opaque new top ends the preparation with the dark-window updates.
        if (dark_top.take_result()) {
            StepSequence<SkyLightUpdates> dark = dark_window_steps(&state);
            while (!dark.advance()) {
                co_yield SkyLightStep{};
            }
            co_return dark.take_result();
        }
        StepSequence<bool> layer = layer_transmits_all_steps(&state);
        while (!layer.advance()) {
            co_yield SkyLightStep{};
        }
        layer_transmits_all = layer.take_result();
    }

    StepSequence<void> direct = entering_direct_steps(&state, layer_transmits_all);
    while (!direct.advance()) {
        co_yield SkyLightStep{};
    }
    // The shortcut applies only to a mixed move up; when it holds, only the entering chunks are
    // reported.
    if (state.mixed_vertical && shift.y > 0) {
        StepSequence<bool> isolated = isolated_entering_layer_steps(&state);
        while (!isolated.advance()) {
            co_yield SkyLightStep{};
        }
        if (isolated.take_result()) {
            SkyLightUpdates updates;
            for (const ChunkCoord& coord : state.entering) {
                updates.emplace(coord, state.entering_direct_for(coord));
            }
            co_return updates;
        }
    }

    StepSequence<void> create_edit = create_edit_steps(&state);
    while (!create_edit.advance()) {
        co_yield SkyLightStep{};
    }
    // Light that depended on the leaving slab or the old top is removed before any light is
    // seeded from the entering slab, so nothing new is built on a level about to go.
    if (state.mixed_vertical) {
        // Moving up clears columns under the new top; moving down lights those the old top roofed.
        StepSequence<void> columns = shift.y > 0 ? covered_columns_steps(&state) : uncovered_columns_steps(&state);
        while (!columns.advance()) {
            co_yield SkyLightStep{};
        }
    }
    StepSequence<void> influence = leaving_influence_steps(&state);
    while (!influence.advance()) {
        co_yield SkyLightStep{};
    }
    // Drains the removals queued by the column walks and the leaving-influence pass.
    StepSequence<void> removal = state.edit->remove_steps();
    while (!removal.advance()) {
        co_yield SkyLightStep{};
    }
    StepSequence<void> fully_direct = fully_direct_entering_steps(&state);
    while (!fully_direct.advance()) {
        co_yield SkyLightStep{};
    }
    StepSequence<void> seeding = seeding_steps(&state);
    while (!seeding.advance()) {
        co_yield SkyLightStep{};
    }
    // Spreads every seeded or raised level through the window.
    StepSequence<void> propagation = state.edit->propagate_steps();
    while (!propagation.advance()) {
        co_yield SkyLightStep{};
    }
    StepSequence<SkyLightUpdates> packing = state.edit->finish_steps();
    while (!packing.advance()) {
        co_yield SkyLightStep{};
    }
    co_return packing.take_result();
}

}  // namespace

// The ascending sort makes the slab order independent of the set's iteration order, so every later
// step visits chunks in a fixed order.
std::vector<ChunkCoord> window_difference(const ChunkCoordSet& coords, const ChunkCoordSet& other) {
    std::vector<ChunkCoord> difference;
    for (const ChunkCoord& coord : coords) {
        if (!other.contains(coord)) {
            difference.push_back(coord);
        }
    }
    std::sort(difference.begin(), difference.end());
    return difference;
}

// Copying form: null window pointers make ShiftState bind its references to its own copies.
ShiftedSkyLightPreparation::ShiftedSkyLightPreparation(std::shared_ptr<const SkyLightChunkView> chunks_by_coord,
                                                       ChunkCoordSet committed_chunk_coords,
                                                       ChunkCoordSet target_chunk_coords,
                                                       std::vector<ChunkCoord> entering_coords,
                                                       std::vector<ChunkCoord> leaving_coords, ChunkCoord window_shift)
    : steps_(prepare_shifted_chunk_window_sky_light_steps(std::move(chunks_by_coord), std::move(committed_chunk_coords),
                                                           std::move(target_chunk_coords), nullptr, nullptr,
                                                           std::move(entering_coords), std::move(leaving_coords),
                                                           window_shift)) {}

// `windows` holds references, so `&windows.committed` addresses the caller's set, not this
// parameter; the owned sets stay empty.
ShiftedSkyLightPreparation::ShiftedSkyLightPreparation(std::shared_ptr<const SkyLightChunkView> chunks_by_coord,
                                                       BorrowedWindows windows, std::vector<ChunkCoord> entering_coords,
                                                       std::vector<ChunkCoord> leaving_coords, ChunkCoord window_shift)
    : steps_(prepare_shifted_chunk_window_sky_light_steps(std::move(chunks_by_coord), {}, {}, &windows.committed,
                                                           &windows.target, std::move(entering_coords),
                                                           std::move(leaving_coords), window_shift)) {}

bool ShiftedSkyLightPreparation::advance() {
    // Once complete, steps_ is not advanced again and its result is taken only once.
    if (!is_complete_ && steps_.advance()) {
        updates_ = steps_.take_result();
        is_complete_ = true;
    }
    return is_complete_;
}

const SkyLightUpdates& ShiftedSkyLightPreparation::updates() const {
    if (!is_complete_) {
        throw StateError("Shifted skylight preparation is not complete.");
    }
    return updates_;
}

}  // namespace voxmire
