// The GPU voxel volume's geometry and addressing, shared by the renderer that fills it and by
// every test or program that reads it: window dimensions as a pure function of the render
// distances, the chunk size and the coarse scale; the ring mapping that turns the loaded bounds
// into texel origins; the CPU mirror of the shaders' world-to-texel wrap; the fluid code table;
// and the constants the GLSL programs must hold with the same values (sampler names, texture
// units, sentinels, the absent-selection cell).
//
// A chunk with chunk coordinate c lives in ring slot c floor-mod slots on each axis; the loaded
// bounds span one slot fewer than the ring, so one conditional subtraction wraps any in-window
// coordinate into its slot.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "core/rendering/distance_fog.hpp"
#include "core/rendering/voxel_summaries/chunk_column_top_summary.hpp"
#include "core/rendering/voxel_summaries/chunk_height_summary.hpp"
#include "core/shader_compiler/uniform_value.hpp"
#include "world/fluids/fluid_state.hpp"

namespace voxmire {

using Int3 = std::array<std::int64_t, 3>;
using Int2 = std::array<std::int64_t, 2>;

// --- Constants the GLSL programs mirror ---

// Voxels per coarse cube edge and per column-top cell edge.
inline constexpr int VOXEL_COARSE_SCALE = 4;
// `loaded_max_occupied_y` equal to this: the loaded window holds no voxel. Column-top texels use
// the same value for "nothing occupied".
inline constexpr std::int32_t VOXEL_EMPTY_Y = EMPTY_HIGHEST_OCCUPIED_Y;
static_assert(EMPTY_HIGHEST_OCCUPIED_Y == EMPTY_COLUMN_TOP_Y);
// "Nothing selected" as `selected_block` and `breaking_block`: a cell no window can hold, so the
// shaders never outline a real voxel. A real cell (-1, -1, -1) is sent as it is.
inline constexpr std::int32_t ABSENT_SELECTION_COORDINATE = std::numeric_limits<std::int32_t>::min();
inline constexpr std::array<std::int32_t, 3> ABSENT_SELECTION_CELL{
    ABSENT_SELECTION_COORDINATE, ABSENT_SELECTION_COORDINATE, ABSENT_SELECTION_COORDINATE};
// Fluid codes in the half-X fluid texture: 0 none, 1..8 the level, 9 any falling state.
inline constexpr std::uint8_t GPU_FLUID_FALLING_CODE = FLUID_MAX_LEVEL + 1;

// The seven volume textures in creation order, with the sampler names the programs declare and
// the fixed texture units of the compute programs' interface (0 is the render output, 3 the HUD,
// 12 the coarse sun-shadow distances; the macOS fragment backend rebinds to its own units).
enum class VoxelVolumeTexture : int {
    BLOCK_IDS = 0,
    FLUID_STATE = 1,
    BLOCK_LIGHT = 2,
    SKY_LIGHT = 3,
    COARSE_MASK = 4,
    COLUMN_TOP_Y = 5,
    SKY_COLUMN_TOP_Y = 6,
};
inline constexpr int VOXEL_VOLUME_TEXTURE_COUNT = 7;

struct VoxelVolumeSampler {
    std::string_view name;
    int texture_unit;
};
inline constexpr std::array<VoxelVolumeSampler, VOXEL_VOLUME_TEXTURE_COUNT> VOXEL_VOLUME_SAMPLERS{{
    {"voxel_volume", 4},
    {"fluid_state_volume", 13},
    {"block_light_volume", 9},
    {"sky_light_volume", 11},
    {"coarse_voxel_volume", 5},
    {"column_top_y_texture", 6},
    {"sky_column_top_y_texture", 8},
}};

constexpr const VoxelVolumeSampler& voxel_volume_sampler(VoxelVolumeTexture texture) {
    return VOXEL_VOLUME_SAMPLERS[static_cast<std::size_t>(texture)];
}

// --- Fluid codes ---

// Fluid state byte to GPU code: 0..8 themselves, 9..127 none (0), any falling state 9.
inline constexpr std::array<std::uint8_t, 256> GPU_FLUID_STATE_CODE_LUT = [] {
    std::array<std::uint8_t, 256> table{};
    for (int state = 0; state < 256; ++state) {
        if (state >= FLUID_FALLING_FLAG) {
            table[static_cast<std::size_t>(state)] = GPU_FLUID_FALLING_CODE;
        } else if (state <= FLUID_MAX_LEVEL) {
            table[static_cast<std::size_t>(state)] = static_cast<std::uint8_t>(state);
        }
    }
    return table;
}();

// --- Integer helpers of the window's sizes ---

// The quotient rounded up (toward plus infinity).
std::int64_t ceil_div(std::int64_t value, std::int64_t divisor);
bool is_power_of_two(std::int64_t value);
// ArgumentError "{name} must be a positive power of two: {name}={value}" otherwise.
void require_power_of_two(std::string_view name, std::int64_t value);

// --- Window dimensions ---

struct VoxelWindowLayout {
    int chunk_size = 0;
    int coarse_scale = 0;
    int render_distance = 0;
    int vertical_render_distance = 0;
    Int3 loaded_chunk_span_per_axis{};
    Int3 gpu_chunk_slots_per_axis{};
    Int3 loaded_voxel_span{};
    Int3 gpu_map_size{};
    std::int64_t max_dda_steps = 0;
    DistanceFogParameters distance_fog{};
    int coarse_chunk_size = 0;
    Int3 coarse_gpu_map_size{};
    int fluid_state_chunk_x_size = 0;
    int sky_light_chunk_x_size = 0;
    Int3 fluid_state_gpu_map_size{};
    Int3 sky_light_gpu_map_size{};
    int column_top_scale = 0;
    int column_top_chunk_size = 0;
    Int2 column_top_tex_size{};
    int sky_column_top_chunk_size = 0;
    Int2 sky_column_top_tex_size{};
    int coarse_scale_log2 = 0;
    int column_top_scale_log2 = 0;

    std::int64_t slot_count() const {
        return gpu_chunk_slots_per_axis[0] * gpu_chunk_slots_per_axis[1] * gpu_chunk_slots_per_axis[2];
    }

    bool operator==(const VoxelWindowLayout&) const = default;
};

// The volume for render distances R and V (already normalised) in the configuration's order of
// checks: chunk size and coarse scale positive powers of two, every map axis a multiple of the
// chunk size and then of the coarse scale, the column-top scale a positive power of two. Each
// failure is an ArgumentError with the renderer's message. Allocates nothing.
VoxelWindowLayout voxel_window_layout(int render_distance, int vertical_render_distance, int chunk_size,
                                      int coarse_scale);

// --- Ring mapping ---

// The values behind the shaders' ring uniforms of the same names.
struct VoxelRingMapping {
    Int3 fine_gpu_size{};
    Int3 coarse_gpu_size{};
    Int2 column_gpu_size{};
    Int2 sky_gpu_size{};
    Int3 loaded_min_voxel{};
    Int3 loaded_max_voxel{};
    Int3 loaded_min_chunk_slot{};
    Int3 fine_gpu_origin{};
    Int3 coarse_gpu_origin{};
    Int2 column_gpu_origin{};
    Int2 sky_gpu_origin{};
    Int3 loaded_min_coarse_cell{};
    Int3 loaded_max_coarse_cell{};
    Int2 loaded_min_column_cell{};
    Int2 loaded_max_column_cell{};

    bool operator==(const VoxelRingMapping&) const = default;
};

// The ring slot of a chunk coordinate on one axis: 0..slots - 1, also for negative coordinates.
std::int64_t gpu_chunk_slot(std::int64_t chunk_coordinate, std::int64_t slots);
Int3 gpu_chunk_slot(const Int3& chunk_coord, const Int3& slots);

// The mapping of a layout with the given bounds (both (0, 0, 0) before any are set). The bounds
// are trusted here; RendererBase::set_loaded_world_bounds validates them.
VoxelRingMapping voxel_ring_mapping(const VoxelWindowLayout& layout, const Int3& loaded_min_voxel,
                                    const Int3& loaded_max_voxel);

// CPU mirrors of the shaders' lookups, for in-window coordinates only: the texel of a world voxel
// in the full-size textures, of a coarse cell, of a coarse column and of a voxel column.
Int3 world_voxel_to_gpu(const VoxelRingMapping& mapping, const Int3& world_voxel);
Int3 world_coarse_cell_to_gpu(const VoxelRingMapping& mapping, const Int3& coarse_cell);
Int2 world_column_to_gpu(const VoxelRingMapping& mapping, const Int2& column_cell);
Int2 world_sky_column_to_gpu(const VoxelRingMapping& mapping, const Int2& voxel_column);

// --- Uniform lists ---

using NamedUniform = std::pair<std::string_view, UniformValue>;

// fine/coarse/column/sky sizes, coarse_scale(_log2), column_top_scale(_log2), max_dda_steps, in
// that order; `loaded_max_occupied_y` is written beside them by the backend.
std::vector<NamedUniform> voxel_volume_static_uniforms(const VoxelWindowLayout& layout,
                                                       const VoxelRingMapping& mapping);
// The ten loaded-bounds uniforms in the order of the bounds hook.
std::vector<NamedUniform> voxel_loaded_bounds_uniforms(const VoxelRingMapping& mapping);

}  // namespace voxmire
