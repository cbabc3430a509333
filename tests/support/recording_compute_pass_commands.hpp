// A compute pass layer that records every image binding, dispatch, memory barrier and GPU wait, then
// forwards it to OpenGL, so tests see the order of a pass's calls and the results it produced.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/rendering/compute_pass_commands.hpp"
#include "core/shader_compiler/shader_program.hpp"

namespace voxmire::testing {

struct RecordedComputeCall {
    enum class Kind { BIND_IMAGE, DISPATCH, BARRIER, WAIT };
    Kind kind = Kind::BARRIER;
    // Image bindings: unit, texture, layered, access and format.
    unsigned int unit = 0;
    unsigned int texture = 0;
    bool layered = false;
    ComputeImageAccess access = ComputeImageAccess::READ_ONLY;
    ComputeImageFormat format = ComputeImageFormat::R8UI;
    // Dispatches: the program's OpenGL name and the work-group counts.
    std::uint32_t program = 0;
    std::array<std::uint32_t, 3> groups{};
    // Barriers: the ComputeBarrier bits.
    std::uint32_t barriers = 0;

    bool operator==(const RecordedComputeCall&) const = default;
};

class RecordingComputePassCommands final : public ComputePassCommands {
public:
    RecordingComputePassCommands() : forward_(make_opengl_compute_pass_commands()) {}

    void bind_image(unsigned int unit, unsigned int texture, bool layered, ComputeImageAccess access,
                    ComputeImageFormat format) override {
        RecordedComputeCall call;
        call.kind = RecordedComputeCall::Kind::BIND_IMAGE;
        call.unit = unit;
        call.texture = texture;
        call.layered = layered;
        call.access = access;
        call.format = format;
        calls.push_back(call);
        forward_->bind_image(unit, texture, layered, access, format);
    }
    void dispatch(ShaderProgram& program, std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
        RecordedComputeCall call;
        call.kind = RecordedComputeCall::Kind::DISPATCH;
        call.program = program.glo();
        call.groups = {x, y, z};
        calls.push_back(call);
        forward_->dispatch(program, x, y, z);
    }
    void memory_barrier(std::uint32_t barriers) override {
        RecordedComputeCall call;
        call.kind = RecordedComputeCall::Kind::BARRIER;
        call.barriers = barriers;
        calls.push_back(call);
        forward_->memory_barrier(barriers);
    }
    void wait_for_gpu() override {
        RecordedComputeCall call;
        call.kind = RecordedComputeCall::Kind::WAIT;
        calls.push_back(call);
        forward_->wait_for_gpu();
    }

    std::size_t dispatch_count() const {
        std::size_t count = 0;
        for (const auto& call : calls) {
            count += call.kind == RecordedComputeCall::Kind::DISPATCH ? 1 : 0;
        }
        return count;
    }

    std::vector<RecordedComputeCall> calls;

private:
    std::shared_ptr<ComputePassCommands> forward_;
};

}  // namespace voxmire::testing
