// The family view of a backend without families, as the game hands it to the shader controller:
// settings apply at once, nothing is prepared, polled, loaded or pruned.
#include "core/rendering/shader_family_renderer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/advanced_shader_controller.hpp"
#include "core/rendering/camera_view.hpp"
#include "support/fake_render_scene.hpp"
#include "support/log_capture.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// The controller sits over a renderer with no compute shader families. Each call the test makes
// must fall through quietly: nothing is prepared, polled or logged.
TEST(RendererWithoutShaderFamiliesTest, TheControllerOverItOnlyAppliesSettings) {
    RendererWithoutShaderFamilies renderer;
    EXPECT_FALSE(renderer.supports_compute_shader_families());
    EXPECT_FALSE(renderer.full_shader_binary_cache_preflight().has_value());
    // For this renderer, a cache source request is an error rather than an empty answer, so the
    // controller must not reach this call.
    EXPECT_THROW(renderer._compute_program_binary_cache_source("raytracer_startup_basic.comp"), StateError);

    RendererSettings settings;
    settings.antialiasing_mode = AntialiasingMode::ADAPTIVE;
    settings.antialiasing_samples = 4;
    testing::FakeRenderScene scene;
    const CameraView camera;
    std::vector<std::string> events;
    const std::string log = testing::capture_log_output([&] {
        // The controller starts from default settings; the ADAPTIVE, 4-sample settings reach it
        // only through apply_settings.
        AdvancedShaderController controller(renderer, RendererSettings{});
        controller.prepare_initial_family(scene, camera);
        EXPECT_FALSE(controller.selected_family_precompile_started());
        // With no family to compile, APPLIED comes back at once. The runtime callback runs, then
        // the applied one, and the failure callback never runs.
        EXPECT_EQ(controller.apply_settings(
                      settings, [&] { events.push_back("runtime"); }, scene, camera, {}, {},
                      [&] { events.push_back("applied"); }, [&] { events.push_back("failed"); }),
                  SettingsApplyResult::APPLIED);
        EXPECT_FALSE(controller.poll_after_render(scene, camera));
        controller.close();
        // Pruning after close must still be a silent no-op.
        controller.prune_stale_shader_binary_cache();
        EXPECT_EQ(controller.status_text(), std::nullopt);
    });
    // The order matters: the runtime change comes before the applied notice.
    EXPECT_EQ(events, (std::vector<std::string>{"runtime", "applied"}));
    EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace voxmire
