/*
 * Holds the working state of one sky-light solve over a chunk window. Chunks get slots on first
 * use; each slot lazily caches its chunk, neighbours, unpacked levels and transmission mask, plus
 * per-level masks of cells queued for propagation or removal. Callers fill those queues, run
 * remove_steps before propagate_steps (removal queues the cells that refill the cleared region),
 * then call finish or publish. Those turn every replaced or changed slot into an update-map entry.
 * Masks are pooled, so the passes reuse their storage.
 */
#include "world/lighting/sky_light_edit.hpp"

#include <utility>

namespace voxmire {

SkyLightEdit::SkyLightEdit(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords,
                           ChunkCoordSet reset_coords, bool reset_whole_window)
    : chunks_(chunks),
      chunk_coords_(chunk_coords),
      reset_coords_(std::move(reset_coords)),
      reset_whole_window_(reset_whole_window) {}

// A new slot takes the next index of slots_, so indices stay dense. Its reset flag makes it read
// as dark rather than as the chunk's published array.
int SkyLightEdit::slot(const ChunkCoord& coord) {
    const auto [it, inserted] = slot_by_coord_.try_emplace(coord, static_cast<int>(slots_.size()));
    if (inserted) {
        Slot& created = slots_.emplace_back();
        created.coord = coord;
        created.neighbors.fill(UNKNOWN_NEIGHBOR);
        created.reset = reset_whole_window_ || reset_coords_.contains(coord);
    }
    return it->second;
}

// Resolves the chunk once per slot; chunk_at throws LookupError for an unresolved coordinate.
Chunk& SkyLightEdit::chunk(int slot) {
    Slot& entry = at(slot);
    if (entry.chunk == nullptr) {
        entry.chunk = &chunks_.chunk_at(entry.coord);
    }
    return *entry.chunk;
}

// Caches -1 for coordinates outside the window, so light never crosses into them; an in-window
// neighbour gets a slot on its first query.
int SkyLightEdit::neighbor(int slot, int direction) {
    int& cached = at(slot).neighbors[static_cast<std::size_t>(direction)];
    if (cached == UNKNOWN_NEIGHBOR) {
        const ChunkCoord coord = offset_coord(at(slot).coord, FACE_NEIGHBORS[static_cast<std::size_t>(direction)]);
        cached = in_window(coord) ? this->slot(coord) : -1;
    }
    return cached;
}

// A replacement wins over a reset, and a reset over the chunk's published array; null means every
// cell is dark.
SkyLightArray SkyLightEdit::sky_light_for(int slot) {
    Slot& entry = at(slot);
    if (entry.has_replacement) {
        return entry.replacement;
    }
    if (entry.reset) {
        return nullptr;
    }
    return chunk(slot).sky_light();
}

// Unpacks on first use; a dark slot starts as an all-zero volume.
LevelVolume& SkyLightEdit::levels(int slot) {
    Slot& entry = at(slot);
    if (!entry.levels) {
        const SkyLightArray packed = sky_light_for(slot);
        entry.levels = packed ? std::make_unique<LevelVolume>(unpack_sky_light(*packed)) : std::make_unique<LevelVolume>();
    }
    return *entry.levels;
}

// Clears the cached fully-direct answer because the levels changed, and lists the slot once for
// finish_steps.
void SkyLightEdit::mark_changed(int slot) {
    Slot& entry = at(slot);
    entry.changed = true;
    entry.fully_direct = -1;
    if (!entry.listed_changed) {
        entry.listed_changed = true;
        changed_order_.push_back(slot);
    }
}

// Drops unpacked levels and the changed flag, so later reads unpack the new array. finish
// publishes it unless the slot is changed again; then the slot's packed levels come later in
// finish_steps and overwrite it.
void SkyLightEdit::replace_sky_light(int slot, SkyLightArray sky_light) {
    Slot& entry = at(slot);
    entry.replacement = std::move(sky_light);
    entry.has_replacement = true;
    if (!entry.listed_replacement) {
        entry.listed_replacement = true;
        replacement_order_.push_back(slot);
    }
    entry.levels.reset();
    entry.changed = false;
    entry.fully_direct = -1;
}

bool SkyLightEdit::is_fully_direct(int slot) {
    Slot& entry = at(slot);
    if (entry.fully_direct < 0) {
        bool fully_direct = false;
        if (entry.levels) {
            fully_direct = levels_are_fully_direct(*entry.levels);
        } else if (SkyLightArray packed = sky_light_for(slot)) {
            // Arrays are shared between chunks: scan each instance once.
            auto it = fully_direct_by_array_.find(packed.get());
            if (it == fully_direct_by_array_.end()) {
                const bool scanned = packed_sky_light_is_fully_direct(*packed);
                // The map stores a shared owner with each result, so a scanned array stays alive
                // and its address cannot be reused by another array during the edit.
                it = fully_direct_by_array_.emplace(packed.get(), std::make_pair(packed, scanned)).first;
            }
            fully_direct = it->second.second;
        }
        entry.fully_direct = fully_direct ? 1 : 0;
    }
    return entry.fully_direct == 1;
}

bool SkyLightEdit::transmits_any(int slot) {
    return chunk(slot).get_sky_light_transmission().first;
}

bool SkyLightEdit::transmits_all(int slot) {
    return chunk(slot).get_sky_light_transmission().second;
}

// A chunk transmitting nowhere keeps the all-zero mask; one transmitting everywhere skips the
// per-block scan.
const CellMask& SkyLightEdit::transmits(int slot) {
    Slot& entry = at(slot);
    if (!entry.transmits) {
        Chunk& source = chunk(slot);
        const auto [any, all] = source.get_sky_light_transmission();
        entry.transmits = std::make_unique<CellMask>();
        if (all) {
            entry.transmits->words.fill(~std::uint64_t{0});
        } else if (any) {
            *entry.transmits = transmission_mask(source.blocks());
        }
    }
    return *entry.transmits;
}

// Reuses a released mask after zeroing it, or allocates a new zeroed one; mask_storage_ owns them
// all.
CellMask* SkyLightEdit::take_mask() {
    if (free_masks_.empty()) {
        mask_storage_.push_back(std::make_unique<CellMask>());
        return mask_storage_.back().get();
    }
    CellMask* mask = free_masks_.back();
    free_masks_.pop_back();
    mask->words.fill(0);
    return mask;
}

void SkyLightEdit::release_mask(CellMask*& mask) {
    if (mask != nullptr) {
        free_masks_.push_back(mask);
        mask = nullptr;
    }
}

// masks picks the slot's propagation or removal array. The slot is listed for a level only when
// its mask is created, so it appears once per level until a pass takes and releases that mask.
CellMask& SkyLightEdit::level_mask(int slot, int level, LevelMasks masks, std::vector<int>& listed) {
    CellMask*& mask = (at(slot).*masks)[static_cast<std::size_t>(level)];
    if (mask == nullptr) {
        mask = take_mask();
        listed.push_back(slot);
    }
    return *mask;
}

void SkyLightEdit::add_propagation(int slot, int level, const CellMask& cells) {
    level_mask(slot, level, &Slot::propagation, propagation_slots_[static_cast<std::size_t>(level)]) |= cells;
}

void SkyLightEdit::add_propagation_cell(int slot, int level, std::size_t cell) {
    level_mask(slot, level, &Slot::propagation, propagation_slots_[static_cast<std::size_t>(level)]).set(cell);
}

void SkyLightEdit::add_removal(int slot, int level, const CellMask& cells) {
    level_mask(slot, level, &Slot::removal, removal_slots_[static_cast<std::size_t>(level)]) |= cells;
}

void SkyLightEdit::add_removal_cell(int slot, int level, std::size_t cell) {
    level_mask(slot, level, &Slot::removal, removal_slots_[static_cast<std::size_t>(level)]).set(cell);
}

// Returns false, leaving levels untouched, for a slot with no unpacked levels and a dark array;
// the caller then treats that face as dark.
bool SkyLightEdit::face_levels(int slot, int direction, std::array<std::uint8_t, CHUNK_FACE_CELLS>& levels) {
    const auto& cells = face_cells(direction);
    if (const Slot& entry = at(slot); entry.levels) {
        for (std::size_t p = 0; p < cells.size(); ++p) {
            levels[p] = (*entry.levels)[cells[p]];
        }
        return true;
    }
    const SkyLightArray packed = sky_light_for(slot);
    if (!packed) {
        return false;
    }
    for (std::size_t p = 0; p < cells.size(); ++p) {
        levels[p] = static_cast<std::uint8_t>(packed_level_of_cell(*packed, cells[p]));
    }
    return true;
}

void SkyLightEdit::seed_direct_sky_neighbors(int slot) {
    if (!transmits_any(slot) || is_fully_direct(slot)) {
        return;
    }
    constexpr int SEED_LEVEL = MAX_SKY_LIGHT_LEVEL - 1;
    LevelVolume& own = levels(slot);
    // Receivers are transmitting cells below 14; a cell already at 14 or 15 cannot gain from a
    // direct neighbour.
    CellMask receivers = cells_below_level(own, SEED_LEVEL);
    receivers &= transmits(slot);
    if (!receivers.any()) {
        return;
    }
    CellMask touching;
    // Collects cells one step from a direct cell of this chunk, then, below, face cells whose
    // touching cell in a neighbour is direct.
    or_shifted_within_chunk(cells_at_level(own, MAX_SKY_LIGHT_LEVEL), touching);
    std::array<std::uint8_t, CHUNK_FACE_CELLS> face{};
    for (int direction = 0; direction < FACE_DIRECTION_COUNT; ++direction) {
        const int other = neighbor(slot, direction);
        if (other < 0 || !face_levels(other, opposite_direction(direction), face)) {
            continue;
        }
        const auto& own_face = face_cells(direction);
        for (std::size_t p = 0; p < face.size(); ++p) {
            if (face[p] == MAX_SKY_LIGHT_LEVEL) {
                touching.set(own_face[p]);
            }
        }
    }
    receivers &= touching;
    if (!receivers.any()) {
        return;
    }
    // Direct cells are not queued themselves; their receivers start propagation one level down. A
    // transmitting cell at 3 beside a direct cell becomes 14 and is queued at 14.
    receivers.for_each([&](std::size_t cell) { own[cell] = SEED_LEVEL; });
    add_propagation(slot, SEED_LEVEL, receivers);
    mark_changed(slot);
}

// spread_slots lists each target once per pass, when its spread mask is first taken; crossings go
// only to in-window neighbours.
void SkyLightEdit::spread_from(int slot, const CellMask& sources, std::vector<int>& spread_slots) {
    const auto spread_of = [&](int target) -> CellMask& {
        CellMask*& spread = at(target).spread;
        if (spread == nullptr) {
            spread = take_mask();
            spread_slots.push_back(target);
        }
        return *spread;
    };
    or_shifted_within_chunk(sources, spread_of(slot));
    for (int direction = 0; direction < FACE_DIRECTION_COUNT; ++direction) {
        const int other = neighbor(slot, direction);
        if (other < 0) {
            continue;
        }
        CellMask crossing;
        or_face_into_neighbor(sources, direction, crossing);
        if (crossing.any()) {
            spread_of(other) |= crossing;
        }
    }
}

StepSequence<void> SkyLightEdit::propagate_steps() {
    // Levels are handled from the highest down, so the first level written into a cell is its
    // final one. Level 1 lights nothing.
    for (int level = MAX_SKY_LIGHT_LEVEL; level >= 2; --level) {
        // Takes this level's list, so slots queued at a lower level during the pass start a fresh
        // list.
        const std::vector<int> sources = std::exchange(propagation_slots_[static_cast<std::size_t>(level)], {});
        if (sources.empty()) {
            continue;
        }
        std::vector<int> spread_slots;
        for (const int source : sources) {
            CellMask*& mask = at(source).propagation[static_cast<std::size_t>(level)];
            const LevelVolume& current = levels(source);
            // Only queued cells still holding this level spread; a cell whose level differs from
            // the one it was queued at is skipped.
            CellMask still_at_level;
            mask->for_each([&](std::size_t cell) {
                if (current[cell] == level) {
                    still_at_level.set(cell);
                }
            });
            release_mask(mask);
            if (still_at_level.any()) {
                spread_from(source, still_at_level, spread_slots);
            }
            co_yield SkyLightStep{};
        }
        const int next_level = level - 1;
        for (const int target : spread_slots) {
            CellMask candidates = *at(target).spread;
            release_mask(at(target).spread);
            // Only transmitting cells below the new level take it. A level-15 source lifts a
            // transmitting neighbour at 3 to 14 and queues it at 14, but leaves a neighbour at 14
            // or 15 alone.
            candidates &= transmits(target);
            LevelVolume& current = levels(target);
            CellMask lit;
            candidates.for_each([&](std::size_t cell) {
                if (current[cell] < next_level) {
                    current[cell] = static_cast<std::uint8_t>(next_level);
                    lit.set(cell);
                }
            });
            if (lit.any()) {
                mark_changed(target);
                if (next_level >= 2) {
                    add_propagation(target, next_level, lit);
                }
            }
            co_yield SkyLightStep{};
        }
    }
}

StepSequence<void> SkyLightEdit::remove_steps() {
    // Level 1 is included so that brighter neighbours of a cleared level-1 cell are queued to
    // refill it.
    for (int level = MAX_SKY_LIGHT_LEVEL; level >= 1; --level) {
        const std::vector<int> sources = std::exchange(removal_slots_[static_cast<std::size_t>(level)], {});
        if (sources.empty()) {
            continue;
        }
        std::vector<int> spread_slots;
        for (const int source : sources) {
            CellMask*& mask = at(source).removal[static_cast<std::size_t>(level)];
            // Queued removal cells already hold 0; only their neighbours are examined.
            spread_from(source, *mask, spread_slots);
            release_mask(mask);
            co_yield SkyLightStep{};
        }
        for (const int target : spread_slots) {
            CellMask examined = *at(target).spread;
            release_mask(at(target).spread);
            // A target that is neither unpacked nor lit has no cell to clear or keep, so its array
            // is not unpacked.
            if (!has_levels(target) && reads_dark(target)) {
                co_yield SkyLightStep{};
                continue;  // nothing lit to examine
            }
            LevelVolume& current = levels(target);
            bool cleared = false;
            examined.for_each([&](std::size_t cell) {
                const int held = current[cell];
                if (held == 0) {
                    return;
                }
                // Direct cells and cells at least as bright as the removed one keep their light
                // and will light the cleared region again.
                if (held < level && held < MAX_SKY_LIGHT_LEVEL) {
                    // Dimmer non-direct cells may have been lit through the removed one, so they
                    // are cleared and their own neighbours examined. Removing a 10 clears a
                    // neighbour at 9 and queues its removal at 9, while a neighbour at 12 is
                    // queued for propagation.
                    add_removal_cell(target, held, cell);
                    current[cell] = 0;
                    cleared = true;
                } else if (held >= 2) {
                    add_propagation_cell(target, held, cell);
                }
            });
            if (cleared) {
                mark_changed(target);
            }
            co_yield SkyLightStep{};
        }
    }
}

StepSequence<SkyLightUpdates> SkyLightEdit::finish_steps() {
    SkyLightUpdates updates;
    for (const int replaced : replacement_order_) {
        if (at(replaced).has_replacement) {
            updates[at(replaced).coord] = at(replaced).replacement;
        }
        co_yield SkyLightStep{};
    }
    // Only slots still flagged changed are published; each mark_changed call shown follows a write
    // through levels(), so *entry.levels exists.
    for (const int changed : changed_order_) {
        const Slot& entry = at(changed);
        if (entry.changed) {
            // An all-zero volume publishes null, so dark chunks carry no array.
            updates[entry.coord] = levels_are_dark(*entry.levels)
                                       ? nullptr
                                       : std::make_shared<const PackedSkyLight>(pack_sky_light_levels(*entry.levels));
        }
        co_yield SkyLightStep{};
    }
    co_return updates;
}

SkyLightUpdates SkyLightEdit::finish() {
    StepSequence<SkyLightUpdates> steps = finish_steps();
    steps.run_to_end();
    return steps.take_result();
}

// Installs the finished map through apply_sky_light_updates and returns the coordinates whose
// chunk reported a change.
ChunkCoordSet SkyLightEdit::publish() {
    return apply_sky_light_updates(chunks_, finish());
}

}  // namespace voxmire
