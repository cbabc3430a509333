// The engine over the real window library: a window under a display server with an OpenGL
// context, its full-screen switch, and a screenshot of what was drawn.
#include "core/engine.hpp"

#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>
#include <epoxy/gl.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "core/screenshots.hpp"
#include "support/sdl_events.hpp"
#include "support/temp_dir.hpp"

namespace voxmire {
namespace {

using SurfacePtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Used both as the engine's requested size and as the size expected back in windowed mode.
constexpr WindowSize WINDOW{640, 480};
// Colours are in 0–255; fill divides them by 255, and the test expects the 8-bit read-back to
// reproduce them exactly.
const std::vector<int> SKY{115, 166, 230};
const std::vector<int> GRASS{77, 179, 51};
const std::vector<int> BLOCK{51, 26, 13};

class EngineGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the engine is built, so any audio it starts uses SDL's dummy driver instead
        // of a real device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        EngineOptions options;
        options.width = WINDOW.width;
        options.height = WINDOW.height;
        options.title = "Voxmire";
        // Built from options alone, this engine opens a real SDL window and OpenGL context rather
        // than scripted fakes.
        engine_ = std::make_unique<Engine>(options);
    }

    // The game closes the window library once at the end; so does each test.
    void TearDown() override {
        // The engine goes first so that its window and context are released while SDL is still
        // initialised.
        engine_.reset();
        SDL_Quit();
    }

    // Pumps until `done` holds; the display server answers asynchronously.
    bool pump_until(const std::function<bool()>& done) {
        // Ten-second ceiling: on timeout this returns false, so the caller's assertion fails
        // instead of the test hanging.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < give_up) {
            // Each pass drains the queue, so mode-switch and resize events from the display server
            // reach the engine.
            engine_->handle_events();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    void press(SDL_Keycode key) {
        SDL_Event event = testing::key_down_event(key);
        // SDL_PushEvent returns 1 when queued; the key then reaches the engine on the next
        // handle_events.
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }

    // The back buffer as an RGB surface, top row first.
    static SurfacePtr read_back_buffer(WindowSize size) {
        // Three tightly packed bytes per pixel; pack alignment 1 below stops GL from padding rows
        // to 4 bytes for widths not divisible by 4.
        std::vector<unsigned char> rows(static_cast<std::size_t>(size.width) * size.height * 3);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadBuffer(GL_BACK);
        // OpenGL returns rows bottom-first, so the loop below flips them.
        glReadPixels(0, 0, size.width, size.height, GL_RGB, GL_UNSIGNED_BYTE, rows.data());
        SurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, size.width, size.height, 24, SDL_PIXELFORMAT_RGB24),
                           &SDL_FreeSurface);
        const std::size_t row_bytes = static_cast<std::size_t>(size.width) * 3;
        for (int y = 0; y < size.height; ++y) {
            // Surface row y takes GL row height-1-y; with height 480, surface row 0 comes from GL
            // row 479. The destination steps by pitch, because surface rows may be padded.
            std::memcpy(static_cast<unsigned char*>(surface->pixels) + static_cast<std::size_t>(y) * surface->pitch,
                        rows.data() + (size.height - 1 - y) * row_bytes, row_bytes);
        }
        return surface;
    }

    testing::TempDir output_;
    std::unique_ptr<Engine> engine_;
};

TEST_F(EngineGlTest, OpensAnOpenGl43WindowAndSavesAScreenshotOfIt) {
    SDL_Window* window = engine_->window().native_window();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(SDL_GL_GetCurrentContext(), nullptr);
    EXPECT_GE(epoxy_gl_version(), 43);
    int double_buffered = 0;
    SDL_GL_GetAttribute(SDL_GL_DOUBLEBUFFER, &double_buffered);
    EXPECT_EQ(double_buffered, 1);
    // Nothing caps the frame rate, not even the display's refresh.
    EXPECT_EQ(SDL_GL_GetSwapInterval(), 0);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Voxmire");
    const Uint32 flags = SDL_GetWindowFlags(window);
    EXPECT_NE(flags & SDL_WINDOW_OPENGL, 0u);
    EXPECT_NE(flags & SDL_WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_TRUE(engine_->is_mouse_captured());
    EXPECT_EQ(engine_->screen_size(), WINDOW);

    // Sky over grass, with a dark block in the top-left corner.
    const WindowSize size = engine_->screen_size();
    const auto fill = [](int x, int y, int width, int height, std::vector<int> rgb) {
        // The scissor box limits glClear to this rectangle. GL's origin is bottom-left, so y=0
        // with a third of the height is the ground strip, and y=height-100 puts the block at the
        // top.
        glScissor(x, y, width, height);
        glClearColor(rgb[0] / 255.0f, rgb[1] / 255.0f, rgb[2] / 255.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    };
    glViewport(0, 0, size.width, size.height);
    glEnable(GL_SCISSOR_TEST);
    fill(0, 0, size.width, size.height, SKY);
    fill(0, 0, size.width, size.height / 3, GRASS);
    fill(0, size.height - 100, 100, 100, BLOCK);
    glDisable(GL_SCISSOR_TEST);
    // Waits for the clears to complete before the pixels are read back.
    glFinish();

    const auto path = next_screenshot_path(std::chrono::system_clock::now(), output_.path() / "screenshots");
    // The back buffer is captured before the swap, because its contents are not defined
    // afterwards.
    save_screenshot_surface(*read_back_buffer(size), path);
    SDL_GL_SwapWindow(window);

    SurfacePtr loaded(IMG_Load(path.string().c_str()), &SDL_FreeSurface);
    ASSERT_TRUE(loaded) << IMG_GetError();
    // The extra parentheses keep the brace initialiser's comma from splitting the macro arguments.
    ASSERT_EQ((WindowSize{loaded->w, loaded->h}), size);
    SurfacePtr rgb(SDL_ConvertSurfaceFormat(loaded.get(), SDL_PIXELFORMAT_RGB24, 0), &SDL_FreeSurface);
    const auto pixel = [&](int x, int y) {
        const auto* p = static_cast<const unsigned char*>(rgb->pixels) + y * rgb->pitch + x * 3;
        return std::vector<int>{p[0], p[1], p[2]};
    };
    // Image rows run top-first: (10,10) lies in the 100×100 block, row 150 is above the grass,
    // which starts at row 480−160=320, and row 470 is inside it.
    EXPECT_EQ(pixel(10, 10), BLOCK);
    EXPECT_EQ(pixel(size.width / 2, 150), SKY);
    EXPECT_EQ(pixel(size.width / 2, size.height - 10), GRASS);
}

TEST_F(EngineGlTest, FullScreenToggleKeepsTheWindowAndItsContext) {
    SDL_Window* window = engine_->window().native_window();
    const SDL_GLContext context = SDL_GL_GetCurrentContext();
    // A texture made before the switches shows later whether the same GL context and its objects
    // survived.
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    SDL_DisplayMode desktop;
    // The desktop mode of display 0 gives the size the window must reach in full screen.
    ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);

    press(SDLK_F1);
    // The switch completes asynchronously, so the test pumps until the engine reports the desktop
    // size.
    ASSERT_TRUE(pump_until([&] { return engine_->screen_size() == WindowSize{desktop.w, desktop.h}; }));
    EXPECT_TRUE(engine_->is_fullscreen_mode());
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
    EXPECT_EQ(engine_->windowed_size(), WINDOW);
    EXPECT_TRUE(engine_->was_resized);

    // Cleared so that the second toggle has to set it again.
    engine_->was_resized = false;
    press(SDLK_F1);
    // Waits on the native window's own size, not the engine's, to see the window really restored.
    ASSERT_TRUE(pump_until([&] {
        int width = 0, height = 0;
        SDL_GetWindowSize(window, &width, &height);
        return WindowSize{width, height} == WINDOW;
    }));
    EXPECT_FALSE(engine_->is_fullscreen_mode());
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(engine_->screen_size(), WINDOW);
    EXPECT_TRUE(engine_->was_resized);

    EXPECT_EQ(engine_->window().native_window(), window);
    EXPECT_EQ(SDL_GL_GetCurrentContext(), context);
    EXPECT_EQ(glIsTexture(texture), GL_TRUE);
    glDeleteTextures(1, &texture);
    // No GL error may have accumulated across both switches.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace voxmire
