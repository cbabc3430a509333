// The coarse distance field pass for tests and benchmarks: a driver that owns the two transform
// textures, binds them per stage as layered images and places the barriers the backend places;
// and a brute-force CPU reference of the pass's results written from what they mean (nearest
// relevant cell or occupied outside face in Chebyshev distance), not from the three stages.
// The driver needs a current OpenGL 4.3 context; main thread only.
#pragma once

#include <epoxy/gl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/shader_compiler/raw_compute_program.hpp"

namespace voxmire::testing {

// Ring texel (x, y, z) at index x + sx * (y + sy * z).
struct CoarseRing {
    std::array<int, 3> size{};
    std::array<int, 3> origin{};
    std::vector<std::uint8_t> bytes;

    std::size_t index(std::array<int, 3> texel) const {
        return static_cast<std::size_t>(texel[0]) +
               static_cast<std::size_t>(size[0]) *
                   (static_cast<std::size_t>(texel[1]) + static_cast<std::size_t>(size[1]) * texel[2]);
    }
    // The ring texel of a logical cell (logical 0 is the window's minimum coarse cell).
    std::array<int, 3> texel_of_logical(std::array<int, 3> logical) const;
};

struct CoarseDistanceResult {
    std::vector<std::uint8_t> coarse_bytes;  // the coarse volume after the pass, by ring texel
    std::vector<std::uint16_t> sun_texels;   // texture A, by ring texel; meaningful for water-only cells
};

// The results the pass must produce for `ring`.
CoarseDistanceResult reference_coarse_distance_field(const CoarseRing& ring);

class CoarseDistanceFieldDriver {
public:
    // Compiles the production program and creates textures A and B of the ring's size.
    explicit CoarseDistanceFieldDriver(std::array<int, 3> size);
    CoarseDistanceFieldDriver(const CoarseDistanceFieldDriver&) = delete;
    CoarseDistanceFieldDriver& operator=(const CoarseDistanceFieldDriver&) = delete;
    ~CoarseDistanceFieldDriver();

    RawComputeProgram& program() { return *program_; }
    GLuint texture_a() const { return textures_[0]; }

    // The three stages over the r8ui coarse volume texture; A is left bound to texture unit 12.
    void run(GLuint coarse_volume_texture, std::array<int, 3> origin);
    // Uploads the ring into a new coarse volume texture, runs the pass, and reads both results.
    CoarseDistanceResult run_and_read(const CoarseRing& ring);

private:
    std::array<int, 3> size_;
    std::unique_ptr<RawComputeProgram> program_;
    std::array<GLuint, 2> textures_{};
};

}  // namespace voxmire::testing
