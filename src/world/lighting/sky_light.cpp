#include "world/lighting/sky_light.hpp"

#include <algorithm>
#include <vector>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"
#include "world/lighting/sky_light_edit.hpp"

namespace voxmire {
namespace {

bool block_transmits_sky_light(int block_id) {
    return block_id >= 0 && block_id <= MAX_BLOCK_ID && SKY_LIGHT_PASSES_BY_BLOCK_ID[static_cast<std::size_t>(block_id)];
}

// Marks the chunks next to the direct light and lights their receivers with 14.
void seed_around_direct_chunks(SkyLightEdit& edit, const SkyLightUpdates& direct_by_coord) {
    std::vector<int> seed_slots;
    std::vector<bool> listed;
    const auto list = [&](int slot) {
        if (static_cast<std::size_t>(slot) >= listed.size()) {
            listed.resize(static_cast<std::size_t>(slot) + 1, false);
        }
        if (!listed[static_cast<std::size_t>(slot)]) {
            listed[static_cast<std::size_t>(slot)] = true;
            seed_slots.push_back(slot);
        }
    };
    for (const auto& entry : direct_by_coord) {
        const int slot = edit.slot(entry.first);
        list(slot);
        for (int direction = 0; direction < FACE_DIRECTION_COUNT; ++direction) {
            if (const int other = edit.neighbor(slot, direction); other >= 0) {
                list(other);
            }
        }
    }
    for (const int slot : seed_slots) {
        edit.seed_direct_sky_neighbors(slot);
    }
}

// Whether the window holds a chunk higher up in the chunk column of `coord`. Only the highest
// chunk of a column is open to the sky, so everything below a gap is closed.
bool column_continues_above(const ChunkCoordSet& chunk_coords, const ChunkCoord& coord) {
    return std::any_of(chunk_coords.begin(), chunk_coords.end(), [&](const ChunkCoord& other) {
        return other.x == coord.x && other.z == coord.z && other.y > coord.y;
    });
}

// Walks the edited world column down from the top of the run of window chunks that holds the
// edit and fixes which cells are direct: lost direct light is queued for removal, new direct
// light as seeds. `open` tells whether that run reaches the top of its chunk column.
void recompute_direct_column(SkyLightEdit& edit, const ChunkCoordSet& chunk_coords, ChunkCoord top, int lx, int lz,
                             bool open) {
    for (ChunkCoord coord = top; chunk_coords.contains(coord); --coord.y) {
        const int slot = edit.slot(coord);
        const CellMask& transmits = edit.transmits(slot);
        LevelVolume& levels = edit.levels(slot);
        for (int y = CHUNK_SIZE - 1; y >= 0; --y) {
            const std::size_t cell = chunk_index(lx, y, lz);
            open = open && transmits.test(cell);
            if (levels[cell] == MAX_SKY_LIGHT_LEVEL && !open) {
                levels[cell] = 0;
                edit.add_removal_cell(slot, MAX_SKY_LIGHT_LEVEL, cell);
                edit.mark_changed(slot);
            } else if (open && levels[cell] != MAX_SKY_LIGHT_LEVEL) {
                levels[cell] = MAX_SKY_LIGHT_LEVEL;
                edit.add_propagation_cell(slot, MAX_SKY_LIGHT_LEVEL, cell);
                edit.mark_changed(slot);
            }
        }
    }
}

}  // namespace

Chunk& ChunkMapView::chunk_at(const ChunkCoord& coord) const {
    const auto it = chunks_.find(coord);
    if (it == chunks_.end() || it->second == nullptr) {
        throw LookupError("Chunk " + format_tuple({coord.x, coord.y, coord.z}) + " is not in the chunk mapping.");
    }
    return *it->second;
}

SkyLightUpdates build_chunk_window_sky_light(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords) {
    FullDirectSkyLight full_direct;
    StepSequence<SkyLightUpdates> direct_steps = build_direct_sky_light_steps(
        &chunks, std::vector<ChunkCoord>(chunk_coords.begin(), chunk_coords.end()), &full_direct);
    direct_steps.run_to_end();
    const SkyLightUpdates direct_by_coord = direct_steps.take_result();

    // Every chunk starts dark, so no array of an older window is read.
    SkyLightEdit edit(chunks, chunk_coords, {}, true);
    for (const auto& [coord, direct] : direct_by_coord) {
        edit.replace_sky_light(edit.slot(coord), direct);
    }
    seed_around_direct_chunks(edit, direct_by_coord);
    edit.propagate_steps().run_to_end();

    SkyLightUpdates sky_light_by_coord = edit.finish();
    std::erase_if(sky_light_by_coord, [](const auto& entry) { return entry.second == nullptr; });
    return sky_light_by_coord;
}

ChunkCoordSet apply_chunk_window_sky_light(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords,
                                           const SkyLightUpdates& sky_light_by_coord) {
    SkyLightUpdates updates;
    updates.reserve(chunk_coords.size());
    for (const ChunkCoord& coord : chunk_coords) {
        const auto it = sky_light_by_coord.find(coord);
        updates.emplace(coord, it == sky_light_by_coord.end() ? nullptr : it->second);
    }
    return apply_sky_light_updates(chunks, updates);
}

ChunkCoordSet apply_sky_light_updates(const SkyLightChunkView& chunks, const SkyLightUpdates& sky_light_updates) {
    ChunkCoordSet changed;
    for (const auto& [coord, sky_light] : sky_light_updates) {
        Chunk& chunk = chunks.chunk_at(coord);
        // Builders publish only arrays that hold light, so the chunk need not scan for it.
        if (sky_light ? chunk.set_sky_light(sky_light, true) : chunk.clear_sky_light()) {
            changed.insert(coord);
        }
    }
    return changed;
}

ChunkCoordSet update_sky_light_after_block_change(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords,
                                                  const WorldCell& world_cell, int current_block_id) {
    const ChunkCoord edited = chunk_of_cell(world_cell);
    if (!chunk_coords.contains(edited)) {
        return {};  // light outside the window is never computed
    }
    const auto [lx, ly, lz] = local_of_cell(world_cell);
    const std::size_t edited_cell = chunk_index(lx, ly, lz);
    SkyLightEdit edit(chunks, chunk_coords);

    ChunkCoord top = edited;
    while (chunk_coords.contains(ChunkCoord{top.x, top.y + 1, top.z})) {
        ++top.y;
    }
    recompute_direct_column(edit, chunk_coords, top, lx, lz, !column_continues_above(chunk_coords, top));

    const int edited_slot = edit.slot(edited);
    const bool now_transmits = block_transmits_sky_light(current_block_id);
    if (LevelVolume& levels = edit.levels(edited_slot); !now_transmits && levels[edited_cell] > 0) {
        edit.add_removal_cell(edited_slot, levels[edited_cell], edited_cell);
        levels[edited_cell] = 0;
        edit.mark_changed(edited_slot);
    }
    edit.remove_steps().run_to_end();

    if (now_transmits) {
        for (const ChunkCoord& offset : FACE_NEIGHBORS) {
            const WorldCell cell{world_cell.x + offset.x, world_cell.y + offset.y, world_cell.z + offset.z};
            const ChunkCoord coord = chunk_of_cell(cell);
            if (!chunk_coords.contains(coord)) {
                continue;
            }
            const auto [nx, ny, nz] = local_of_cell(cell);
            const int slot = edit.slot(coord);
            const int level = edit.levels(slot)[chunk_index(nx, ny, nz)];
            if (level > 1) {
                edit.add_propagation_cell(slot, level, chunk_index(nx, ny, nz));
            }
        }
    }
    edit.propagate_steps().run_to_end();
    return edit.publish();
}

}  // namespace voxmire
