// The window size, the render scale and maximum render resolution, the render size they give,
// and the frame targets kept in step with them: a new size releases and recreates the backend's
// output targets, the HUD texture and the adaptive anti-aliasing targets in one fixed order.
// RendererBase owns one, hands it the presenter and the anti-aliasing part and passes itself as
// the listener. Main thread only, with the renderer's context current.
#pragma once

#include <optional>

#include "core/rendering/scene_renderer.hpp"
#include "core/settings_values.hpp"

namespace voxmire {

class AntialiasingState;
class FramePresenter;

// The backend's side: its render output targets, named as the backends know the hooks.
class RenderTargetListener {
public:
    virtual void _prepare_resize_viewport(PixelSize) {}
    virtual void _release_render_output_targets() = 0;
    virtual void _create_render_output_targets() = 0;

protected:
    ~RenderTargetListener() = default;
};

class RenderTargets {
public:
    RenderTargets(RenderTargetListener& listener, FramePresenter& presenter, AntialiasingState& antialiasing)
        : listener_(listener), presenter_(presenter), antialiasing_(antialiasing) {}
    RenderTargets(const RenderTargets&) = delete;
    RenderTargets& operator=(const RenderTargets&) = delete;

    // Takes the construction values, normalised (ArgumentError for a bad maximum), without
    // touching a target.
    void adopt(PixelSize window, double render_scale, const std::optional<RenderResolution>& maximum);
    // The targets for the first time: output targets, adaptive targets from scratch, HUD texture.
    void create();
    // Stores both when the normalised values differ from the current ones; true then, and the
    // caller resizes to the current window.
    bool set_resolution(double render_scale, const std::optional<PixelSize>& maximum);
    // A new window size: the render size anew, then every target released and made again.
    void resize(PixelSize window);

    PixelSize screen_size() const { return screen_size_; }
    PixelSize render_size() const { return render_size_; }
    const std::optional<PixelSize>& maximum_render_resolution() const { return maximum_; }

private:
    RenderTargetListener& listener_;
    FramePresenter& presenter_;
    AntialiasingState& antialiasing_;
    PixelSize screen_size_;
    double render_scale_ = 1.0;
    std::optional<PixelSize> maximum_;
    PixelSize render_size_;
};

}  // namespace voxmire
