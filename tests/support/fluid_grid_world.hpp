// A sparse grid world of committed chunks for fluid tests and benchmarks: blocks and fluid states
// per chunk, a committed window with a revision and the last delta, and an edit record. It keeps
// the write rules the committed voxel world promises the simulator, and logs its liquid writes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "world/block_registry.hpp"
#include "world/chunk_coord.hpp"
#include "world/fluids/fluid_world.hpp"

namespace voxmire::testing {

// `chunks_` is the committed window. `parked_` holds uncommitted chunks with their contents, and
// `edits_` keeps recorded edits per chunk across both. Each window change bumps the revision and
// replaces the delta with that single change.
class FluidGridWorld final : public FluidWorld {
public:
    // One successful liquid write or fluid removal. Defaulted equality lets tests compare the
    // whole `writes()` vector against an expected list.
    struct Write {
        WorldCell cell;
        std::int64_t block = 0;
        std::uint8_t state = 0;
        friend bool operator==(const Write&, const Write&) = default;
    };

    // Commits every chunk from low to high inclusive as one window change, filled with `fill`.
    void commit_chunks(const ChunkCoord& low, const ChunkCoord& high, std::uint8_t fill = 0) {
        // `operator[]` creates a chunk or reuses a committed one, and either way refills it,
        // overwriting earlier contents. From (0,0,0) to (1,0,1) commits 4 chunks under one
        // revision. If any high is below low, nothing is committed but the revision still rises
        // with an empty delta.
        std::vector<ChunkCoord> entering;
        for (std::int64_t x = low.x; x <= high.x; ++x) {
            for (std::int64_t y = low.y; y <= high.y; ++y) {
                for (std::int64_t z = low.z; z <= high.z; ++z) {
                    Column& chunk = chunks_[{x, y, z}];
                    chunk.blocks.fill(fill);
                    chunk.states.fill(0);
                    entering.push_back({x, y, z});
                }
            }
        }
        change_window(entering, {});
    }
    // Takes a chunk out of the window; its contents and recorded edits stay for a later commit.
    void uncommit_chunk(const ChunkCoord& coord) {
        // Extracting an absent coordinate gives an empty node, whose insert does nothing; the
        // window change is still recorded. `edits_` is left alone, so edits survive until
        // consumed.
        parked_.insert(chunks_.extract(coord));
        change_window({}, {coord});
    }
    void recommit_chunk(const ChunkCoord& coord) {
        // Brings the parked contents back as they were left.
        chunks_.insert(parked_.extract(coord));
        change_window({coord}, {});
    }

    // Test set-up: no edit record, no write log.
    void put(const WorldCell& cell, std::int64_t block, std::uint8_t state = 0) {
        // `at` throws `std::out_of_range` when the cell's chunk is not committed. The block id is
        // truncated to a byte.
        Column& chunk = chunks_.at(chunk_of_cell(cell));
        const std::size_t index = index_of(cell);
        chunk.blocks[index] = static_cast<std::uint8_t>(block);
        chunk.states[index] = state;
    }
    // A block edit as the player makes it: a liquid is a full source, the edit is recorded.
    void edit(const WorldCell& cell, std::int64_t block) {
        // A liquid is written with state 8 and any other block with 0. Local cells go into a set,
        // so repeated edits to one cell are recorded once.
        put(cell, block, is_liquid(block) ? 8 : 0);
        const auto [lx, ly, lz] = local_of_cell(cell);
        edits_[chunk_of_cell(cell)].insert({lx, ly, lz});
    }
    std::uint8_t state(const WorldCell& cell) const { return get_fluid_state_at_grid(cell.x, cell.y, cell.z); }
    std::int64_t block(const WorldCell& cell) const { return get_block_at_grid(cell.x, cell.y, cell.z); }

    const std::vector<Write>& writes() const { return writes_; }
    void set_write_log_enabled(bool enabled) { log_writes_ = enabled; }
    std::uint64_t block_reads() const { return block_reads_; }
    // Whole-world comparison of blocks and states.
    bool same_contents(const FluidGridWorld& other) const {
        if (chunks_.size() != other.chunks_.size()) {
            return false;
        }
        for (const auto& [coord, chunk] : chunks_) {
            const auto found = other.chunks_.find(coord);
            if (found == other.chunks_.end() || found->second.blocks != chunk.blocks ||
                found->second.states != chunk.states) {
                return false;
            }
        }
        return true;
    }

    std::int64_t get_block_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const override {
        // Counted before any check, so below-floor and missing-chunk reads also count. The counter
        // is mutable so const reads can bump it.
        ++block_reads_;
        // Below y = -128 the answer is stone; a cell in no committed chunk reports -1.
        if (y < -128) {
            return block_id(BlockType::STONE);
        }
        const Column* chunk = find({x, y, z});
        return chunk == nullptr ? -1 : chunk->blocks[index_of({x, y, z})];
    }
    std::uint8_t get_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z) const override {
        const Column* chunk = find({x, y, z});
        return chunk == nullptr ? 0 : chunk->states[index_of({x, y, z})];
    }
    // Refused below the floor or outside the window. Also refused for a cell holding another
    // liquid, or a solid that is not replaceable. Setting the state a liquid already has is
    // refused too, so true and a logged write mean a real change: water at 5 set to 5 gives false,
    // set to 4 gives true.
    bool set_fluid_state_at_grid(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t liquid_id,
                                 std::uint8_t state) override {
        Column* chunk = find({x, y, z});
        if (y < -128 || chunk == nullptr) {
            return false;
        }
        const std::size_t index = index_of({x, y, z});
        const std::uint8_t current = chunk->blocks[index];
        const bool holds_liquid = current == liquid_id;
        if (!holds_liquid && (is_liquid(current) || !is_replaceable(current))) {
            return false;
        }
        if (holds_liquid && chunk->states[index] == state) {
            return false;
        }
        chunk->blocks[index] = static_cast<std::uint8_t>(liquid_id);
        chunk->states[index] = state;
        log({{x, y, z}, liquid_id, state});
        return true;
    }
    bool clear_fluid_at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t liquid_id) override {
        // Clearing is a replacement with block 0.
        return replace_fluid_with_block_at(x, y, z, liquid_id, 0);
    }
    bool replace_fluid_with_block_at(std::int64_t x, std::int64_t y, std::int64_t z, std::int64_t expected_liquid_id,
                                     std::int64_t replacement_block_id) override {
        Column* chunk = find({x, y, z});
        if (chunk == nullptr || chunk->blocks[index_of({x, y, z})] != expected_liquid_id) {
            return false;
        }
        const std::size_t index = index_of({x, y, z});
        chunk->blocks[index] = static_cast<std::uint8_t>(replacement_block_id);
        chunk->states[index] = 0;
        log({{x, y, z}, replacement_block_id, 0});
        return true;
    }
    std::vector<WorldCell> get_face_adjacent_fluid_positions(std::int64_t x, std::int64_t y, std::int64_t z,
                                                             std::int64_t liquid_id) const override {
        // Neighbours are checked in this fixed order: +x, -x, +y, -y, +z, -z. The results come out
        // in that order.
        static constexpr std::array<std::array<std::int64_t, 3>, 6> faces = {
            {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
        std::vector<WorldCell> found;
        for (const auto& [dx, dy, dz] : faces) {
            const WorldCell neighbor{x + dx, y + dy, z + dz};
            const Column* chunk = find(neighbor);
            // Neighbours in uncommitted chunks are skipped, even across a chunk boundary.
            if (chunk != nullptr && chunk->blocks[index_of(neighbor)] == liquid_id) {
                found.push_back(neighbor);
            }
        }
        return found;
    }
    std::set<ChunkCoord> committed_chunk_window() const override {
        // Built from `chunks_` keys, so parked chunks are excluded.
        std::set<ChunkCoord> window;
        for (const auto& [coord, chunk] : chunks_) {
            window.insert(coord);
        }
        return window;
    }
    std::int64_t committed_chunk_window_revision() const override { return revision_; }
    FluidChunkWindowDelta last_committed_chunk_window_delta() const override { return delta_; }
    // Returns the chunk's edited local cells in sorted order and forgets them, so a second call
    // returns an empty list.
    std::vector<std::array<int, 3>> consume_edited_blocks_for_chunk(const ChunkCoord& chunk_coord) override {
        const auto found = edits_.find(chunk_coord);
        if (found == edits_.end()) {
            return {};
        }
        std::vector<std::array<int, 3>> cells(found->second.begin(), found->second.end());
        edits_.erase(found);
        return cells;
    }
    int chunk_size() const override { return CHUNK_SIZE; }

private:
    struct Column {
        ChunkBytes blocks{};
        ChunkBytes states{};
    };

    // Maps a world cell to its offset in the chunk's flat byte arrays, through its local
    // coordinates.
    static std::size_t index_of(const WorldCell& cell) {
        const auto [lx, ly, lz] = local_of_cell(cell);
        return chunk_index(lx, ly, lz);
    }
    const Column* find(const WorldCell& cell) const {
        const auto found = chunks_.find(chunk_of_cell(cell));
        return found == chunks_.end() ? nullptr : &found->second;
    }
    Column* find(const WorldCell& cell) {
        const auto found = chunks_.find(chunk_of_cell(cell));
        return found == chunks_.end() ? nullptr : &found->second;
    }
    void log(const Write& write) {
        if (log_writes_) {
            writes_.push_back(write);
        }
    }
    void change_window(std::vector<ChunkCoord> entering, std::vector<ChunkCoord> removed) {
        // The delta always spans exactly one step: the first commit yields {0, 1, ...} and leaves
        // the revision at 1.
        delta_ = {revision_, revision_ + 1, std::move(entering), std::move(removed)};
        ++revision_;
    }

    std::unordered_map<ChunkCoord, Column, ChunkCoordHash> chunks_;
    std::unordered_map<ChunkCoord, Column, ChunkCoordHash> parked_;
    std::map<ChunkCoord, std::set<std::array<int, 3>>> edits_;
    std::vector<Write> writes_;
    // On by default; `put` never logs whatever this is set to.
    bool log_writes_ = true;
    std::int64_t revision_ = 0;
    FluidChunkWindowDelta delta_;
    mutable std::uint64_t block_reads_ = 0;
};

}  // namespace voxmire::testing
