// The window-sized RGBA texture that the composite pass blends over the traced image, and the
// rule by which the HUD's overlays reach it: a whole image or only the patches of an update
// that follows the last one uploaded, each upload skipped when it is the one already there.
// The renderer's FramePresenter owns one; main thread only, with the renderer's context current.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/rendering/hud_texture.hpp"
#include "core/rendering/scene_renderer.hpp"

namespace voxmire {

class GpuHudTexture {
public:
    GpuHudTexture() = default;
    GpuHudTexture(const GpuHudTexture&) = delete;
    GpuHudTexture& operator=(const GpuHudTexture&) = delete;

    // A new texture of the window size; nothing counts as uploaded yet. Call `release` first
    // when one exists.
    void create(PixelSize window);
    // Deletes the texture; harmless when none exists. The owner calls it while the context is
    // still current, so the destructor makes no OpenGL call.
    void release();
    // The OpenGL name (0 while none exists).
    unsigned int name() const { return texture_; }

    // A loading frame: `pixels` is a window-sized RGBA image, rows bottom-up. False when the
    // same bytes are already there. ArgumentError for a wrong size.
    bool upload_bytes_if_changed(const std::vector<std::uint8_t>& pixels);
    // False when `update` is the one uploaded last. ArgumentError for an image or patch that
    // does not fit the texture.
    bool upload_update_if_changed(const HudTextureUpdatePtr& update);

private:
    void write_rect(const HudViewport& viewport, const std::vector<std::uint8_t>& pixels);

    PixelSize size_;
    unsigned int texture_ = 0;
    // At most one of the two is present.
    std::optional<std::vector<std::uint8_t>> last_bytes_;
    HudTextureUpdatePtr last_update_;
};

}  // namespace voxmire
