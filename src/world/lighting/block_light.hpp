// Coloured block light: the packed RGB 3-3-2 byte per voxel, the flood fill that turns light
// sources into per-chunk packed arrays, and BlockLightManager, which builds a whole field,
// installs it on live chunks, or merges one added source into the installed field.
//
// Packed byte: red level 0-7 in bits 7-5, green 0-7 in bits 4-2, blue 0-3 in bits 1-0; the
// renderer decodes (red / 7, green / 7, blue / 3). Light loses one level per face step and
// overlapping light combines by per-channel maximum, never by sum. A chunk no light reached has
// no array. Walls touching a source get extra rules so that light does not leak around them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "utils/color_utils.hpp"
#include "world/block_registry.hpp"
#include "world/chunk.hpp"
#include "world/chunk_coord.hpp"
#include "world/lighting/block_light_source.hpp"

namespace voxmire {

inline constexpr std::array<int, 3> BLOCK_LIGHT_CHANNEL_MAX = {7, 7, 3};
// The six face steps, in the order every flood visits them.
inline constexpr std::array<std::array<int, 3>, 6> BLOCK_LIGHT_NEIGHBOR_OFFSETS = {
    {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
// Unrestricted sources of one colour and level flood together in slices of this many.
inline constexpr std::size_t UNRESTRICTED_SOURCE_BATCH_SIZE = 32;
// Boxes of more cells flood through a sparse store instead of box-sized arrays.
inline constexpr std::size_t MAX_DENSE_PROPAGATION_CELL_COUNT = 2'000'000;

// A solid block that does not glow stops block light; every other block lets it through (air,
// lava, water, the lamp, tall grass). Ids without a row count as solid.
constexpr bool is_block_light_blocking(std::int64_t block_id) { return is_solid(block_id) && !is_emissive(block_id); }

// The first three components clamped to 0..1, packed with halves rounded to even.
std::uint8_t pack_block_light_color(std::span<const double> color);
// The low 8 bits of a packed value as (red / 7, green / 7, blue / 3).
Rgb unpack_block_light_color(std::int64_t packed_color);
// Per-channel maximum of the low 8 bits of two packed values.
std::uint8_t max_packed_block_light(std::int64_t existing, std::int64_t contribution);
// Element-wise per-channel maximum of two packed arrays.
ChunkBytes merge_block_light_arrays(const ChunkBytes& existing, const ChunkBytes& contribution);

// Block ids by chunk coordinate, as a flood reads them: live chunks or detached snapshots.
class ChunkBlocksLookup {
public:
    virtual ~ChunkBlocksLookup() = default;
    // The chunk's block ids, or null for a chunk absent from the map (light treats it as a wall).
    virtual const ChunkBytes* find_blocks(const ChunkCoord& coord) const = 0;
};

// Block arrays owned elsewhere, by coordinate (a rebuild job's snapshots, test worlds). The
// arrays must outlive the lookup.
class ChunkBlocksMap final : public ChunkBlocksLookup {
public:
    void insert(const ChunkCoord& coord, const ChunkBytes& blocks) { blocks_[coord] = &blocks; }
    const ChunkBytes* find_blocks(const ChunkCoord& coord) const override;

private:
    std::unordered_map<ChunkCoord, const ChunkBytes*, ChunkCoordHash> blocks_;
};

// The live chunks of the committed window by coordinate. Used on the main thread only; the
// chunks are read, and light is installed on them.
class CommittedChunkLookup : public ChunkBlocksLookup {
public:
    virtual Chunk* find_chunk(const ChunkCoord& coord) const = 0;
    virtual std::size_t chunk_count() const = 0;
    // Every chunk once, in the map's own order.
    virtual void for_each_chunk(const std::function<void(const ChunkCoord&, Chunk&)>& visit) const = 0;

    const ChunkBytes* find_blocks(const ChunkCoord& coord) const final {
        const Chunk* chunk = find_chunk(coord);
        return chunk != nullptr ? &chunk->blocks() : nullptr;
    }
};

// A CommittedChunkLookup over any map from ChunkCoord to Chunk, Chunk* or a smart pointer to
// Chunk. The map must outlive the view.
template <typename Map>
class CommittedChunkMap final : public CommittedChunkLookup {
public:
    explicit CommittedChunkMap(Map& chunks) : chunks_(chunks) {}

    Chunk* find_chunk(const ChunkCoord& coord) const override {
        const auto found = chunks_.find(coord);
        return found == chunks_.end() ? nullptr : pointer_of(found->second);
    }
    std::size_t chunk_count() const override { return chunks_.size(); }
    void for_each_chunk(const std::function<void(const ChunkCoord&, Chunk&)>& visit) const override {
        for (auto& [coord, chunk] : chunks_) {
            if (Chunk* pointer = pointer_of(chunk)) {
                visit(coord, *pointer);
            }
        }
    }

private:
    template <typename Value>
    static Chunk* pointer_of(Value& value) {
        if constexpr (std::is_same_v<std::remove_cv_t<Value>, Chunk>) {
            return &value;
        } else if constexpr (std::is_pointer_v<std::remove_cv_t<Value>>) {
            return value;
        } else {
            return value.get();
        }
    }

    Map& chunks_;
};

// A complete or partial field: one packed array per chunk that light reached, ascending by
// coordinate. Arrays are shared read-only, so installing one on a chunk copies nothing.
using BlockLightField = std::map<ChunkCoord, std::shared_ptr<const ChunkBytes>>;

// Which flood paths the manager may take. Every path gives the same bytes; tests narrow the
// choice to compare them.
struct BlockLightFloodOptions {
    // Boxes of more cells take the sparse flood (unrestricted) or the reference flood (restricted).
    std::size_t max_dense_cell_count = MAX_DENSE_PROPAGATION_CELL_COUNT;
    // Every source through the reference flood, which defines the field.
    bool reference_only = false;
};

// Owned by the scene for the committed window (main thread), and created afresh by every
// background rebuild job. Keeps no revisions: installing or clearing an array bumps the chunk's
// block-light revision.
class BlockLightManager {
public:
    explicit BlockLightManager(BlockLightFloodOptions options = {}) : options_(options) {}

    // build_rebuild_result, then apply_rebuild_result; the chunks whose block light changed.
    std::set<ChunkCoord> rebuild(const CommittedChunkLookup& committed_chunks, std::span<const BlockLightSource> sources);
    // The complete field of the sources over the given chunks; reads block ids only and touches
    // no chunk and not the lit chunk set.
    BlockLightField build_rebuild_result(const ChunkBlocksLookup& chunks, std::span<const BlockLightSource> sources);
    // Installs a complete field: previously lit chunks outside it are cleared. Returns the
    // chunks whose light changed; the field's chunks (absent ones too) become the lit set.
    std::set<ChunkCoord> apply_rebuild_result(const CommittedChunkLookup& committed_chunks, const BlockLightField& light_by_chunk);
    // Merges one added source into the installed field. Valid only for a pure addition (removing
    // a source or placing a light-blocking block needs a rebuild), and only while the chunks hold
    // the field from before the edit. Returns the chunks whose light changed; every present chunk
    // the source lit joins the lit set.
    std::set<ChunkCoord> add_source(const CommittedChunkLookup& committed_chunks, const BlockLightSource& source);

    bool has_lit_chunks() const { return !lit_chunk_coords_.empty(); }
    // The chunks of the last installed field plus those lit since; may name chunks that have
    // left the window. Valid until the next install or add_source.
    const std::set<ChunkCoord>& lit_chunk_coords() const { return lit_chunk_coords_; }

private:
    struct RampKey {
        Rgb color;
        int level = 0;
        friend auto operator<=>(const RampKey&, const RampKey&) = default;
    };
    // Packed value by level 0..M for a clamped colour.
    const std::vector<std::uint8_t>& ramp(const Rgb& clamped_color, int level);

    BlockLightFloodOptions options_;
    std::set<ChunkCoord> lit_chunk_coords_;
    std::map<RampKey, std::vector<std::uint8_t>> ramp_cache_;
};

}  // namespace voxmire
