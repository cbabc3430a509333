/*
 * Builds a small world window of whole chunks around a chosen chunk, fills it with generated or
 * default blocks plus optional fluid features and edits, lights it and uploads it to a GL test
 * renderer, then runs the coarse distance pass over the renderer's coarse mask. The same window
 * answers block, fluid and light queries on the CPU and can bind its volume textures and uniforms
 * to a ShaderProbe. The second half walks rays through any ReferenceVoxelWindow in double
 * precision: a fine walk with fluid surfaces, a coarse four-voxel walk with plant planes, and a
 * shadow walk. Each walk also reports whether its result is degenerate, meaning some decision lay
 * close enough to a boundary or threshold to go either way in 32-bit floats.
 */
#include "support/voxel_traversal_fixture.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "core/rendering/voxel_volume_layout.hpp"
#include "support/test_block_ids.hpp"
#include "world/block_registry.hpp"
#include "world/lighting/block_light.hpp"
#include "world/lighting/block_light_sources.hpp"
#include "world/scene/placed_item_store.hpp"
#include "world/lighting/sky_light.hpp"
#include "world/world_generator.hpp"

namespace voxmire::testing {
namespace {

// Rounds toward negative infinity, unlike plain integer division: 17 gives 1, -1 gives -((1 + 15)
// / 16) = -1, -16 gives -1 and -17 gives -2.
std::int64_t floor_div16(std::int64_t c) { return c >= 0 ? c / 16 : -((-c + 15) / 16); }
// The coordinate inside its chunk, always 0 to 15: -1 gives ((-1 % 16) + 16) % 16 = 15, matching
// floor_div16's chunk -1.
int local16(int c) { return ((c % 16) + 16) % 16; }

// Fluid states as reference_fluid_code reads them: 8 and 3 are levels drawn at 8/9 and 3/9 of a
// cell, and 136 has bit 128 set, so it is drawn as a full-height falling cell.
constexpr std::uint8_t SOURCE_STATE = 8;
constexpr std::uint8_t FLOWING_STATE = 3;
constexpr std::uint8_t FALLING_STATE = 136;

}  // namespace

TraversalWindow::TraversalWindow(const TraversalWindowOptions& options) {
    RendererSettings settings;
    settings.render_distance = options.render_distance;
    settings.vertical_render_distance = options.render_distance;
    renderer_ = std::make_unique<GlTestRenderer>(options.window_size, settings);
    // The centre chunk's middle column picks the vertical centre unless the options fix it. For
    // example, a surface at 70 above a sea level of 64 gives floor_div16(70) = 4, so chunks 4 - r
    // to 4 + r are loaded.
    const WorldGenerator generator(options.seed);
    const std::int64_t surface =
        generator.get_surface_height(options.center_chunk_x * 16 + 8, options.center_chunk_z * 16 + 8);
    const std::int64_t center_y =
        options.center_chunk_y.value_or(floor_div16(std::max<std::int64_t>(surface, generator.sea_level())));
    const int r = options.render_distance;
    // Keyed by chunk coordinate, (2r + 1) cubed chunks in all; every fluid chunk starts from
    // default bytes, so fluids exist only where set() puts them.
    std::map<std::array<std::int64_t, 3>, ChunkBytes> blocks;
    std::map<std::array<std::int64_t, 3>, ChunkBytes> fluids;
    for (std::int64_t z = options.center_chunk_z - r; z <= options.center_chunk_z + r; ++z) {
        for (std::int64_t y = center_y - r; y <= center_y + r; ++y) {
            for (std::int64_t x = options.center_chunk_x - r; x <= options.center_chunk_x + r; ++x) {
                blocks[{x, y, z}] =
                    options.generate_terrain ? generator.generate_chunk(ChunkCoord{x, y, z}) : ChunkBytes{};
                fluids[{x, y, z}] = ChunkBytes{};
            }
        }
    }
    // The window's voxel bounds are half-open: with r = 1 and centre chunk X 0, X runs from -16 up
    // to but not including 32.
    min_voxel_ = {static_cast<int>((options.center_chunk_x - r) * 16), static_cast<int>((center_y - r) * 16),
                  static_cast<int>((options.center_chunk_z - r) * 16)};
    max_voxel_ = {static_cast<int>((options.center_chunk_x + r + 1) * 16), static_cast<int>((center_y + r + 1) * 16),
                  static_cast<int>((options.center_chunk_z + r + 1) * 16)};
    // std::map::at throws for a chunk outside the window, so every feature and edit must land
    // inside the bounds above.
    auto set = [&](std::array<int, 3> v, std::uint8_t id, std::uint8_t fluid) {
        const std::array<std::int64_t, 3> key{floor_div16(v[0]), floor_div16(v[1]), floor_div16(v[2])};
        const std::size_t index = chunk_index(local16(v[0]), local16(v[1]), local16(v[2]));
        blocks.at(key)[index] = id;
        fluids.at(key)[index] = fluid;
    };
    // The features rest on the generator's surface heights, so they are only placed when terrain
    // was generated.
    if (options.inject_features && options.generate_terrain) {
        // A source pool with a flowing rim, a falling column into it, a lava pool and a grass
        // patch, each resting on the generated surface near the centre.
        const int cx = min_voxel_[0] + 16 * r + 8;
        const int cz = min_voxel_[2] + 16 * r + 8;
        auto top_at = [&](int x, int z) {
            return static_cast<int>(generator.get_surface_height(x, z));
        };
        for (int dz = -3; dz <= 3; ++dz) {
            for (int dx = -3; dx <= 3; ++dx) {
                const int y = top_at(cx + dx, cz + dz);
                const bool rim = std::abs(dx) == 3 || std::abs(dz) == 3;
                // The surface must lie inside the window with six cells of room below its top;
                // cells that fail are skipped, which can leave the pool with gaps.
                if (y > min_voxel_[1] && y < max_voxel_[1] - 6) {
                    set({cx + dx, y, cz + dz}, WATER, rim ? FLOWING_STATE : SOURCE_STATE);
                }
            }
        }
        const int fall_y = top_at(cx, cz);
        // Up to five falling cells stacked above the pool's middle, cut off at the window's top.
        for (int y = fall_y + 1; y < std::min(fall_y + 6, max_voxel_[1]); ++y) {
            set({cx, y, cz}, WATER, FALLING_STATE);
        }
        // A 3 x 3 lava pool at dx -7..-5, dz 5..7, on the surface cell itself.
        for (int dz = 5; dz <= 7; ++dz) {
            for (int dx = -7; dx <= -5; ++dx) {
                const int y = top_at(cx + dx, cz + dz);
                if (y > min_voxel_[1] && y < max_voxel_[1] - 1) {
                    set({cx + dx, y, cz + dz}, LAVA, SOURCE_STATE);
                }
            }
        }
        // A 4 x 4 grass patch one cell above the surface at dx 4..7, dz -7..-4.
        for (int dz = -7; dz <= -4; ++dz) {
            for (int dx = 4; dx <= 7; ++dx) {
                const int y = top_at(cx + dx, cz + dz) + 1;
                if (y > min_voxel_[1] && y < max_voxel_[1]) {
                    set({cx + dx, y, cz + dz}, TALL_GRASS, 0);
                }
            }
        }
    }
    // Edits run after the features, so an edit on the same voxel overwrites them.
    for (const VoxelEdit& edit : options.edits) {
        set(edit.voxel, edit.block, edit.fluid_state);
    }
    ChunkPointerMap pointers;
    ChunkCoordSet coords;
    std::vector<std::shared_ptr<Chunk>> uploads;
    // Each chunk is shared between chunks_, which keeps it for the CPU queries, and the upload
    // list; the raw pointers in the light maps stay valid because chunks_ owns the chunks.
    for (const auto& [key, bytes] : blocks) {
        const ChunkCoord coord{key[0], key[1], key[2]};
        auto chunk = std::make_shared<Chunk>(coord, bytes, fluids.at(key));
        chunks_[key] = chunk;
        pointers[coord] = chunk.get();
        coords.insert(coord);
        uploads.push_back(chunk);
    }
    const ChunkMapView view(pointers);
    // Sky light is computed over this window alone, before any block light.
    apply_chunk_window_sky_light(view, coords, build_chunk_window_sky_light(view, coords));
    // Block light is rebuilt only when placed lights are given; otherwise the chunks keep whatever
    // block light they were built with.
    if (!options.placed_lights.empty()) {
        // The scene's rebuild path: voxel sources of the window, then the placed ones.
        const CommittedChunkMap<ChunkPointerMap> committed(pointers);
        BlockLightSourceIndex sources;
        sources.sync_committed_chunks(committed);
        for (const PlacedItem& item : options.placed_lights) {
            if (const std::optional<BlockLightSource> source = placed_item_light_source(item)) {
                sources.add_placed_source(*source);
            }
        }
        BlockLightManager().rebuild(committed, sources.iter_sources_affecting_chunks(committed));
    }
    // The whole window is uploaded as one batch, then the loaded bounds are set to the same
    // half-open box as min_voxel_ and max_voxel_.
    renderer_->begin_chunk_upload_batch();
    renderer_->upload_chunks(uploads);
    renderer_->end_chunk_upload_batch();
    renderer_->set_loaded_world_bounds({min_voxel_[0], min_voxel_[1], min_voxel_[2]},
                                       {max_voxel_[0], max_voxel_[1], max_voxel_[2]});
    const VoxelRingMapping& mapping = renderer_->voxel_ring_mapping();
    auto ints = [](const Int3& v) {
        return std::array<int, 3>{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2])};
    };
    // The distance field is sized and placed by the renderer's coarse ring mapping and computed
    // from its coarse mask texture.
    distance_pass_ = std::make_unique<CoarseDistanceFieldDriver>(ints(mapping.coarse_gpu_size));
    distance_pass_->run(renderer_->voxel_texture(VoxelVolumeTexture::COARSE_MASK).name,
                        ints(mapping.coarse_gpu_origin));
    // Makes the distance pass's writes visible to any later GL command, such as a probe that
    // samples the field.
    glMemoryBarrier(GL_ALL_BARRIER_BITS);
}

TraversalWindow::~TraversalWindow() = default;

std::int64_t TraversalWindow::loaded_max_occupied_y() const { return renderer_->loaded_max_occupied_y(); }

// Half-open on every axis, matching the bounds set in the constructor.
bool ReferenceVoxelWindow::is_inside(std::array<int, 3> v) const {
    const std::array<int, 3> lo = min_voxel();
    const std::array<int, 3> hi = max_voxel();
    for (int axis = 0; axis < 3; ++axis) {
        if (v[axis] < lo[axis] || v[axis] >= hi[axis]) {
            return false;
        }
    }
    return true;
}

// Null for any voxel whose chunk was not loaded, i.e. outside the window.
const Chunk* TraversalWindow::chunk_of(std::array<int, 3> v) const {
    const auto found = chunks_.find({floor_div16(v[0]), floor_div16(v[1]), floor_div16(v[2])});
    return found == chunks_.end() ? nullptr : found->second.get();
}

// Outside the window every voxel reads as AIR, so walks treat it as empty.
std::uint8_t TraversalWindow::block(std::array<int, 3> v) const {
    const Chunk* chunk = chunk_of(v);
    return chunk == nullptr ? AIR : chunk->blocks()[chunk_index(local16(v[0]), local16(v[1]), local16(v[2]))];
}

std::uint8_t TraversalWindow::fluid_state(std::array<int, 3> v) const {
    const Chunk* chunk = chunk_of(v);
    return chunk == nullptr ? 0 : chunk->fluid_state()[chunk_index(local16(v[0]), local16(v[1]), local16(v[2]))];
}

// Zero outside the window and for a chunk without sky light data.
int TraversalWindow::sky_light_level(std::array<int, 3> v) const {
    const Chunk* chunk = chunk_of(v);
    if (chunk == nullptr || !chunk->sky_light()) {
        return 0;
    }
    return get_packed_sky_light_level(*chunk->sky_light(), local16(v[0]), local16(v[1]), local16(v[2]));
}

// The raw packed byte of the chunk's block light, zero where there is none.
std::uint8_t TraversalWindow::packed_block_light(std::array<int, 3> v) const {
    const Chunk* chunk = chunk_of(v);
    if (chunk == nullptr || !chunk->block_light()) {
        return 0;
    }
    return (*chunk->block_light())[chunk_index(local16(v[0]), local16(v[1]), local16(v[2]))];
}

bool TraversalWindow::has_block_light() const { return renderer_->block_light_lit_slot_count() > 0; }

// Uniforms the probe's program lacks are skipped, so the same call serves shaders that use only
// some of them.
void TraversalWindow::bind(ShaderProbe& probe) const {
    auto write = [&](const std::vector<NamedUniform>& uniforms) {
        for (const auto& [name, value] : uniforms) {
            if (ProgramUniform* uniform = probe.program().get(name)) {
                uniform->set_value(value);
            }
        }
    };
    const VoxelRingMapping& mapping = renderer_->voxel_ring_mapping();
    write(voxel_volume_static_uniforms(renderer_->voxel_window_layout(), mapping));
    write(voxel_loaded_bounds_uniforms(mapping));
    if (ProgramUniform* uniform = probe.program().get("loaded_max_occupied_y")) {
        uniform->set_value(loaded_max_occupied_y());
    }
    probe.set_int("water_block_id", WATER);
    probe.set_int("lava_block_id", LAVA);
    // Every voxel volume texture goes to the unit its sampler names, as 2D or 3D by its
    // dimensions.
    for (std::size_t i = 0; i < VOXEL_VOLUME_TEXTURE_COUNT; ++i) {
        const auto kind = static_cast<VoxelVolumeTexture>(i);
        const VoxelTexture& texture = renderer_->voxel_texture(kind);
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(voxel_volume_sampler(kind).texture_unit));
        glBindTexture(texture.dimensions == 3 ? GL_TEXTURE_3D : GL_TEXTURE_2D, texture.name);
    }
    // The distance field's first texture takes unit 12; the active unit is reset to 0 afterwards.
    glActiveTexture(GL_TEXTURE0 + 12);
    glBindTexture(GL_TEXTURE_3D, distance_pass_->texture_a());
    glActiveTexture(GL_TEXTURE0);
}

void TraversalWindow::bind_cross_plane_mask(ShaderProbe& probe) {
    // Eight 32-bit words, one bit per block id from 0 to 255, uploaded as two uvec4s; is_plant
    // reads the same mask.
    constexpr auto mask = build_cross_plane_block_mask();
    probe.set_uvec4("cross_plane_block_mask_words_0", {mask[0], mask[1], mask[2], mask[3]});
    probe.set_uvec4("cross_plane_block_mask_words_1", {mask[4], mask[5], mask[6], mask[7]});
}

namespace {

// Slack on every distance and coordinate comparison below.
constexpr double EPS = 1e-4;

// The ray's interval inside the window, below `maximum_t` and the highest occupied Y, with the
// axis of the window face it enters through.
struct ReferenceInterval {
    double t_start = 0.0;
    double t_end = 0.0;
    int entry_axis = 0;
};

// Clips the ray to the window box slab by slab: with the window's X running 0..32, an origin at X
// -8 and a direction X of 1 give t0 = 8 and t1 = 40. The entry axis is the axis of the latest
// entry distance, and stays 0 when the origin is already inside (t_start stays 0). An axis with an
// almost zero direction keeps no slab, so the origin must already lie within it.
std::optional<ReferenceInterval> reference_interval(const ReferenceVoxelWindow& window, const std::array<double, 3>& origin,
                                                    const std::array<double, 3>& direction, double maximum_t) {
    ReferenceInterval interval{0.0, 1e30, 0};
    const auto lo = window.min_voxel();
    const auto hi = window.max_voxel();
    for (int axis = 0; axis < 3; ++axis) {
        if (std::abs(direction[axis]) < 1e-7) {
            if (origin[axis] < lo[axis] || origin[axis] >= hi[axis]) {
                return std::nullopt;
            }
            continue;
        }
        const double t0 = (lo[axis] - origin[axis]) / direction[axis];
        const double t1 = (hi[axis] - origin[axis]) / direction[axis];
        if (std::min(t0, t1) > interval.t_start) {
            interval.t_start = std::min(t0, t1);
            interval.entry_axis = axis;
        }
        interval.t_end = std::min(interval.t_end, std::max(t0, t1));
        if (interval.t_start > interval.t_end) {
            return std::nullopt;
        }
    }
    // The box interval is cut at maximum_t; an interval shorter than EPS counts as a miss.
    interval.t_end = std::min(interval.t_end, maximum_t);
    if (interval.t_start >= interval.t_end - EPS) {
        return std::nullopt;
    }
    // Nothing lies above the highest occupied Y.
    const std::int64_t top = window.loaded_max_occupied_y();
    // The lowest 32-bit value here means no occupied cell is loaded, so nothing can be hit.
    if (top == std::numeric_limits<std::int32_t>::min()) {
        return std::nullopt;
    }
    const double empty_from = static_cast<double>(top) + 1.0;
    // A rising ray is cut where it reaches the first empty layer, one above the top occupied Y.
    if (direction[1] > 1e-7) {
        interval.t_end = std::min(interval.t_end, (empty_from - origin[1]) / direction[1]);
    }
    // A level or falling ray that starts its interval at or above the empty layer never comes back
    // down into occupied cells.
    if ((direction[1] >= -1e-7 && origin[1] + direction[1] * interval.t_start >= empty_from) ||
        interval.t_start >= interval.t_end - EPS) {
        return std::nullopt;
    }
    return interval;
}

// One voxel walk in double precision: Z wins ties over Y over X. A step whose two nearest
// boundaries lie within the tolerance, or a start on an edge, marks the walk degenerate.
struct ReferenceWalk {
    // The voxel comes from the sample distance, just inside the entry face, while t stays at the
    // entry itself. Each next value is an absolute ray distance from the origin; the 1e-7 in delta
    // avoids a division by zero, and an axis that does not move gets 0.5e7, so it is picked only
    // after far larger distances.
    ReferenceWalk(const std::array<double, 3>& origin, const std::array<double, 3>& direction, double start_t,
                  double sample_t)
        : t(start_t) {
        for (int axis = 0; axis < 3; ++axis) {
            voxel[axis] = static_cast<int>(std::floor(origin[axis] + direction[axis] * sample_t));
            step[axis] = direction[axis] > 0.0 ? 1 : direction[axis] < 0.0 ? -1 : 0;
            delta[axis] = std::abs(1.0 / (direction[axis] + 1e-7));
            next[axis] = step[axis] > 0   ? (voxel[axis] + 1 - origin[axis]) * delta[axis]
                         : step[axis] < 0 ? (origin[axis] - voxel[axis]) * delta[axis]
                                          : 0.5e7;
        }
        // An entry on an edge, or a second boundary inside the sampling offset, may start either side.
        if (t > 0.0) {
            int on_entry = 0;
            for (int axis = 0; axis < 3; ++axis) {
                // The distance from the entry to the boundary last crossed on this axis: zero for
                // the face the ray entered through, so two zeros mean an edge or corner entry.
                const double previous = step[axis] == 0 ? -1e30 : next[axis] - delta[axis] - t;
                on_entry += std::abs(previous) <= 1e-6 ? 1 : 0;
                // A boundary just past the entry but inside the sampling offset means the sampled
                // voxel might be one beyond the entered one.
                degenerate = degenerate || (previous > 1e-6 && previous < EPS + 1e-5);
            }
            degenerate = degenerate || on_entry > 1;
        }
    }

    // Returns the axis crossed.
    int advance() {
        // X wins only when strictly nearest, and Y only when strictly nearer than Z, so ties go to
        // Z, then Y.
        int axis = 2;
        if (next[0] < next[1] && next[0] < next[2]) {
            axis = 0;
        } else if (next[1] < next[2]) {
            axis = 1;
        }
        std::array<double, 3> sorted = next;
        std::sort(sorted.begin(), sorted.end());
        // Boundaries at 1e6 or beyond belong to axes that do not move and never count as a near
        // tie.
        if (sorted[1] - sorted[0] < REFERENCE_DEGENERATE_TOLERANCE && sorted[1] < 1e6) {
            degenerate = true;
        }
        t = next[axis];
        next[axis] += delta[axis];
        voxel[axis] += step[axis];
        return axis;
    }

    double t;
    std::array<int, 3> voxel{};
    std::array<int, 3> step{};
    std::array<double, 3> next{};
    std::array<double, 3> delta{};
    bool degenerate = false;
};

// Fluid surfaces as the renderer shapes them. Decisions whose margin lies within this distance
// may go either way in 32-bit floats.
constexpr double FLUID_DECISION_TOLERANCE = 5e-5;

// State with bit 128 gives code 9, 0 to 8 pass through, and any other state gives 0, i.e. no
// fluid; FALLING_STATE 136 gives 9.
int reference_fluid_code(const ReferenceVoxelWindow& window, const std::array<int, 3>& v) {
    const std::uint8_t state = window.fluid_state(v);
    return (state & 128U) != 0 ? 9 : state <= 8 ? state : 0;
}

// Code 9 is full height; code c otherwise gives c/9, so 8 gives 0.889 and 3 gives 0.333.
double reference_fluid_render_height(int code) { return code == 9 ? 1.0 : std::min(code, 8) / 9.0; }

// Height above the cell floor: base + gx x + gz z over the cell's local x, z.
struct ReferenceFluidPlane {
    double base = 1.0;
    double gx = 0.0;
    double gz = 0.0;

    // Full means a flat surface at the cell's top, which the candidate treats as a plain cube.
    bool is_full() const { return base >= 1.0 - 1e-7 && std::abs(gx) <= 1e-7 && std::abs(gz) <= 1e-7; }
    double height(double x, double z) const {
        // Local coordinates are clamped to the cell, so hits slightly outside it through EPS read
        // the edge height.
        return base + gx * std::clamp(x, 0.0, 1.0) + gz * std::clamp(z, 0.0, 1.0);
    }
};

// A cell without a fluid code is shaped as a source. It is a full cube when it is falling, or when
// the cell above is outside the window or holds fluid; a walk that came down through the cell's
// top skips that check. Otherwise a level 8 cell is flat at 8/9 and lower levels slope toward
// their neighbours.
ReferenceFluidPlane reference_fluid_plane(const ReferenceVoxelWindow& window, const std::array<int, 3>& v,
                                          bool open_top_known) {
    int code = reference_fluid_code(window, v);
    code = code == 0 ? 8 : code;
    const std::array<int, 3> above{v[0], v[1] + 1, v[2]};
    if (code == 9 ||
        (!open_top_known && (!window.is_inside(above) || reference_fluid_code(window, above) != 0))) {
        return {};
    }
    const double h = reference_fluid_render_height(code);
    if (code == 8) {
        return {h, 0.0, 0.0};
    }
    // A neighbour without fluid, or outside the window, counts as this cell's own height, so it
    // adds no slope.
    auto neighbour = [&](int dx, int dz) {
        const std::array<int, 3> n{v[0] + dx, v[1], v[2] + dz};
        const int neighbour_code = window.is_inside(n) ? reference_fluid_code(window, n) : 0;
        return neighbour_code == 0 ? h : reference_fluid_render_height(neighbour_code);
    };
    // Central differences over the cell: with h = 3/9, an east neighbour at 5/9 and no west fluid,
    // gx = (5/9 - 3/9) / 2 = 1/9.
    const double gx = (neighbour(1, 0) - neighbour(-1, 0)) / 2.0;
    const double gz = (neighbour(0, 1) - neighbour(0, -1)) / 2.0;
    // The base is chosen so the plane passes through h at the cell centre (0.5, 0.5).
    return {h - (gx + gz) / 2.0, gx, gz};
}

struct ReferenceFluidHit {
    bool hit = false;
    double t = 0.0;
    bool top = false;
    bool degenerate = false;
};

// The visible surface of the fluid cell the walk stands in, between the walk's distance and the
// cell's end; `side` is the axis of the face the walk crossed into it.
ReferenceFluidHit reference_fluid_candidate(const ReferenceVoxelWindow& window, const std::array<double, 3>& origin,
                                            const std::array<double, 3>& direction, const ReferenceWalk& walk,
                                            int side, double t_end) {
    ReferenceFluidHit result;
    auto note_margin = [&](double a, double b) {
        result.degenerate = result.degenerate || std::abs(a - b) < FLUID_DECISION_TOLERANCE;
    };
    const std::array<int, 3>& v = walk.voxel;
    const auto at = [&](double t, int axis) { return origin[axis] + direction[axis] * t; };
    const double current_t = walk.t;
    // The cell ends at its nearest next boundary or at the interval's end, whichever comes first.
    const double cell_end_t = std::min(*std::min_element(walk.next.begin(), walk.next.end()), t_end);
    // The plane of the crossed face: the voxel's low face when stepping up the axis, its high face
    // when stepping down, since (1 - step) * 0.5 is 0 or 1.
    const double cube_t = (v[side] - origin[side] + (1 - walk.step[side]) * 0.5) / direction[side];
    const ReferenceFluidPlane plane = reference_fluid_plane(window, v, side == 1 && walk.step[1] < 0);

    // The crossed cube face is drawn unless it lies outside the cell's interval or is an internal
    // boundary with the same fluid below that fluid's own surface.
    bool face_visible = cube_t >= current_t - EPS && cube_t <= cell_end_t + EPS;
    note_margin(cube_t, current_t - EPS);
    note_margin(cube_t, cell_end_t + EPS);
    // A vertical face between two cells of the same block is hidden where it lies under the
    // neighbour's own surface, at that neighbour's sloped height at the crossing point.
    if (face_visible && side != 1) {
        std::array<int, 3> entry = v;
        entry[side] -= walk.step[side];
        if (window.is_inside(entry) && window.block(entry) == window.block(v)) {
            const ReferenceFluidPlane below = reference_fluid_plane(window, entry, false);
            const double surface = entry[1] + below.height(at(cube_t, 0) - entry[0], at(cube_t, 2) - entry[2]);
            face_visible = at(cube_t, 1) - surface > EPS;
            note_margin(at(cube_t, 1) - surface, EPS);
        }
    }
    if (plane.is_full()) {
        result.hit = face_visible;
        result.t = cube_t;
        return result;
    }
    std::optional<double> top_t;
    // Solves origin_y + dy t = v_y + base + gx (x - v_x) + gz (z - v_z) for t; a ray running
    // parallel to the plane gets no top hit.
    const double denominator = direction[1] - (plane.gx * direction[0] + plane.gz * direction[2]);
    if (std::abs(denominator) > 1e-7) {
        const double t = (v[1] + plane.base + plane.gx * (origin[0] - v[0]) + plane.gz * (origin[2] - v[2]) - origin[1]) /
                         denominator;
        const double x = at(t, 0) - v[0];
        const double z = at(t, 2) - v[2];
        for (const double bound : {-EPS, 1.0 + EPS}) {
            note_margin(x, bound);
            note_margin(z, bound);
        }
        note_margin(t, current_t - EPS);
        note_margin(t, cell_end_t + EPS);
        // The top hit must fall in the cell's interval and its footprint, both widened by EPS.
        if (t >= current_t - EPS && t <= cell_end_t + EPS && x >= -EPS && x <= 1.0 + EPS && z >= -EPS &&
            z <= 1.0 + EPS) {
            top_t = t;
        }
    }
    // The face counts only if its crossing point lies at or below the surface; above it the ray
    // crosses air inside the cell.
    const double below_surface = v[1] + plane.height(at(cube_t, 0) - v[0], at(cube_t, 2) - v[2]) + EPS - at(cube_t, 1);
    const bool cube_counts = face_visible && below_surface >= 0.0;
    note_margin(below_surface, 0.0);
    // The top surface wins when the face does not count or when it is nearer.
    if (top_t && (!cube_counts || *top_t < cube_t)) {
        note_margin(*top_t, cube_t);
        result.hit = true;
        result.t = *top_t;
        result.top = true;
    } else if (cube_counts) {
        result.hit = true;
        result.t = cube_t;
    }
    return result;
}

// Word id / 32, bit id % 32 of the mask bound by bind_cross_plane_mask: id 37 reads bit 5 of word
// 1.
bool is_plant(std::uint8_t id) {
    constexpr auto mask = build_cross_plane_block_mask();
    return ((mask[id / 32] >> (id % 32)) & 1U) != 0;
}

}  // namespace

// Walks voxels from the interval's start until the first block that is not skipped. Air is always
// skipped, water when the camera is underwater or water is skipped, and lava when the camera is in
// lava. Water and lava with fluid surfaces on use the shaped fluid surface and may let the walk go
// on; every other block is hit on the face the walk crossed. With no hit, the result stays the
// default and only the degenerate flag is set.
ReferenceCandidate reference_visible_candidate(const ReferenceVoxelWindow& window, std::array<double, 3> origin,
                                               std::array<double, 3> direction, const ReferenceRayState& state,
                                               double maximum_t) {
    ReferenceCandidate result;
    const std::optional<ReferenceInterval> interval = reference_interval(window, origin, direction, maximum_t);
    if (!interval) {
        return result;
    }
    const double t_start = interval->t_start;
    const double t_end = interval->t_end;
    ReferenceWalk walk(origin, direction, t_start, t_start > 0.0 ? t_start + EPS : t_start);
    // A ray from outside enters through a window face, on that face's axis.
    int side = t_start > 0.0 ? interval->entry_axis : 0;
    bool fluid_degenerate = false;
    while (walk.t <= t_end + EPS && window.is_inside(walk.voxel)) {
        const std::uint8_t id = window.block(walk.voxel);
        const bool skipped = id == AIR || (id == WATER && (state.camera_underwater || state.skip_water)) ||
                             (id == LAVA && state.camera_in_lava);
        if (!skipped && state.fluid_surfaces && (id == WATER || id == LAVA)) {
            const ReferenceFluidHit fluid = reference_fluid_candidate(window, origin, direction, walk, side, t_end);
            fluid_degenerate = fluid_degenerate || fluid.degenerate;
            if (fluid.hit) {
                result = {true, fluid.t, walk.voxel, id, side, fluid.top, false};
                break;
            }
        } else if (!skipped) {
            // Same face plane as in reference_fluid_candidate: the low face when stepping up, the
            // high face when stepping down.
            const double hit_t =
                (walk.voxel[side] - origin[side] + (1 - walk.step[side]) * 0.5) / direction[side];
            // A face beyond the interval, or at maximum_t or past it, ends the walk with no hit.
            if (hit_t > t_end + EPS) {
                break;
            }
            if (hit_t >= maximum_t) {
                break;
            }
            result.hit = true;
            result.t = hit_t;
            result.voxel = walk.voxel;
            result.block = id;
            result.side = side;
            break;
        }
        // The next voxel's side is the axis the walk just crossed.
        side = walk.advance();
    }
    result.degenerate = walk.degenerate || fluid_degenerate;
    return result;
}

namespace {

// Decisions closer than this to their threshold may go either way in 32-bit floats.
constexpr double DECISION_MARGIN = 1e-5;
// Coarse cells are 4 x 4 x 4 voxels.
constexpr int COARSE_SCALE = 4;

// Two next-boundary distances that are equal in every precision: the same direction component
// (so the same crossing distances and the same sums), or both at the very start.
bool is_exact_tie(const std::array<double, 3>& next, const std::array<double, 3>& direction, int a, int b) {
    return next[a] == next[b] && (direction[a] == direction[b] || next[a] == 0.0);
}

// The nearest boundary's axis, ties going to the earliest axis of `order`; any other boundary
// within the tolerance that is not an exact tie makes the step degenerate.
int tie_ordered_axis(const std::array<double, 3>& next, const std::array<double, 3>& direction,
                     const std::array<int, 3>& order, bool& degenerate) {
    int axis = order[0];
    for (const int candidate : order) {
        if (next[candidate] < next[axis]) {
            axis = candidate;
        }
    }
    for (int other = 0; other < 3; ++other) {
        if (other != axis && next[other] < 1e6 && next[other] - next[axis] < REFERENCE_DEGENERATE_TOLERANCE &&
            !is_exact_tie(next, direction, other, axis)) {
            degenerate = true;
        }
    }
    return axis;
}

// Marks the decision degenerate when its value lies within DECISION_MARGIN of the threshold; the
// flag only ever turns on.
void note_decision(double value, double threshold, bool& degenerate) {
    degenerate = degenerate || std::abs(value - threshold) < DECISION_MARGIN;
}

// The same skipping rule that reference_visible_candidate applies inline.
bool is_skipped_visible_block(std::uint8_t id, const ReferenceRayState& state) {
    return id == AIR || (id == WATER && (state.camera_underwater || state.skip_water)) ||
           (id == LAVA && state.camera_in_lava);
}

// One ray's coarse and fine walks; `degenerate` accumulates across every decision of both.
struct CoarseWalkRay {
    const ReferenceVoxelWindow& window;
    std::array<double, 3> origin;
    std::array<double, 3> direction;
    ReferenceRayState state;
    bool degenerate = false;

    std::array<double, 3> at(double t) const {
        return {origin[0] + direction[0] * t, origin[1] + direction[1] * t, origin[2] + direction[2] * t};
    }

    // Whether the coarse cell holds a block of a category the ray can see.
    bool is_relevant(const std::array<int, 3>& cell) const {
        for (int x = 0; x < COARSE_SCALE; ++x) {
            for (int y = 0; y < COARSE_SCALE; ++y) {
                for (int z = 0; z < COARSE_SCALE; ++z) {
                    const std::array<int, 3> voxel{cell[0] * COARSE_SCALE + x, cell[1] * COARSE_SCALE + y,
                                                   cell[2] * COARSE_SCALE + z};
                    if (window.is_inside(voxel) && !is_skipped_visible_block(window.block(voxel), state)) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // The nearest opaque point of the two diagonal planes inside the voxel, between the current
    // distance and the voxel's end (every texel counts as opaque).
    std::optional<double> cross_plane_t(const std::array<int, 3>& voxel, double current_t, double next_voxel_t,
                                        double t_end) {
        const std::array<double, 3> local{origin[0] - voxel[0], origin[1] - voxel[1], origin[2] - voxel[2]};
        std::optional<double> best;
        const auto consider = [&](double plane_t) {
            note_decision(plane_t, current_t - EPS, degenerate);
            note_decision(plane_t, next_voxel_t + EPS, degenerate);
            note_decision(plane_t, t_end + EPS, degenerate);
            // A distance outside the voxel's interval or the walk's end, or no nearer than the
            // best so far, is dropped before its point is checked.
            if (plane_t < current_t - EPS || plane_t > next_voxel_t + EPS || plane_t > t_end + EPS ||
                (best && plane_t >= *best)) {
                return;
            }
            // The crossing point must lie inside the voxel on all three axes, within EPS.
            for (int axis = 0; axis < 3; ++axis) {
                const double coordinate = local[axis] + direction[axis] * plane_t;
                note_decision(coordinate, -EPS, degenerate);
                note_decision(coordinate, 1.0 + EPS, degenerate);
                if (coordinate < -EPS || coordinate > 1.0 + EPS) {
                    return;
                }
            }
            best = plane_t;
        };
        if (std::abs(direction[0] - direction[2]) > 1e-7) {
            consider((local[2] - local[0]) / (direction[0] - direction[2]));
        }
        if (std::abs(direction[0] + direction[2]) > 1e-7) {
            consider((1.0 - local[0] - local[2]) / (direction[0] + direction[2]));
        }
        return best;
    }

    // The fine walk over one coarse interval, from its start (sampled just inside when positive)
    // until its distance passes the soft end.
    std::optional<ReferenceCandidate> fine(double t_start, double t_end, int side) {
        double t = std::max(t_start, 0.0);
        // As in ReferenceWalk, a positive start is sampled EPS inside the interval.
        const double sample_t = t > 0.0 ? t + EPS : t;
        std::array<int, 3> voxel{};
        std::array<int, 3> step{};
        std::array<double, 3> delta{};
        std::array<double, 3> next{};
        for (int axis = 0; axis < 3; ++axis) {
            const double coordinate = at(sample_t)[axis];
            // A start coordinate whose distance to the nearest integer, divided by the direction,
            // lies within DECISION_MARGIN is near a voxel boundary, so the starting voxel may
            // differ in floats.
            if (t > 0.0 && direction[axis] != 0.0) {
                note_decision(std::abs(coordinate - std::round(coordinate)) / std::abs(direction[axis]), 0.0,
                              degenerate);
            }
            voxel[axis] = static_cast<int>(std::floor(coordinate));
            step[axis] = direction[axis] > 0.0 ? 1 : direction[axis] < 0.0 ? -1 : 0;
            delta[axis] = std::abs(1.0 / (direction[axis] + 1e-7));
            next[axis] = step[axis] > 0   ? (voxel[axis] + 1 - origin[axis]) * delta[axis]
                         : step[axis] < 0 ? (origin[axis] - voxel[axis]) * delta[axis]
                                          : 0.5e7;
        }
        // At most 4096 voxel steps; a walk that runs that long returns no candidate.
        for (int i = 0; i < 4096; ++i) {
            note_decision(t, t_end + EPS, degenerate);
            if (t > t_end + EPS || !window.is_inside(voxel)) {
                return std::nullopt;
            }
            const std::uint8_t id = window.block(voxel);
            if (!is_skipped_visible_block(id, state)) {
                const double next_voxel_t = *std::min_element(next.begin(), next.end());
                // A plant is hit only on its diagonal planes; if the ray misses them the walk goes
                // on. A plant hit reports side -1.
                if (is_plant(id)) {
                    if (const std::optional<double> plane_t = cross_plane_t(voxel, t, next_voxel_t, t_end)) {
                        return ReferenceCandidate{true, *plane_t, voxel, id, -1, false, false};
                    }
                } else {
                    // Any other visible block, water and lava included, is hit as a cube on the
                    // face the walk crossed.
                    const double hit_t =
                        (voxel[side] - origin[side] + (1 - step[side]) * 0.5) / direction[side];
                    note_decision(hit_t, t_end + EPS, degenerate);
                    if (hit_t > t_end + EPS) {
                        return std::nullopt;
                    }
                    return ReferenceCandidate{true, hit_t, voxel, id, side, false, false};
                }
            }
            // The fine walk breaks ties Z first, then Y, then X, as ReferenceWalk does.
            const int axis = tie_ordered_axis(next, direction, {2, 1, 0}, degenerate);
            t = next[axis];
            next[axis] += delta[axis];
            voxel[axis] += step[axis];
            side = axis;
        }
        return std::nullopt;
    }

    // Tests the cell's lowest voxel corner against the window's half-open bounds.
    bool is_cell_outside(const std::array<int, 3>& cell) const {
        const auto lo = window.min_voxel();
        const auto hi = window.max_voxel();
        for (int axis = 0; axis < 3; ++axis) {
            if (cell[axis] * COARSE_SCALE < lo[axis] || cell[axis] * COARSE_SCALE >= hi[axis]) {
                return true;
            }
        }
        return false;
    }

    // Starts in the coarse cell of the floored start point: X -1.5 floors to -2, and -2 / 4 = -0.5
    // floors to cell -1. Each cell's interval ends at its nearest boundary, capped at t_end, and
    // only cells holding a visible block run the fine walk, entering on the axis last crossed.
    // Axes that do not move get 1e30, so they are never stepped.
    ReferenceCandidate coarse(double t_start, double t_end) {
        const std::array<double, 3> start = at(std::max(t_start, 0.0));
        std::array<int, 3> cell{};
        std::array<int, 3> step{};
        std::array<double, 3> delta{};
        std::array<double, 3> next{};
        for (int axis = 0; axis < 3; ++axis) {
            cell[axis] = static_cast<int>(std::floor(std::floor(start[axis]) / COARSE_SCALE));
            const bool moves = std::abs(direction[axis]) >= 1e-7;
            step[axis] = direction[axis] > 1e-7 ? 1 : direction[axis] < -1e-7 ? -1 : 0;
            delta[axis] = moves ? std::abs(COARSE_SCALE / direction[axis]) : 1e30;
            const double boundary = (step[axis] > 0 ? cell[axis] + 1 : cell[axis]) * COARSE_SCALE;
            next[axis] = step[axis] != 0 && moves ? (boundary - origin[axis]) / direction[axis] : 1e30;
        }
        int entry_side = 0;
        for (int i = 0; i < 4096; ++i) {
            note_decision(t_start, t_end - EPS, degenerate);
            // The walk stops once its interval is spent or it leaves the window.
            if (t_start >= t_end - EPS || is_cell_outside(cell)) {
                break;
            }
            const double t_exit = std::min(*std::min_element(next.begin(), next.end()), t_end);
            if (is_relevant(cell)) {
                if (std::optional<ReferenceCandidate> candidate = fine(t_start, t_exit, entry_side)) {
                    return *candidate;
                }
            }
            note_decision(t_exit, t_end - EPS, degenerate);
            if (t_exit >= t_end - EPS) {
                break;
            }
            t_start = t_exit;
            // Coarse steps break ties X first, then Y, then Z, unlike the fine walk.
            const int axis = tie_ordered_axis(next, direction, {0, 1, 2}, degenerate);
            cell[axis] += step[axis];
            next[axis] += delta[axis];
            entry_side = axis;
        }
        return {};
    }
};

}  // namespace

// A coarse walk over the ray's whole window interval, with no distance limit.
ReferenceCandidate reference_coarse_walk_candidate(const ReferenceVoxelWindow& window, std::array<double, 3> origin,
                                                   std::array<double, 3> direction, const ReferenceRayState& state) {
    const std::optional<ReferenceInterval> interval = reference_interval(window, origin, direction, 1e30);
    if (!interval) {
        return {};
    }
    CoarseWalkRay ray{window, origin, direction, state};
    // Rays from outside would also need the window's entry face; these start inside.
    ray.degenerate = interval->t_start > 0.0;
    ReferenceCandidate result = ray.coarse(interval->t_start, interval->t_end);
    result.degenerate = ray.degenerate;
    return result;
}

// A voxel occludes when it is anything but air, water or a plant; lava occludes unless the camera
// is in lava. A zero or negative max_t never occludes.
ReferenceShadow reference_shadow_occluded(const ReferenceVoxelWindow& window, std::array<double, 3> origin,
                                          std::array<double, 3> direction, double max_t, bool camera_in_lava) {
    ReferenceShadow result;
    if (max_t <= 0.0) {
        return result;
    }
    const std::optional<ReferenceInterval> interval = reference_interval(window, origin, direction, max_t);
    if (!interval) {
        return result;
    }
    // Both limits are hard: nothing at or beyond the interval's end shadows.
    const double t_limit = interval->t_end;
    const double start_t = std::max(interval->t_start, 0.0);
    // The sample point never passes the limit, so a start within EPS of it counts as no occlusion.
    const double sample_t = start_t > 0.0 ? std::min(start_t + EPS, t_limit) : start_t;
    if (sample_t >= t_limit) {
        return result;
    }
    ReferenceWalk walk(origin, direction, start_t, sample_t);
    while (walk.t < t_limit && window.is_inside(walk.voxel)) {
        const std::uint8_t id = window.block(walk.voxel);
        const bool blocks = id != AIR && id != WATER && !is_plant(id) && (id != LAVA || !camera_in_lava);
        if (blocks) {
            result.occluded = true;
            // An occluder entered within 2 EPS of the limit may fall on either side of it in
            // floats.
            result.degenerate = walk.t > t_limit - 2 * EPS;
            break;
        }
        walk.advance();
    }
    result.degenerate = result.degenerate || walk.degenerate;
    return result;
}

}  // namespace voxmire::testing
