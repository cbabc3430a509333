/*
 * Computes the GPU voxel window's sizes and its ring addressing. voxel_window_layout derives every
 * texture size from the render distances, chunk size and coarse scale, and validates them.
 * voxel_ring_mapping turns the loaded voxel bounds of such a layout into per-texture origins and
 * edge cells. The world-to-texel functions then offset a coordinate from the loaded minimum, add
 * the origin, and wrap it once. The uniform-list functions copy the layout and mapping under the
 * names the shaders declare. No state is kept between calls.
 */
#include "core/rendering/voxel_volume_layout.hpp"

#include <bit>

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/numeric.hpp"
#include "utils/text_format.hpp"

namespace voxmire {

// If floor_div rounds down, negating twice rounds up: ceil_div(7, 4) = -floor_div(-7, 4) = 2, and
// ceil_div(-7, 4) = -floor_div(7, 4) = -1.
std::int64_t ceil_div(std::int64_t value, std::int64_t divisor) { return -floor_div(-value, divisor); }

// A power of two has a single set bit, and value & (value - 1) clears the lowest set bit. For
// example, 8 & 7 is 0 but 12 & 11 is 8. The value > 0 test rejects zero and every negative value.
bool is_power_of_two(std::int64_t value) { return value > 0 && (value & (value - 1)) == 0; }

void require_power_of_two(std::string_view name, std::int64_t value) {
    if (!is_power_of_two(value)) {
        // The index {0} is used twice, so the name appears both before the message and as the key
        // of the value.
        throw ArgumentError(fmt::format("{0} must be a positive power of two: {0}={1}", name, value));
    }
}

namespace {

// bit_width(8) is 4, so the result is 3. For inputs that are not powers of two this gives the
// floor of log2, which is why it is only used after the power-of-two checks.
int log2_of_power_of_two(int value) { return std::bit_width(static_cast<unsigned>(value)) - 1; }

Int3 scaled(const Int3& value, std::int64_t factor) {
    return {value[0] * factor, value[1] * factor, value[2] * factor};
}

Int3 divided(const Int3& value, std::int64_t divisor) {
    return {value[0] / divisor, value[1] / divisor, value[2] / divisor};
}

// A single subtraction wraps only values in [0, 2 * size). The ring mapping keeps in-window
// coordinates inside that range.
std::int64_t wrap_once(std::int64_t value, std::int64_t size) { return value >= size ? value - size : value; }

}  // namespace

VoxelWindowLayout voxel_window_layout(int render_distance, int vertical_render_distance, int chunk_size,
                                      int coarse_scale) {
    VoxelWindowLayout layout;
    layout.chunk_size = chunk_size;
    layout.coarse_scale = coarse_scale;
    layout.render_distance = render_distance;
    layout.vertical_render_distance = vertical_render_distance;
    const std::int64_t r = render_distance;
    const std::int64_t v = vertical_render_distance;
    // The loaded window spans 2R+1 chunks and the ring holds one slot more. For example, R = 8
    // gives 17 loaded chunks in 18 slots.
    layout.loaded_chunk_span_per_axis = {2 * r + 1, 2 * v + 1, 2 * r + 1};
    layout.gpu_chunk_slots_per_axis = {2 * r + 2, 2 * v + 2, 2 * r + 2};
    layout.distance_fog = distance_fog_parameters_for_render_window(render_distance, chunk_size);
    layout.loaded_voxel_span = scaled(layout.loaded_chunk_span_per_axis, chunk_size);
    // Sums the loaded spans on all three axes plus one chunk. For example, R = 8, V = 4 and chunk
    // 16 give 272 + 144 + 272 + 16 = 704 steps.
    layout.max_dda_steps =
        layout.loaded_voxel_span[0] + layout.loaded_voxel_span[1] + layout.loaded_voxel_span[2] + chunk_size;
    layout.gpu_map_size = scaled(layout.gpu_chunk_slots_per_axis, chunk_size);

    // Every field is computed before these checks, but a failure throws, so no caller ever
    // receives an invalid layout.
    require_power_of_two("chunk_size", chunk_size);
    require_power_of_two("coarse_scale", coarse_scale);
    for (const auto axis : layout.gpu_map_size) {
        if (axis % chunk_size != 0) {
            throw ArgumentError("gpu_map_size must be divisible by chunk_size on all axes.");
        }
    }
    for (const auto axis : layout.gpu_map_size) {
        // With chunk 16 and R = 8, the map is 288 wide: coarse 32 passes (288 = 9 * 32), while
        // coarse 64 fails (remainder 32).
        if (axis % coarse_scale != 0) {
            throw ArgumentError(fmt::format(
                "gpu_map_size must be divisible by coarse_scale on all axes: gpu_map_size={}, coarse_scale={}",
                format_tuple(layout.gpu_map_size), coarse_scale));
        }
    }

    // The fluid-state and sky-light maps have half as many texels as the block map along X: chunk
    // 16 gives 8 texels per chunk, and a 288 map becomes 144.
    layout.fluid_state_chunk_x_size = chunk_size / 2;
    layout.fluid_state_gpu_map_size = {layout.gpu_map_size[0] / 2, layout.gpu_map_size[1], layout.gpu_map_size[2]};
    layout.sky_light_chunk_x_size = chunk_size / 2;
    layout.sky_light_gpu_map_size = layout.fluid_state_gpu_map_size;
    layout.coarse_chunk_size = chunk_size / coarse_scale;
    layout.coarse_gpu_map_size = divided(layout.gpu_map_size, coarse_scale);
    // The column-top cells share the coarse scale, so each cell covers coarse_scale by
    // coarse_scale voxel columns over the map's X and Z.
    layout.column_top_scale = coarse_scale;
    layout.column_top_chunk_size = chunk_size / layout.column_top_scale;
    layout.column_top_tex_size = {layout.gpu_map_size[0] / layout.column_top_scale,
                                  layout.gpu_map_size[2] / layout.column_top_scale};
    // The sky column-top texture keeps one texel per voxel column over the full map's X and Z.
    layout.sky_column_top_chunk_size = chunk_size;
    layout.sky_column_top_tex_size = {layout.gpu_map_size[0], layout.gpu_map_size[2]};

    require_power_of_two("column_top_scale", layout.column_top_scale);
    // For example, coarse scale 4 gives 2.
    layout.coarse_scale_log2 = log2_of_power_of_two(coarse_scale);
    layout.column_top_scale_log2 = log2_of_power_of_two(layout.column_top_scale);
    return layout;
}

std::int64_t gpu_chunk_slot(std::int64_t chunk_coordinate, std::int64_t slots) {
    // floor_mod keeps negative coordinates in range: chunk -1 with 18 slots lands in slot 17.
    return floor_mod(chunk_coordinate, slots);
}

Int3 gpu_chunk_slot(const Int3& chunk_coord, const Int3& slots) {
    return {gpu_chunk_slot(chunk_coord[0], slots[0]), gpu_chunk_slot(chunk_coord[1], slots[1]),
            gpu_chunk_slot(chunk_coord[2], slots[2])};
}

VoxelRingMapping voxel_ring_mapping(const VoxelWindowLayout& layout, const Int3& loaded_min_voxel,
                                    const Int3& loaded_max_voxel) {
    VoxelRingMapping mapping;
    mapping.fine_gpu_size = layout.gpu_map_size;
    mapping.coarse_gpu_size = layout.coarse_gpu_map_size;
    mapping.column_gpu_size = layout.column_top_tex_size;
    mapping.sky_gpu_size = layout.sky_column_top_tex_size;
    mapping.loaded_min_voxel = loaded_min_voxel;
    mapping.loaded_max_voxel = loaded_max_voxel;
    const std::int64_t c = layout.chunk_size;
    // Flooring puts voxel -1 with chunk size 16 in chunk -1; truncation would give chunk 0.
    const Int3 min_chunk{floor_div(loaded_min_voxel[0], c), floor_div(loaded_min_voxel[1], c),
                         floor_div(loaded_min_voxel[2], c)};
    // For example, a minimum chunk of -3 with 18 slots gives slot 15. That puts the fine origin at
    // 240 with chunk 16, and the coarse and column origins at 60 with 4 coarse texels per chunk.
    const Int3 slot = gpu_chunk_slot(min_chunk, layout.gpu_chunk_slots_per_axis);
    mapping.loaded_min_chunk_slot = slot;
    mapping.fine_gpu_origin = scaled(slot, c);
    mapping.coarse_gpu_origin = scaled(slot, layout.coarse_chunk_size);
    mapping.column_gpu_origin = {slot[0] * layout.column_top_chunk_size, slot[2] * layout.column_top_chunk_size};
    mapping.sky_gpu_origin = {slot[0] * c, slot[2] * c};
    const std::int64_t s = layout.coarse_scale;
    for (int axis = 0; axis < 3; ++axis) {
        // The minimum floors and the maximum rounds up, so partly loaded cells at the edges count.
        // With s = 4, voxel -5 gives cell -2 and voxel 13 gives cell 4.
        mapping.loaded_min_coarse_cell[axis] = floor_div(loaded_min_voxel[axis], s);
        mapping.loaded_max_coarse_cell[axis] = ceil_div(loaded_max_voxel[axis], s);
    }
    const std::int64_t t = layout.column_top_scale;
    mapping.loaded_min_column_cell = {floor_div(loaded_min_voxel[0], t), floor_div(loaded_min_voxel[2], t)};
    mapping.loaded_max_column_cell = {ceil_div(loaded_max_voxel[0], t), ceil_div(loaded_max_voxel[2], t)};
    return mapping;
}

Int3 world_voxel_to_gpu(const VoxelRingMapping& m, const Int3& w) {
    Int3 texel{};
    for (int axis = 0; axis < 3; ++axis) {
        // Example: origin 240, size 288 and a voxel 60 past the loaded minimum give 300, which
        // wraps to 12.
        texel[axis] = wrap_once(w[axis] - m.loaded_min_voxel[axis] + m.fine_gpu_origin[axis], m.fine_gpu_size[axis]);
    }
    return texel;
}

Int3 world_coarse_cell_to_gpu(const VoxelRingMapping& m, const Int3& cell) {
    Int3 texel{};
    for (int axis = 0; axis < 3; ++axis) {
        texel[axis] = wrap_once(cell[axis] - m.loaded_min_coarse_cell[axis] + m.coarse_gpu_origin[axis],
                                m.coarse_gpu_size[axis]);
    }
    return texel;
}

Int2 world_column_to_gpu(const VoxelRingMapping& m, const Int2& cell) {
    // Int2 holds X and Z here, so index 1 is the Z column cell.
    return {wrap_once(cell[0] - m.loaded_min_column_cell[0] + m.column_gpu_origin[0], m.column_gpu_size[0]),
            wrap_once(cell[1] - m.loaded_min_column_cell[1] + m.column_gpu_origin[1], m.column_gpu_size[1])};
}

Int2 world_sky_column_to_gpu(const VoxelRingMapping& m, const Int2& column) {
    // Sky columns are whole voxels, so the offset uses loaded_min_voxel directly, with index 2 for
    // Z.
    return {wrap_once(column[0] - m.loaded_min_voxel[0] + m.sky_gpu_origin[0], m.sky_gpu_size[0]),
            wrap_once(column[1] - m.loaded_min_voxel[2] + m.sky_gpu_origin[1], m.sky_gpu_size[1])};
}

std::vector<NamedUniform> voxel_volume_static_uniforms(const VoxelWindowLayout& layout,
                                                       const VoxelRingMapping& mapping) {
    // The names have to match the uniforms the shaders declare, and the order follows the layout
    // of this list.
    return {
        {"fine_gpu_size", mapping.fine_gpu_size},
        {"coarse_gpu_size", mapping.coarse_gpu_size},
        {"column_gpu_size", mapping.column_gpu_size},
        {"sky_gpu_size", mapping.sky_gpu_size},
        {"coarse_scale", layout.coarse_scale},
        {"coarse_scale_log2", layout.coarse_scale_log2},
        {"column_top_scale", layout.column_top_scale},
        {"column_top_scale_log2", layout.column_top_scale_log2},
        {"max_dda_steps", layout.max_dda_steps},
    };
}

std::vector<NamedUniform> voxel_loaded_bounds_uniforms(const VoxelRingMapping& mapping) {
    // The ten entries change together whenever the loaded bounds move.
    return {
        {"loaded_min_voxel", mapping.loaded_min_voxel},
        {"loaded_max_voxel", mapping.loaded_max_voxel},
        {"fine_gpu_origin", mapping.fine_gpu_origin},
        {"coarse_gpu_origin", mapping.coarse_gpu_origin},
        {"column_gpu_origin", mapping.column_gpu_origin},
        {"sky_gpu_origin", mapping.sky_gpu_origin},
        {"loaded_min_coarse_cell", mapping.loaded_min_coarse_cell},
        {"loaded_max_coarse_cell", mapping.loaded_max_coarse_cell},
        {"loaded_min_column_cell", mapping.loaded_min_column_cell},
        {"loaded_max_column_cell", mapping.loaded_max_column_cell},
    };
}

}  // namespace voxmire
