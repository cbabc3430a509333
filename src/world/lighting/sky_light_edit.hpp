// The uncommitted state of one sky-light operation (a full build, a block-edit repair or a
// shifted-window preparation): working level volumes of the chunks that take part, whole-chunk
// replacements, and per-level cell masks that drive removal and propagation one chunk at a time.
// Internal to the lighting code.
//
// Created for one operation on the main thread and discarded afterwards. It never writes a
// packed array; published arrays are only read. It caches block-derived data of the chunks it
// has read, so no such chunk may change its blocks while the buffer lives.
#pragma once

#include <array>
#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

#include "world/lighting/sky_light_cells.hpp"

namespace voxmire {

class SkyLightEdit {
public:
    // `chunks` and `chunk_coords` must outlive the buffer. Light passes only between chunks of
    // `chunk_coords`. Chunks in `reset_coords` (or every chunk, with `reset_whole_window`) read
    // as dark unless replaced, so light left from an older window is never read.
    SkyLightEdit(const SkyLightChunkView& chunks, const ChunkCoordSet& chunk_coords, ChunkCoordSet reset_coords = {},
                 bool reset_whole_window = false);
    SkyLightEdit(const SkyLightEdit&) = delete;
    SkyLightEdit& operator=(const SkyLightEdit&) = delete;

    bool in_window(const ChunkCoord& coord) const { return chunk_coords_.contains(coord); }
    // The buffer's handle of a chunk, created on first use; stable for the buffer's life.
    int slot(const ChunkCoord& coord);
    Chunk& chunk(int slot);
    // The face neighbour's slot, or -1 when it is not in the window.
    int neighbor(int slot, int direction);

    // The replacement when one was recorded, else null for a reset chunk, else the published
    // array.
    SkyLightArray sky_light_for(int slot);
    bool reads_dark(int slot) { return sky_light_for(slot) == nullptr; }
    bool has_levels(int slot) const { return slots_[static_cast<std::size_t>(slot)].levels != nullptr; }
    // The working volume; created from `sky_light_for` on first use. Writers call mark_changed.
    LevelVolume& levels(int slot);
    void mark_changed(int slot);
    void replace_sky_light(int slot, SkyLightArray sky_light);
    bool is_fully_direct(int slot);

    bool transmits_any(int slot);
    bool transmits_all(int slot);
    const CellMask& transmits(int slot);

    // Cells to spread from, each already holding `level`.
    void add_propagation(int slot, int level, const CellMask& cells);
    void add_propagation_cell(int slot, int level, std::size_t cell);
    // Cells already set to 0 that held `level`, whose dependants must be examined.
    void add_removal(int slot, int level, const CellMask& cells);
    void add_removal_cell(int slot, int level, std::size_t cell);

    // Lights the receivers of one chunk that touch a direct cell (inside it or across a face)
    // with 14 and queues them for propagation. One chunk-sized operation.
    void seed_direct_sky_neighbors(int slot);

    // Spreads light level by level from the propagation masks; never lowers a level. One step
    // per chunk and level.
    StepSequence<void> propagate_steps();
    // Clears light that depended on the cells of the removal masks; cells that keep
    // their light next to the cleared region join the propagation masks. One step per chunk
    // and level.
    StepSequence<void> remove_steps();
    // The update map: every replacement, then every chunk whose working volume was written
    // (null when all dark). One step per entry.
    StepSequence<SkyLightUpdates> finish_steps();
    SkyLightUpdates finish();
    // Installs finish() into the chunks; returns the coordinates whose published array changed.
    ChunkCoordSet publish();

private:
    static constexpr int UNKNOWN_NEIGHBOR = -2;

    struct Slot {
        ChunkCoord coord;
        Chunk* chunk = nullptr;
        std::array<int, FACE_DIRECTION_COUNT> neighbors;
        bool reset = false;
        bool has_replacement = false;
        bool listed_replacement = false;
        SkyLightArray replacement;
        std::unique_ptr<LevelVolume> levels;
        bool changed = false;
        bool listed_changed = false;
        std::unique_ptr<CellMask> transmits;
        std::int8_t fully_direct = -1;  // memo: -1 unknown
        std::array<CellMask*, SKY_LIGHT_LEVEL_COUNT> propagation{};
        std::array<CellMask*, SKY_LIGHT_LEVEL_COUNT> removal{};
        CellMask* spread = nullptr;  // cells next to this level's sources
    };
    using LevelMasks = std::array<CellMask*, SKY_LIGHT_LEVEL_COUNT> Slot::*;

    Slot& at(int slot) { return slots_[static_cast<std::size_t>(slot)]; }
    CellMask& level_mask(int slot, int level, LevelMasks masks, std::vector<int>& listed);
    CellMask* take_mask();
    void release_mask(CellMask*& mask);
    // The face levels of a chunk as they stand in the buffer, without creating a working
    // volume; false when the chunk reads as dark.
    bool face_levels(int slot, int direction, std::array<std::uint8_t, CHUNK_FACE_CELLS>& levels);
    // ORs the cells next to `sources` into the spread masks of the chunk and of its window
    // neighbours, listing each chunk whose spread mask it creates.
    void spread_from(int slot, const CellMask& sources, std::vector<int>& spread_slots);

    const SkyLightChunkView& chunks_;
    const ChunkCoordSet& chunk_coords_;
    ChunkCoordSet reset_coords_;
    bool reset_whole_window_;
    std::deque<Slot> slots_;
    std::unordered_map<ChunkCoord, int, ChunkCoordHash> slot_by_coord_;
    std::vector<int> replacement_order_;
    std::vector<int> changed_order_;
    std::unordered_map<const PackedSkyLight*, std::pair<SkyLightArray, bool>> fully_direct_by_array_;
    std::array<std::vector<int>, SKY_LIGHT_LEVEL_COUNT> propagation_slots_;
    std::array<std::vector<int>, SKY_LIGHT_LEVEL_COUNT> removal_slots_;
    std::vector<std::unique_ptr<CellMask>> mask_storage_;
    std::vector<CellMask*> free_masks_;
};

}  // namespace voxmire
