// Turning saved snapshots and generated blocks into live chunks, with the block-derived data
// the next steps need prepared while the blocks are at hand: the emissive cells for block light,
// the coarse mask and highest occupied Y the renderer asks for, the exact sky column tops, and
// the sky-light transmission summary with the open-top direct light.
//
// Summaries built by a generation worker are installed instead of scanning the blocks again,
// but only when they were built for this materializer's coarse scale and options. An all-air
// generated chunk gets shared constant summaries instead of builders run over its cells.
//
// A materializer is read-only after construction: the loader threads, the start-up threads and
// the main thread use one instance at once without locks. A chunk it returns belongs to the
// calling thread until that thread hands it over. Chunks hold their arrays by value, so a
// snapshot's arrays are always copied; there is no mode that adopts them.
//
// Given chunk memory (a SlotArena from new_chunk_memory), each chunk with its shared count takes
// one slot of it, and keeps the arena alive while the chunk lives; without, the general heap.
#pragma once

#include <memory>
#include <optional>

#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "core/slot_arena.hpp"
#include "world/chunk.hpp"
#include "world/chunk_coord.hpp"
#include "world/chunk_snapshot.hpp"
#include "world/lighting/sky_light_transmission.hpp"
#include "world/world_generator.hpp"

namespace voxmire {

class ChunkMaterializer {
public:
    // The generator is handed to every chunk made and must outlive them. ArgumentError for a
    // coarse scale that is not positive or does not divide the chunk edge.
    explicit ChunkMaterializer(const ChunkBlockGenerator& world_generator,
                               std::optional<int> coarse_voxel_scale = std::nullopt,
                               bool highest_occupied_y_enabled = false,
                               std::shared_ptr<SlotArena> chunk_memory = nullptr);

    // An arena whose slots hold one chunk each, with its shared count.
    static std::shared_ptr<SlotArena> new_chunk_memory();

    static constexpr int chunk_size() { return CHUNK_SIZE; }
    std::optional<int> coarse_voxel_scale() const { return coarse_voxel_scale_; }
    bool highest_occupied_y_enabled() const { return highest_occupied_y_enabled_; }

    // Fluid states stay as saved. An all-air snapshot without fluid shares the empty summaries,
    // as an empty generated chunk does. The chunk is built in its shared home: moving a chunk
    // copies its arrays, and saved chunks are loaded by the thousand.
    std::shared_ptr<Chunk> create_chunk_from_snapshot(const ChunkSnapshot& snapshot) const;
    // Generated, not dirty; liquid cells start as sources, every other cell empty. Summaries
    // that do not fit this materializer are ignored and derived from the blocks instead. Built
    // in its shared home, as a saved chunk is.
    std::shared_ptr<Chunk> create_chunk_from_generated_blocks(const ChunkCoord& coord, const ChunkBytes& blocks,
                                                              const GeneratedChunkUploadSummaries* upload_summaries =
                                                                  nullptr) const;
    // The chunk at `coord` of a generated column: its array (with its summaries when the column
    // carries them), else an empty chunk when the column lists it as empty. LookupError
    // "Generated payload did not include chunk (x, y, z)." when it holds neither.
    std::shared_ptr<Chunk> create_chunk_from_generated_payload(const ChunkCoord& coord,
                                                               const GeneratedVerticalChunkColumn& column) const;
    // All air, with the constant summaries of an empty chunk.
    std::shared_ptr<Chunk> create_empty_generated_chunk(const ChunkCoord& coord) const;

private:
    template <typename... Args>
    std::shared_ptr<Chunk> new_chunk(Args&&... args) const;
    std::shared_ptr<Chunk> new_generated_chunk(const ChunkCoord& coord, const ChunkBytes& blocks) const;
    bool attach_generated_upload_summaries(Chunk& chunk, const GeneratedChunkUploadSummaries& summaries) const;
    void prepare_upload_acceleration_data(Chunk& chunk) const;
    void prepare_empty_upload_acceleration_data(Chunk& chunk) const;
    bool generated_chunk_contains_liquid(const Chunk& chunk) const;

    const ChunkBlockGenerator& world_generator_;
    std::optional<int> coarse_voxel_scale_;
    bool highest_occupied_y_enabled_;
    std::shared_ptr<SlotArena> chunk_memory_;
    // The summaries every all-air chunk receives.
    std::optional<CoarseVoxelMask> empty_coarse_voxel_mask_;
    ChunkColumnTops empty_sky_column_top_y_{};
    SkyLightVerticalSummary empty_transmission_summary_{};
};

// A column as generated is returned unchanged; plain block arrays by coordinate become a column
// with no empty coordinates and no summaries.
GeneratedVerticalChunkColumn normalize_generated_column(GeneratedVerticalChunkColumn column);
GeneratedVerticalChunkColumn normalize_generated_column(ChunkBlocksByCoord blocks_by_coord);

}  // namespace voxmire
