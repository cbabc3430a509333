// Programs compiled through the renderer's general OpenGL layer (libepoxy): a compute program,
// or a vertex and fragment program for the composite and loading passes. Each knows the
// declared type of every active uniform and converts written values to it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/shader_compiler/shader_program.hpp"

namespace voxmire {

class GlShaderProgram final : public ShaderProgram {
public:
    // Compile and link on the current context. A rejected stage fails with OpenGLProgramError
    // "{Stage} shader compile failed:\n{log}" (Compute, Vertex or Fragment), a rejected link with
    // "Program link failed:\n{log}"; no shader or program object is left behind either way.
    static std::unique_ptr<GlShaderProgram> compute(std::string_view source);
    static std::unique_ptr<GlShaderProgram> graphics(std::string_view vertex_source, std::string_view fragment_source);

    ~GlShaderProgram() override;

    std::uint32_t glo() const noexcept override { return glo_; }
    bool is_compute() const noexcept { return compute_; }
    ProgramUniform& operator[](std::string_view name) override;
    ProgramUniform* get(std::string_view name) override;
    void run(std::uint32_t x = 1, std::uint32_t y = 1, std::uint32_t z = 1) override;
    void release() override;

    // Makes the program current for drawing.
    void use();
    // The location of an active vertex input, or nothing when the program has none of that name.
    std::optional<int> attribute_location(std::string_view name) const;

    class Uniform;

private:
    GlShaderProgram(std::uint32_t glo, bool compute);
    void collect_active_uniforms();

    std::uint32_t glo_;
    bool compute_;
    // Every active uniform, gathered once after linking (arrays also under their bare name).
    std::map<std::string, std::shared_ptr<Uniform>, std::less<>> uniforms_;
};

}  // namespace voxmire
