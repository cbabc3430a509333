// The macOS backend's render targets, all of the render size: the ray-traced picture with its
// framebuffer, and while adaptive anti-aliasing is in use the centre colour and hit metadata
// (one framebuffer, two attachments) and the edge mask (its own framebuffer). MacOSRenderer owns
// one and tells it when to make or drop them (construction, resize, anti-aliasing changes);
// a name is 0 while its object is absent. Main thread, the backend's context current.
#pragma once

#include <array>

#include "core/rendering/scene_renderer.hpp"

namespace voxmire {

class MacOSFrameTargets {
public:
    MacOSFrameTargets() = default;
    MacOSFrameTargets(const MacOSFrameTargets&) = delete;
    MacOSFrameTargets& operator=(const MacOSFrameTargets&) = delete;

    // The picture: RGBA 32-bit float with linear filtering, since the composite scales it to the
    // window. StateError when a framebuffer is incomplete.
    void create_output(PixelSize render_size);
    // The framebuffer first, then the texture.
    void release_output();
    // Centre colour (RGBA 32-bit float), hit metadata (32-bit unsigned), edge mask (8-bit
    // unsigned), nearest filtering; then the centre and the edge-mask framebuffers.
    void create_adaptive(PixelSize render_size);
    // The framebuffers first, then the textures.
    void release_adaptive();
    // Forgets the adaptive objects without deleting them.
    void forget_adaptive() { adaptive_ = {}; }
    // All five adaptive objects exist (whatever size they were made for).
    bool has_adaptive() const;

    unsigned int scene_texture() const { return scene_tex_; }
    unsigned int scene_framebuffer() const { return scene_fbo_; }
    // Centre colour, hit metadata, edge mask.
    std::array<unsigned int, 3> adaptive_textures() const {
        return {adaptive_.center_color_tex, adaptive_.hit_metadata_tex, adaptive_.edge_mask_tex};
    }
    // Centre framebuffer, edge-mask framebuffer.
    std::array<unsigned int, 2> adaptive_framebuffers() const {
        return {adaptive_.center_fbo, adaptive_.edge_mask_fbo};
    }

private:
    struct Adaptive {
        unsigned int center_color_tex = 0;
        unsigned int hit_metadata_tex = 0;
        unsigned int edge_mask_tex = 0;
        unsigned int center_fbo = 0;
        unsigned int edge_mask_fbo = 0;
    };

    unsigned int scene_tex_ = 0;
    unsigned int scene_fbo_ = 0;
    Adaptive adaptive_;
};

}  // namespace voxmire
