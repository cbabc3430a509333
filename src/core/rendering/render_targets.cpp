/*
 * Keeps the window size, render scale and maximum and the render size derived from them, and keeps
 * the frame targets in step. adopt only stores values and create builds the targets once.
 * set_resolution only records changed settings and leaves the rebuild to its caller. resize
 * recomputes the render size and rebuilds every target, releasing all of them before creating any.
 */
#include "core/rendering/render_targets.hpp"

#include <vector>

#include "core/rendering/antialiasing_state.hpp"
#include "core/rendering/frame_presenter.hpp"
#include "core/rendering/renderer_normalizers.hpp"

namespace voxmire {

void RenderTargets::adopt(PixelSize window, double render_scale, const std::optional<RenderResolution>& maximum) {
    screen_size_ = window;
    // Both values are normalised before they are stored, so the render size below is always
    // computed from normalised inputs.
    render_scale_ = normalize_render_scale(render_scale);
    maximum_ = normalize_maximum_render_resolution(maximum);
    render_size_ = compute_render_size(screen_size_, render_scale_, maximum_);
}

void RenderTargets::create() {
    listener_._create_render_output_targets();
    antialiasing_.forget_adaptive_targets();
    antialiasing_.sync_adaptive_targets(render_size_);
    presenter_.create_hud(screen_size_);
}

bool RenderTargets::set_resolution(double render_scale, const std::optional<PixelSize>& maximum) {
    const double normalized_scale = normalize_render_scale(render_scale);
    std::optional<std::vector<double>> parts;
    if (maximum) {
        parts = std::vector<double>{static_cast<double>(maximum->width), static_cast<double>(maximum->height)};
    }
    const auto normalized_maximum = normalize_maximum_render_resolution(parts);
    // The comparison runs after normalisation, so a raw value that normalises to the current one
    // changes nothing and the caller skips the resize.
    if (normalized_scale == render_scale_ && normalized_maximum == maximum_) {
        return false;
    }
    render_scale_ = normalized_scale;
    maximum_ = normalized_maximum;
    return true;
}

void RenderTargets::resize(PixelSize window) {
    screen_size_ = window;
    // The render size is recomputed before any target is made, because the output and adaptive
    // targets are built at render size while the HUD is built at window size.
    render_size_ = compute_render_size(screen_size_, render_scale_, maximum_);
    listener_._prepare_resize_viewport(window);
    listener_._release_render_output_targets();
    presenter_.release_hud();
    antialiasing_.release_adaptive_targets();
    listener_._create_render_output_targets();
    antialiasing_.sync_adaptive_targets(render_size_);
    presenter_.create_hud(screen_size_);
}

}  // namespace voxmire
