/*
 * Picks the renderer backend for a platform and reports start-up facts about a built one.
 * create_renderer hands the same size, settings, loading frame and distances to either backend;
 * only the options type differs. renderer_startup_milestones reads the driver strings from
 * whichever OpenGL context is current, and adds backend flags only when the renderer turns out to
 * be the compute one.
 */
#include "core/rendering/renderer_factory.hpp"

#include <epoxy/gl.h>

#include <utility>

#include "core/rendering/compute_renderer.hpp"
#include "core/rendering/macos/renderer.hpp"
#include "core/rendering/platform.hpp"

namespace voxmire {
namespace {

// glGetString returns null when there is no current context or on error, so null becomes the empty
// string rather than being passed to the std::string constructor.
std::string current_gl_driver_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace

std::unique_ptr<RendererBase> create_renderer(PlatformKind platform, PixelSize screen_size,
                                              const std::optional<RendererSettings>& settings,
                                              const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes,
                                              std::optional<RenderDistances> render_distances) {
    // The platform alone decides the backend. Nothing here checks what the driver supports, so a
    // failure to build the compute programs surfaces inside the ComputeRenderer constructor.
    if (is_macos(platform)) {
        MacOSRendererOptions options;
        options.render_distances = render_distances;
        return std::make_unique<MacOSRenderer>(screen_size, settings, startup_loading_bytes, std::move(options));
    }
    ComputeRendererOptions options;
    options.render_distances = render_distances;
    return std::make_unique<ComputeRenderer>(screen_size, settings, startup_loading_bytes, std::move(options));
}

RendererStartupMilestones renderer_startup_milestones(const RendererBase& renderer) {
    RendererStartupMilestones milestones;
    milestones.vendor = current_gl_driver_string(GL_VENDOR);
    milestones.renderer = current_gl_driver_string(GL_RENDERER);
    milestones.version = current_gl_driver_string(GL_VERSION);
    // For any other backend the three flags stay nullopt, so the report tells "not applicable"
    // apart from false.
    if (const auto* compute = dynamic_cast<const ComputeRenderer*>(&renderer)) {
        milestones.deferred_full_shader_compile = compute->defer_full_shader_compile();
        milestones.full_shader_variants_ready = compute->full_shader_variants_ready();
        milestones.startup_basic_program_active = compute->startup_basic_program_active();
    }
    return milestones;
}

}  // namespace voxmire
