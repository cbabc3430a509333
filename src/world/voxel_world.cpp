/*
 * Reads and writes blocks and fluid states in the chunk manager's committed chunks. A world
 * position is floored to an integer cell, then `locate` turns the cell into a chunk coordinate,
 * local indices and the chunk itself. Reads of cells outside committed chunks return
 * `UNCOMMITTED_BLOCK_ID`, `FLUID_EMPTY`, `nullopt` or false, while cells below the depth floor
 * read as stone. Each successful write marks its chunk for a snapshot save and a render update, so
 * the saver and the mesher see the change. The water flow vector is derived from level differences
 * between a cell and its horizontal water neighbours.
 */
#include "world/voxel_world.hpp"

#include <cmath>

#include "utils/errors.hpp"
#include "world/chunk_manager.hpp"
#include "world/fluids/fluid_state.hpp"

namespace voxmire {
namespace {

// Far beyond any reachable world, yet every cell and its neighbours stay exact in 64 bits.
constexpr double MAX_WORLD_COORDINATE = 4.0e15;

std::int64_t floor_coordinate(double value) {
    // NaN, infinities and anything beyond the bound throw before the cast, since converting an
    // out-of-range double to an integer is undefined behaviour.
    if (!std::isfinite(value) || std::fabs(value) > MAX_WORLD_COORDINATE) {
        throw ArgumentError("world position must be finite.");
    }
    // Floor rather than truncation: -0.5 lands in cell -1 and 0.5 in cell 0, so negative
    // coordinates keep whole cells.
    return static_cast<std::int64_t>(std::floor(value));
}

WorldCell cell_of(double world_x, double world_y, double world_z) {
    return {floor_coordinate(world_x), floor_coordinate(world_y), floor_coordinate(world_z)};
}

// A state's level with 0 counting as a full cell, as the current sees it.
int flow_level(int state) {
    const int level = fluid_level(state);
    // Mapping 0 to `FLUID_MAX_LEVEL` makes a full cell compare as the highest level in the flow
    // differences below.
    return level == 0 ? FLUID_MAX_LEVEL : level;
}

}  // namespace

// The accessors forward to the chunk manager, and the window and its delta come back by reference
// to its own state.
const ChunkCoordSet& CommittedVoxelWorld::committed_chunk_window() const {
    return chunk_manager_.committed_chunk_window();
}

std::int64_t CommittedVoxelWorld::committed_chunk_window_revision() const {
    return chunk_manager_.committed_chunk_window_revision();
}

const CommittedChunkWindowDelta& CommittedVoxelWorld::last_committed_chunk_window_delta() const {
    return chunk_manager_.last_committed_chunk_window_delta();
}

int CommittedVoxelWorld::chunk_size() const { return chunk_manager_.chunk_size(); }

RecentBlockEditTracker::LocalCells CommittedVoxelWorld::consume_edited_blocks_for_chunk(const ChunkCoord& chunk_coord) {
    return chunk_manager_.consume_edited_blocks_for_chunk(chunk_coord);
}

// Looks only in the committed map, so a coordinate missing from it yields null.
std::shared_ptr<Chunk> CommittedVoxelWorld::committed_chunk(const ChunkCoord& coord) const {
    const ChunkMap& committed = chunk_manager_.committed_chunks();
    const auto it = committed.find(coord);
    return it != committed.end() ? it->second : nullptr;
}

// This is the shared path of every cell read and write here; the returned location holds the chunk
// pointer, keeping the chunk alive while the caller uses it.
std::optional<CommittedChunkLocation> CommittedVoxelWorld::locate(const WorldCell& cell) const {
    const ChunkCoord coord = chunk_manager_.get_chunk_coord(cell);
    std::shared_ptr<Chunk> chunk = committed_chunk(coord);
    if (!chunk) {
        return std::nullopt;
    }
    const auto [lx, ly, lz] = local_of_cell(cell);
    return CommittedChunkLocation{std::move(chunk), coord, lx, ly, lz};
}

std::optional<CommittedChunkLocation> CommittedVoxelWorld::get_committed_chunk_location(std::int64_t gx, std::int64_t gy,
                                                                                        std::int64_t gz) const {
    return locate({gx, gy, gz});
}

int CommittedVoxelWorld::get_block_at(double world_x, double world_y, double world_z) const {
    const WorldCell cell = cell_of(world_x, world_y, world_z);
    return get_block_at_grid(cell.x, cell.y, cell.z);
}

int CommittedVoxelWorld::get_block_at_grid(std::int64_t gx, std::int64_t gy, std::int64_t gz) const {
    // Cells below the depth floor read as stone without touching any chunk, so they never report
    // as uncommitted.
    if (gy < VOXEL_WORLD_DEPTH_FLOOR_Y) {
        return block_id(BlockType::STONE);
    }
    const auto location = locate({gx, gy, gz});
    // An uncommitted cell reports `UNCOMMITTED_BLOCK_ID`, which `can_fluid_occupy_cell` treats as
    // closed to fluid.
    return location ? location->chunk->get_block_local(location->lx, location->ly, location->lz) : UNCOMMITTED_BLOCK_ID;
}

bool CommittedVoxelWorld::is_aabb_committed(const Vec3& origin, const Vec3& size) const {
    WorldCell low{};
    WorldCell high{};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // Each side is pulled inward by the skin, so a face lying exactly on a cell boundary does
        // not reach into the next cell: with a skin below half a cell, origin 0.5 and size 1 give
        // cells 0 to 0.
        const double half = size[axis] / 2.0;
        const std::int64_t low_cell = floor_coordinate(origin[axis] - half + AABB_COMMITTED_SKIN);
        const std::int64_t high_cell = floor_coordinate(origin[axis] + half - AABB_COMMITTED_SKIN);
        (axis == 0 ? low.x : axis == 1 ? low.y : low.z) = low_cell;
        (axis == 0 ? high.x : axis == 1 ? high.y : high.z) = high_cell;
    }
    // Only the two corner cells are mapped to chunks, and every chunk in the block between them
    // must be committed.
    const ChunkCoord first = chunk_manager_.get_chunk_coord(low);
    const ChunkCoord last = chunk_manager_.get_chunk_coord(high);
    const ChunkMap& committed = chunk_manager_.committed_chunks();
    // A box inside one chunk needs a single lookup.
    if (first == last) {
        return committed.contains(first);
    }
    for (std::int64_t cx = first.x; cx <= last.x; ++cx) {
        for (std::int64_t cy = first.y; cy <= last.y; ++cy) {
            for (std::int64_t cz = first.z; cz <= last.z; ++cz) {
                if (!committed.contains({cx, cy, cz})) {
                    return false;
                }
            }
        }
    }
    return true;
}

std::vector<WorldCell> CommittedVoxelWorld::get_face_adjacent_fluid_positions(double world_x, double world_y,
                                                                              double world_z, int fluid_block_id) const {
    const WorldCell cell = cell_of(world_x, world_y, world_z);
    const ChunkCoord coord = chunk_manager_.get_chunk_coord(cell);
    const auto local = local_of_cell(cell);
    // The cell's chunk and the chunks across the faces the cell touches: when none holds the
    // liquid, no cell needs reading.
    std::vector<ChunkCoord> candidates{coord};
    for (std::size_t axis = 0; axis < 3; ++axis) {
        // A cell on a chunk's low face (local 0) adds the chunk below on that axis, and one on its
        // high face (CHUNK_SIZE - 1) adds the chunk above, so the candidate list holds one to four
        // chunks.
        const int step = local[axis] == 0 ? -1 : (local[axis] == CHUNK_SIZE - 1 ? 1 : 0);
        if (step != 0) {
            ChunkCoord neighbour = coord;
            (axis == 0 ? neighbour.x : axis == 1 ? neighbour.y : neighbour.z) += step;
            candidates.push_back(neighbour);
        }
    }
    bool any_liquid = false;
    for (const ChunkCoord& candidate : candidates) {
        const std::shared_ptr<Chunk> chunk = committed_chunk(candidate);
        // A per-chunk count of this liquid serves as a cheap precheck before any neighbour cell is
        // read.
        if (chunk && chunk->get_liquid_block_count(fluid_block_id) > 0) {
            any_liquid = true;
            break;
        }
    }
    if (!any_liquid) {
        return {};
    }
    static constexpr std::array<std::array<int, 3>, 6> FACE_OFFSETS{
        {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}};
    std::vector<WorldCell> found;
    // Each of the six face neighbours is located on its own, so one across a chunk border is read
    // from that chunk, and uncommitted ones are skipped.
    for (const auto& [dx, dy, dz] : FACE_OFFSETS) {
        const WorldCell neighbour{cell.x + dx, cell.y + dy, cell.z + dz};
        const auto location = locate(neighbour);
        if (location && location->chunk->get_block_local(location->lx, location->ly, location->lz) == fluid_block_id) {
            found.push_back(neighbour);
        }
    }
    return found;
}

int CommittedVoxelWorld::get_fluid_state_at_grid(std::int64_t gx, std::int64_t gy, std::int64_t gz) const {
    const auto location = locate({gx, gy, gz});
    // An uncommitted cell reads as having no fluid.
    return location ? location->chunk->get_fluid_state_local(location->lx, location->ly, location->lz) : FLUID_EMPTY;
}

int CommittedVoxelWorld::get_fluid_state_at(double world_x, double world_y, double world_z) const {
    const WorldCell cell = cell_of(world_x, world_y, world_z);
    return get_fluid_state_at_grid(cell.x, cell.y, cell.z);
}

std::optional<Vec3> CommittedVoxelWorld::get_water_flow_vector_at_grid(std::int64_t gx, std::int64_t gy,
                                                                       std::int64_t gz) const {
    const auto location = locate({gx, gy, gz});
    if (!location || location->chunk->get_block_local(location->lx, location->ly, location->lz) != WATER_BLOCK_ID) {
        return std::nullopt;
    }
    const int state = location->chunk->get_fluid_state_local(location->lx, location->ly, location->lz);
    const int level = flow_level(state);
    int flow_x = 0;
    int flow_z = 0;
    // Each horizontal water neighbour at the same height adds its direction times (this level
    // minus its level), so the flow leans toward lower-level neighbours: level 5 next to level 3
    // at +x gives flow_x += 2.
    for (const auto& [dx, dz] : HORIZONTAL_FLOW_NEIGHBORS) {
        const int nlx = location->lx + dx;
        const int nlz = location->lz + dz;
        const bool inside = nlx >= 0 && nlx < CHUNK_SIZE && nlz >= 0 && nlz < CHUNK_SIZE;
        std::shared_ptr<Chunk> neighbour_chunk = location->chunk;
        if (!inside) {
            // A neighbour outside this chunk is looked up by its world cell, and an uncommitted
            // neighbour chunk contributes nothing.
            neighbour_chunk = committed_chunk(chunk_manager_.get_chunk_coord(WorldCell{gx + dx, gy, gz + dz}));
            if (!neighbour_chunk) {
                continue;
            }
        }
        // Adding CHUNK_SIZE before the modulo maps -1 to CHUNK_SIZE - 1 and CHUNK_SIZE to 0, the
        // neighbour's local index, while indices inside the chunk are unchanged.
        const int wrapped_x = (nlx + CHUNK_SIZE) % CHUNK_SIZE;
        const int wrapped_z = (nlz + CHUNK_SIZE) % CHUNK_SIZE;
        if (neighbour_chunk->get_block_local(wrapped_x, location->ly, wrapped_z) != WATER_BLOCK_ID) {
            continue;
        }
        const int difference = level - flow_level(neighbour_chunk->get_fluid_state_local(wrapped_x, location->ly, wrapped_z));
        flow_x += dx * difference;
        flow_z += dz * difference;
    }
    double fx = flow_x;
    double fz = flow_z;
    const double length = std::sqrt(fx * fx + fz * fz);
    // Scaled to unit length; with no level differences at all it stays zero.
    if (length > 0.0) {
        fx /= length;
        fz /= length;
    }
    // Falling water points down: straight down when the levels balance, and otherwise the
    // horizontal direction scaled together with an equal downward part.
    if (is_falling_state(state)) {
        if (length == 0.0) {
            return Vec3{0.0, -1.0, 0.0};
        }
        return Vec3{fx * FALLING_FLOW_HORIZONTAL_SCALE, -FALLING_FLOW_HORIZONTAL_SCALE, fz * FALLING_FLOW_HORIZONTAL_SCALE};
    }
    return Vec3{fx, 0.0, fz};
}

bool CommittedVoxelWorld::can_fluid_occupy_cell(double world_x, double world_y, double world_z,
                                                int fluid_block_id) const {
    const int current = get_block_at(world_x, world_y, world_z);
    // Fluid never spreads into uncommitted cells.
    if (current == UNCOMMITTED_BLOCK_ID) {
        return false;
    }
    if (current == fluid_block_id) {
        return true;
    }
    // Only replaceable, non-liquid blocks can be flooded, so a different liquid blocks this one.
    return is_replaceable(current) && !is_liquid(current);
}

std::optional<WorldCell> CommittedVoxelWorld::set_block_at(double world_x, double world_y, double world_z,
                                                           int block_id) {
    const WorldCell cell = cell_of(world_x, world_y, world_z);
    const auto location = locate(cell);
    if (!location) {
        return std::nullopt;
    }
    const auto& [chunk, coord, lx, ly, lz] = *location;
    const int previous = chunk->get_block_local(lx, ly, lz);
    // Writing the id a cell already holds returns `nullopt`, as an uncommitted cell does, and
    // raises no save or render mark.
    if (previous == block_id) {
        return std::nullopt;
    }
    // Placing a liquid makes the cell a source, and any other block clears its fluid state.
    chunk->set_block_local(lx, ly, lz, block_id, is_liquid(block_id) ? FLUID_SOURCE : FLUID_EMPTY);
    // The edit is recorded with the chunk manager, then the chunk is marked for saving and for
    // re-rendering with the previous id.
    chunk_manager_.record_edited_block(coord, lx, ly, lz);
    chunk_manager_.mark_chunk_needs_snapshot_save(coord);
    chunk_manager_.mark_block_change_needs_render_update(chunk, cell, previous);
    return cell;
}

bool CommittedVoxelWorld::set_fluid_state_at_grid(std::int64_t gx, std::int64_t gy, std::int64_t gz,
                                                  int fluid_block_id, int state) {
    // Unlike reads, writes below the depth floor are refused rather than treated as stone.
    if (gy < VOXEL_WORLD_DEPTH_FLOOR_Y) {
        return false;
    }
    const WorldCell cell{gx, gy, gz};
    const auto location = locate(cell);
    if (!location) {
        return false;
    }
    const auto& [chunk, coord, lx, ly, lz] = *location;
    const int current = chunk->get_block_local(lx, ly, lz);
    // One liquid never overwrites another, nor a solid block.
    if (current != fluid_block_id && !(is_replaceable(current) && !is_liquid(current))) {
        return false;
    }
    // An unchanged state returns false, so a true result always means the chunk changed and was
    // marked for saving.
    if (current == fluid_block_id && chunk->get_fluid_state_local(lx, ly, lz) == state) {
        return false;
    }
    // A cell newly filled with fluid is a block change and re-renders with its previous id, while
    // a state change on existing fluid only re-renders the chunk.
    if (current != fluid_block_id) {
        chunk->set_block_local(lx, ly, lz, fluid_block_id, state, true);
        chunk_manager_.mark_block_change_needs_render_update(chunk, cell, current);
    } else {
        chunk->set_fluid_state_local(lx, ly, lz, state);
        chunk_manager_.mark_chunk_needs_render_update(chunk);
    }
    chunk_manager_.mark_chunk_needs_snapshot_save(coord);
    return true;
}

bool CommittedVoxelWorld::set_fluid_state_at(double world_x, double world_y, double world_z, int fluid_block_id,
                                             int state) {
    const WorldCell cell = cell_of(world_x, world_y, world_z);
    return set_fluid_state_at_grid(cell.x, cell.y, cell.z, fluid_block_id, state);
}

bool CommittedVoxelWorld::replace_fluid_with_block_at(double world_x, double world_y, double world_z,
                                                      int expected_fluid_block_id, int replacement_block_id) {
    const WorldCell cell = cell_of(world_x, world_y, world_z);
    const auto location = locate(cell);
    if (!location) {
        return false;
    }
    const auto& [chunk, coord, lx, ly, lz] = *location;
    // A queued update that no longer matches the cell changes nothing.
    if (chunk->get_block_local(lx, ly, lz) != expected_fluid_block_id) {
        return false;
    }
    // Unlike `set_block_at`, this does not call `record_edited_block`; it only marks the chunk for
    // saving and rendering.
    chunk->set_block_local(lx, ly, lz, replacement_block_id, FLUID_EMPTY, true);
    chunk_manager_.mark_chunk_needs_snapshot_save(coord);
    chunk_manager_.mark_block_change_needs_render_update(chunk, cell, expected_fluid_block_id);
    return true;
}

bool CommittedVoxelWorld::clear_fluid_at(double world_x, double world_y, double world_z, int fluid_block_id) {
    // Clearing is replacement with air, under the same expected-fluid check.
    return replace_fluid_with_block_at(world_x, world_y, world_z, fluid_block_id, block_id(BlockType::AIR));
}

}  // namespace voxmire
