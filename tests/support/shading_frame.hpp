// Sky, weather and cloud uniforms for the shading probes, made by the game's own CPU code: a
// day/night state for a time of day and the cloud frame parameters of a WeatherState, with the
// renderer's layer geometry and the seeded score texture at the cloud unit; plus a one-colour
// night-sky cube map, so that a test sees exactly where the star map is read.
// Needs a current OpenGL context; main thread only.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "core/rendering/clouds.hpp"
#include "support/shader_probe.hpp"
#include "world/environment.hpp"
#include "world/weather.hpp"

namespace voxmire::testing {

// The world time behind the animated uniforms that apply_shading_frame sets (rain, fluid
// texture scrolling).
inline constexpr double ANIMATION_WORLD_SECONDS = 7.25;

struct ShadingFrame {
    DayNightState day;
    WeatherState weather;
    CloudRenderParameters layer;
    CloudFrameParameters clouds;
};

// The frame at `time` seconds of the 360-second day (0 is noon) under `weather`, with clouds on.
ShadingFrame make_shading_frame(double time, const WeatherState& weather);

// A weather of this cloud coverage, opacity and shadow strength, no wind and no rain.
WeatherState cloud_weather(double coverage, double opacity = DEFAULT_CLOUD_OPACITY,
                           double shadow_strength = DEFAULT_CLOUD_SHADOW_STRENGTH);

// Writes every sky, celestial, cloud, medium and fog uniform of the frame (fog from 1000 to
// 2000 until a test sets its own), no wind offset, camera outside any liquid, the weather's rain;
// rain time and fluid texture offsets at ANIMATION_WORLD_SECONDS and the held item under open
// sky, so that none of them sits at the value that hides its use.
void apply_shading_frame(ShaderProbe& probe, const ShadingFrame& frame);

// A texture of cloud scores at the cloud unit (7), `size` x `size`, row z holding texels x.
std::unique_ptr<ProbeTexture> upload_cloud_scores(const std::vector<std::uint8_t>& scores, int size);

// Writes the uniforms of a square cloud texture of this size (power-of-two wrap when it is one).
void set_cloud_texture_uniforms(ShaderProbe& probe, int size);

// The operations of the shading probes (tests/shader_probes/shading_probe.glsl).
enum class ShadingOp {
    SKY_BASE = 0,       // a: direction
    SKY = 1,            // a: direction
    SKY_FOR_RAY = 2,    // a: origin, b: direction
    FOG = 3,            // a: colour and view distance, b: direction; second answer x: visibility
    CLOUD_SLAB = 4,     // a: origin, b: direction; answer: hit (0 or 1), density, shade
    CLOUD_LAYER = 5,    // a: sky colour, b: origin, c: direction
    CLOUD_SUN = 6,      // a: position, b: light direction; answer x
    CLOUD_DENSITY = 7,  // a: world x, z; answer: density, wrapped texel x, z
    RAIN_HASH = 8,      // a: point; answer x
    RAIN_ALPHA = 9,     // a: origin and view distance, b: direction; answer: alpha, cells walked
    RAIN_APPLY = 10,    // a: origin and view distance, b: direction, c: colour
    UNDERWATER = 11,    // a: colour and view distance
    LAVA = 12,          // a: colour and view distance
};

struct ShadingCase {
    ShadingOp op;
    std::array<float, 4> a{};
    std::array<float, 4> b{};
    std::array<float, 4> c{};
};

// The first answer of each case (the second only where the op gives one).
struct ShadingAnswer {
    std::array<float, 4> first;
    std::array<float, 4> second;
};

std::vector<ShadingAnswer> run_shading_cases(ShaderProbe& probe, std::span<const ShadingCase> cases);

inline constexpr std::array<std::uint8_t, 3> NIGHT_SKY_MARKER{255, 128, 64};
inline constexpr std::array<float, 3> NIGHT_SKY_MARKER_COLOR{1.0F, 128.0F / 255.0F, 64.0F / 255.0F};

// A cube map whose six faces hold NIGHT_SKY_MARKER, bound to the sky unit (2).
class MarkerCubeMap {
public:
    MarkerCubeMap();
    MarkerCubeMap(const MarkerCubeMap&) = delete;
    MarkerCubeMap& operator=(const MarkerCubeMap&) = delete;
    ~MarkerCubeMap();

private:
    GLuint texture_ = 0;
};

}  // namespace voxmire::testing
