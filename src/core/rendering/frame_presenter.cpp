/*
 * Wraps the last steps of a frame on the window: HUD texture creation and uploads, loading-screen
 * frames, screenshots and the buffer swap. start must come first to give the window that every
 * swap goes to, and create_hud sets the size that screenshots read. Loading frames go through the
 * LoadingFrameListener hooks, which turn the composite program's HUD switch on, draw, and then
 * restore the stored setting.
 */
#include "core/rendering/frame_presenter.hpp"

#include <SDL.h>
#include <epoxy/gl.h>
#include <fmt/format.h>

#include <algorithm>
#include <memory>

#include "core/logger.hpp"
#include "core/screenshots.hpp"
#include "utils/errors.hpp"
#include "utils/monotonic_clock.hpp"

namespace voxmire {

void FramePresenter::start(SDL_Window& window, bool hud_enabled) {
    window_ = &window;
    hud_enabled_ = hud_enabled;
}

void FramePresenter::create_hud(PixelSize window) {
    window_size_ = window;
    hud_.create(window);
}

bool FramePresenter::upload_frame_hud(const HudTextureUpdatePtr& update) {
    // True even when upload_update_if_changed skips an unchanged update, since the HUD is still to
    // be drawn this frame.
    if (!hud_enabled_ || update == nullptr) {
        return false;
    }
    hud_.upload_update_if_changed(update);
    return true;
}

void FramePresenter::present_loading_screen(const std::vector<std::uint8_t>& pixels) {
    listener_._set_loading_screen_hud_enabled(true);
    try {
        hud_.upload_bytes_if_changed(pixels);
        listener_._submit_loading_screen_stage();
        SDL_GL_SwapWindow(window_);
    } catch (...) {
        // The setting is restored before rethrowing, so a failed loading frame does not leave the
        // HUD forced on.
        listener_._set_loading_screen_hud_enabled(hud_enabled_);
        throw;
    }
    listener_._set_loading_screen_hud_enabled(hud_enabled_);
}

double FramePresenter::present(const std::optional<std::filesystem::path>& screenshot_path, bool timed) {
    // The screenshot is read before the swap, because the back buffer's contents are not
    // guaranteed after SDL_GL_SwapWindow.
    if (screenshot_path) {
        save_screenshot(*screenshot_path);
    }
    if (!timed) {
        SDL_GL_SwapWindow(window_);
        return 0.0;
    }
    const double start = steady_clock_seconds();
    SDL_GL_SwapWindow(window_);
    return steady_clock_seconds() - start;
}

void FramePresenter::save_screenshot(const std::filesystem::path& path) {
    try {
        const int width = window_size_.width;
        const int height = window_size_.height;
        const auto row_bytes = static_cast<std::size_t>(width) * 3U;
        std::vector<std::uint8_t> bottom_up(row_bytes * static_cast<std::size_t>(height));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        // Pack alignment 1 keeps the RGB rows tight: a width of 1366 gives 4098-byte rows, which
        // the default 4-byte alignment would pad.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, bottom_up.data());
        if (const GLenum error = glGetError(); error != GL_NO_ERROR) {
            throw StateError(fmt::format("OpenGL error {:#x} while reading the back buffer", error));
        }
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, width, height, 24, SDL_PIXELFORMAT_RGB24);
        if (surface == nullptr) {
            throw StateError(SDL_GetError());
        }
        const std::unique_ptr<SDL_Surface, void (*)(SDL_Surface*)> owned(surface, SDL_FreeSurface);
        auto* target = static_cast<std::uint8_t*>(surface->pixels);
        // OpenGL returns rows bottom-up, so surface row 0 takes read row height-1; the surface
        // pitch is used as its stride because SDL may pad surface rows.
        for (int row = 0; row < height; ++row) {
            std::copy_n(bottom_up.data() + static_cast<std::size_t>(height - 1 - row) * row_bytes, row_bytes,
                        target + static_cast<std::size_t>(row) * static_cast<std::size_t>(surface->pitch));
        }
        save_screenshot_surface(*surface, path);
    } catch (const std::exception& error) {
        log_error(fmt::format("Failed to save screenshot: {}", error.what()));
    }
}

}  // namespace voxmire
