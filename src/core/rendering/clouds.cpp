/*
 * Derives cloud parameters for rendering and generates the blocky cloud texture.
 * build_cloud_render_parameters checks the fixed texture and layer settings.
 * build_cloud_frame_parameters turns each frame's coverage, opacity, tint and sky factors into
 * visibility flags, a density threshold and blended sky and cloud colours.
 * generate_blocky_cloud_score draws seeded noise on a grid of pattern cells, smooths and blends
 * it, and replaces each value by its rank so scores spread evenly over 0..255. It then enlarges
 * each cell into a square of cell_texels per side; generate_blocky_cloud_density thresholds those
 * scores against the coverage.
 */
#include "core/rendering/clouds.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "utils/errors.hpp"
#include "utils/math_utils.hpp"
#include "utils/numeric.hpp"
#include "utils/pcg64.hpp"

namespace voxmire {
namespace {

using FloatGrid = std::vector<float>;  // n x n, row by row

double storm_factor(double overcast, const Rgb& tint) {
    // Rec. 709 luma weights. A brightness of 0.75 or more gives no storm, 0.35 or less gives the
    // full overcast value, and 0.55 gives half of the overcast value.
    const double brightness = 0.2126 * tint[0] + 0.7152 * tint[1] + 0.0722 * tint[2];
    return overcast * clamp_unit_interval((0.75 - brightness) / 0.4);
}

Rgb multiply_channels(const Rgb& color, const Rgb& tint) {
    return {color[0] * tint[0], color[1] * tint[1], color[2] * tint[2]};
}

double density_threshold_for(double coverage) {
    // Coverage at or beyond either end uses the named threshold; between them, coverage 0.4 gives
    // (1 − 0.4)·255 = 153.
    if (coverage <= 0.0) {
        return CLOUD_EMPTY_DENSITY_THRESHOLD;
    }
    if (coverage >= 1.0) {
        return CLOUD_FULL_DENSITY_THRESHOLD;
    }
    return (1.0 - coverage) * 255.0;
}

Rgb cloud_render_color(const Rgb& tint, double sky_day_factor, double sunset_factor, double cloud_overcast,
                       const Rgb& day_color, const Rgb& night_color, const Rgb& sunset_color) {
    const Rgb tinted_day = multiply_channels(day_color, tint);
    const Rgb tinted_night = multiply_channels(night_color, tint);
    // The sunset colour is pulled toward grey as cloud overcast grows, then tinted.
    const Rgb tinted_sunset =
        multiply_channels(mix_rgb_color(sunset_color, Rgb{0.58, 0.56, 0.54}, cloud_overcast), tint);
    // As overcast rises, the sunset share falls from 0.85 to 0.25 of sunset_factor; the result is
    // clamped before use as a mix weight.
    const double sunset_strength = sunset_factor * mix(0.85, 0.25, cloud_overcast);
    const Rgb day_render_color = mix_rgb_color(tinted_day, tinted_sunset, clamp_unit_interval(sunset_strength));
    const Rgb cloud_color = mix_rgb_color(tinted_night, day_render_color, sky_day_factor);
    // Storms darken the clouds, scaling brightness from 1 down to 0.55.
    return scale_rgb_color(cloud_color, mix(1.0, 0.55, storm_factor(cloud_overcast, tint)));
}

int low_resolution_size(int texture_size, int cell_texels) {
    // n = texture_size / cell_texels, for example 256 / 8 = 32 cells per side.
    if (cell_texels <= 0) {
        throw ArgumentError("cloud pattern cell texels must be positive.");
    }
    if (texture_size % cell_texels != 0) {
        throw ArgumentError("cloud texture size must be divisible by cloud pattern cell texels.");
    }
    const int n = texture_size / cell_texels;
    // An odd n above 1 is refused because the broad grid is built at n/2 per side, and an odd n
    // would index past it; n = 1 passes because m is raised to 1.
    if (n > 1 && n % 2 != 0) {
        throw ArgumentError("cloud texture size must hold an even number of cloud pattern cells.");
    }
    return n;
}

// Base noise, then the half-resolution broad noise from the same stream, each broad value
// repeated into a 2 x 2 block.
void draw_noise(std::uint64_t seed, std::size_t n, FloatGrid& base, FloatGrid& broad) {
    // The same seed and n always give the same grids. Base values are drawn first and broad values
    // second, so swapping the two loops would change both.
    Pcg64 generator(seed);
    base.resize(n * n);
    for (float& value : base) {
        value = generator.next_float();
    }
    // With n = 1 the half grid still holds one value.
    const std::size_t m = std::max<std::size_t>(1, n / 2);
    FloatGrid low(m * m);
    for (float& value : low) {
        value = generator.next_float();
    }
    broad.resize(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) {
            // For example, with n = 4 and m = 2, cell (3, 1) reads low[1·2 + 0].
            broad[i * n + j] = low[(i / 2) * m + j / 2];
        }
    }
}

// Wrapped neighbour sums in 32-bit floats, summed in a fixed order.
FloatGrid smooth(const FloatGrid& base, std::size_t n) {
    FloatGrid smoothed(n * n);
    for (std::size_t i = 0; i < n; ++i) {
        // Indices wrap, so the first and last rows and columns count as neighbours.
        const std::size_t up = ((i + n - 1) % n) * n;
        const std::size_t here = i * n;
        const std::size_t down = ((i + 1) % n) * n;
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t left = (j + n - 1) % n;
            const std::size_t right = (j + 1) % n;
            const float edges = ((base[up + j] + base[down + j]) + base[here + left]) + base[here + right];
            const float corners = ((base[up + left] + base[up + right]) + base[down + left]) + base[down + right];
            // The weights sum to 1 + 4·0.75 + 4·0.35 = 5.4, so this is a weighted mean and a
            // uniform grid stays unchanged.
            smoothed[here + j] = ((base[here + j] + 0.75F * edges) + 0.35F * corners) / 5.4F;
        }
    }
    return smoothed;
}

// Each score replaced by its rank spread over 0..255 (stable among equal scores).
std::vector<std::uint8_t> rank_bytes(const FloatGrid& scores) {
    const std::size_t count = scores.size();
    std::vector<std::size_t> order(count);
    std::iota(order.begin(), order.end(), 0);
    // A stable sort keeps equal scores in index order, so ties rank by position.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
    const double step = count > 1 ? 1.0 / static_cast<double>(count - 1) : 0.0;
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t position = 0; position < count; ++position) {
        // For count 5, positions give 0, 0.25, 0.5, 0.75 and 1, which become 0, 64, 128, 191 and
        // 255. The last position is forced to exactly 1 so the top score is always 255; a single
        // value also gives 255.
        const float ranked = position + 1 == count ? 1.0F : static_cast<float>(static_cast<double>(position) * step);
        bytes[order[position]] = static_cast<std::uint8_t>(round_half_even(ranked * 255.0F));
    }
    return bytes;
}

}  // namespace

CloudRenderParameters build_cloud_render_parameters(bool enabled, int texture_size, double layer_y,
                                                    double layer_thickness, double texel_world_size, double coverage) {
    if (texture_size <= 0) {
        throw ArgumentError("cloud texture size must be positive.");
    }
    // The !(x > 0) form rejects NaN as well as zero and negatives.
    if (!(layer_thickness > 0.0)) {
        throw ArgumentError("cloud layer thickness must be positive.");
    }
    if (!(texel_world_size > 0.0)) {
        throw ArgumentError("cloud texel world size must be positive.");
    }
    // A power of two has one bit set, so n & (n − 1) is 0; for example, 256 gives the wrap mask
    // 255, and other sizes get mask 0.
    const bool power_of_two = (texture_size & (texture_size - 1)) == 0;
    return CloudRenderParameters{
        enabled,         texture_size,     power_of_two ? texture_size - 1 : 0, power_of_two, layer_y,
        layer_thickness, texel_world_size, clamp_unit_interval(coverage)};
}

CloudFrameParameters build_cloud_frame_parameters(bool enabled, double coverage, double opacity, double shadow_strength,
                                                  const Rgb& tint, double sky_day_factor, double sunset_factor,
                                                  const Rgb& day_color, const Rgb& night_color,
                                                  const Rgb& sunset_color) {
    // Every weight is clamped to 0..1 before use, so out-of-range settings cannot push the colour
    // mixes past their ends.
    const double cover = clamp_unit_interval(coverage);
    const double alpha = clamp_unit_interval(opacity);
    const double shadow = clamp_unit_interval(shadow_strength);
    const double day = clamp_unit_interval(sky_day_factor);
    const Rgb clean_tint = normalize_rgb_tuple(tint);

    // Visibility needs the layer enabled with nonzero coverage and opacity; sun shadows also need
    // a nonzero shadow strength.
    const bool visible = enabled && cover > 0.0 && alpha > 0.0;
    // The sky greys between coverage 0.62 and 0.82, while the clouds themselves darken only
    // between 0.75 and 0.95.
    const double sky_overcast = smoothstep(0.62, 0.82, cover);
    const double cloud_overcast = smoothstep(0.75, 0.95, cover);
    const double storm_sky = storm_factor(sky_overcast, clean_tint);

    CloudFrameParameters frame;
    frame.visible_layer = visible;
    frame.can_shadow_sun = visible && shadow > 0.0;
    frame.density_threshold = density_threshold_for(cover);
    // Dimming starts at coverage 0.45 and is scaled by the day factor, so there is none at night.
    frame.daylight_dimming = smoothstep(0.45, 0.95, cover) * day;
    frame.sky_overcast_factor = sky_overcast;
    frame.storm_sky_factor = storm_sky;
    frame.celestial_cloud_visibility = mix(1.0, 0.08, sky_overcast);
    frame.sky_day_color = mix_rgb_color(
        Rgb{0.48, 0.68, 1.0}, mix_rgb_color(Rgb{0.49, 0.54, 0.58}, Rgb{0.46, 0.5, 0.54}, storm_sky), sky_overcast);
    frame.sky_sunset_color = mix_rgb_color(
        Rgb{1.0, 0.4, 0.1}, mix_rgb_color(Rgb{0.5, 0.47, 0.48}, Rgb{0.42, 0.41, 0.44}, storm_sky), sky_overcast);
    frame.sky_sunset_strength = sunset_factor * mix(0.85, 0.25, sky_overcast);
    frame.sky_clear_night_factor = 1.0 - sky_overcast;
    frame.render_color =
        cloud_render_color(clean_tint, day, sunset_factor, cloud_overcast, day_color, night_color, sunset_color);
    return frame;
}

std::vector<std::uint8_t> generate_blocky_cloud_score(const CloudRenderParameters& parameters, std::uint64_t seed,
                                                      int cell_texels) {
    // Validation of cell_texels and the even cell count happens here, before any noise is drawn.
    const auto n = static_cast<std::size_t>(low_resolution_size(parameters.texture_size, cell_texels));
    FloatGrid base;
    FloatGrid broad;
    draw_noise(seed, n, base, broad);
    FloatGrid scores = smooth(base, n);
    for (std::size_t k = 0; k < scores.size(); ++k) {
        // Blends 65% smoothed detail with 35% of the coarser broad noise.
        scores[k] = 0.65F * scores[k] + 0.35F * broad[k];
    }
    const std::vector<std::uint8_t> low = rank_bytes(scores);

    const auto size = static_cast<std::size_t>(parameters.texture_size);
    const auto cell = static_cast<std::size_t>(cell_texels);
    std::vector<std::uint8_t> texture(size * size);
    for (std::size_t row = 0; row < size; ++row) {
        for (std::size_t col = 0; col < size; ++col) {
            // Each cell fills a square of cell texels per side; with cell 8, texel row 17, column
            // 3 reads cell (2, 0).
            texture[row * size + col] = low[(row / cell) * n + col / cell];
        }
    }
    return texture;
}

std::vector<std::uint8_t> generate_blocky_cloud_density(const CloudRenderParameters& parameters, std::uint64_t seed,
                                                        int cell_texels) {
    std::vector<std::uint8_t> mask = generate_blocky_cloud_score(parameters, seed, cell_texels);
    const double coverage = parameters.coverage;
    // Coverage 0 gives 256, which no byte reaches, so every texel is 0; coverage 1 gives 0, so
    // every texel is 255. Otherwise coverage 0.4 gives ceil(153) = 153, and since ranks are spread
    // evenly, about 40% of texels become solid.
    const double threshold = coverage <= 0.0 ? 256.0 : coverage >= 1.0 ? 0.0 : std::ceil((1.0 - coverage) * 255.0);
    for (std::uint8_t& texel : mask) {
        texel = static_cast<double>(texel) >= threshold ? 255 : 0;
    }
    return mask;
}

}  // namespace voxmire
