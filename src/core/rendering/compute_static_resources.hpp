// The compute backend's static resources, loaded once while it builds itself and kept for its
// life: the block atlas with its texel size, the item texture array, the night-sky cube, the
// block material storage buffer and the cloud score texture with the cloud parameters it was
// made from. ComputeRenderer owns one and binds them at its fixed units. Main thread, with the
// renderer's OpenGL context current.
#pragma once

#include <memory>

#include "core/rendering/clouds.hpp"
#include "core/rendering/static_textures.hpp"

namespace voxmire {

class GpuStorageBuffer;

class ComputeStaticResources {
public:
    ComputeStaticResources();
    ~ComputeStaticResources();
    ComputeStaticResources(const ComputeStaticResources&) = delete;
    ComputeStaticResources& operator=(const ComputeStaticResources&) = delete;

    // The images, then the material buffer, then the cloud texture made from `cloud_parameters`.
    void load(const CloudRenderParameters& cloud_parameters);
    void release();

    const LoadedBlockAtlas& block_atlas() const { return block_tex_; }
    const StaticTexture& item_texture() const { return item_tex_; }
    const StaticTexture& skybox_texture() const { return skybox_tex_; }
    // Null before `load` and after `release`.
    const GpuStorageBuffer* block_material_buffer() const { return block_material_buffer_.get(); }
    unsigned int cloud_density_texture() const { return cloud_density_tex_; }
    const CloudRenderParameters& cloud_parameters() const { return cloud_parameters_; }

private:
    LoadedBlockAtlas block_tex_{};
    StaticTexture item_tex_{};
    StaticTexture skybox_tex_{};
    CloudRenderParameters cloud_parameters_{};
    unsigned int cloud_density_tex_ = 0;
    std::unique_ptr<GpuStorageBuffer> block_material_buffer_;
};

}  // namespace voxmire
