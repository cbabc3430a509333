#include "core/rendering/shader_family_renderer.hpp"

#include "utils/errors.hpp"

namespace voxmire {

std::string RendererWithoutShaderFamilies::_compute_program_binary_cache_source(std::string_view) const {
    throw StateError("This renderer has no compute shader families.");
}

bool LoaderBackedShaderFamilyRenderer::is_compute_shader_family_ready(ComputeShaderFamily family) const {
    return family_loader_.is_compute_shader_family_ready(family);
}

bool LoaderBackedShaderFamilyRenderer::begin_compute_shader_family_binary_cache_load(ComputeShaderFamily family) {
    return family_loader_.begin_compute_shader_family_binary_cache_load(family);
}

bool LoaderBackedShaderFamilyRenderer::preflight_compute_shader_family_binary_cache(ComputeShaderFamily family) {
    return family_loader_.preflight_compute_shader_family_binary_cache(family);
}

bool LoaderBackedShaderFamilyRenderer::has_pending_full_shader_binary_cache_preflight() const {
    return family_loader_.has_pending_full_shader_binary_cache_preflight();
}

bool LoaderBackedShaderFamilyRenderer::has_pending_full_shader_binary_cache_load() const {
    return family_loader_.has_pending_full_shader_binary_cache_load();
}

bool LoaderBackedShaderFamilyRenderer::load_next_full_shader_binary_cache_variant() {
    return family_loader_.load_next_full_shader_binary_cache_variant();
}

bool LoaderBackedShaderFamilyRenderer::cancel_pending_full_shader_binary_cache_load() {
    return family_loader_.cancel_pending_full_shader_binary_cache_load();
}

std::string LoaderBackedShaderFamilyRenderer::_compute_program_binary_cache_source(
    std::string_view shader_name) const {
    return family_loader_._compute_program_binary_cache_source(shader_name);
}

const std::optional<FullShaderBinaryCachePreflight>&
LoaderBackedShaderFamilyRenderer::full_shader_binary_cache_preflight() const {
    return family_loader_.full_shader_binary_cache_preflight();
}

bool LoaderBackedShaderFamilyRenderer::compact_shader_compile_source() const {
    return family_loader_.compact_shader_compile_source();
}

}  // namespace voxmire
