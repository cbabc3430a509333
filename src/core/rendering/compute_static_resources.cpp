/*
 * Fills and frees the compute backend's static GPU resources. load takes the three images, uploads
 * the material table and builds the cloud texture from a stored copy of its parameters. release
 * frees them again.
 */
#include "core/rendering/compute_static_resources.hpp"

#include <epoxy/gl.h>

#include <span>
#include <vector>

#include "core/rendering/gpu_buffers.hpp"

namespace voxmire {

ComputeStaticResources::ComputeStaticResources() = default;

ComputeStaticResources::~ComputeStaticResources() = default;

void ComputeStaticResources::load(const CloudRenderParameters& cloud_parameters) {
    RendererImageTextures images = load_renderer_image_textures();
    block_tex_ = images.block_atlas;
    item_tex_ = images.items;
    skybox_tex_ = images.skybox;
    const std::vector<FloatTableRow> table = build_renderer_block_material_table();
    // The buffer is sized to exactly the table's bytes, rows times sizeof(FloatTableRow).
    block_material_buffer_ = std::make_unique<GpuStorageBuffer>(table.size() * sizeof(FloatTableRow));
    block_material_buffer_->write(std::as_bytes(std::span(table)));
    cloud_parameters_ = cloud_parameters;
    cloud_density_tex_ = create_cloud_density_texture(cloud_parameters_);
}

void ComputeStaticResources::release() {
    // The zero test and the reset make a repeated release skip this texture.
    if (cloud_density_tex_ != 0) {
        glDeleteTextures(1, &cloud_density_tex_);
        cloud_density_tex_ = 0;
    }
    release_static_texture(block_tex_.texture);
    release_static_texture(item_tex_);
    release_static_texture(skybox_tex_);
    // After the reset, block_material_buffer() returns null.
    block_material_buffer_.reset();
}

}  // namespace voxmire
