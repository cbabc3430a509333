/*
 * Builds ray-tracer compute roots from the production shader files and sets up the cameras and
 * uniforms they read. It also runs them over freshly allocated image textures and reads the
 * results back. A test calls configure and set_camera on a probe, then render_final or
 * render_center. Those two create their textures on each call, bind them to image units 0, or 1
 * and 2, and dispatch. Every function needs the current OpenGL context.
 */
#include "support/raytracer_roots.hpp"

#include <cmath>
#include <string>

#include "core/rendering/voxel_volume_layout.hpp"
#include "world/weather.hpp"

namespace voxmire::testing {

std::unique_ptr<RawComputeProgram> build_root(std::string_view asset, const ShaderDefines& defines) {
    return RawComputeProgram::from_source(
        build_shader_variant_source(load_shader_source(production_shader_path(asset)), defines));
}

// The vector must be non-zero; its length is the divisor.
Float3 unit(const Float3& v) {
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

Camera look_along(const Float3& pos, const Float3& forward) {
    const Float3 dir = unit(forward);
    // right is horizontal and perpendicular to the view direction, so `forward` must not point
    // straight up or down. For forward (0, 0, -1), right is (1, 0, 0) and up = right cross dir =
    // (0, 1, 0).
    const Float3 right = unit({-dir[2], 0.0F, dir[0]});
    const Float3 up = {right[1] * dir[2] - right[2] * dir[1], right[2] * dir[0] - right[0] * dir[2],
                     right[0] * dir[1] - right[1] * dir[0]};
    // tan 35° is about 0.700. Scaling right and up by it makes v = ±1 reach ±35°, which gives a
    // 70° vertical field of view.
    const float plane = std::tan(35.0F * 3.14159265F / 180.0F);
    return {pos, dir, {right[0] * plane, right[1] * plane, right[2] * plane}, {up[0] * plane, up[1] * plane, up[2] * plane}};
}

Float3 camera_ray_dir(const Camera& camera, float x, float y, int width, int height) {
    // x and y are target coordinates. u is widened by the aspect ratio: with width 200, height 100
    // and x = 200, u = 2. v runs from -1 at y = 0 to 1 at y = height.
    const float u = (x / static_cast<float>(width) * 2.0F - 1.0F) * (static_cast<float>(width) / static_cast<float>(height));
    const float v = y / static_cast<float>(height) * 2.0F - 1.0F;
    Float3 dir{};
    for (int k = 0; k < 3; ++k) {
        dir[k] = camera.dir[k] + u * camera.right[k] + v * camera.up[k];
    }
    return unit(dir);
}

void dispatch(ShaderProbe& root, int width, int height) {
    // Group counts round up: a width of 100 needs 7 groups of 16, which cover 112 columns.
    root.program().run(static_cast<std::uint32_t>((width + 15) / 16), static_cast<std::uint32_t>((height + 15) / 16));
    // Without the barrier, the texture readbacks that follow might not see the shader's image
    // stores.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT | GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
}

Image render_final(ShaderProbe& root, int width, int height) {
    const ImageTexture output(GL_RGBA32F, width, height);
    // The -1 fill marks texels the program never wrote, since a rendered colour is not expected to
    // be (-1, -1, -1, -1).
    const std::vector<Texel> unwritten(static_cast<std::size_t>(width * height), Texel{-1.0F, -1.0F, -1.0F, -1.0F});
    output.fill(GL_RGBA, GL_FLOAT, unwritten.data());
    output.bind_image(0, GL_RGBA32F);
    dispatch(root, width, height);
    return output.read_rgba();
}

CenterImages render_center(ShaderProbe& root, int width, int height) {
    const ImageTexture color(GL_RGBA32F, width, height);
    const ImageTexture metadata(GL_R32UI, width, height);
    // The centre root writes colour to unit 1 and metadata to unit 2, and both textures are left
    // unfilled.
    color.bind_image(1, GL_RGBA32F);
    metadata.bind_image(2, GL_R32UI);
    dispatch(root, width, height);
    return {color.read_rgba(), metadata.read_uint()};
}

ShadingFrame daylight_frame(double rain) {
    const WeatherState weather(0.5, DEFAULT_CLOUD_OPACITY, DEFAULT_CLOUD_SHADOW_STRENGTH, DEFAULT_CLOUD_TINT,
                               {0.0, 0.0}, rain, std::string(DEFAULT_WEATHER_PROFILE));
    // The weather uses cloud cover 0.5 and the default cloud and profile values, with only rain
    // varying.
    return make_shading_frame(-40.0, weather);
}

void configure(ShaderProbe& probe, const TraversalWindow& window, const RootResources& resources,
               const ShadingFrame& frame) {
    window.bind(probe);
    TraversalWindow::bind_cross_plane_mask(probe);
    apply_shading_frame(probe, frame);
    // 64 matches the side of the 64 x 64 cloud score texture that RootResources uploads.
    set_cloud_texture_uniforms(probe, 64);
    probe.set_float("distance_fog_start", 40.0F);
    probe.set_float("distance_fog_end", 120.0F);
    probe.set_ivec3("selected_block", ABSENT_SELECTION_CELL);
    probe.set_ivec3("breaking_block", ABSENT_SELECTION_CELL);
    probe.set_int("breaking_stage", -1);
    probe.set_int("show_grid", 0);
    probe.set_int("block_light_volume_has_light", window.has_block_light() ? 1 : 0);
    probe.set_vec2("block_atlas_texel_size", resources.atlas_texel_size());
    // Every feature switch is on, so images exercise all shading paths.
    for (const char* name : {"direct_lighting_enabled", "light_shadows_enabled", "reflections_enabled",
                             "water_transmission_enabled", "clouds_enabled"}) {
        probe.set_int(name, 1);
    }
    // Primitive counts are zero, so the root reads only the voxel window and the padded buffers.
    for (const char* name : {"num_spheres", "num_boxes", "num_lights", "num_viewmodel_oriented_boxes",
                             "num_placed_item_bvh_nodes", "num_dropped_stack_bvh_nodes",
                             "num_dropped_stack_shadow_casters"}) {
        probe.set_int(name, 0);
    }
    probe.set_int("num_primary_box_indices", -1);
    probe.set_int("num_primary_box_tile_indices", -1);
    probe.set_vec4("viewmodel_local_light", {0.0F, 0.0F, 0.0F, 0.0F});
    probe.set_int("antialiasing_samples", 1);
}

void set_camera(ShaderProbe& probe, const Camera& camera) {
    probe.set_vec3("cam_pos", camera.pos);
    probe.set_vec3("cam_dir", camera.dir);
    probe.set_vec3("cam_right", camera.right);
    probe.set_vec3("cam_up", camera.up);
}

}  // namespace voxmire::testing
