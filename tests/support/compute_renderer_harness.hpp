// The compute backend on a hidden window with the game's coarse distance and presentation
// programs and small fixture ray tracers (every ray-trace slot gets the same short program that
// keeps the uniforms the backend writes), a recording dispatch layer over real OpenGL and a manual
// clock. Plus seeded chunks and the CPU picture of the coarse ring they fill, for tests of the
// distance field and the pending-window upload; and the fixture programs that the other backend
// suites build their shader folders from. Main thread only.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "support/coarse_distance_field.hpp"
#include "support/fixture_quad_shaders.hpp"
#include "support/gl_context.hpp"
#include "support/recording_compute_pass_commands.hpp"
#include "support/scoped_env.hpp"
#include "support/shader_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "world/chunk.hpp"

namespace voxmire::testing {

// The coarse distance stage as a fixture: each stage writes its number into the coarse volume.
inline constexpr const char* COMPUTE_FIXTURE_COARSE_DISTANCE = R"(#version 430 core
layout(local_size_x = 128) in;
layout(r8ui, binding = 4) uniform uimage3D coarse_volume_image;
uniform ivec3 coarse_gpu_size;
uniform ivec3 coarse_gpu_origin;
uniform int coarse_distance_stage;
void main() {
    ivec3 p = ivec3(gl_GlobalInvocationID) + coarse_gpu_origin;
    if (any(greaterThanEqual(p, coarse_gpu_size))) return;
    imageStore(coarse_volume_image, p, uvec4(uint(coarse_distance_stage)));
}
)";

// A ray tracer that keeps every uniform the static bindings and the frames write (the block-light
// flag and the four primary-box values too), each used so the compiler keeps it. The markers let
// a test drop one declaration and its use.
inline constexpr const char* COMPUTE_FIXTURE_RAYTRACER = R"(#version 430 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(rgba32f, binding = 0) uniform writeonly image2D out_image;
uniform sampler2D block_tex; // @block_tex
uniform sampler2DArray item_tex;
uniform vec2 block_atlas_texel_size;
uniform samplerCube skybox;
uniform usampler3D voxel_volume;
uniform usampler3D coarse_voxel_volume;
uniform int coarse_scale;
uniform int max_dda_steps;
uniform int loaded_max_occupied_y;
uniform usampler3D fluid_state_volume;
uniform usampler3D block_light_volume;
uniform usampler3D sky_light_volume;
uniform usampler3D coarse_sun_shadow_distance_volume;
uniform isampler2D column_top_y_texture;
uniform isampler2D sky_column_top_y_texture;
uniform usampler2D cloud_density_texture; // @cloud_density_texture
uniform ivec3 fine_gpu_size;
uniform ivec3 coarse_gpu_size;
uniform ivec3 coarse_gpu_origin;
uniform ivec2 column_gpu_size;
uniform ivec2 sky_gpu_size;
uniform int coarse_scale_log2;
uniform int column_top_scale_log2;
uniform int column_top_scale;
uniform ivec3 loaded_min_voxel;
uniform ivec3 loaded_max_voxel;
uniform float distance_fog_start;
uniform float distance_fog_end;
uniform int antialiasing_samples;
uniform bool adaptive_antialiasing_enabled;
uniform bool direct_lighting_enabled;
uniform bool light_shadows_enabled;
uniform bool reflections_enabled;
uniform bool water_transmission_enabled;
uniform int water_block_id;
uniform bool block_light_volume_has_light;
uniform int num_primary_box_indices;
uniform int num_primary_box_tile_indices;
uniform ivec2 primary_box_tile_grid_size;
uniform vec2 primary_box_tile_scale;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(out_image)))) return;
    vec4 c = textureLod(item_tex, vec3(0.5), 0.0) + texture(skybox, vec3(1.0)) + vec4(block_atlas_texel_size, 0.0, 0.0);
    c += texture(block_tex, vec2(0.5)); // @block_tex
    uint u = texelFetch(voxel_volume, ivec3(0), 0).r + texelFetch(coarse_voxel_volume, ivec3(0), 0).r
        + texelFetch(fluid_state_volume, ivec3(0), 0).r + texelFetch(block_light_volume, ivec3(0), 0).r
        + texelFetch(sky_light_volume, ivec3(0), 0).r + texelFetch(coarse_sun_shadow_distance_volume, ivec3(0), 0).r;
    u += texelFetch(cloud_density_texture, ivec2(0), 0).r; // @cloud_density_texture
    int i = coarse_scale + max_dda_steps + loaded_max_occupied_y + coarse_scale_log2 + column_top_scale_log2
        + column_top_scale + antialiasing_samples + water_block_id + texelFetch(column_top_y_texture, ivec2(0), 0).r
        + texelFetch(sky_column_top_y_texture, ivec2(0), 0).r + num_primary_box_indices + num_primary_box_tile_indices;
    ivec3 v = fine_gpu_size + coarse_gpu_size + coarse_gpu_origin + loaded_min_voxel + loaded_max_voxel;
    ivec2 w = column_gpu_size + sky_gpu_size + primary_box_tile_grid_size;
    float f = distance_fog_start + distance_fog_end + float(adaptive_antialiasing_enabled)
        + float(direct_lighting_enabled) + float(light_shadows_enabled) + float(reflections_enabled)
        + float(water_transmission_enabled) + float(block_light_volume_has_light) + primary_box_tile_scale.x
        + primary_box_tile_scale.y;
    imageStore(out_image, p, c + vec4(float(u), float(i), float(v.x + v.y + v.z + w.x + w.y), f));
}
)";

inline constexpr const char* COMPUTE_FIXTURE_EDGE = R"(#version 430 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(r8ui, binding = 3) uniform writeonly uimage2D edge_mask;
void main() { imageStore(edge_mask, ivec2(gl_GlobalInvocationID.xy), uvec4(1u)); }
)";

inline void write_compute_fixture_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The fixture ray tracer without the lines marked with `dropped`.
inline std::string compute_fixture_raytracer_without(std::string_view dropped) {
    if (dropped.empty()) {
        return COMPUTE_FIXTURE_RAYTRACER;
    }
    const std::string marker = "// @" + std::string(dropped);
    std::string result;
    std::istringstream lines{std::string(COMPUTE_FIXTURE_RAYTRACER)};
    for (std::string line; std::getline(lines, line);) {
        if (line.find(marker) == std::string::npos) {
            result += line + "\n";
        }
    }
    return result;
}

// The fixture ray tracer painting every pixel `colour` (8-bit channels); the branch that never
// runs keeps every uniform in use.
inline std::string compute_fixture_raytracer_in_colour(const std::array<int, 3>& colour) {
    const std::string store = "imageStore(out_image, p, ";
    std::string text = COMPUTE_FIXTURE_RAYTRACER;
    const std::size_t at = text.rfind(store);
    const std::size_t end = text.find(");\n", at);
    const std::string kept = text.substr(at + store.size(), end - at - store.size());
    text.replace(at, end + 3 - at,
                 "vec4 kept = " + kept + ";\n    imageStore(out_image, p, kept.x == -3.0e38 ? kept : vec4(" +
                     std::to_string(colour[0]) + ".0, " + std::to_string(colour[1]) + ".0, " +
                     std::to_string(colour[2]) + ".0, 255.0) / 255.0);\n");
    return text;
}

// Every ray-trace root (the start-up basic program and each variant) and the edge program.
inline void write_compute_fixture_raytracers(const std::filesystem::path& folder, std::string_view raytracer) {
    write_compute_fixture_text(folder / "raytracer_startup_basic.comp", raytracer);
    for (const ComputeShaderVariant& variant : compute_raytracer_variants()) {
        write_compute_fixture_text(folder / variant.shader_name, raytracer);
    }
    write_compute_fixture_text(folder / "adaptive_edge.comp", COMPUTE_FIXTURE_EDGE);
}

// A shader folder of fixtures only: the presentation pair, the coarse distance stage and the ray
// tracers, these without the uniform marked `dropped_uniform` when one is named.
inline void write_compute_fixture_shaders(const std::filesystem::path& folder, std::string_view dropped_uniform = {}) {
    std::filesystem::create_directories(folder);
    write_compute_fixture_text(folder / "quad.vert", FIXTURE_QUAD_VERT);
    write_compute_fixture_text(folder / "quad.frag", FIXTURE_QUAD_FRAG);
    write_compute_fixture_text(folder / "coarse_distance_field.comp", COMPUTE_FIXTURE_COARSE_DISTANCE);
    write_compute_fixture_raytracers(folder, compute_fixture_raytracer_without(dropped_uniform));
}

// The game's shader folder with every ray-trace root and the edge program replaced by fixtures.
inline void write_harness_shaders(const std::filesystem::path& folder) {
    std::filesystem::copy(production_shader_path(""), folder, std::filesystem::copy_options::recursive);
    write_compute_fixture_raytracers(folder, COMPUTE_FIXTURE_RAYTRACER);
}

class ComputeRendererHarness {
public:
    // `deferred`: only the start-up basic slot holds a ray tracer; else all ten do.
    ComputeRendererHarness(int render_distance, int vertical_render_distance, bool deferred = true)
        : cache_env_("VOXMIRE_SHADER_BINARY_CACHE_DIR", (root_ / "cache").string()) {
        write_harness_shaders(root_ / "shaders");
        RendererSettings settings;
        settings.defer_full_shader_compile = deferred;
        settings.render_distance = render_distance;
        settings.vertical_render_distance = vertical_render_distance;
        ComputeRendererOptions options;
        options.shader_dir = root_ / "shaders";
        options.pass_commands = dispatch_;
        options.clock = [this] {
            const double now = clock_seconds;
            clock_seconds += clock_step_seconds;
            return now;
        };
        renderer = std::make_unique<ComputeRenderer>(PixelSize{32, 32}, settings, std::nullopt, options);
    }
    ComputeRendererHarness(const ComputeRendererHarness&) = delete;
    ComputeRendererHarness& operator=(const ComputeRendererHarness&) = delete;

    RecordingComputePassCommands& dispatches() { return *dispatch_; }
    // Rebuilds recorded since the last clear (three dispatches each).
    std::size_t rebuilds() const { return dispatch_->dispatch_count() / 3; }
    void clear_calls() { dispatch_->calls.clear(); }

    // The loaded window whose minimum chunk is `min_chunk`, in world voxels.
    void set_window(const std::array<std::int64_t, 3>& min_chunk) {
        const Int3& span = renderer->voxel_window_layout().loaded_voxel_span;
        const VoxelPosition low{min_chunk[0] * CHUNK_SIZE, min_chunk[1] * CHUNK_SIZE, min_chunk[2] * CHUNK_SIZE};
        renderer->set_loaded_world_bounds(low, {low[0] + span[0], low[1] + span[1], low[2] + span[2]});
    }

    // The manual clock: every reading returns the time, then advances it by the step.
    double clock_seconds = 100.0;
    double clock_step_seconds = 0.0;

private:
    TempDir root_;
    ScopedEnv cache_env_;
    HiddenGlContext window_{32, 32};
    std::shared_ptr<RecordingComputePassCommands> dispatch_ = std::make_shared<RecordingComputePassCommands>();

public:
    std::unique_ptr<ComputeRenderer> renderer;
};

// A chunk drawn from `seed`: empty, a water pool with stone and lava islands, or scattered
// stone, lava and tall grass in air. Water pools leave water-only coarse cells.
inline std::shared_ptr<Chunk> seeded_harness_chunk(const ChunkCoord& coord, std::uint32_t seed) {
    std::mt19937 random(seed);
    const std::uint32_t kind = random() % 3;
    ChunkBytes blocks{};
    for (std::size_t i = 0; i < CHUNK_VOLUME; ++i) {
        const auto y = (i / CHUNK_SIZE) % CHUNK_SIZE;
        const std::uint32_t roll = random() % 1000;
        if (kind == 1 && y < 9) {
            blocks[i] = roll < 4 ? STONE : roll < 6 ? LAVA : WATER;
        } else if (kind == 2) {
            blocks[i] = roll < 3 ? STONE : roll < 4 ? LAVA : roll < 5 ? TALL_GRASS : AIR;
        }
    }
    return std::make_shared<Chunk>(coord, blocks);
}

// The coarse ring the renderer holds after `chunks` were uploaded into an empty volume: each
// chunk's category bits at its ring slot, with the ring origin of the loaded bounds.
inline CoarseRing harness_coarse_ring(const ComputeRenderer& renderer, const std::vector<std::shared_ptr<Chunk>>& chunks) {
    const VoxelWindowLayout& layout = renderer.voxel_window_layout();
    const VoxelRingMapping& mapping = renderer.voxel_ring_mapping();
    CoarseRing ring;
    for (int axis = 0; axis < 3; ++axis) {
        ring.size[axis] = static_cast<int>(layout.coarse_gpu_map_size[axis]);
        ring.origin[axis] = static_cast<int>(mapping.coarse_gpu_origin[axis]);
    }
    ring.bytes.assign(static_cast<std::size_t>(ring.size[0]) * ring.size[1] * ring.size[2], 0);
    const int cells = layout.coarse_chunk_size;
    for (const auto& chunk : chunks) {
        const CoarseVoxelMask mask = build_coarse_voxel_mask(chunk->blocks(), layout.coarse_scale);
        const Int3 slot = gpu_chunk_slot(Int3{chunk->coord().x, chunk->coord().y, chunk->coord().z},
                                         layout.gpu_chunk_slots_per_axis);
        for (int z = 0; z < cells; ++z) {
            for (int y = 0; y < cells; ++y) {
                for (int x = 0; x < cells; ++x) {
                    const std::array<int, 3> texel{static_cast<int>(slot[0]) * cells + x,
                                                   static_cast<int>(slot[1]) * cells + y,
                                                   static_cast<int>(slot[2]) * cells + z};
                    ring.bytes[ring.index(texel)] = mask.bytes()[static_cast<std::size_t>(x + cells * (y + cells * z))];
                }
            }
        }
    }
    return ring;
}

// The coarse volume and texture A read back from the renderer.
inline CoarseDistanceResult read_harness_coarse_field(const ComputeRenderer& renderer) {
    const VoxelTexture& volume = renderer.voxel_texture(VoxelVolumeTexture::COARSE_MASK);
    const auto count = static_cast<std::size_t>(volume.size[0] * volume.size[1] * volume.size[2]);
    CoarseDistanceResult result;
    result.coarse_bytes =
        read_texture_texels<std::uint8_t>(GL_TEXTURE_3D, volume.name, GL_RED_INTEGER, GL_UNSIGNED_BYTE, count);
    result.sun_texels = read_texture_texels<std::uint16_t>(GL_TEXTURE_3D, renderer.coarse_distance_field().texture_a(),
                                                           GL_RED_INTEGER, GL_UNSIGNED_SHORT, count);
    return result;
}

}  // namespace voxmire::testing
