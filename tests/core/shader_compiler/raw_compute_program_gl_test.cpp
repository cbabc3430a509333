// The raw layer on a real driver (llvmpipe): builds with timings, uniform writes and dispatches
// that fill a storage buffer, driver rejections with their logs, and the binary round trip.
#include "core/shader_compiler/raw_compute_program.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/rendering/gl_shader_program.hpp"
#include "support/error_message.hpp"
#include "support/gl_context.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Each of the 4 invocations per work group writes one word: base plus its global index times
// uint(scale), plus the w component of the mask. With base 5, scale 2 and w 3000000000, index 3
// writes 5 + 6 + 3000000000 = 3000000011. That w is above the signed int range but fits a uint.
constexpr const char* FILL = R"(#version 430 core
layout(local_size_x = 4) in;
layout(std430, binding = 0) buffer Result { uint words[16]; };
uniform int base;
uniform uvec4 cross_plane_block_mask_words_0;
uniform float scale;
void main() {
    uint index = gl_GlobalInvocationID.x;
    words[index] = uint(base) + index * uint(scale) + cross_plane_block_mask_words_0.w;
}
)";

// Program names the driver handed out through the raw layer, so a test can see whether they
// still exist afterwards.
std::vector<raw_gl::Uint> created_programs;
// Set by noting_gl before the wrapper below can be reached; the wrapper forwards every call to it.
raw_gl::Uint(VOXMIRE_GL_APIENTRY* real_create_program)() = nullptr;

raw_gl::Uint VOXMIRE_GL_APIENTRY noting_create_program() {
    const raw_gl::Uint program = real_create_program();
    created_programs.push_back(program);
    return program;
}

class RawComputeProgramGlTest : public ::testing::Test {
protected:
    // created_programs is a global, so each test starts from an empty record.
    void SetUp() override { created_programs.clear(); }

    // The real driver, with glCreateProgram noted on its way.
    std::shared_ptr<RawOpenGL> noting_gl() {
        auto real = std::make_shared<OpenGLFunctionLoader>();
        real_create_program = real->load<raw_gl::Uint()>("glCreateProgram");
        // The lambda holds the real loader by shared_ptr, keeping it alive for as long as the
        // lookup exists; only glCreateProgram is redirected.
        auto by_name = [real](const char* name) -> void* {
            if (std::string_view(name) == "glCreateProgram") {
                return reinterpret_cast<void*>(&noting_create_program);
            }
            return reinterpret_cast<void*>(real->load<void()>(name));
        };
        return std::make_shared<RawOpenGL>(std::make_shared<OpenGLFunctionLoader>(by_name, nullptr));
    }

    static std::vector<std::uint32_t> run_fill(ShaderProgram& program, std::uint32_t base) {
        // The 16-word buffer at binding 0 is read back after the dispatch. run(2) starts 2 groups
        // of 4, so only words 0 to 7 are written and the rest must read as zero.
        testing::StorageBuffer result(0, 16 * sizeof(std::uint32_t));
        program.set_uniform("base", base);
        program.set_uniform("scale", 2.0);
        program.set_uniform("cross_plane_block_mask_words_0", UniformValue::Sequence{0, 0, 0, 3000000000});
        program.run(2);
        return result.read<std::uint32_t>();
    }

    // Mirrors the shader on the CPU for 8 invocations, while words 8 to 15 stay 0 like the
    // unwritten part of the buffer.
    static std::vector<std::uint32_t> expected_fill(std::uint32_t base) {
        std::vector<std::uint32_t> words(16, 0);
        for (std::uint32_t index = 0; index < 8; ++index) {
            words[index] = uint(base) + index * 2 + 3000000000u;
        }
        return words;
    }

    // Constructed before each test body, so it supplies the GL context that the tests' calls run
    // on.
    testing::HiddenGlContext context_;
};

TEST_F(RawComputeProgramGlTest, ACompiledProgramComputesWithItsUniforms) {
    const auto build = RawComputeProgram::from_source_with_timings(FILL);
    // Real compile and link waits are measurable, and the total must cover both.
    EXPECT_GT(build.timings.shader_compile_wait_ms, 0.0);
    EXPECT_GT(build.timings.program_link_wait_ms, 0.0);
    EXPECT_GE(build.timings.total_source_program_build_ms,
              build.timings.shader_compile_wait_ms + build.timings.program_link_wait_ms);
    EXPECT_EQ(run_fill(*build.program, 5), expected_fill(5));
    // The shader does not declare this name. get gives null both before and after the throwing
    // operator[], so a failed lookup leaves no handle behind.
    EXPECT_EQ(build.program->get("removed"), nullptr);
    EXPECT_EQ(testing::error_message_of<LookupError>([&] { (*build.program)["removed"]; }), "removed");
    EXPECT_EQ(build.program->get("removed"), nullptr);
    build.program->release();
}

TEST_F(RawComputeProgramGlTest, DriverRejectionsCarryTheLogAndLeaveNoProgram) {
    const auto gl = noting_gl();
    const std::string compile = testing::error_message_of<OpenGLProgramError>(
        [&] { RawComputeProgram::from_source("#version 430 core\nvoid main() { undeclared = 1; }\n", gl); });
    EXPECT_TRUE(compile.starts_with("Compute shader compile failed:\n")) << compile;
    EXPECT_NE(compile.find("undeclared"), std::string::npos) << compile;
    // No program was created, because the stage itself failed to compile.
    EXPECT_TRUE(created_programs.empty());

    // Without a work group size the stage compiles but cannot link.
    const std::string link = testing::error_message_of<OpenGLProgramError>(
        [&] { RawComputeProgram::from_source("#version 430 core\nvoid main() {}\n", gl); });
    EXPECT_TRUE(link.starts_with("Compute program link failed:\n")) << link;
    // The message carries a driver log after the prefix, not just the prefix.
    EXPECT_GT(link.size(), std::string("Compute program link failed:\n").size()) << link;
    ASSERT_EQ(created_programs.size(), 1u);
    // The one program made for the failed link no longer exists once the error is thrown.
    EXPECT_EQ(glIsProgram(created_programs[0]), GL_FALSE);
}

TEST_F(RawComputeProgramGlTest, ABinaryRoundTripComputesTheSame) {
    const auto gl = noting_gl();
    auto compiled = RawComputeProgram::from_source(FILL, gl);
    const ProgramBinaryRetrievalResult retrieved = compiled->get_binary_with_timings();
    EXPECT_NE(retrieved.binary.binary_format, 0u);
    EXPECT_FALSE(retrieved.binary.data.empty());
    EXPECT_GE(retrieved.program_binary_get_ms, 0.0);
    // The source program is released first, so the loaded one is built from the binary bytes
    // alone.
    compiled->release();

    auto loaded = RawComputeProgram::from_binary(retrieved.binary, gl);
    EXPECT_EQ(run_fill(*loaded, 11), expected_fill(11));
    loaded->release();

    ProgramBinary damaged = retrieved.binary;
    // Flipping every bit of the middle byte makes the driver refuse the binary. The record is
    // cleared so that it holds only the program made for this load.
    damaged.data[damaged.data.size() / 2] ^= 0xFF;
    created_programs.clear();
    const std::string message =
        testing::error_message_of<OpenGLProgramError>([&] { RawComputeProgram::from_binary(damaged, gl); });
    EXPECT_TRUE(message.starts_with("Compute program program-binary load failed:\n")) << message;
    ASSERT_EQ(created_programs.size(), 1u);
    EXPECT_EQ(glIsProgram(created_programs[0]), GL_FALSE);
}

TEST_F(RawComputeProgramGlTest, ABorrowedProgramOfTheGeneralLayerOutlivesItsRelease) {
    auto general = GlShaderProgram::compute(FILL);
    // The borrowed view wraps the program name that the general layer owns.
    auto borrowed = RawComputeProgram::borrow_existing(general->glo(), nullptr);
    EXPECT_FALSE(borrowed->get_binary().data.empty());
    borrowed->release();
    borrowed->release();
    EXPECT_EQ(borrowed->glo(), 0u);
    // Releasing the borrowed view twice zeroes its name but leaves the general layer's program
    // alive and runnable.
    EXPECT_EQ(glIsProgram(general->glo()), GL_TRUE);
    EXPECT_EQ(run_fill(*general, 1), expected_fill(1));

    auto owned = RawComputeProgram::from_source(FILL);
    const std::uint32_t name = owned->glo();
    owned->release();
    owned->release();
    // An owned program, once released, is no longer a program name to the driver.
    EXPECT_EQ(glIsProgram(name), GL_FALSE);
    general->release();
}

}  // namespace
}  // namespace voxmire
