/*
 * Throws StateError for any program name, since this renderer keeps no cached compute programs.
 */
#include "core/rendering/shader_family_renderer.hpp"

#include "utils/errors.hpp"

namespace voxmire {

std::string RendererWithoutShaderFamilies::_compute_program_binary_cache_source(std::string_view) const {
    throw StateError("This renderer has no compute shader families.");
}

}  // namespace voxmire
