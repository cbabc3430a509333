// What the live scene needs of a renderer beyond chunk streaming: the render size and view-plane
// scale its mob cull projects with, the lighting switches that decide which shadows and
// reflections can show a mob, and the uploads of block light that the scene recomputes outside
// streaming. Both backends implement it through RendererBase; tests use the recording renderer.
// Main thread only, like every renderer call.
#pragma once

#include <cstddef>
#include <memory>
#include <span>

#include "world/chunk_streaming/chunk_upload_renderer.hpp"

namespace voxmire {

struct PixelSize {
    int width = 0;
    int height = 0;

    bool operator==(const PixelSize&) const = default;
};

class SceneRenderer : public ChunkUploadRenderer {
public:
    // The internal render resolution in pixels.
    virtual PixelSize render_size() const = 0;
    virtual double camera_plane_scale() const = 0;
    virtual bool reflections_enabled() const = 0;
    virtual bool direct_lighting_enabled() const = 0;
    virtual bool light_shadows_enabled() const = 0;
    // Sends the chunks' block-light arrays to the GPU volume; the number of chunks uploaded.
    // The scene passes committed chunks in ascending coordinate order, in one call.
    virtual std::size_t upload_block_light_chunks(std::span<const std::shared_ptr<Chunk>> chunks) = 0;
};

}  // namespace voxmire
