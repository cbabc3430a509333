// Programs of the general OpenGL layer on a real context: writes converted to each declared
// type reach the shader, dispatches run, and failures carry the driver's log.
#include "core/rendering/gl_shader_program.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <string>

#include "support/gl_context.hpp"
#include "utils/errors.hpp"

namespace voxmire {
namespace {

// Each uniform is copied into a word of the binding 0 buffer. Floats go in as raw bits, and signed
// values get 1000 added so that negatives come back as unsigned words. Words 16 onward mark each
// work group that ran.
constexpr const char* UNIFORM_ECHO = R"(#version 430 core
layout(local_size_x = 1) in;
layout(std430, binding = 0) buffer Result { uint words[24]; };
uniform float scale;
uniform int offset;
uniform uint mask_word;
uniform bool flag;
uniform vec3 direction;
uniform ivec2 cell;
uniform uvec4 words_in;
uniform float weights[3];
uniform mat2 basis;
void main() {
    words[0] = floatBitsToUint(scale);
    words[1] = uint(offset + 1000);
    words[2] = mask_word;
    words[3] = flag ? 1u : 0u;
    words[4] = floatBitsToUint(direction.x);
    words[5] = floatBitsToUint(direction.z);
    words[6] = uint(cell.y + 1000);
    words[7] = words_in.w;
    words[8] = floatBitsToUint(weights[2]);
    words[9] = floatBitsToUint(basis[1][0]);
    words[16 + gl_WorkGroupID.x] = 1u;
}
)";

class GlShaderProgramGlTest : public ::testing::Test {
protected:
    testing::HiddenGlContext context_;
};

// Turns a word written with `floatBitsToUint` back into the float it came from.
float as_float(std::uint32_t word) { return std::bit_cast<float>(word); }

TEST_F(GlShaderProgramGlTest, WritesReachTheShaderInTheirDeclaredTypes) {
    auto program = GlShaderProgram::compute(UNIFORM_ECHO);
    // 24 words at binding 0 match the shader's Result block. The buffer must exist before the
    // dispatch writes into it.
    testing::StorageBuffer result(0, 24 * sizeof(std::uint32_t));
    // An int for a float, a double for an int, a value above the int32 range for a uint, and 2 for
    // a bool are each converted to the declared type.
    program->set_uniform("scale", 3);
    program->set_uniform("offset", -7.0);
    program->set_uniform("mask_word", std::int64_t{4000000000});
    program->set_uniform("flag", 2);
    program->set_uniform("direction", std::array<double, 3>{0.25, 0.5, -1.5});
    // A Sequence may mix bool and double for an ivec2. Its second item, 12, comes back as 1012.
    program->set_uniform("cell", UniformValue::Sequence{true, 12.0});
    program->set_uniform("words_in", std::array<std::int64_t, 4>{0, 0, 0, 4294967295});
    program->set_uniform("weights", UniformArray::make(UniformElementType::FLOAT32, {3}, {0.0, 0.0, 0.125}));
    // mat2 is column-major, so `basis[1][0]` is the third element, 3.0.
    program->set_uniform("basis", std::array<float, 4>{1.0f, 2.0f, 3.0f, 4.0f});
    // Three work groups run, so words 16 to 18 are marked and word 19 stays 0.
    program->run(3);
    const std::vector<std::uint32_t> words = result.read<std::uint32_t>();
    EXPECT_EQ(as_float(words[0]), 3.0f);
    // The -7.0 written earlier arrives as int -7, and -7 + 1000 = 993.
    EXPECT_EQ(words[1], 993u);
    EXPECT_EQ(words[2], 4000000000u);
    EXPECT_EQ(words[3], 1u);
    EXPECT_EQ(as_float(words[4]), 0.25f);
    EXPECT_EQ(as_float(words[5]), -1.5f);
    EXPECT_EQ(words[6], 1012u);
    EXPECT_EQ(words[7], 4294967295u);
    EXPECT_EQ(as_float(words[8]), 0.125f);
    EXPECT_EQ(as_float(words[9]), 3.0f);
    EXPECT_EQ((std::vector<std::uint32_t>(words.begin() + 16, words.begin() + 20)),
              (std::vector<std::uint32_t>{1, 1, 1, 0}));
    program->release();
}

TEST_F(GlShaderProgramGlTest, ValuesTheDeclaredTypeCannotTakeAreRefused) {
    auto program = GlShaderProgram::compute(UNIFORM_ECHO);
    // Refused in turn: two values for a vec3, a fraction for an int, a negative for a uint, and
    // 2^40 for an int.
    EXPECT_THROW(program->set_uniform("direction", UniformValue::Sequence{1.0, 2.0}), ArgumentError);
    EXPECT_THROW(program->set_uniform("offset", 1.5), ArgumentError);
    EXPECT_THROW(program->set_uniform("mask_word", -1), ArgumentError);
    EXPECT_THROW(program->set_uniform("offset", std::int64_t{1} << 40), ArgumentError);
    try {
        program->set_uniform("direction", 1.0);
        ADD_FAILURE() << "a scalar was written to a vec3";
    } catch (const ArgumentError& error) {
        // The message names the uniform, its GLSL type and both counts.
        EXPECT_STREQ(error.what(), "Uniform 'direction' of type vec3 takes 3 values, got 1.");
    }
    program->release();
}

TEST_F(GlShaderProgramGlTest, AbsentUniformsAreLookupErrorsNamingThem) {
    auto program = GlShaderProgram::compute(UNIFORM_ECHO);
    try {
        (*program)["removed_by_compiler"];
        ADD_FAILURE() << "an absent uniform was found";
    } catch (const LookupError& error) {
        EXPECT_STREQ(error.what(), "removed_by_compiler");
    }
    EXPECT_EQ(program->get("removed_by_compiler"), nullptr);
    // The array's base name and its `[0]` form resolve to the same entry.
    EXPECT_EQ(&(*program)["weights"], &(*program)["weights[0]"]);
    program->release();
}

TEST_F(GlShaderProgramGlTest, IdentityAndReleaseFollowTheInterface) {
    auto first = GlShaderProgram::compute(UNIFORM_ECHO);
    auto second = GlShaderProgram::compute(UNIFORM_ECHO);
    // Two programs built from the same source still have different identities.
    EXPECT_NE(first->identity(), second->identity());
    const GLuint name = first->glo();
    EXPECT_EQ(glIsProgram(name), GL_TRUE);
    first->release();
    // Release sets the GL name to 0 and deletes the program object.
    EXPECT_EQ(first->glo(), 0u);
    EXPECT_EQ(glIsProgram(name), GL_FALSE);
    // A second release must not throw, and it leaves other programs alive.
    first->release();
    EXPECT_EQ(glIsProgram(second->glo()), GL_TRUE);
    second->release();
}

TEST_F(GlShaderProgramGlTest, DriverRejectionsCarryTheLog) {
    // Returns the error text, or a marker when nothing threw, so a build that fails to throw also
    // fails the prefix checks.
    const auto message_of = [](auto&& build) -> std::string {
        try {
            build();
        } catch (const OpenGLProgramError& error) {
            return error.what();
        }
        return "<no error>";
    };
    const std::string compile = message_of([] { GlShaderProgram::compute("#version 430 core\nvoid main() { x; }\n"); });
    EXPECT_TRUE(compile.starts_with("Compute shader compile failed:\n")) << compile;
    // The driver's log must follow the prefix, not just the prefix alone.
    EXPECT_GT(compile.size(), std::string("Compute shader compile failed:\n").size());

    // A stage without an entry point compiles but cannot link.
    const char* vertex = "#version 410 core\nin vec2 in_vert;\nvoid main() { gl_Position = vec4(in_vert, 0.0, 1.0); }\n";
    // The fragment stage defines `shade` but no `main`, so it compiles and then the link fails.
    const char* fragment = "#version 410 core\nout vec4 color;\nvoid shade() { color = vec4(1.0); }\n";
    const std::string link = message_of([&] { GlShaderProgram::graphics(vertex, fragment); });
    EXPECT_TRUE(link.starts_with("Program link failed:\n")) << link;
    EXPECT_NE(link.find("main"), std::string::npos) << link;
}

TEST_F(GlShaderProgramGlTest, GraphicsProgramsFindTheirInputsAndRefuseDispatch) {
    const char* vertex =
        "#version 410 core\nin vec2 in_vert;\nin vec2 in_uv;\nout vec2 v_uv;\n"
        "void main() { v_uv = in_uv; gl_Position = vec4(in_vert, 0.0, 1.0); }\n";
    const char* fragment =
        "#version 410 core\nin vec2 v_uv;\nuniform sampler2D tex;\nuniform bool hud_enabled;\nout vec4 color;\n"
        "void main() { color = hud_enabled ? texture(tex, v_uv) : vec4(0.0); }\n";
    auto program = GlShaderProgram::graphics(vertex, fragment);
    // Active vertex inputs have locations; an undeclared input gives an empty optional.
    EXPECT_TRUE(program->attribute_location("in_vert").has_value());
    EXPECT_TRUE(program->attribute_location("in_uv").has_value());
    EXPECT_FALSE(program->attribute_location("in_color").has_value());
    // A sampler takes an int write naming its texture unit, which reads back as 0.
    program->set_uniform("tex", 0);
    program->set_uniform("hud_enabled", true);
    GLint unit = -1;
    glGetUniformiv(program->glo(), glGetUniformLocation(program->glo(), "tex"), &unit);
    EXPECT_EQ(unit, 0);
    // Graphics programs have no dispatch, so `run` throws StateError.
    EXPECT_THROW(program->run(), StateError);
    program->release();
}

}  // namespace
}  // namespace voxmire
