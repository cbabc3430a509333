/*
 * Captures the texture state that the current context exposes to compute programs and packs it,
 * with the caller's image bindings, into a ComputeDispatchState. The capture loop makes each
 * scanned unit active in turn and asks each of four targets whether a texture is bound there. For
 * every bound target, describe_bound_texture reads the format, extents, level count, filtering,
 * wrap, compare and swizzle state through that target on the active unit, so it must run while its
 * unit is selected. The previously active unit is saved first and restored at the end.
 */
#include "core/rendering/compute_first_dispatch_state.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <array>
#include <utility>

namespace voxmire {

namespace {

// Caps the scan at units 0..31 even when the context reports more combined units.
constexpr GLint MAX_CAPTURED_UNITS = 32;

struct TargetBinding {
    GLenum target;
    GLenum binding_query;
};

// Each entry pairs a target with the query that returns the texture name bound to it on the active
// unit; one unit can yield several entries, one per bound target.
constexpr std::array<TargetBinding, 4> SAMPLED_TARGETS = {{{GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D},
                                                           {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D},
                                                           {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP},
                                                           {GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY}}};

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

// Sampling state comes from the unit's sampler object when one is bound.
GLint sampling_parameter(GLenum target, GLuint sampler, GLenum name) {
    GLint value = 0;
    // A sampler name of 0 means no sampler object is bound, so the texture's own parameters are
    // read through its target.
    if (sampler != 0) {
        glGetSamplerParameteriv(sampler, name, &value);
    } else {
        glGetTexParameteriv(target, name, &value);
    }
    return value;
}

// Every query here acts on the active unit, so the caller must already have made `unit` active;
// `unit` itself is only recorded.
SampledTextureBinding describe_bound_texture(GLuint unit, GLenum target) {
    // Cube-map level queries need a face target, and the positive-X face stands for all six.
    const GLenum level_target = target == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X : target;
    const auto level_parameter = [&](GLint level, GLenum name) {
        GLint value = 0;
        glGetTexLevelParameteriv(level_target, level, name, &value);
        return value;
    };
    const auto texture_parameter = [&](GLenum name) {
        GLint value = 0;
        glGetTexParameteriv(target, name, &value);
        return value;
    };
    const auto sampler = static_cast<GLuint>(integer(GL_SAMPLER_BINDING));
    SampledTextureBinding binding;
    binding.unit = unit;
    binding.target = target;
    binding.internal_format = static_cast<std::uint32_t>(level_parameter(0, GL_TEXTURE_INTERNAL_FORMAT));
    binding.extent = {level_parameter(0, GL_TEXTURE_WIDTH), level_parameter(0, GL_TEXTURE_HEIGHT),
                      level_parameter(0, GL_TEXTURE_DEPTH)};
    // Immutable storage reports its exact level count; otherwise any texture with a nonzero
    // level-1 width is recorded as 2 levels and further levels are not counted.
    binding.levels = texture_parameter(GL_TEXTURE_IMMUTABLE_FORMAT) != 0
                         ? texture_parameter(GL_TEXTURE_IMMUTABLE_LEVELS)
                         : (level_parameter(1, GL_TEXTURE_WIDTH) > 0 ? 2 : 1);
    binding.min_filter = sampling_parameter(target, sampler, GL_TEXTURE_MIN_FILTER);
    binding.mag_filter = sampling_parameter(target, sampler, GL_TEXTURE_MAG_FILTER);
    binding.wrap = {sampling_parameter(target, sampler, GL_TEXTURE_WRAP_S),
                    sampling_parameter(target, sampler, GL_TEXTURE_WRAP_T),
                    sampling_parameter(target, sampler, GL_TEXTURE_WRAP_R)};
    binding.compare_mode = sampling_parameter(target, sampler, GL_TEXTURE_COMPARE_MODE);
    binding.compare_func = sampling_parameter(target, sampler, GL_TEXTURE_COMPARE_FUNC);
    // Swizzle is always read from the texture, since sampler objects carry no swizzle state.
    binding.swizzle = {texture_parameter(GL_TEXTURE_SWIZZLE_R), texture_parameter(GL_TEXTURE_SWIZZLE_G),
                       texture_parameter(GL_TEXTURE_SWIZZLE_B), texture_parameter(GL_TEXTURE_SWIZZLE_A)};
    return binding;
}

}  // namespace

ComputeDispatchState capture_compute_dispatch_state(std::vector<ImageUnitBinding> images) {
    ComputeDispatchState state;
    state.images = std::move(images);
    const GLint active = integer(GL_ACTIVE_TEXTURE);
    // For example, a context reporting 192 combined units is scanned only over units 0..31.
    const GLint units = std::min(integer(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS), MAX_CAPTURED_UNITS);
    for (GLint unit = 0; unit < units; ++unit) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
        for (const TargetBinding& target : SAMPLED_TARGETS) {
            if (integer(target.binding_query) != 0) {
                state.textures.push_back(describe_bound_texture(static_cast<GLuint>(unit), target.target));
            }
        }
    }
    glActiveTexture(static_cast<GLenum>(active));
    return state;
}

}  // namespace voxmire
