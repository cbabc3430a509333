/*
 * Keeps a window-sized RGBA8 texture in step with HUD images, uploading either a whole image or
 * the patches of an update. Uploads identical to the last one are skipped. create allocates
 * storage and forgets what was uploaded. Each upload method records its source in last_bytes_ or
 * last_update_ and clears the other, so switching between loading frames and HUD updates always
 * forces a whole write. All size checks run before any OpenGL call.
 */
#include "core/rendering/gpu_hud_texture.hpp"

#include <epoxy/gl.h>
#include <fmt/format.h>

#include <string_view>

#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Four bytes per texel: a 640 x 480 image needs 640*480*4 = 1228800 bytes.
std::size_t rgba_bytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4U;
}

void require_whole_image(const std::vector<std::uint8_t>& pixels, PixelSize size, std::string_view what) {
    if (pixels.size() != rgba_bytes(size.width, size.height)) {
        throw ArgumentError(fmt::format("{} has {} bytes; the HUD texture of {} x {} needs {}.", what, pixels.size(),
                                        size.width, size.height, rgba_bytes(size.width, size.height)));
    }
}

void require_patch_fits(const HudTexturePatch& patch, PixelSize size) {
    const HudViewport& v = patch.viewport;
    // Compared as v.x > width - v.width so the sum cannot overflow int; zero-sized viewports pass
    // when x and y lie within the texture.
    if (v.x < 0 || v.y < 0 || v.width < 0 || v.height < 0 || v.x > size.width - v.width ||
        v.y > size.height - v.height) {
        throw ArgumentError(fmt::format("HUD patch viewport ({}, {}, {}, {}) lies outside the HUD texture of {} x {}.",
                                        v.x, v.y, v.width, v.height, size.width, size.height));
    }
    if (patch.pixels.size() != rgba_bytes(v.width, v.height)) {
        throw ArgumentError(fmt::format("HUD patch has {} bytes; its viewport ({}, {}, {}, {}) needs {}.",
                                        patch.pixels.size(), v.x, v.y, v.width, v.height,
                                        rgba_bytes(v.width, v.height)));
    }
}

}  // namespace

void GpuHudTexture::create(PixelSize window) {
    size_ = window;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A null data pointer leaves the contents undefined until the first whole upload; the new
    // texture stays bound afterwards.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size_.width, size_.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    texture_ = texture;
    // With both records cleared, the next upload of either kind writes the whole image.
    last_bytes_.reset();
    last_update_.reset();
}

void GpuHudTexture::release() {
    if (texture_ != 0) {
        glDeleteTextures(1, &texture_);
        // Resetting to 0 makes a second release a no-op and name() report no texture.
        texture_ = 0;
    }
}

void GpuHudTexture::write_rect(const HudViewport& viewport, const std::vector<std::uint8_t>& pixels) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Alignment 1 reads rows tightly packed, matching the sizes rgba_bytes checks.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, viewport.x, viewport.y, viewport.width, viewport.height, GL_RGBA,
                    GL_UNSIGNED_BYTE, pixels.data());
}

bool GpuHudTexture::upload_bytes_if_changed(const std::vector<std::uint8_t>& pixels) {
    require_whole_image(pixels, size_, "Loading screen image");
    // Skips only when the previous upload was also a loading frame with byte-for-byte equal
    // contents.
    if (last_update_ == nullptr && last_bytes_ && *last_bytes_ == pixels) {
        return false;
    }
    write_rect(HudViewport{0, 0, size_.width, size_.height}, pixels);
    last_bytes_ = pixels;
    last_update_.reset();
    return true;
}

bool GpuHudTexture::upload_update_if_changed(const HudTextureUpdatePtr& update) {
    // Pointer identity: the same shared update is not uploaded twice, but a distinct object with
    // equal contents is processed.
    if (update == last_update_) {
        return false;
    }
    // An update follows when its previous_revision equals the revision last uploaded. With last
    // revision 7, an update whose previous_revision is 7 sends only its patches, while one with 5
    // sends the whole image.
    const bool follows = last_update_ != nullptr && update->previous_revision == last_update_->revision;
    const bool whole = last_update_ == nullptr || update->full_upload || !follows;
    if (update->current_pixels == nullptr) {
        throw ArgumentError("HUD update has no current pixels.");
    }
    // Every patch is validated before the first write, so one bad patch leaves the texture
    // untouched.
    if (whole) {
        require_whole_image(*update->current_pixels, size_, "HUD image");
    } else {
        for (const auto& patch : update->patches) {
            require_patch_fits(patch, size_);
        }
    }
    bool written = false;
    if (whole) {
        write_rect(HudViewport{0, 0, size_.width, size_.height}, *update->current_pixels);
        written = true;
    } else {
        // A following update with no patches writes nothing and returns false, yet is still
        // recorded as the last update.
        for (const auto& patch : update->patches) {
            write_rect(patch.viewport, patch.pixels);
            written = true;
        }
    }
    last_update_ = update;
    last_bytes_.reset();
    return written;
}

}  // namespace voxmire
