// The presentation pass ("quad.vert" and "quad.frag") drawn over the renderer core's quad buffer
// into a shown window under Xvfb and read back from its back buffer. Expected pixels come from a
// CPU model of the pass (half-texel clamped bilinear lookups, FXAA, gamma, HUD blend), quantised
// like the 8-bit window. The presented frames are saved under pictures/ beside the test binary.
#include <gtest/gtest.h>

#include <SDL.h>
#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/rendering/gl_shader_program.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/gl_test_renderer.hpp"
#include "support/shader_probe.hpp"
#include "support/ui_drawing.hpp"

namespace voxmire {
namespace {

using Rgb = std::array<double, 3>;
using Rgba8 = std::array<std::uint8_t, 4>;

// Every frame, HUD and readback uses this size. Scenes may be smaller and are then stretched over
// it.
constexpr PixelSize WINDOW{64, 48};

// The ray tracer's linear RGBA output; row 0 is the bottom.
struct SceneImage {
    int width = 0;
    int height = 0;
    std::vector<std::array<float, 4>> texels;

    // Texels are stored row-major with x fastest, the order in which glTexSubImage2D uploads them.
    SceneImage(int w, int h, std::function<std::array<float, 4>(int, int)> texel) : width(w), height(h) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                texels.push_back(texel(x, y));
            }
        }
    }
    const std::array<float, 4>& at(int x, int y) const { return texels[static_cast<std::size_t>(y * width + x)]; }
};

// The window-sized RGBA8 overlay; row 0 is the bottom.
struct HudImage {
    std::vector<Rgba8> texels;

    explicit HudImage(std::function<Rgba8(int, int)> texel) {
        for (int y = 0; y < WINDOW.height; ++y) {
            for (int x = 0; x < WINDOW.width; ++x) {
                texels.push_back(texel(x, y));
            }
        }
    }
    const Rgba8& at(int x, int y) const { return texels[static_cast<std::size_t>(y * WINDOW.width + x)]; }
};

struct PresentOptions {
    // The displayed value is linear^(1/gamma), so a gamma of 1.0 leaves the scene linear.
    double gamma = 2.2;
    bool fxaa = false;
    // The pass must not rely on the texture's wrap mode: repeat makes any unclamped border
    // lookup blend in the opposite edge.
    GLint scene_wrap = GL_REPEAT;
};

// Window pixels, bottom row first.
struct Frame {
    std::vector<Rgba8> pixels;
    const Rgba8& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * WINDOW.width + x)]; }
};

// --- CPU model of the pass ---

double luminance(const Rgb& c) { return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]; }

Rgb add(const Rgb& a, const Rgb& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Rgb scaled(const Rgb& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Bilinear lookup as the pass is expected to do it. u and v are clamped to half a texel inside the
// border, so the four taps never leave the image whatever the wrap mode. For example, with 8
// texels over 64 pixels, column 3 has u = 3.5 / 64 ≈ 0.055, which is below half_u = 0.0625. It
// therefore clamps to fx = 0 and returns texel 0 alone, while column 4 (u ≈ 0.070) blends texels 0
// and 1.
Rgb reference_sample_scene(const SceneImage& scene, double u, double v) {
    const double half_u = 0.5 / scene.width;
    const double half_v = 0.5 / scene.height;
    const double fx = std::clamp(u, half_u, 1.0 - half_u) * scene.width - 0.5;
    const double fy = std::clamp(v, half_v, 1.0 - half_v) * scene.height - 0.5;
    const int x0 = static_cast<int>(std::floor(fx));
    const int y0 = static_cast<int>(std::floor(fy));
    const double ax = fx - x0;
    const double ay = fy - y0;
    // At the clamped right edge fx = width − 1 and ax = 0, so x1 only needs holding in range; it
    // carries no weight.
    const int x1 = std::min(x0 + 1, scene.width - 1);
    const int y1 = std::min(y0 + 1, scene.height - 1);
    Rgb result{};
    for (std::size_t c = 0; c < 3; ++c) {
        const double bottom = scene.at(x0, y0)[c] * (1.0 - ax) + scene.at(x1, y0)[c] * ax;
        const double top = scene.at(x0, y1)[c] * (1.0 - ax) + scene.at(x1, y1)[c] * ax;
        result[c] = bottom * (1.0 - ay) + top * ay;
    }
    return result;
}

// The lumas of the four diagonal neighbours one texel away give an edge direction (dx, dy).
// Dividing by the smaller component plus a reduce term stretches that direction, capped at 8
// texels. a averages two taps at ±1/6 along it, and b mixes a with two taps at ±1/2. b is used
// unless its luma falls outside the range of the five samples. Every tap goes through
// reference_sample_scene, so the wide taps are clamped as well.
Rgb reference_fxaa(const SceneImage& scene, double u, double v) {
    const double tu = 1.0 / scene.width;
    const double tv = 1.0 / scene.height;
    const auto sample = [&](double du, double dv) { return reference_sample_scene(scene, u + du, v + dv); };
    const double nw = luminance(sample(-tu, -tv));
    const double ne = luminance(sample(tu, -tv));
    const double sw = luminance(sample(-tu, tv));
    const double se = luminance(sample(tu, tv));
    const Rgb m = sample(0.0, 0.0);
    const double luma_min = std::min({luminance(m), nw, ne, sw, se});
    const double luma_max = std::max({luminance(m), nw, ne, sw, se});
    double dx = -((nw + ne) - (sw + se));
    double dy = (nw + sw) - (ne + se);
    // The reduce term keeps the divisor away from zero on flat areas and is never below 1/128.
    const double reduce = std::max((nw + ne + sw + se) * 0.25 / 8.0, 1.0 / 128.0);
    const double scale = 1.0 / (std::min(std::abs(dx), std::abs(dy)) + reduce);
    dx = std::clamp(dx * scale, -8.0, 8.0) * tu;
    dy = std::clamp(dy * scale, -8.0, 8.0) * tv;
    const Rgb a = scaled(add(sample(dx * (1.0 / 3.0 - 0.5), dy * (1.0 / 3.0 - 0.5)),
                             sample(dx * (2.0 / 3.0 - 0.5), dy * (2.0 / 3.0 - 0.5))),
                         0.5);
    const Rgb b = add(scaled(a, 0.5), scaled(add(sample(-dx * 0.5, -dy * 0.5), sample(dx * 0.5, dy * 0.5)), 0.25));
    const double luma_b = luminance(b);
    return luma_b < luma_min || luma_b > luma_max ? a : b;
}

// Clamps to 0..1 and rounds to the nearest of 256 steps, as the 8-bit window stores it.
std::uint8_t to_byte(double value) {
    return static_cast<std::uint8_t>(std::nearbyint(std::clamp(value, 0.0, 1.0) * 255.0));
}

// Pixel centres map to u and v. Negatives are clamped before the power, so negative red shows as 0
// at any gamma. The HUD is blended after gamma correction with its own alpha: an opaque HUD texel
// comes out as its stored bytes, and one with alpha 0 leaves the scene as it is. Alpha is always
// 255, whatever the scene's alpha.
Rgba8 reference_pixel(const SceneImage& scene, const HudImage* hud, const PresentOptions& options, int x, int y) {
    const double u = (x + 0.5) / WINDOW.width;
    const double v = (y + 0.5) / WINDOW.height;
    const Rgb linear = options.fxaa ? reference_fxaa(scene, u, v) : reference_sample_scene(scene, u, v);
    Rgb color{};
    for (std::size_t c = 0; c < 3; ++c) {
        color[c] = std::pow(std::max(linear[c], 0.0), 1.0 / options.gamma);
    }
    if (hud != nullptr) {
        const Rgba8& overlay = hud->at(x, y);
        const double alpha = overlay[3] / 255.0;
        for (std::size_t c = 0; c < 3; ++c) {
            color[c] = color[c] * (1.0 - alpha) + overlay[c] / 255.0 * alpha;
        }
    }
    return {to_byte(color[0]), to_byte(color[1]), to_byte(color[2]), 255};
}

// --- The real pass ---

class PresentationGlTest : public ::testing::Test {
protected:
    // The fixture owns the window, the production quad shaders and a full-screen quad VAO. The
    // destructor releases them in reverse order.
    PresentationGlTest() {
        // The window needs alpha bits, or "alpha is always 1" would hold for any program.
        // Set after the video subsystem is up, which resets the attributes.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            throw std::runtime_error(SDL_GetError());
        }
        SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
        renderer_ = std::make_unique<testing::GlTestRenderer>(WINDOW);
        SDL_ShowWindow(renderer_->window());
        program_ = GlShaderProgram::graphics(load_shader_source(testing::production_shader_path("quad.vert")),
                                             load_shader_source(testing::production_shader_path("quad.frag")));
        quad_vao_ = renderer_->_create_fullscreen_quad_vao(*program_);
    }

    ~PresentationGlTest() override {
        // The GL objects are deleted while the renderer's context still exists, and the renderer
        // is dropped before video is quit.
        glDeleteVertexArrays(1, &quad_vao_);
        program_->release();
        renderer_.reset();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Uploads the scene as 32-bit float so that values below 0 and above 1 reach the shader, and
    // binds the HUD to unit 3. It then sets the uniforms, draws the quad into the default
    // framebuffer and reads the back buffer before swapping. Both textures are created and deleted
    // on each call.
    Frame present(const SceneImage& scene, const HudImage* hud, const PresentOptions& options,
                  const std::string& picture) {
        GLuint scene_texture = 0;
        glGenTextures(1, &scene_texture);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, scene_texture);
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA32F, scene.width, scene.height);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, scene.width, scene.height, GL_RGBA, GL_FLOAT, scene.texels.data());
        set_sampling(GL_LINEAR, options.scene_wrap);

        GLuint hud_texture = 0;
        glGenTextures(1, &hud_texture);
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, hud_texture);
        // HUD storage is allocated even without a HUD. hud_enabled is then false, so the texture's
        // unset contents must not reach the frame.
        glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, WINDOW.width, WINDOW.height);
        if (hud != nullptr) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, WINDOW.width, WINDOW.height, GL_RGBA, GL_UNSIGNED_BYTE,
                            hud->texels.data());
        }
        // The HUD is sampled linearly, but only at exact texel centres, because it is the size of
        // the window.
        set_sampling(GL_LINEAR, GL_CLAMP_TO_EDGE);
        glActiveTexture(GL_TEXTURE0);

        (*program_)["tex"].set_value(0);
        (*program_)["hud_tex"].set_value(3);
        (*program_)["fxaa_enabled"].set_value(options.fxaa);
        (*program_)["hud_enabled"].set_value(hud != nullptr);
        (*program_)["gamma_correction"].set_value(options.gamma);

        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, WINDOW.width, WINDOW.height);
        // Clearing to magenta with alpha 0 means any pixel the quad leaves unwritten, or whose
        // alpha the pass does not set to 1, fails count_mismatches.
        glClearColor(1.0F, 0.0F, 1.0F, 0.0F);
        glClear(GL_COLOR_BUFFER_BIT);
        program_->use();
        glBindVertexArray(quad_vao_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);

        Frame frame;
        frame.pixels.resize(static_cast<std::size_t>(WINDOW.width * WINDOW.height));
        // The frame is read before SDL_GL_SwapWindow, after which the back buffer's contents are
        // undefined.
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, WINDOW.width, WINDOW.height, GL_RGBA, GL_UNSIGNED_BYTE, frame.pixels.data());
        SDL_GL_SwapWindow(renderer_->window());
        glDeleteTextures(1, &scene_texture);
        glDeleteTextures(1, &hud_texture);
        save(frame, picture);
        return frame;
    }

    static GLint back_buffer_alpha_bits() {
        GLint bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_ALPHA_SIZE,
                                              &bits);
        return bits;
    }

    // Pixels whose channels differ from the model's by more than `tolerance` steps, or whose
    // alpha is not 255.
    static int count_mismatches(const Frame& frame, const SceneImage& scene, const HudImage* hud,
                                const PresentOptions& options, int tolerance) {
        int mismatches = 0;
        for (int y = 0; y < WINDOW.height; ++y) {
            for (int x = 0; x < WINDOW.width; ++x) {
                const Rgba8 expected = reference_pixel(scene, hud, options, x, y);
                const Rgba8& actual = frame.at(x, y);
                // The pass must write full alpha wherever it draws.
                bool same = actual[3] == 255;
                for (std::size_t c = 0; c < 3; ++c) {
                    same = same && std::abs(actual[c] - expected[c]) <= tolerance;
                }
                // Only the first five mismatches are reported, but all of them are counted.
                if (!same && mismatches < 5) {
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": (" << int(actual[0]) << ", " << int(actual[1])
                                  << ", " << int(actual[2]) << ", " << int(actual[3]) << ") against ("
                                  << int(expected[0]) << ", " << int(expected[1]) << ", " << int(expected[2]) << ")";
                }
                mismatches += same ? 0 : 1;
            }
        }
        return mismatches;
    }

private:
    static void set_sampling(GLint filter, GLint wrap) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    }

    // Rows are written at height − 1 − y, which flips the bottom-first frame for the picture.
    static void save(const Frame& frame, const std::string& name) {
        ui::Surface surface(WINDOW.width, WINDOW.height);
        for (int y = 0; y < WINDOW.height; ++y) {
            for (int x = 0; x < WINDOW.width; ++x) {
                const Rgba8& p = frame.at(x, y);
                surface.set_pixel(x, WINDOW.height - 1 - y, ui::Color{p[0], p[1], p[2], p[3]});
            }
        }
        testing::save_picture(surface, name);
    }

    std::unique_ptr<testing::GlTestRenderer> renderer_;
    std::unique_ptr<GlShaderProgram> program_;
    GLuint quad_vao_ = 0;
};

// Red runs from -0.5 to 1.5 across the window, green from 0 to 1 up it; the scene's own alpha
// is 0.3 and never shows.
SceneImage gradient_scene() {
    // Red is negative up to column 15 (−0.5 + 30 / 63 ≈ −0.024) and positive from column 16; blue
    // is 0.25 throughout.
    return SceneImage(WINDOW.width, WINDOW.height, [](int x, int y) {
        return std::array<float, 4>{-0.5F + 2.0F * static_cast<float>(x) / static_cast<float>(WINDOW.width - 1),
                                    static_cast<float>(y) / static_cast<float>(WINDOW.height - 1), 0.25F, 0.3F};
    });
}

TEST_F(PresentationGlTest, GammaCurvesClampNegativesAndAlphaIsOne) {
    // Stops early if the window got no alpha channel to check.
    ASSERT_GE(back_buffer_alpha_bits(), 8);
    const SceneImage scene = gradient_scene();
    for (const double gamma : {2.2, 1.0}) {
        const PresentOptions options{gamma, false, GL_REPEAT};
        const Frame frame = present(scene, nullptr, options, gamma == 1.0 ? "presentation_gamma_1_0"
                                                                          : "presentation_gamma_2_2");
        // A tolerance of one 8-bit step per channel.
        EXPECT_EQ(count_mismatches(frame, scene, nullptr, options, 1), 0) << "gamma " << gamma;
        // A quarter of the columns are negative in red: exactly 0, whatever the gamma.
        for (int x = 0; x < 15; ++x) {
            EXPECT_EQ(frame.at(x, 20)[0], 0) << "column " << x;
        }
        // Green 24 / 47 at row 24: 0.7367 (188) with gamma 2.2, 130 linearly.
        EXPECT_NEAR(frame.at(5, 24)[1], gamma == 1.0 ? 130 : 188, 1);
    }
}

// Left third transparent (its colour must not show), middle opaque with a one-pixel checkerboard
// (drawn exactly: not gamma corrected, not smoothed by FXAA), right third half transparent.
TEST_F(PresentationGlTest, HudBlendsOverTheCorrectedSceneUnsmoothed) {
    const SceneImage scene(WINDOW.width, WINDOW.height, [](int x, int y) {
        // Bright lines on every seventh diagonal give FXAA edges to work on beneath the HUD.
        const float value = (x + y) % 7 == 0 ? 0.9F : 0.2F;
        return std::array<float, 4>{value, value, value, 1.0F};
    });
    const HudImage hud([](int x, int y) -> Rgba8 {
        if (x < 21) {
            return {255, 0, 0, 0};
        }
        if (x < 43) {
            return (x + y) % 2 == 0 ? Rgba8{200, 40, 90, 255} : Rgba8{30, 220, 160, 255};
        }
        return {255, 255, 255, 128};
    });
    // Gamma 2.2 and FXAA are both on, so the middle third shows that neither is applied to the
    // HUD.
    const PresentOptions options{2.2, true, GL_REPEAT};
    const Frame with_hud = present(scene, &hud, options, "presentation_hud_fxaa");
    EXPECT_EQ(count_mismatches(with_hud, scene, &hud, options, 2), 0);
    for (int y = 0; y < WINDOW.height; ++y) {
        for (int x = 21; x < 43; ++x) {
            // Opaque HUD texels must come out byte for byte, because sampling at texel centres
            // never mixes neighbouring checker cells.
            const Rgba8& expected = hud.at(x, y);
            ASSERT_EQ(with_hud.at(x, y), (Rgba8{expected[0], expected[1], expected[2], 255})) << x << ", " << y;
        }
    }
    const Frame without_hud = present(scene, nullptr, options, "presentation_hud_off_fxaa");
    EXPECT_EQ(count_mismatches(without_hud, scene, nullptr, options, 2), 0);
    for (int y = 0; y < WINDOW.height; ++y) {
        for (int x = 0; x < 21; ++x) {
            // The red HUD with alpha 0 must leave the scene exactly as it is with the HUD off.
            ASSERT_EQ(with_hud.at(x, y), without_hud.at(x, y)) << x << ", " << y;
        }
    }
}

// FXAA on a diagonal silhouette: the edge gets in-between values, as the model computes them.
TEST_F(PresentationGlTest, FxaaSmoothsADiagonalEdgeLikeTheModel) {
    const SceneImage scene(WINDOW.width, WINDOW.height, [](int x, int y) {
        // The lit region starts at column 14 on the bottom row and at column 45 on the top row.
        const bool lit = 3 * x > 2 * y + 40;
        return lit ? std::array<float, 4>{1.0F, 0.8F, 0.3F, 1.0F} : std::array<float, 4>{0.05F, 0.1F, 0.3F, 1.0F};
    });
    const PresentOptions smooth{1.0, true, GL_REPEAT};
    const Frame smoothed = present(scene, nullptr, smooth, "presentation_fxaa_diagonal");
    // Two steps of tolerance, as in every FXAA comparison.
    EXPECT_EQ(count_mismatches(smoothed, scene, nullptr, smooth, 2), 0);
    const Frame plain = present(scene, nullptr, PresentOptions{1.0, false, GL_REPEAT}, "presentation_plain_diagonal");
    int changed = 0;
    for (std::size_t i = 0; i < plain.pixels.size(); ++i) {
        changed += plain.pixels[i] != smoothed.pixels[i] ? 1 : 0;
    }
    // FXAA must alter more than 24 pixels, more than one for every two rows.
    EXPECT_GT(changed, WINDOW.height / 2);
}

// A 16 x 12 image with one bright column at its right edge, stretched over the window, sampled
// with wrap-around: neither the plain lookup nor FXAA's wider taps may carry it to the left.
TEST_F(PresentationGlTest, BrightRightEdgeStripeNeverReachesTheLeftEdge) {
    const SceneImage scene(16, 12, [](int x, int y) {
        const bool stripe = x == 15 && y >= 3 && y < 9;
        // 4.0 is well above 1, so any leak still shows after clamping.
        return stripe ? std::array<float, 4>{4.0F, 4.0F, 4.0F, 1.0F} : std::array<float, 4>{0.0F, 0.0F, 0.0F, 1.0F};
    });
    for (const bool fxaa : {true, false}) {
        const PresentOptions options{2.2, fxaa, GL_REPEAT};
        const Frame frame = present(scene, nullptr, options, fxaa ? "presentation_stripe_fxaa" : "presentation_stripe");
        EXPECT_EQ(count_mismatches(frame, scene, nullptr, options, 2), 0) << "fxaa " << fxaa;
        for (int y = 0; y < WINDOW.height; ++y) {
            // Window columns 0 to 15 cover scene texels 0 to 3. With GL_REPEAT, an unclamped
            // lookup there would blend in texel 15.
            for (int x = 0; x < WINDOW.width / 4; ++x) {
                ASSERT_EQ(frame.at(x, y), (Rgba8{0, 0, 0, 255})) << "fxaa " << fxaa << " at " << x << ", " << y;
            }
        }
        // At x = 63, u clamps to texel 15, and v = 24.5 / 48 gives fy = 5.625, between stripe rows
        // 5 and 6. The stripe's 4.0 therefore saturates red to 255.
        EXPECT_EQ(frame.at(WINDOW.width - 1, 24)[0], 255) << "fxaa " << fxaa;
    }
}

// An 8 x 6 image over the 64 x 48 window: bilinear in between, flat within half a texel of
// the border.
TEST_F(PresentationGlTest, StretchesASmallImageOverTheWindow) {
    // Each texel covers 8 × 8 window pixels, and blue alternates between 0.8 and 0.1 like a
    // checkerboard.
    const SceneImage scene(8, 6, [](int x, int y) {
        return std::array<float, 4>{static_cast<float>(x) / 7.0F, static_cast<float>(y) / 5.0F,
                                    (x + y) % 2 == 0 ? 0.8F : 0.1F, 1.0F};
    });
    const PresentOptions options{1.0, false, GL_REPEAT};
    const Frame frame = present(scene, nullptr, options, "presentation_stretch");
    EXPECT_EQ(count_mismatches(frame, scene, nullptr, options, 1), 0);
    // Window columns 0 to 3 lie within half a texel of the left border: texel 0 unblended.
    for (int x = 0; x < 4; ++x) {
        // Texel 0 is (0, 0, 0.8), and 0.8 × 255 = 204 at a gamma of 1.
        EXPECT_EQ(frame.at(x, 0), (Rgba8{0, 0, 204, 255})) << x;
    }
}

}  // namespace
}  // namespace voxmire
