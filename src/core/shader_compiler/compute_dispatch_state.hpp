// What the game has bound when it first dispatches a compute program, in the terms a driver may
// key the machine code it generates at that dispatch (Mesa's llvmpipe: each sampled texture's
// target, format, swizzle, power-of-two extents and level count, its sampler's filters, wraps
// and compare state, and each image unit's formats and extents). The game describes its state
// (the renderer, on its main thread); a precompile worker rebuilds it with stand-in textures in
// its own context and dispatches each program once, so a driver whose disk cache the game
// shares already holds that machine code when the game's own first dispatch comes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace voxmire {

class MessageReader;
class MessageWriter;
class RawOpenGL;

struct SampledTextureBinding {
    std::uint32_t unit = 0;
    std::uint32_t target = 0;
    std::uint32_t internal_format = 0;
    std::array<std::int32_t, 3> extent{1, 1, 1};
    std::int32_t levels = 1;
    std::int32_t min_filter = 0;
    std::int32_t mag_filter = 0;
    std::array<std::int32_t, 3> wrap{0, 0, 0};
    std::int32_t compare_mode = 0;
    std::int32_t compare_func = 0;
    std::array<std::int32_t, 4> swizzle{0, 0, 0, 0};
    bool operator==(const SampledTextureBinding&) const = default;
};

struct ImageUnitBinding {
    std::uint32_t unit = 0;
    std::uint32_t target = 0;
    std::uint32_t texture_internal_format = 0;
    std::uint32_t format = 0;
    std::array<std::int32_t, 3> extent{1, 1, 1};
    bool layered = false;
    bool operator==(const ImageUnitBinding&) const = default;
};

// The texture unit the game writes into a sampler uniform; a program given as a binary starts
// with every sampler on unit 0 unless its source fixes the unit.
struct SamplerUniformUnit {
    std::string name;
    std::int32_t unit = 0;
    bool operator==(const SamplerUniformUnit&) const = default;
};

struct ComputeDispatchState {
    std::vector<SampledTextureBinding> textures;
    std::vector<ImageUnitBinding> images;
    std::vector<SamplerUniformUnit> sampler_units;
    bool operator==(const ComputeDispatchState&) const = default;
};

void write_compute_dispatch_state(MessageWriter& writer, const ComputeDispatchState& state);
// WorkerProcessError for a payload that ends early or holds more bindings than any context has units.
ComputeDispatchState read_compute_dispatch_state(MessageReader& reader);

// A stand-in extent that keeps what a driver keys (a power of two or not) while staying tiny;
// a texture with more than one level gets room for a second one.
std::int32_t stand_in_extent(std::int32_t extent, bool mipmapped);

// Stand-in textures bound as the state says, in the context that is current on this thread;
// deleted again with the replica. OpenGLProgramError for an entry point the driver lacks.
class ComputeDispatchStateReplica {
public:
    ComputeDispatchStateReplica(const ComputeDispatchState& state, std::shared_ptr<RawOpenGL> gl);
    ComputeDispatchStateReplica(const ComputeDispatchStateReplica&) = delete;
    ComputeDispatchStateReplica& operator=(const ComputeDispatchStateReplica&) = delete;
    ~ComputeDispatchStateReplica();

    // Points the program's samplers at the state's units, then one indirect dispatch of zero
    // workgroups and a wait for it: the driver prepares the program for the bound state (its
    // first-dispatch work) without running an invocation. False, and nothing dispatched, when
    // the driver's validation refuses the program with this state (two sampler types on one
    // unit): Mesa does not check that at a dispatch and crashes in its code generator.
    bool dispatch_first_use(std::uint32_t program);

private:
    struct Functions;
    std::vector<SamplerUniformUnit> sampler_units_;
    std::shared_ptr<RawOpenGL> gl_;
    std::unique_ptr<Functions> functions_;
    std::vector<std::uint32_t> textures_;
    std::uint32_t indirect_buffer_ = 0;
};

}  // namespace voxmire
