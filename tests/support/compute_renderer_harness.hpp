// The compute backend on a hidden window with the game's coarse distance and presentation
// programs and small fixture ray tracers (every ray-trace slot gets the same short program that
// keeps the uniforms the static bindings require), a recording dispatch layer over real OpenGL
// and a manual clock. Plus seeded chunks and the CPU picture of the coarse ring they fill, for
// tests of the distance field and the pending-window upload. Main thread only.
#pragma once

#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <vector>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"
#include "support/coarse_distance_field.hpp"
#include "support/gl_context.hpp"
#include "support/recording_compute_pass_commands.hpp"
#include "support/scoped_env.hpp"
#include "support/shader_probe.hpp"
#include "support/temp_dir.hpp"
#include "support/test_block_ids.hpp"
#include "world/chunk.hpp"

namespace voxmire::testing {

inline constexpr const char* HARNESS_FIXTURE_RAYTRACER = R"(#version 430 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(rgba32f, binding = 0) uniform writeonly image2D out_image;
uniform sampler2D block_tex;
uniform sampler2DArray item_tex;
uniform vec2 block_atlas_texel_size;
uniform samplerCube skybox;
uniform usampler3D voxel_volume;
uniform usampler3D coarse_voxel_volume;
uniform usampler3D coarse_sun_shadow_distance_volume;
uniform int coarse_scale;
uniform int max_dda_steps;
uniform int loaded_max_occupied_y;
uniform ivec3 coarse_gpu_origin;
void main() {
    ivec2 p = ivec2(gl_GlobalInvocationID.xy);
    if (any(greaterThanEqual(p, imageSize(out_image)))) return;
    vec4 c = textureLod(item_tex, vec3(0.5), 0.0) + texture(skybox, vec3(1.0)) + texture(block_tex, vec2(0.5));
    uint u = texelFetch(voxel_volume, ivec3(0), 0).r + texelFetch(coarse_voxel_volume, ivec3(0), 0).r
        + texelFetch(coarse_sun_shadow_distance_volume, ivec3(0), 0).r;
    int i = coarse_scale + max_dda_steps + loaded_max_occupied_y + coarse_gpu_origin.x;
    imageStore(out_image, p, c + vec4(block_atlas_texel_size, float(u), float(i)));
}
)";

inline constexpr const char* HARNESS_FIXTURE_EDGE = R"(#version 430 core
layout(local_size_x = 16, local_size_y = 16) in;
layout(r8ui, binding = 3) uniform writeonly uimage2D edge_mask;
void main() { imageStore(edge_mask, ivec2(gl_GlobalInvocationID.xy), uvec4(1u)); }
)";

// The game's shader folder with every ray-trace root and the edge program replaced by fixtures.
inline void write_harness_shaders(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    fs::copy(production_shader_path(""), folder, fs::copy_options::recursive);
    const auto write = [&](std::string_view name, const char* text) {
        std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << text;
    };
    write("raytracer_startup_basic.comp", HARNESS_FIXTURE_RAYTRACER);
    for (const ComputeShaderVariant& variant : compute_raytracer_variants()) {
        write(variant.shader_name, HARNESS_FIXTURE_RAYTRACER);
    }
    write("adaptive_edge.comp", HARNESS_FIXTURE_EDGE);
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
    result.sun_texels = read_texture_texels<std::uint16_t>(GL_TEXTURE_3D, renderer.coarse_distance_texture_a(),
                                                           GL_RED_INTEGER, GL_UNSIGNED_SHORT, count);
    return result;
}

}  // namespace voxmire::testing
