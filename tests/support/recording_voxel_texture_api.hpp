// A voxel texture layer that records every write and fill, then forwards it to OpenGL, so tests
// see both which texture regions a call wrote and the texels that landed there.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "core/rendering/voxel_texture_api.hpp"

namespace voxmire::testing {

struct RecordedTextureWrite {
    unsigned int texture = 0;  // the OpenGL name
    TexelBox box;              // a fill records the whole texture
    bool fill = false;
};

class RecordingVoxelTextureApi final : public VoxelTextureApi {
public:
    // The log outlives the renderer that owns this layer.
    explicit RecordingVoxelTextureApi(std::shared_ptr<std::vector<RecordedTextureWrite>> log)
        : log_(std::move(log)), forward_(make_opengl_voxel_texture_api()) {}

    VoxelTexture create(VoxelTextureFormat format, int dimensions, const std::array<std::int64_t, 3>& size) override {
        return forward_->create(format, dimensions, size);
    }
    void write(const VoxelTexture& texture, const TexelBox& box, std::span<const std::byte> data) override {
        log_->push_back({texture.name, box, false});
        forward_->write(texture, box, data);
    }
    void fill(const VoxelTexture& texture, std::int32_t value) override {
        log_->push_back({texture.name, TexelBox{{0, 0, 0}, texture.size}, true});
        forward_->fill(texture, value);
    }
    void release(VoxelTexture& texture) override { forward_->release(texture); }

private:
    std::shared_ptr<std::vector<RecordedTextureWrite>> log_;
    std::unique_ptr<VoxelTextureApi> forward_;
};

}  // namespace voxmire::testing
