/*
 * Builds coloured block-light fields from light sources. Each source floods outward, losing one
 * level per face step. Every reached cell gets the source colour scaled by level over source
 * level, packed into one byte of 3 red, 3 green and 2 blue bits. Fields combine by per-channel
 * maximum, so flood order never matters. Sources touching walls take the rule-checked reference
 * flood or a box flood with closed cells; the others flood together on a dense box, or sparsely
 * when the box is too big. BlockLightManager either rebuilds the whole field and applies it to
 * committed chunks, or merges one added source into the existing light.
 */
#include "world/lighting/block_light.hpp"

#include <algorithm>
#include <cstdlib>

namespace voxmire {

namespace {

// Chunk and local coordinates of a world cell by shift and mask: floor division and floor
// modulo by the chunk size, for negative cells too.
constexpr int CHUNK_SHIFT = 4;
// Shift and mask equal floor division and modulo only for a power-of-two size. For example, cell x
// = -1 gives chunk -1 and local 15, where truncating division would give chunk 0.
static_assert(CHUNK_SIZE == 1 << CHUNK_SHIFT);
constexpr std::int64_t LOCAL_MASK = CHUNK_SIZE - 1;

// Filled at start-up: the registry predicates compare row pointers, which some sanitizer builds
// refuse in constant evaluation.
const std::array<bool, 256> LIGHT_BLOCKING_BY_ID = [] {
    // One entry per byte value, so any stored block id indexes the table directly, with no
    // registry call inside the flood loops.
    std::array<bool, 256> table{};
    for (std::size_t id = 0; id < table.size(); ++id) {
        table[id] = is_block_light_blocking(static_cast<std::int64_t>(id));
    }
    return table;
}();

const std::array<bool, 256> SOLID_BY_ID = [] {
    std::array<bool, 256> table{};
    for (std::size_t id = 0; id < table.size(); ++id) {
        table[id] = is_solid(static_cast<std::int64_t>(id));
    }
    return table;
}();

// +X, -X, +Z, -Z: the sides of a source that a wall can block.
constexpr std::array<std::array<int, 3>, 4> HORIZONTAL_OFFSETS = {{{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}}};
// The (dx, dz) offsets of the four diagonal columns around a source.
constexpr std::array<std::array<int, 2>, 4> DIAGONALS = {{{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}};

ChunkCoord chunk_of(const WorldCell& cell) {
    return {cell.x >> CHUNK_SHIFT, cell.y >> CHUNK_SHIFT, cell.z >> CHUNK_SHIFT};
}

std::size_t local_index(const WorldCell& cell) {
    return chunk_index(static_cast<int>(cell.x & LOCAL_MASK), static_cast<int>(cell.y & LOCAL_MASK),
                       static_cast<int>(cell.z & LOCAL_MASK));
}

WorldCell step(const WorldCell& cell, const std::array<int, 3>& offset) {
    return {cell.x + offset[0], cell.y + offset[1], cell.z + offset[2]};
}

// Compares each channel's bit field separately; the fields never overlap, so OR-ing the three
// maxima rebuilds a valid byte. For example, 0xE0 (red only) and 0x1F (green and blue full) give
// 0xFF.
constexpr std::uint8_t max_packed(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(std::max(a & 0xE0, b & 0xE0) | std::max(a & 0x1C, b & 0x1C) |
                                     std::max(a & 0x03, b & 0x03));
}

// Each channel is clamped to [0, 1], scaled to its maximum and rounded half to even. It is then
// shifted into place: red times 32, green times 4, blue as is.
std::uint8_t pack_normalized(const Rgb& color) {
    const auto channel = [](double value, int maximum) {
        return static_cast<int>(round_half_even(std::clamp(value, 0.0, 1.0) * maximum));
    };
    return static_cast<std::uint8_t>(channel(color[0], BLOCK_LIGHT_CHANNEL_MAX[0]) * 32 +
                                     channel(color[1], BLOCK_LIGHT_CHANNEL_MAX[1]) * 4 +
                                     channel(color[2], BLOCK_LIGHT_CHANNEL_MAX[2]));
}

// Block ids of world cells through a small cache of chunk lookups: cells of one 4 x 4 x 4
// block of chunks never evict each other.
class BlockReader {
public:
    explicit BlockReader(const ChunkBlocksLookup& chunks) : chunks_(chunks) {}

    const ChunkBytes* blocks_of(const ChunkCoord& coord) {
        // The slot comes from the low two bits of each chunk coordinate, so only coordinates that
        // match there can evict each other. Missing chunks are cached as nullptr; the valid flag
        // tells a cached miss from an unused slot.
        Entry& entry = cache_[static_cast<std::size_t>((coord.x & 3) | ((coord.y & 3) << 2) | ((coord.z & 3) << 4))];
        if (!entry.valid || entry.coord != coord) {
            entry = {coord, chunks_.find_blocks(coord), true};
        }
        return entry.blocks;
    }
    int block_at(const WorldCell& cell) {
        const ChunkBytes* blocks = blocks_of(chunk_of(cell));
        // ABSENT (-1) marks a cell whose chunk is not loaded, so callers can tell it from any real
        // block id.
        return blocks != nullptr ? (*blocks)[local_index(cell)] : ABSENT;
    }
    // In a present chunk and not light-blocking.
    bool is_open(const WorldCell& cell) {
        const int id = block_at(cell);
        // Absent chunks count as closed, so light never enters unloaded space.
        return id != ABSENT && !LIGHT_BLOCKING_BY_ID[static_cast<std::size_t>(id)];
    }
    bool is_light_blocking(const WorldCell& cell) { return !is_open(cell); }
    // For the wall rules an absent chunk counts as solid, the opposite of its treatment as open
    // space nowhere.
    bool is_solid_or_absent(const WorldCell& cell) {
        const int id = block_at(cell);
        return id == ABSENT || SOLID_BY_ID[static_cast<std::size_t>(id)];
    }

private:
    static constexpr int ABSENT = -1;
    struct Entry {
        ChunkCoord coord;
        const ChunkBytes* blocks = nullptr;
        bool valid = false;
    };

    const ChunkBlocksLookup& chunks_;
    std::array<Entry, 64> cache_{};
};

// The field under construction: an array per chunk in which a cell was recorded.
class FieldBuilder {
public:
    void record(const WorldCell& cell, std::uint8_t value) {
        // Taking the maximum with what is stored lets overlapping sources write in any order and
        // leave the same result.
        std::uint8_t& stored = array_for(chunk_of(cell))[local_index(cell)];
        stored = max_packed(stored, value);
    }
    void merge(const ChunkCoord& coord, const ChunkBytes& contribution) {
        ChunkBytes& stored = array_for(coord);
        for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
            stored[i] = max_packed(stored[i], contribution[i]);
        }
    }
    // Callable only on an rvalue; the arrays are moved out, so the builder must not be used
    // afterwards.
    BlockLightField publish() && {
        BlockLightField field;
        for (auto& [coord, array] : arrays_) {
            field.emplace(coord, std::move(array));
        }
        return field;
    }

private:
    // The last-chunk pointer skips a hash lookup when consecutive cells share a chunk. It stays
    // valid across rehashing because each array lives in its own shared allocation.
    ChunkBytes& array_for(const ChunkCoord& coord) {
        if (last_ == nullptr || last_coord_ != coord) {
            // The map default-constructs a null pointer for a new coordinate, and a
            // value-initialized array is created only then.
            auto& slot = arrays_[coord];
            if (!slot) {
                slot = std::make_shared<ChunkBytes>();
            }
            last_coord_ = coord;
            last_ = slot.get();
        }
        return *last_;
    }

    std::unordered_map<ChunkCoord, std::shared_ptr<ChunkBytes>, ChunkCoordHash> arrays_;
    ChunkCoord last_coord_;
    ChunkBytes* last_ = nullptr;
};

// Best level per world cell, in pages of a chunk created as light reaches them; 0 is unreached.
class LevelPages {
public:
    int get(const WorldCell& cell) {
        const Page* page = page_of(chunk_of(cell), false);
        // Reads never create pages, so cells in untouched chunks report 0 (unreached).
        return page != nullptr ? (*page)[local_index(cell)] : 0;
    }
    void set(const WorldCell& cell, int level) {
        (*page_of(chunk_of(cell), true))[local_index(cell)] = static_cast<std::uint16_t>(level);
    }

private:
    using Page = std::array<std::uint16_t, CHUNK_VOLUME>;
    static_assert(MAX_BLOCK_LIGHT_LEVEL <= 0xFFFF);

    Page* page_of(const ChunkCoord& coord, bool create) {
        // A cached miss (last_ null) is looked up again when the caller needs a page created.
        // has_last_ keeps the very first call from trusting the default coordinate.
        if (!has_last_ || last_coord_ != coord || (last_ == nullptr && create)) {
            auto found = pages_.find(coord);
            if (found == pages_.end() && create) {
                found = pages_.emplace(coord, std::make_unique<Page>()).first;
            }
            last_ = found != pages_.end() ? found->second.get() : nullptr;
            last_coord_ = coord;
            has_last_ = true;
        }
        return last_;
    }

    std::unordered_map<ChunkCoord, std::unique_ptr<Page>, ChunkCoordHash> pages_;
    ChunkCoord last_coord_;
    Page* last_ = nullptr;
    bool has_last_ = false;
};

struct QueuedCell {
    WorldCell cell;
    int level = 0;
};

// The FIFO loop shared by the reference and the sparse flood: the queue meets levels in
// descending order, so each cell is enqueued once, at its highest level.
template <typename Accepts>
void drain_level_queue(std::vector<QueuedCell>& queue, LevelPages& best, FieldBuilder& field,
                       const std::vector<std::uint8_t>& ramp, Accepts&& accepts) {
    // The queue grows behind a moving head instead of popping, so every entry stays until the
    // flood ends.
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const QueuedCell entry = queue[head];
        // A cell is written when dequeued; its level is final because it was enqueued only at its
        // best level.
        field.record(entry.cell, ramp[static_cast<std::size_t>(entry.level)]);
        // A level-1 cell is lit but passes nothing on, since level 0 means unreached.
        if (entry.level == 1) {
            continue;
        }
        const int next_level = entry.level - 1;
        for (const auto& offset : BLOCK_LIGHT_NEIGHBOR_OFFSETS) {
            const WorldCell neighbor = step(entry.cell, offset);
            // The best-level check runs before the rules, so cells already at an equal or higher
            // level are never re-examined or queued twice.
            if (best.get(neighbor) >= next_level || !accepts(entry.cell, neighbor)) {
                continue;
            }
            best.set(neighbor, next_level);
            queue.push_back({neighbor, next_level});
        }
    }
}

// The entry rules around one source, which keep light from leaking around walls that touch it.
class SourceRules {
public:
    // Sides are tested with light-blocking, so a missing neighbour chunk also counts as a wall
    // here.
    SourceRules(BlockReader& blocks, const WorldCell& source) : blocks_(blocks), source_(source) {
        for (std::size_t side = 0; side < HORIZONTAL_OFFSETS.size(); ++side) {
            blocked_[side] = blocks.is_light_blocking(step(source, HORIZONTAL_OFFSETS[side]));
        }
    }

    // Whether light may step from `from` into `to`.
    bool accepts(const WorldCell& from, const WorldCell& to) {
        // The source cell is never re-entered. The turn-around rule only applies to steps out of
        // the four cells beside the source at its height.
        return to != source_ && blocks_.is_open(to) && !is_behind_blocked_side(to) && !is_closed_diagonal_corner(to) &&
               !(is_beside_source(from) && turns_around_blocked_side(from, to));
    }

    // The whole straight line behind a wall beside the source, at the source's height.
    bool is_behind_blocked_side(const WorldCell& cell) const {
        // Only the source's own layer is cut. With a wall on +X, every cell (source.x + d,
        // source.y, source.z) with d > 0 is rejected, however far beyond the wall it lies.
        if (cell.y != source_.y) {
            return false;
        }
        const std::int64_t dx = cell.x - source_.x;
        const std::int64_t dz = cell.z - source_.z;
        return (dz == 0 && ((blocked_[0] && dx > 0) || (blocked_[1] && dx < 0))) ||
               (dx == 0 && ((blocked_[2] && dz > 0) || (blocked_[3] && dz < 0)));
    }

    // A cell of a diagonal column beside the source whose two gateways at its height are walls.
    bool is_closed_diagonal_corner(const WorldCell& cell) {
        // A diagonal column is any cell with |dx| = |dz| = 1 from the source, at any height.
        return std::abs(cell.x - source_.x) == 1 && std::abs(cell.z - source_.z) == 1 && gateways_blocked(cell);
    }

    bool gateways_blocked(const WorldCell& diagonal) {
        // The two cells at the diagonal's height that touch both the source column and the
        // diagonal column; light could only reach the corner sideways through them.
        return blocks_.is_light_blocking({source_.x, diagonal.y, diagonal.z}) &&
               blocks_.is_light_blocking({diagonal.x, diagonal.y, source_.z});
    }

    bool is_blocked_side(std::size_t side) const { return blocked_[side]; }

private:
    bool is_beside_source(const WorldCell& cell) const {
        return cell.y == source_.y && std::abs(cell.x - source_.x) + std::abs(cell.z - source_.z) == 1;
    }

    // A sideways step out of a cell beside the source, past the source's own neighbour on that
    // side when that neighbour is solid or absent.
    bool turns_around_blocked_side(const WorldCell& from, const WorldCell& to) {
        // Example: with the source at the origin, a step from (1, 0, 0) to (1, 0, 1) is sideways
        // (sz = 1 while the offset is along x). It is then rejected when (0, 0, 1) is solid or
        // absent.
        const std::int64_t sx = to.x - from.x;
        const std::int64_t sy = to.y - from.y;
        const std::int64_t sz = to.z - from.z;
        const std::int64_t ox = from.x - source_.x;
        const std::int64_t oz = from.z - source_.z;
        const bool straight_on_or_back = (sx == ox && sz == oz) || (sx == -ox && sz == -oz);
        if (sy != 0 || straight_on_or_back) {
            return false;
        }
        return blocks_.is_solid_or_absent({source_.x + sx, source_.y, source_.z + sz});
    }

    BlockReader& blocks_;
    WorldCell source_;
    std::array<bool, 4> blocked_{};
};

// The definition of a source's field: a FIFO flood that applies every entry rule at every step.
void flood_reference(BlockReader& blocks, const WorldCell& source, int level, const std::vector<std::uint8_t>& ramp,
                     FieldBuilder& field) {
    // Levels of 1 or less light nothing, and a source in an unloaded chunk yields no field at all.
    if (level <= 1 || blocks.blocks_of(chunk_of(source)) == nullptr) {
        return;
    }
    SourceRules rules(blocks, source);
    LevelPages best;
    std::vector<QueuedCell> queue;
    for (const auto& offset : BLOCK_LIGHT_NEIGHBOR_OFFSETS) {
        const WorldCell neighbor = step(source, offset);
        if (rules.accepts(source, neighbor)) {
            best.set(neighbor, level - 1);
            queue.push_back({neighbor, level - 1});
        }
    }
    // A source with no accepted neighbour records nothing, not even its own cell.
    if (queue.empty()) {
        return;
    }
    // The source itself is recorded at full level; it needs no best entry because accepts never
    // steps back into it.
    field.record(source, ramp[static_cast<std::size_t>(level)]);
    drain_level_queue(queue, best, field, ramp,
                      [&](const WorldCell& from, const WorldCell& to) { return rules.accepts(from, to); });
}

// Whether the wall rules can never reject a step of this source, so that its field is the plain
// face-connected flood through open cells.
bool has_unrestricted_propagation(BlockReader& blocks, const WorldCell& source, int level) {
    // Any solid or absent side neighbour could trigger the side or turn-around rules, so the
    // source takes a restricted path.
    for (const auto& offset : HORIZONTAL_OFFSETS) {
        if (blocks.is_solid_or_absent(step(source, offset))) {
            return false;
        }
    }
    // A diagonal-column cell lies at least |dy| + 2 steps from the source.
    const int reach = level - 3;
    for (int dy = -reach; dy <= reach; ++dy) {
        const std::int64_t y = source.y + dy;
        for (const auto& [dx, dz] : DIAGONALS) {
            // A closed corner only changes the result when the corner cell is open; a blocking
            // corner is never entered anyway.
            if (blocks.is_light_blocking({source.x, y, source.z + dz}) &&
                blocks.is_light_blocking({source.x + dx, y, source.z}) &&
                blocks.is_open({source.x + dx, y, source.z + dz})) {
                return false;
            }
        }
    }
    return true;
}

// Several unrestricted sources of one colour and level at once through a FIFO queue and a best
// level per cell, so memory follows the reachable cells.
void flood_sparse(BlockReader& blocks, std::span<const WorldCell> sources, int level,
                  const std::vector<std::uint8_t>& ramp, FieldBuilder& field) {
    LevelPages best;
    std::vector<QueuedCell> queue;
    // Every source is set to full level before any neighbour is queued, so no source is ever
    // lowered by another's spread.
    for (const WorldCell& source : sources) {
        best.set(source, level);
        field.record(source, ramp[static_cast<std::size_t>(level)]);
    }
    for (const WorldCell& source : sources) {
        for (const auto& offset : BLOCK_LIGHT_NEIGHBOR_OFFSETS) {
            const WorldCell neighbor = step(source, offset);
            // The same test as the drain: skip cells already at least this bright or not open.
            if (best.get(neighbor) >= level - 1 || !blocks.is_open(neighbor)) {
                continue;
            }
            best.set(neighbor, level - 1);
            queue.push_back({neighbor, level - 1});
        }
    }
    drain_level_queue(queue, best, field, ramp, [&](const WorldCell&, const WorldCell& to) { return blocks.is_open(to); });
}

struct ChunkBounds {
    ChunkCoord low;
    ChunkCoord high;

    // Computed in double so the product of spans and chunk volume cannot overflow before it is
    // compared with the cap.
    double cell_count() const {
        return static_cast<double>(high.x - low.x + 1) * static_cast<double>(high.y - low.y + 1) *
               static_cast<double>(high.z - low.z + 1) * static_cast<double>(CHUNK_VOLUME);
    }
};

// The smallest chunk-aligned box holding every cell within Chebyshev radius level - 1 of a source.
ChunkBounds dense_chunk_bounds(std::span<const WorldCell> sources, int level) {
    // level - 1 is the farthest step a flood can take, and the Chebyshev box contains that
    // face-step ball. For example, source x = 5 at level 15 spans x from -9 to 19, chunks -1 to 1.
    // The span must not be empty.
    const std::int64_t radius = level - 1;
    WorldCell low = sources.front();
    WorldCell high = sources.front();
    for (const WorldCell& source : sources) {
        low = {std::min(low.x, source.x), std::min(low.y, source.y), std::min(low.z, source.z)};
        high = {std::max(high.x, source.x), std::max(high.y, source.y), std::max(high.z, source.z)};
    }
    return {chunk_of({low.x - radius, low.y - radius, low.z - radius}),
            chunk_of({high.x + radius, high.y + radius, high.z + radius})};
}

struct BoxCell {
    int x = 0;
    int y = 0;
    int z = 0;
};

// Levels over a chunk-aligned box of cells. Openness is read from the chunks when a step asks
// for it; cells closed by the wall rules hold CLOSED. Nothing wraps around the box's faces.
class DenseLevels {
public:
    // CLOSED is non-zero, so expand skips it like a lit cell; real levels must stay below it.
    static constexpr std::uint8_t CLOSED = 0xFF;

    // Each chunk of the box is looked up once; unloaded chunks stay nullptr and read as closed.
    DenseLevels(BlockReader& blocks, const ChunkBounds& bounds)
        : low_(bounds.low),
          spans_{static_cast<int>(bounds.high.x - bounds.low.x + 1), static_cast<int>(bounds.high.y - bounds.low.y + 1),
                 static_cast<int>(bounds.high.z - bounds.low.z + 1)},
          dims_{spans_[0] * CHUNK_SIZE, spans_[1] * CHUNK_SIZE, spans_[2] * CHUNK_SIZE},
          chunk_blocks_(static_cast<std::size_t>(spans_[0] * spans_[1] * spans_[2])),
          chunk_lit_(chunk_blocks_.size(), false),
          levels_(chunk_blocks_.size() * CHUNK_VOLUME, 0) {
        for (int cz = 0; cz < spans_[2]; ++cz) {
            for (int cy = 0; cy < spans_[1]; ++cy) {
                for (int cx = 0; cx < spans_[0]; ++cx) {
                    chunk_blocks_[chunk_slot(cx, cy, cz)] = blocks.blocks_of({low_.x + cx, low_.y + cy, low_.z + cz});
                }
            }
        }
    }

    // The box cell of a world cell the box holds.
    BoxCell box_cell(const WorldCell& cell) const {
        // No bounds check here; callers either know the cell is inside or test it with contains.
        return {static_cast<int>(cell.x - low_.x * CHUNK_SIZE), static_cast<int>(cell.y - low_.y * CHUNK_SIZE),
                static_cast<int>(cell.z - low_.z * CHUNK_SIZE)};
    }
    bool contains(const BoxCell& cell) const {
        return cell.x >= 0 && cell.y >= 0 && cell.z >= 0 && cell.x < dims_[0] && cell.y < dims_[1] && cell.z < dims_[2];
    }
    std::uint8_t level(const BoxCell& cell) const { return levels_[index(cell)]; }
    void assign(const BoxCell& cell, int level) {
        levels_[index(cell)] = static_cast<std::uint8_t>(level);
        // Marks the cell's chunk as lit so merge_into can skip chunks the flood never reached.
        chunk_lit_[chunk_slot(cell.x >> CHUNK_SHIFT, cell.y >> CHUNK_SHIFT, cell.z >> CHUNK_SHIFT)] = true;
    }
    void close(const BoxCell& cell) {
        // Cells outside the box and cells that already hold a level are left alone, so closing
        // never darkens assigned cells.
        if (contains(cell) && level(cell) == 0) {
            levels_[index(cell)] = CLOSED;
        }
    }

    // From first_level down to 1: every open cell at level 0 beside the frontier gets the level
    // and becomes the next frontier.
    void expand(std::vector<BoxCell> frontier, int first_level) {
        std::vector<BoxCell> next;
        // Breadth-first, one level per round. A cell is taken only while at 0, so each cell is
        // assigned once, at the first (highest) level that reaches it.
        for (int level = first_level; level >= 1 && !frontier.empty(); --level) {
            next.clear();
            for (const BoxCell& cell : frontier) {
                for (const auto& offset : BLOCK_LIGHT_NEIGHBOR_OFFSETS) {
                    const BoxCell neighbor{cell.x + offset[0], cell.y + offset[1], cell.z + offset[2]};
                    // The bounds check is what keeps light from wrapping across the box's faces.
                    if (!contains(neighbor) || levels_[index(neighbor)] != 0 || !is_open(neighbor)) {
                        continue;
                    }
                    assign(neighbor, level);
                    next.push_back(neighbor);
                }
            }
            // Swapping reuses both buffers instead of reallocating every round.
            frontier.swap(next);
        }
    }

    // The packed values of every chunk that received a level, merged into the field.
    void merge_into(FieldBuilder& field, const std::vector<std::uint8_t>& ramp) const {
        // Maps a stored level to its packed byte. Entries past the ramp, CLOSED (255) included,
        // stay 0; so does level 0, since ramp[0] is 0.
        std::array<std::uint8_t, 256> packed_by_level{};
        std::copy(ramp.begin(), ramp.end(), packed_by_level.begin());
        ChunkBytes packed;
        for (int cx = 0; cx < spans_[0]; ++cx) {
            for (int cy = 0; cy < spans_[1]; ++cy) {
                for (int cz = 0; cz < spans_[2]; ++cz) {
                    if (!chunk_lit_[chunk_slot(cx, cy, cz)]) {
                        continue;
                    }
                    for (int lz = 0; lz < CHUNK_SIZE; ++lz) {
                        for (int ly = 0; ly < CHUNK_SIZE; ++ly) {
                            // x varies fastest in index, so the box row starting at the chunk's
                            // first x covers this chunk row with contiguous lx offsets.
                            const std::size_t row =
                                index({cx * CHUNK_SIZE, cy * CHUNK_SIZE + ly, cz * CHUNK_SIZE + lz});
                            for (int lx = 0; lx < CHUNK_SIZE; ++lx) {
                                packed[chunk_index(lx, ly, lz)] = packed_by_level[levels_[row + static_cast<std::size_t>(lx)]];
                            }
                        }
                    }
                    // Whole chunks are merged; their zero cells lower nothing because merging
                    // takes maxima.
                    field.merge({low_.x + cx, low_.y + cy, low_.z + cz}, packed);
                }
            }
        }
    }

private:
    // Chunk slots are x-fastest, then y, then z.
    std::size_t chunk_slot(int cx, int cy, int cz) const {
        return static_cast<std::size_t>(cx + spans_[0] * (cy + spans_[1] * cz));
    }
    std::size_t index(const BoxCell& cell) const {
        return static_cast<std::size_t>(cell.x) +
               static_cast<std::size_t>(dims_[0]) *
                   (static_cast<std::size_t>(cell.y) + static_cast<std::size_t>(dims_[1]) * static_cast<std::size_t>(cell.z));
    }
    bool is_open(const BoxCell& cell) const {
        const ChunkBytes* blocks =
            chunk_blocks_[chunk_slot(cell.x >> CHUNK_SHIFT, cell.y >> CHUNK_SHIFT, cell.z >> CHUNK_SHIFT)];
        return blocks != nullptr &&
               !LIGHT_BLOCKING_BY_ID[(*blocks)[chunk_index(cell.x & (CHUNK_SIZE - 1), cell.y & (CHUNK_SIZE - 1),
                                                             cell.z & (CHUNK_SIZE - 1))]];
    }

    ChunkCoord low_;
    std::array<int, 3> spans_;
    std::array<int, 3> dims_;
    std::vector<const ChunkBytes*> chunk_blocks_;
    std::vector<bool> chunk_lit_;
    std::vector<std::uint8_t> levels_;
};

// The level must stay below CLOSED, or a stored level could be read as closed. The box must not
// exceed the configured cell cap.
bool fits_dense(const ChunkBounds& bounds, int level, const BlockLightFloodOptions& options) {
    return level < DenseLevels::CLOSED && bounds.cell_count() <= static_cast<double>(options.max_dense_cell_count);
}

// Unrestricted sources sharing clamped colour and level: the plain flood from all of them at
// once, whose packed result is the per-channel maximum of their separate fields because every
// ramp channel grows with the level.
void flood_unrestricted(BlockReader& blocks, std::span<const WorldCell> sources, int level,
                        const std::vector<std::uint8_t>& ramp, FieldBuilder& field, const BlockLightFloodOptions& options) {
    const ChunkBounds bounds = dense_chunk_bounds(sources, level);
    // An oversized box falls back to the sparse queue, which gives the same field with memory
    // proportional to the reached cells.
    if (!fits_dense(bounds, level, options)) {
        flood_sparse(blocks, sources, level, ramp, field);
        return;
    }
    DenseLevels box(blocks, bounds);
    std::vector<BoxCell> frontier;
    for (const WorldCell& source : sources) {
        const BoxCell cell = box.box_cell(source);
        box.assign(cell, level);
        frontier.push_back(cell);
    }
    // Neighbours of the sources start one level below them.
    box.expand(std::move(frontier), level - 1);
    box.merge_into(field, ramp);
}

// A source with walls near it: the wall rules step by step for the first two layers, then the
// cells the rules reject at any step are closed and the rest floods on the box.
void flood_restricted(BlockReader& blocks, const WorldCell& source, int level, const std::vector<std::uint8_t>& ramp,
                      FieldBuilder& field, const BlockLightFloodOptions& options) {
    // At level 2 only the first layer is lit, which the reference flood handles directly. An
    // unloaded source chunk yields nothing on either path.
    if (level <= 2 || blocks.blocks_of(chunk_of(source)) == nullptr) {
        flood_reference(blocks, source, level, ramp, field);
        return;
    }
    const ChunkBounds bounds = dense_chunk_bounds(std::span(&source, 1), level);
    if (!fits_dense(bounds, level, options)) {
        flood_reference(blocks, source, level, ramp, field);
        return;
    }
    // The first layer uses the full rules, matching flood_reference's seeding step for step.
    SourceRules rules(blocks, source);
    std::vector<WorldCell> first_layer;
    for (const auto& offset : BLOCK_LIGHT_NEIGHBOR_OFFSETS) {
        const WorldCell neighbor = step(source, offset);
        if (rules.accepts(source, neighbor)) {
            first_layer.push_back(neighbor);
        }
    }
    // As in the reference flood, a source with no accepted neighbour records nothing.
    if (first_layer.empty()) {
        return;
    }
    DenseLevels box(blocks, bounds);
    box.assign(box.box_cell(source), level);
    for (const WorldCell& cell : first_layer) {
        box.assign(box.box_cell(cell), level - 1);
    }
    // The lines behind walls beside the source are closed out to level - 1 steps, the farthest the
    // flood can reach.
    for (std::size_t side = 0; side < HORIZONTAL_OFFSETS.size(); ++side) {
        if (!rules.is_blocked_side(side)) {
            continue;
        }
        WorldCell cell = source;
        for (int distance = 1; distance < level; ++distance) {
            cell = step(cell, HORIZONTAL_OFFSETS[side]);
            box.close(box.box_cell(cell));
        }
    }
    // Same reach as has_unrestricted_propagation: only diagonal cells with |dy| <= level - 3 can
    // receive light.
    const int reach = level - 3;
    for (int dy = -reach; dy <= reach; ++dy) {
        for (const auto& [dx, dz] : DIAGONALS) {
            const WorldCell diagonal{source.x + dx, source.y + dy, source.z + dz};
            if (rules.gateways_blocked(diagonal)) {
                box.close(box.box_cell(diagonal));
            }
        }
    }
    // The second layer still needs the full rules because the turn-around rule applies only to
    // steps out of cells beside the source, which all lie in the first layer. From the third layer
    // on, the closed cells alone reproduce the rules.
    std::vector<BoxCell> frontier;
    for (const WorldCell& cell : first_layer) {
        for (const auto& offset : BLOCK_LIGHT_NEIGHBOR_OFFSETS) {
            const WorldCell neighbor = step(cell, offset);
            const BoxCell boxed = box.box_cell(neighbor);
            // The neighbour is two steps from the source and level is at least 3, so it lies
            // inside the box. Closed cells (255) also fail this level test.
            if (box.level(boxed) >= level - 2 || !rules.accepts(cell, neighbor)) {
                continue;
            }
            box.assign(boxed, level - 2);
            frontier.push_back(boxed);
        }
    }
    // The box flood continues from the second layer at level - 3.
    box.expand(std::move(frontier), level - 3);
    box.merge_into(field, ramp);
}

}  // namespace

std::uint8_t pack_block_light_color(std::span<const double> color) {
    // The colour is normalized first and then packed with the same rounding as the ramps.
    return pack_normalized(normalize_rgb_tuple(color));
}

Rgb unpack_block_light_color(std::int64_t packed_color) {
    const auto value = static_cast<std::uint8_t>(packed_color & 0xFF);
    // Only the low byte counts: red is bits 5 to 7 over 7, green bits 2 to 4 over 7, blue bits 0
    // to 1 over 3. For example, 0xFF gives (1, 1, 1).
    return {((value >> 5) & 7) / 7.0, ((value >> 2) & 7) / 7.0, (value & 3) / 3.0};
}

std::uint8_t max_packed_block_light(std::int64_t existing, std::int64_t contribution) {
    return max_packed(static_cast<std::uint8_t>(existing & 0xFF), static_cast<std::uint8_t>(contribution & 0xFF));
}

// Returns a new array and leaves both inputs untouched.
ChunkBytes merge_block_light_arrays(const ChunkBytes& existing, const ChunkBytes& contribution) {
    ChunkBytes merged;
    for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
        merged[i] = max_packed(existing[i], contribution[i]);
    }
    return merged;
}

const ChunkBytes* ChunkBlocksMap::find_blocks(const ChunkCoord& coord) const {
    const auto found = blocks_.find(coord);
    return found == blocks_.end() ? nullptr : found->second;
}

// One ramp per colour and level, built once. Entry i is the colour scaled by i / level and packed,
// and entry 0 stays 0. For example, level 4 scales by 0.25, 0.5, 0.75 and 1.
const std::vector<std::uint8_t>& BlockLightManager::ramp(const Rgb& clamped_color, int level) {
    const RampKey key{clamped_color, level};
    auto found = ramp_cache_.find(key);
    if (found == ramp_cache_.end()) {
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(level) + 1, 0);
        for (int step_level = 1; step_level <= level; ++step_level) {
            const double q = static_cast<double>(step_level) / static_cast<double>(level);
            packed[static_cast<std::size_t>(step_level)] =
                pack_normalized({clamped_color[0] * q, clamped_color[1] * q, clamped_color[2] * q});
        }
        found = ramp_cache_.emplace(key, std::move(packed)).first;
    }
    return found->second;
}

std::set<ChunkCoord> BlockLightManager::rebuild(const CommittedChunkLookup& committed_chunks,
                                                std::span<const BlockLightSource> sources) {
    // The whole field is built from scratch, then applied in one pass.
    return apply_rebuild_result(committed_chunks, build_rebuild_result(committed_chunks, sources));
}

BlockLightField BlockLightManager::build_rebuild_result(const ChunkBlocksLookup& chunks,
                                                        std::span<const BlockLightSource> sources) {
    struct Group {
        RampKey key;
        std::vector<WorldCell> cells;
    };
    BlockReader blocks(chunks);
    FieldBuilder field;
    std::vector<Group> groups;
    // The map only finds a group's slot; the vector keeps groups in first-seen order.
    std::map<RampKey, std::size_t> group_index;
    for (const BlockLightSource& source : sources) {
        const int level = block_light_level(source);
        if (level <= 1) {
            continue;  // no path records anything below level 2
        }
        const Rgb color = normalize_rgb_tuple(source.color);
        // reference_only sends every source through the reference flood.
        if (options_.reference_only) {
            flood_reference(blocks, source.world_position, level, ramp(color, level), field);
        } else if (has_unrestricted_propagation(blocks, source.world_position, level)) {
            const RampKey key{color, level};
            const auto [found, inserted] = group_index.emplace(key, groups.size());
            if (inserted) {
                groups.push_back({key, {}});
            }
            groups[found->second].cells.push_back(source.world_position);
        } else {
            flood_restricted(blocks, source.world_position, level, ramp(color, level), field, options_);
        }
    }
    for (const Group& group : groups) {
        const auto& group_ramp = ramp(group.key.color, group.key.level);
        const std::span<const WorldCell> cells(group.cells);
        // Batches cap how many sources share one dense box, whose size grows with their spread.
        for (std::size_t start = 0; start < cells.size(); start += UNRESTRICTED_SOURCE_BATCH_SIZE) {
            const auto slice = cells.subspan(start, std::min(UNRESTRICTED_SOURCE_BATCH_SIZE, cells.size() - start));
            flood_unrestricted(blocks, slice, group.key.level, group_ramp, field, options_);
        }
    }
    return std::move(field).publish();
}

std::set<ChunkCoord> BlockLightManager::apply_rebuild_result(const CommittedChunkLookup& committed_chunks,
                                                             const BlockLightField& light_by_chunk) {
    std::set<ChunkCoord> changed;
    // Chunks lit by the previous result but missing from the new field are cleared. They count as
    // changed only when clearing altered something.
    for (const ChunkCoord& coord : lit_chunk_coords_) {
        if (light_by_chunk.contains(coord)) {
            continue;
        }
        Chunk* chunk = committed_chunks.find_chunk(coord);
        if (chunk != nullptr && chunk->clear_block_light()) {
            changed.insert(coord);
        }
    }
    std::set<ChunkCoord> lit;
    // Every chunk of the new field is remembered as lit, including chunks not committed yet, so a
    // later rebuild still clears them.
    for (const auto& [coord, light] : light_by_chunk) {
        lit.insert(lit.end(), coord);
        Chunk* chunk = committed_chunks.find_chunk(coord);
        if (chunk != nullptr && chunk->set_block_light(light)) {
            changed.insert(coord);
        }
    }
    lit_chunk_coords_ = std::move(lit);
    return changed;
}

std::set<ChunkCoord> BlockLightManager::add_source(const CommittedChunkLookup& committed_chunks,
                                                   const BlockLightSource& source) {
    // Same dispatch as the rebuild, for one source; adding only brightens, and removing light
    // needs a full rebuild.
    const int level = block_light_level(source);
    if (level <= 1) {
        return {};
    }
    const Rgb color = normalize_rgb_tuple(source.color);
    const auto& source_ramp = ramp(color, level);
    BlockReader blocks(committed_chunks);
    FieldBuilder builder;
    if (options_.reference_only) {
        flood_reference(blocks, source.world_position, level, source_ramp, builder);
    } else if (has_unrestricted_propagation(blocks, source.world_position, level)) {
        flood_unrestricted(blocks, std::span(&source.world_position, 1), level, source_ramp, builder, options_);
    } else {
        flood_restricted(blocks, source.world_position, level, source_ramp, builder, options_);
    }
    std::set<ChunkCoord> changed;
    for (const auto& [coord, contribution] : std::move(builder).publish()) {
        Chunk* chunk = committed_chunks.find_chunk(coord);
        if (chunk == nullptr) {
            continue;
        }
        // Without existing light the contribution array is used as is; otherwise a merged copy
        // replaces the chunk's light.
        std::shared_ptr<const ChunkBytes> merged = contribution;
        if (chunk->block_light()) {
            merged = std::make_shared<const ChunkBytes>(merge_block_light_arrays(*chunk->block_light(), *contribution));
        }
        if (chunk->set_block_light(std::move(merged))) {
            changed.insert(coord);
        }
        // Unlike the rebuild, only committed chunks are recorded as lit here.
        lit_chunk_coords_.insert(coord);
    }
    return changed;
}

}  // namespace voxmire
