// The compute backend's frame targets: the output image the final pass writes and the quad
// presents, the three adaptive anti-aliasing images while adaptive targets are in use, and the
// ray-trace workgroups that cover the render size. ComputeRenderer owns one and drives it from
// its render-size and anti-aliasing hooks. Main thread, with the renderer's context current.
#pragma once

#include <array>
#include <cstdint>

#include "core/rendering/scene_renderer.hpp"

namespace voxmire {

class ComputeFrameTargets {
public:
    ComputeFrameTargets() = default;
    ComputeFrameTargets(const ComputeFrameTargets&) = delete;
    ComputeFrameTargets& operator=(const ComputeFrameTargets&) = delete;

    // RGBA 32-bit float at `render_size`, linear filtering; the workgroups follow the size.
    void create_output(PixelSize render_size);
    void release_output();
    // Centre colour RGBA 32-bit float, hit metadata one 32-bit unsigned integer, edge mask one
    // 8-bit unsigned integer, each at `render_size` with nearest filtering.
    void create_adaptive(PixelSize render_size);
    void release_adaptive();
    // Clears the three references without deleting anything.
    void forget_adaptive() { center_color_ = hit_metadata_ = edge_mask_ = 0; }
    bool has_adaptive() const { return center_color_ != 0 && hit_metadata_ != 0 && edge_mask_ != 0; }

    unsigned int output_texture() const { return output_; }
    // Centre colour, hit metadata, edge mask (0 where absent).
    std::array<unsigned int, 3> adaptive_textures() const { return {center_color_, hit_metadata_, edge_mask_}; }
    // Workgroups per axis: ceil(render size / WORKGROUP_SIZE), at least one.
    std::array<std::uint32_t, 2> dispatch_groups() const { return dispatch_groups_; }

private:
    unsigned int output_ = 0;
    unsigned int center_color_ = 0;
    unsigned int hit_metadata_ = 0;
    unsigned int edge_mask_ = 0;
    std::array<std::uint32_t, 2> dispatch_groups_{1, 1};
};

}  // namespace voxmire
