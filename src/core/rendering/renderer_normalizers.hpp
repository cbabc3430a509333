// The renderer's pure setting normalisers and checks and the render size computed from them.
// RendererBase applies them to every settings record and setter call; the anti-aliasing
// normalisers live with AntialiasingState and the render distances with RenderDistances.
#pragma once

#include <optional>
#include <vector>

#include "core/rendering/scene_renderer.hpp"
#include "core/settings_values.hpp"

namespace voxmire {

// Clamped to 0.25 .. 1.0.
double normalize_render_scale(double scale);
// Each part truncated; ArgumentError unless exactly two parts, both above zero.
std::optional<PixelSize> normalize_maximum_render_resolution(const std::optional<std::vector<double>>& value);
std::optional<PixelSize> normalize_maximum_render_resolution(const std::optional<RenderResolution>& value);
// Clamped to 1.0 .. 2.3.
double normalize_gamma_correction(double gamma);
// The projection plane half-extent for the normalised field of view; exactly 1.0 at 90 degrees.
double projection_plane_scale_for_field_of_view(double field_of_view);
// The render scale, lowered so that the window fits the maximum when one is given.
double effective_render_scale(PixelSize window, double render_scale, const std::optional<PixelSize>& maximum);
// The window scaled by the effective scale, rounded half to even, at least 1, at most the maximum.
PixelSize compute_render_size(PixelSize window, double render_scale, const std::optional<PixelSize>& maximum);
// The row of a tracer switch; ArgumentError for a graphics key that is none (FXAA, distances, ...).
const GraphicsToggleRow& graphics_toggle_row(GraphicsSettings key);

}  // namespace voxmire
