// What reaches the window besides the traced image: the HUD texture that the composite pass
// blends over it (with the HUD switch), loading frames, a requested screenshot read from the back
// buffer just before the swap, and the swap itself. RendererBase owns one and passes itself as
// the listener that draws a loading frame. Main thread only, with the renderer's context current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/rendering/gpu_hud_texture.hpp"

struct SDL_Window;

namespace voxmire {

// The backend's side of a loading frame, named as the backends know the hooks.
class LoadingFrameListener {
public:
    // Sets the composite program's "hud_enabled"; a loading frame turns it on and back.
    virtual void _set_loading_screen_hud_enabled(bool enabled) = 0;
    // Draws the HUD texture over the whole window.
    virtual void _submit_loading_screen_stage() = 0;

protected:
    ~LoadingFrameListener() = default;
};

class FramePresenter {
public:
    explicit FramePresenter(LoadingFrameListener& listener) : listener_(listener) {}
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // `window` carries the renderer's context; it is swapped at the end of every frame.
    void start(SDL_Window& window, bool hud_enabled);

    // A new HUD texture of the window size, whose next upload is a whole one; `release_hud`
    // first when one exists. Both run while the context is current.
    void create_hud(PixelSize window);
    void release_hud() { hud_.release(); }
    unsigned int hud_texture() const { return hud_.name(); }
    bool upload_hud_update_if_changed(const HudTextureUpdatePtr& update) { return hud_.upload_update_if_changed(update); }

    bool hud_enabled() const { return hud_enabled_; }
    void set_hud_enabled(bool enabled) { hud_enabled_ = enabled; }
    // Uploads the update when the HUD is on and an update is given; true when it is to be drawn.
    bool upload_frame_hud(const HudTextureUpdatePtr& update);

    // Shows `pixels` (window-sized RGBA, rows bottom-up) alone and swaps; the composite program's
    // HUD switch is back to the setting afterwards, also when drawing fails.
    void present_loading_screen(const std::vector<std::uint8_t>& pixels);
    // Saves the requested screenshot, then swaps; with `timed` the seconds of the swap alone,
    // else 0.0 without reading the clock.
    double present(const std::optional<std::filesystem::path>& screenshot_path, bool timed);
    // Reads the back buffer into a PNG at `path`; a failure is logged, never thrown.
    void save_screenshot(const std::filesystem::path& path);

private:
    LoadingFrameListener& listener_;
    SDL_Window* window_ = nullptr;
    PixelSize window_size_;
    bool hud_enabled_ = true;
    GpuHudTexture hud_;
};

}  // namespace voxmire
