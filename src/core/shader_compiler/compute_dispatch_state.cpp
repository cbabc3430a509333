/*
 * Carries a compute program's dispatch state (sampled textures, image units and sampler-to-unit
 * assignments) through a message, then rebuilds it in the current OpenGL context so the program
 * can be dispatched once. write_compute_dispatch_state and read_compute_dispatch_state must keep
 * the same field order, and the reader caps each count at MAX_BINDINGS.
 * ComputeDispatchStateReplica creates tiny textures of each recorded target and format, binds them
 * where the state says, and fills an indirect buffer with zero group counts. dispatch_first_use
 * then points the samplers, validates the program and dispatches it against that state; the
 * destructor deletes what the constructor made.
 */
#include "core/shader_compiler/compute_dispatch_state.hpp"

#include <bit>
#include <string>
#include <utility>

#include "core/process/message.hpp"
#include "core/shader_compiler/raw_opengl.hpp"

namespace voxmire {

namespace {

namespace gl_enum {
// The constructor indexes TEXTURE_WRAP by axis and TEXTURE_SWIZZLE by channel, so their entries
// must stay in the same order as a texture's wrap and swizzle arrays.
inline constexpr raw_gl::Enum TEXTURE_3D = 0x806F;
inline constexpr raw_gl::Enum TEXTURE_CUBE_MAP = 0x8513;
inline constexpr raw_gl::Enum TEXTURE_2D_ARRAY = 0x8C1A;
inline constexpr raw_gl::Enum TEXTURE_MIN_FILTER = 0x2801;
inline constexpr raw_gl::Enum TEXTURE_MAG_FILTER = 0x2800;
inline constexpr std::array<raw_gl::Enum, 3> TEXTURE_WRAP = {0x2802, 0x2803, 0x8072};
inline constexpr raw_gl::Enum TEXTURE_COMPARE_MODE = 0x884C;
inline constexpr raw_gl::Enum TEXTURE_COMPARE_FUNC = 0x884D;
inline constexpr std::array<raw_gl::Enum, 4> TEXTURE_SWIZZLE = {0x8E42, 0x8E43, 0x8E44, 0x8E45};
inline constexpr raw_gl::Enum TEXTURE0 = 0x84C0;
inline constexpr raw_gl::Enum DISPATCH_INDIRECT_BUFFER = 0x90EE;
inline constexpr raw_gl::Enum STATIC_DRAW = 0x88E4;
inline constexpr raw_gl::Enum READ_WRITE = 0x88BA;
inline constexpr raw_gl::Enum VALIDATE_STATUS = 0x8B83;
}  // namespace gl_enum

// More than any context offers (GL 4.3 guarantees 16 texture and 8 image units for compute).
constexpr std::uint64_t MAX_BINDINGS = 256;

// Targets that take a depth and go through tex_storage_3d; every other target, cube maps included,
// gets 2D storage.
bool is_three_dimensional(raw_gl::Enum target) {
    return target == gl_enum::TEXTURE_3D || target == gl_enum::TEXTURE_2D_ARRAY;
}

// No length prefix: N is fixed by the caller, and read_ints must be called with the same N at the
// same place.
template <std::size_t N>
void write_ints(MessageWriter& writer, const std::array<std::int32_t, N>& values) {
    for (const std::int32_t value : values) {
        writer.write<std::int32_t>(value);
    }
}

template <std::size_t N>
std::array<std::int32_t, N> read_ints(MessageReader& reader) {
    std::array<std::int32_t, N> values{};
    for (std::int32_t& value : values) {
        value = reader.read<std::int32_t>();
    }
    return values;
}

// Checks the count before any loop runs, so a corrupt count cannot make the reader loop a huge
// number of times; a count of 300, for example, throws "Malformed compute dispatch state: 300
// bindings".
std::uint64_t read_count(MessageReader& reader) {
    const auto count = reader.read<std::uint64_t>();
    if (count > MAX_BINDINGS) {
        throw WorkerProcessError("Malformed compute dispatch state: " + std::to_string(count) + " bindings");
    }
    return count;
}

}  // namespace

// Three sections, each a uint64 count followed by its records: textures, then images, then sampler
// units. A field added here must be read at the same place in read_compute_dispatch_state.
void write_compute_dispatch_state(MessageWriter& writer, const ComputeDispatchState& state) {
    writer.write<std::uint64_t>(state.textures.size());
    for (const SampledTextureBinding& texture : state.textures) {
        writer.write(texture.unit).write(texture.target).write(texture.internal_format);
        write_ints(writer, texture.extent);
        writer.write(texture.levels).write(texture.min_filter).write(texture.mag_filter);
        write_ints(writer, texture.wrap);
        writer.write(texture.compare_mode).write(texture.compare_func);
        write_ints(writer, texture.swizzle);
    }
    writer.write<std::uint64_t>(state.images.size());
    for (const ImageUnitBinding& image : state.images) {
        writer.write(image.unit).write(image.target).write(image.texture_internal_format).write(image.format);
        write_ints(writer, image.extent);
        writer.write_bool(image.layered);
    }
    writer.write<std::uint64_t>(state.sampler_units.size());
    for (const SamplerUniformUnit& sampler : state.sampler_units) {
        writer.write_string(sampler.name).write(sampler.unit);
    }
}

// Mirrors the writer's order exactly; each section's count goes through read_count, so anything
// above 256 throws before that section is read.
ComputeDispatchState read_compute_dispatch_state(MessageReader& reader) {
    ComputeDispatchState state;
    for (std::uint64_t i = read_count(reader); i > 0; --i) {
        SampledTextureBinding texture;
        texture.unit = reader.read<std::uint32_t>();
        texture.target = reader.read<std::uint32_t>();
        texture.internal_format = reader.read<std::uint32_t>();
        texture.extent = read_ints<3>(reader);
        texture.levels = reader.read<std::int32_t>();
        texture.min_filter = reader.read<std::int32_t>();
        texture.mag_filter = reader.read<std::int32_t>();
        texture.wrap = read_ints<3>(reader);
        texture.compare_mode = reader.read<std::int32_t>();
        texture.compare_func = reader.read<std::int32_t>();
        texture.swizzle = read_ints<4>(reader);
        state.textures.push_back(texture);
    }
    for (std::uint64_t i = read_count(reader); i > 0; --i) {
        ImageUnitBinding image;
        image.unit = reader.read<std::uint32_t>();
        image.target = reader.read<std::uint32_t>();
        image.texture_internal_format = reader.read<std::uint32_t>();
        image.format = reader.read<std::uint32_t>();
        image.extent = read_ints<3>(reader);
        image.layered = reader.read_bool();
        state.images.push_back(image);
    }
    for (std::uint64_t i = read_count(reader); i > 0; --i) {
        SamplerUniformUnit sampler;
        sampler.name = reader.read_string();
        sampler.unit = reader.read<std::int32_t>();
        state.sampler_units.push_back(std::move(sampler));
    }
    return state;
}

// Keeps whether an extent is a power of two while shrinking it: 256 becomes 2 when mipmapped and 1
// otherwise, while 100, 0 or a negative extent becomes 3. Two texels leave room for the two mip
// levels that create_texture allocates.
std::int32_t stand_in_extent(std::int32_t extent, bool mipmapped) {
    if (extent > 0 && std::has_single_bit(static_cast<std::uint32_t>(extent))) {
        return mipmapped ? 2 : 1;
    }
    return 3;
}

// GL entry points loaded by name when the replica is built; program-level calls go through gl_
// instead.
struct ComputeDispatchStateReplica::Functions {
    using Enum = raw_gl::Enum;
    using Uint = raw_gl::Uint;
    using Int = raw_gl::Int;
    using Sizei = raw_gl::Sizei;

    explicit Functions(OpenGLFunctionLoader& loader)
        : gen_textures(loader.load<void VOXMIRE_GL_APIENTRY(Sizei, Uint*)>("glGenTextures")),
          delete_textures(loader.load<void VOXMIRE_GL_APIENTRY(Sizei, const Uint*)>("glDeleteTextures")),
          active_texture(loader.load<void VOXMIRE_GL_APIENTRY(Enum)>("glActiveTexture")),
          bind_texture(loader.load<void VOXMIRE_GL_APIENTRY(Enum, Uint)>("glBindTexture")),
          tex_storage_2d(loader.load<void VOXMIRE_GL_APIENTRY(Enum, Sizei, Enum, Sizei, Sizei)>("glTexStorage2D")),
          tex_storage_3d(
              loader.load<void VOXMIRE_GL_APIENTRY(Enum, Sizei, Enum, Sizei, Sizei, Sizei)>("glTexStorage3D")),
          tex_parameter_i(loader.load<void VOXMIRE_GL_APIENTRY(Enum, Enum, Int)>("glTexParameteri")),
          bind_image_texture(loader.load<void VOXMIRE_GL_APIENTRY(Uint, Uint, Int, std::uint8_t, Int, Enum, Enum)>(
              "glBindImageTexture")),
          gen_buffers(loader.load<void VOXMIRE_GL_APIENTRY(Sizei, Uint*)>("glGenBuffers")),
          delete_buffers(loader.load<void VOXMIRE_GL_APIENTRY(Sizei, const Uint*)>("glDeleteBuffers")),
          bind_buffer(loader.load<void VOXMIRE_GL_APIENTRY(Enum, Uint)>("glBindBuffer")),
          buffer_data(loader.load<void VOXMIRE_GL_APIENTRY(Enum, std::intptr_t, const void*, Enum)>("glBufferData")),
          dispatch_compute_indirect(loader.load<void VOXMIRE_GL_APIENTRY(std::intptr_t)>("glDispatchComputeIndirect")),
          finish(loader.load<void VOXMIRE_GL_APIENTRY()>("glFinish")),
          validate_program(loader.load<void VOXMIRE_GL_APIENTRY(Uint)>("glValidateProgram")) {}

    void VOXMIRE_GL_APIENTRY (*gen_textures)(Sizei, Uint*);
    void VOXMIRE_GL_APIENTRY (*delete_textures)(Sizei, const Uint*);
    void VOXMIRE_GL_APIENTRY (*active_texture)(Enum);
    void VOXMIRE_GL_APIENTRY (*bind_texture)(Enum, Uint);
    void VOXMIRE_GL_APIENTRY (*tex_storage_2d)(Enum, Sizei, Enum, Sizei, Sizei);
    void VOXMIRE_GL_APIENTRY (*tex_storage_3d)(Enum, Sizei, Enum, Sizei, Sizei, Sizei);
    void VOXMIRE_GL_APIENTRY (*tex_parameter_i)(Enum, Enum, Int);
    void VOXMIRE_GL_APIENTRY (*bind_image_texture)(Uint, Uint, Int, std::uint8_t, Int, Enum, Enum);
    void VOXMIRE_GL_APIENTRY (*gen_buffers)(Sizei, Uint*);
    void VOXMIRE_GL_APIENTRY (*delete_buffers)(Sizei, const Uint*);
    void VOXMIRE_GL_APIENTRY (*bind_buffer)(Enum, Uint);
    void VOXMIRE_GL_APIENTRY (*buffer_data)(Enum, std::intptr_t, const void*, Enum);
    void VOXMIRE_GL_APIENTRY (*dispatch_compute_indirect)(std::intptr_t);
    void VOXMIRE_GL_APIENTRY (*finish)();
    void VOXMIRE_GL_APIENTRY (*validate_program)(Uint);

    // A texture of the target and format with stand-in extents, left bound to the active unit.
    Uint create_texture(Enum target, Enum internal_format, const std::array<std::int32_t, 3>& extent,
                        std::int32_t levels) {
        // Any level count above one becomes exactly two allocated levels.
        const bool mipmapped = levels > 1;
        const Sizei width = stand_in_extent(extent[0], mipmapped);
        // Cube map faces must be square, so height repeats width rather than reading extent[1].
        const Sizei height = target == gl_enum::TEXTURE_CUBE_MAP ? width : stand_in_extent(extent[1], mipmapped);
        Uint name = 0;
        gen_textures(1, &name);
        bind_texture(target, name);
        const Sizei stand_in_levels = mipmapped ? 2 : 1;
        if (is_three_dimensional(target)) {
            // For a 2D array the third extent is a layer count, which has no mip chain, so it is
            // never treated as mipmapped: 256 layers become 1, and 5 layers become 3.
            const Sizei depth = target == gl_enum::TEXTURE_3D ? stand_in_extent(extent[2], mipmapped)
                                                              : stand_in_extent(extent[2], false);
            tex_storage_3d(target, stand_in_levels, internal_format, width, height, depth);
        } else {
            tex_storage_2d(target, stand_in_levels, internal_format, width, height);
        }
        return name;
    }
};

// sampler_units_ is kept because dispatch_first_use needs the names after the state is gone;
// functions_ is loaded from gl_'s loader.
ComputeDispatchStateReplica::ComputeDispatchStateReplica(const ComputeDispatchState& state,
                                                         std::shared_ptr<RawOpenGL> gl)
    : sampler_units_(state.sampler_units),
      gl_(raw_opengl_or_new(std::move(gl))),
      functions_(std::make_unique<Functions>(*gl_->loader())) {
    Functions& f = *functions_;
    // Images first: each is made on unit 0 and unbound there again.
    for (const ImageUnitBinding& image : state.images) {
        // Images get a single level; each texture is unbound from unit 0 afterwards, since image
        // binding only needs the texture name.
        const raw_gl::Uint name = f.create_texture(image.target, image.texture_internal_format, image.extent, 1);
        f.bind_texture(image.target, 0);
        textures_.push_back(name);
        // Binds level 0 for read-write access in the image's own format; layer 0 applies only when
        // layered is false.
        f.bind_image_texture(image.unit, name, 0, image.layered ? 1 : 0, 0, gl_enum::READ_WRITE, image.format);
    }
    for (const SampledTextureBinding& texture : state.textures) {
        // The unit is selected first because create_texture leaves the new texture bound to the
        // active unit, which the parameter calls below then modify.
        f.active_texture(gl_enum::TEXTURE0 + texture.unit);
        textures_.push_back(f.create_texture(texture.target, texture.internal_format, texture.extent, texture.levels));
        f.tex_parameter_i(texture.target, gl_enum::TEXTURE_MIN_FILTER, texture.min_filter);
        f.tex_parameter_i(texture.target, gl_enum::TEXTURE_MAG_FILTER, texture.mag_filter);
        for (std::size_t axis = 0; axis < texture.wrap.size(); ++axis) {
            f.tex_parameter_i(texture.target, gl_enum::TEXTURE_WRAP[axis], texture.wrap[axis]);
        }
        f.tex_parameter_i(texture.target, gl_enum::TEXTURE_COMPARE_MODE, texture.compare_mode);
        f.tex_parameter_i(texture.target, gl_enum::TEXTURE_COMPARE_FUNC, texture.compare_func);
        for (std::size_t channel = 0; channel < texture.swizzle.size(); ++channel) {
            f.tex_parameter_i(texture.target, gl_enum::TEXTURE_SWIZZLE[channel], texture.swizzle[channel]);
        }
    }
    // Leaves unit 0 active again after the sampled textures changed it.
    f.active_texture(gl_enum::TEXTURE0);
    // Three zero group counts, so the indirect dispatch runs no workgroups.
    const std::array<raw_gl::Uint, 3> no_workgroups{0, 0, 0};
    f.gen_buffers(1, &indirect_buffer_);
    f.bind_buffer(gl_enum::DISPATCH_INDIRECT_BUFFER, indirect_buffer_);
    // The buffer stays bound to the indirect target; dispatch_first_use reads its counts from
    // offset 0.
    f.buffer_data(gl_enum::DISPATCH_INDIRECT_BUFFER, sizeof(no_workgroups), no_workgroups.data(),
                  gl_enum::STATIC_DRAW);
}

// Releases the buffer and every texture the constructor recorded in textures_, images and sampled
// textures alike.
ComputeDispatchStateReplica::~ComputeDispatchStateReplica() {
    functions_->delete_buffers(1, &indirect_buffer_);
    functions_->delete_textures(static_cast<raw_gl::Sizei>(textures_.size()), textures_.data());
}

// Requires the replica's state to be in place in the current context. Returns the validation
// result and dispatches only when validation passed.
bool ComputeDispatchStateReplica::dispatch_first_use(std::uint32_t program) {
    gl_->use_program(program);
    for (const SamplerUniformUnit& sampler : sampler_units_) {
        // A sampler the compiler removed has no location and nothing to point.
        const raw_gl::Int location = gl_->get_uniform_location(program, sampler.name.c_str());
        // A location below zero is skipped, so absent samplers are harmless.
        if (location >= 0) {
            gl_->uniform_1i(location, sampler.unit);
        }
    }
    functions_->validate_program(program);
    raw_gl::Int valid = 0;
    gl_->get_program_iv(program, gl_enum::VALIDATE_STATUS, &valid);
    if (valid == raw_gl::TRUE_VALUE) {
        functions_->dispatch_compute_indirect(0);
        // Blocks until the GL has finished the dispatch, so its work is done when this call
        // returns.
        functions_->finish();
    }
    // The program is unbound whether validation passed or not.
    gl_->use_program(0);
    return valid == raw_gl::TRUE_VALUE;
}

}  // namespace voxmire
