// HUD texture uploads (whole image, one patch, the unchanged update) and an unchanged frame of
// the test backend, on a real OpenGL context. Uploads end with glFinish so the GPU copy counts.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <memory>
#include <vector>

#include "core/rendering/scene_uploads.hpp"
#include "support/fake_render_scene.hpp"
#include "support/gl_test_renderer.hpp"

namespace voxmire {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr PixelSize HUD_WINDOW{1920, 1080};
constexpr HudViewport PATCH{600, 500, 200, 40};

std::shared_ptr<Bytes> hud_pixels(std::uint8_t value) {
    return std::make_shared<Bytes>(static_cast<std::size_t>(HUD_WINDOW.width * HUD_WINDOW.height * 4), value);
}

void BM_HudWholeUpload(benchmark::State& state) {
    testing::GlTestRenderer renderer(HUD_WINDOW);
    const auto pixels = hud_pixels(7);
    std::int64_t revision = 0;
    for (auto _ : state) {
        renderer._upload_hud_update_if_changed(std::make_shared<HudTextureUpdate>(pixels, true,
                                                                                   std::vector<HudTexturePatch>{}, ++revision));
        glFinish();
    }
}
BENCHMARK(BM_HudWholeUpload)->Unit(benchmark::kMicrosecond);

void BM_HudPatchUpload(benchmark::State& state) {
    testing::GlTestRenderer renderer(HUD_WINDOW);
    const auto pixels = hud_pixels(7);
    std::int64_t revision = 0;
    renderer._upload_hud_update_if_changed(std::make_shared<HudTextureUpdate>(pixels, true,
                                                                               std::vector<HudTexturePatch>{}, revision));
    const HudTexturePatch patch{Bytes(static_cast<std::size_t>(PATCH.width * PATCH.height * 4), 200), PATCH};
    for (auto _ : state) {
        const std::int64_t previous = revision++;
        renderer._upload_hud_update_if_changed(std::make_shared<HudTextureUpdate>(
            pixels, false, std::vector<HudTexturePatch>{patch}, revision, previous));
        glFinish();
    }
}
BENCHMARK(BM_HudPatchUpload)->Unit(benchmark::kMicrosecond);

void BM_HudSameUpdateAgain(benchmark::State& state) {
    testing::GlTestRenderer renderer(HUD_WINDOW);
    const auto update = std::make_shared<HudTextureUpdate>(hud_pixels(7), true);
    renderer._upload_hud_update_if_changed(update);
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer._upload_hud_update_if_changed(update));
    }
}
BENCHMARK(BM_HudSameUpdateAgain);

// Every uniform of the frame is a cache hit; the work left is the hooks, the two small passes
// and the swap of a 64 x 48 window.
void BM_UnchangedFastPathFrame(benchmark::State& state) {
    testing::GlTestRenderer renderer({64, 48});
    testing::FakeRenderScene scene;
    const CameraView camera;
    const auto update = std::make_shared<HudTextureUpdate>(std::make_shared<Bytes>(64 * 48 * 4, 0), true);
    renderer.render(scene, camera, update);
    const int writes = renderer.uniform_writes;
    for (auto _ : state) {
        renderer.calls.clear();
        renderer.render(scene, camera, update);
    }
    glFinish();
    if (renderer.uniform_writes != writes) {
        state.SkipWithError("an unchanged frame wrote a uniform");
    }
}
BENCHMARK(BM_UnchangedFastPathFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace voxmire
