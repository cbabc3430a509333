// Case tables of the hit-lighting probes (tests/shader_probes/lighting_probe.glsl) and the point
// light buffer they read. Needs a current OpenGL 4.3 context; main thread only.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "support/shader_probe.hpp"

namespace voxmire::testing {

enum class LightingOp {
    SHADE = 0,      // shade_hit_color(Ray(origin, direction), hit)
    SURFACE = 1,    // calculate_surface_lighting: first the diffuse, second the specular
    CURVE = 2,      // argument: first x sky_light_brightness, second x ..._from_normalized
    SKY_LEVEL = 3,  // first x: surface_sky_light_level(position, normal)
};

using Float3 = std::array<float, 3>;

struct LightingCase {
    LightingOp op = LightingOp::SHADE;
    int hit_kind = 1;
    bool emissive = false;
    // Surface op: direct sky, sky brightness and the view direction (towards the viewer).
    bool has_direct_sky = false;
    float sky_brightness = 0.0F;
    Float3 view_dir{};
    // Shade op: the ray.
    Float3 ray_origin{};
    Float3 ray_dir{0.0F, -1.0F, 0.0F};
    Float3 position{};
    Float3 normal{0.0F, 1.0F, 0.0F};
    Float3 color{1.0F, 1.0F, 1.0F};
    Float3 block_light{};
    // Curve op.
    float argument = 0.0F;
};

struct ShadowQuery {
    Float3 origin;
    float max_t;
    Float3 dir;
    bool ignore_local_player;
    bool directional;
    bool suppress_water_distance;
    std::uint32_t sun_distance_shift;
};

struct LightingAnswer {
    Float3 first;
    Float3 second;
    int query_count;
    // The first three queries in order.
    std::vector<ShadowQuery> queries;
};

std::vector<LightingAnswer> run_lighting_cases(ShaderProbe& probe, std::span<const LightingCase> cases);

struct PointLightRecord {
    std::array<float, 4> pos;    // position, w range (0 or less: unlimited)
    std::array<float, 4> color;  // rgb, w the packed shadow source radius
};

// The light buffer at binding 4; `set` replaces its records and writes `num_lights`.
class PointLightBuffer {
public:
    PointLightBuffer();
    PointLightBuffer(const PointLightBuffer&) = delete;
    PointLightBuffer& operator=(const PointLightBuffer&) = delete;
    ~PointLightBuffer();

    void set(ShaderProbe& probe, std::span<const PointLightRecord> lights);

private:
    GLuint buffer_ = 0;
};

}  // namespace voxmire::testing
