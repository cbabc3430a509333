// The choice of renderer backend, made from the platform alone: the OpenGL 4.3 compute backend
// everywhere but macOS, where the OpenGL 4.1 fragment backend runs. No OpenGL version is probed:
// without OpenGL 4.3 the compute programs fail to build and construction reports it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/paths.hpp"
#include "core/render_distances.hpp"
#include "core/renderer_settings.hpp"
#include "core/rendering/renderer_base.hpp"

namespace voxmire {

// Builds the platform's backend on the window whose OpenGL context is current (main thread).
// `startup_loading_bytes`: one window-sized RGBA loading frame, shown as soon as it can be.
// `render_distances`: the settings' distances as the caller validated them; none: the backend
// normalises them. On macOS the fragment backend needs the 4.1 core context that
// configure_platform_opengl requests.
std::unique_ptr<RendererBase> create_renderer(
    PlatformKind platform, PixelSize screen_size, const std::optional<RendererSettings>& settings = std::nullopt,
    const std::optional<std::vector<std::uint8_t>>& startup_loading_bytes = std::nullopt,
    std::optional<RenderDistances> render_distances = std::nullopt);

// What the start-up milestones report of a renderer: the driver strings of its context and, for
// the compute backend only, whether it deferred the full shader compile, whether its full
// variants are ready and whether the start-up basic program is the active one.
struct RendererStartupMilestones {
    std::string vendor;
    std::string renderer;
    std::string version;
    std::optional<bool> deferred_full_shader_compile;
    std::optional<bool> full_shader_variants_ready;
    std::optional<bool> startup_basic_program_active;
    bool operator==(const RendererStartupMilestones&) const = default;
};

// Reads the driver strings from the current context (the renderer's own).
RendererStartupMilestones renderer_startup_milestones(const RendererBase& renderer);

}  // namespace voxmire
