/*
 * Computes the coarse distance field in two ways so tests can compare them. The CPU reference
 * scans every occupied cell and the volume's outside faces for each ring cell and takes Chebyshev
 * distances. The GPU driver runs the production compute program through its X, Y and Z stages on
 * two transform textures. Both address cells by ring texel, and logical positions wrap through the
 * ring origin. run_and_read uploads a ring, runs the stages and reads back the coarse volume and
 * texture A, so its result has the same shape as the reference's.
 */
#include "support/coarse_distance_field.hpp"

#include <algorithm>
#include <cstdlib>

#include "core/rendering/coarse_distance_field.hpp"
#include "core/shader_compiler/shader_source.hpp"
#include "support/shader_probe.hpp"

namespace voxmire::testing {
namespace {

constexpr int WATER_ONLY = COARSE_MASK_WATER;
// Only solid blockers and lava count toward the upward and sun distances; water-only cells count
// toward `any` alone.
constexpr int SHADOW_BLOCKER = COARSE_MASK_SOLID_BLOCKER | COARSE_MASK_LAVA;
constexpr GLuint SUN_SHADOW_DISTANCE_UNIT = 12;

struct OccupiedCell {
    std::array<int, 3> logical;
    int category_bits;
};

// Lists occupied cells by logical position with their category bits; the mask drops other bits of
// the byte, such as a stored distance.
std::vector<OccupiedCell> occupied_cells(const CoarseRing& ring) {
    std::vector<OccupiedCell> cells;
    for (int z = 0; z < ring.size[2]; ++z) {
        for (int y = 0; y < ring.size[1]; ++y) {
            for (int x = 0; x < ring.size[0]; ++x) {
                const int bits = ring.bytes[ring.index(ring.texel_of_logical({x, y, z}))] & COARSE_MASK_ANY_VOXEL;
                if (bits != 0) {
                    cells.push_back({{x, y, z}, bits});
                }
            }
        }
    }
    return cells;
}

struct CellDistances {
    int any;
    int upward;
    int positive_z;
    int negative_z;
};

// Each field is the largest d whose region holds no relevant cell and no occupied outside face;
// faces are whole planes at logical -1 and at the size on every axis.
CellDistances cell_distances(const CoarseRing& ring, std::array<int, 3> c, const std::vector<OccupiedCell>& cells) {
    const auto [sx, sy, sz] = ring.size;
    // Distance to the top face at logical sy; for example, sy = 8 and c[1] = 5 give 3.
    const int up_face = sy - c[1];
    CellDistances d{};
    // Faces sit at -1 and at the size, so a cell at x = 0 starts at 1 and one at x = sx - 1 also
    // starts at 1; every value is capped at COARSE_DISTANCE_MAX.
    d.any = std::min({COARSE_DISTANCE_MAX, c[0] + 1, sx - c[0], c[1] + 1, up_face, c[2] + 1, sz - c[2]});
    // Upward and sun distances look only up, so the bottom face never limits them, and the sun
    // distances see only the top face and their own z face.
    d.upward = std::min({COARSE_DISTANCE_MAX, c[0] + 1, sx - c[0], up_face, c[2] + 1, sz - c[2]});
    d.positive_z = std::min({COARSE_DISTANCE_MAX, up_face, sz - c[2]});
    d.negative_z = std::min({COARSE_DISTANCE_MAX, up_face, c[2] + 1});
    for (const OccupiedCell& cell : cells) {
        const int dx = cell.logical[0] - c[0];
        const int dy = cell.logical[1] - c[1];
        const int dz = cell.logical[2] - c[2];
        d.any = std::min(d.any, std::max({std::abs(dx), std::abs(dy), std::abs(dz)}));
        // Cells below (dy < 0) or without blocker bits leave the directional distances alone.
        if ((cell.category_bits & SHADOW_BLOCKER) == 0 || dy < 0) {
            continue;
        }
        d.upward = std::min(d.upward, std::max({std::abs(dx), dy, std::abs(dz)}));
        // Sun distances use only blockers in the same x plane, as Chebyshev distance over dy and
        // |dz|; a blocker with dz = 0 counts for both. For example, c = (2,3,4) and a blocker at
        // (2,5,6) give positive_z at most 2.
        if (dx != 0) {
            continue;
        }
        if (dz >= 0) {
            d.positive_z = std::min(d.positive_z, std::max(dy, dz));
        }
        if (dz <= 0) {
            d.negative_z = std::min(d.negative_z, std::max(dy, -dz));
        }
    }
    return d;
}

GLuint create_transform_texture(std::array<int, 3> size) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_3D, texture);
    glTexStorage3D(GL_TEXTURE_3D, 1, GL_R16UI, size[0], size[1], size[2]);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_3D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return texture;
}

void bind_layered_image(GLuint unit, GLuint texture, GLenum access, GLenum format) {
    glBindImageTexture(unit, texture, 0, GL_TRUE, 0, access, format);
}

}  // namespace

std::array<int, 3> CoarseRing::texel_of_logical(std::array<int, 3> logical) const {
    std::array<int, 3> texel{};
    for (int axis = 0; axis < 3; ++axis) {
        texel[axis] = logical[axis] + origin[axis];
        // Wraps only once, so it needs logical + origin < 2 * size; for example, size 8, origin 5
        // and logical 6 give texel 3.
        if (texel[axis] >= size[axis]) {
            texel[axis] -= size[axis];
        }
    }
    return texel;
}

CoarseDistanceResult reference_coarse_distance_field(const CoarseRing& ring) {
    const std::vector<OccupiedCell> cells = occupied_cells(ring);
    CoarseDistanceResult result;
    result.coarse_bytes.assign(ring.bytes.size(), 0);
    result.sun_texels.assign(ring.bytes.size(), 0);
    for (int z = 0; z < ring.size[2]; ++z) {
        for (int y = 0; y < ring.size[1]; ++y) {
            for (int x = 0; x < ring.size[0]; ++x) {
                const std::size_t index = ring.index(ring.texel_of_logical({x, y, z}));
                const int bits = ring.bytes[index] & COARSE_MASK_ANY_VOXEL;
                const CellDistances d = cell_distances(ring, {x, y, z}, cells);
                // An occupied cell is at distance 0 from itself in `any`, so water-only cells take
                // `upward`, which skips non-blocking cells such as themselves.
                const int distance = bits == WATER_ONLY ? d.upward : d.any;
                result.coarse_bytes[index] = static_cast<std::uint8_t>(bits | (distance << COARSE_DISTANCE_SHIFT));
                if (bits == WATER_ONLY) {
                    // Only water-only cells get sun distances; every other texel stays 0.
                    result.sun_texels[index] =
                        static_cast<std::uint16_t>((d.positive_z << COARSE_SUN_POSITIVE_Z_DISTANCE_SHIFT) |
                                                   (d.negative_z << COARSE_SUN_NEGATIVE_Z_DISTANCE_SHIFT));
                }
            }
        }
    }
    return result;
}

CoarseDistanceFieldDriver::CoarseDistanceFieldDriver(std::array<int, 3> size)
    : size_(size),
      program_(RawComputeProgram::from_source(load_shader_source(production_shader_path("coarse_distance_field.comp")))),
      textures_{create_transform_texture(size), create_transform_texture(size)} {}

CoarseDistanceFieldDriver::~CoarseDistanceFieldDriver() { glDeleteTextures(2, textures_.data()); }

// Stage X reads the coarse volume and writes A, Y reads A and writes B, and Z reads B, writes A
// and rewrites the coarse volume, so A ends holding the stage Z output.
void CoarseDistanceFieldDriver::run(GLuint coarse_volume_texture, std::array<int, 3> origin) {
    const GLuint a = textures_[0];
    const GLuint b = textures_[1];
    program_->set_uniform("coarse_gpu_size", size_);
    program_->set_uniform("coarse_gpu_origin", origin);
    // Makes image writes issued before run visible to stage X.
    glMemoryBarrier(GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    for (const CoarseDistanceStage stage : COARSE_DISTANCE_STAGES) {
        switch (stage) {
            case CoarseDistanceStage::X:
                bind_layered_image(4, coarse_volume_texture, GL_READ_WRITE, GL_R8UI);
                bind_layered_image(6, a, GL_WRITE_ONLY, GL_R16UI);
                break;
            case CoarseDistanceStage::Y:
                bind_layered_image(5, a, GL_READ_ONLY, GL_R16UI);
                bind_layered_image(6, b, GL_WRITE_ONLY, GL_R16UI);
                break;
            case CoarseDistanceStage::Z:
                bind_layered_image(4, coarse_volume_texture, GL_READ_WRITE, GL_R8UI);
                bind_layered_image(5, b, GL_READ_ONLY, GL_R16UI);
                bind_layered_image(6, a, GL_WRITE_ONLY, GL_R16UI);
                break;
        }
        program_->set_uniform("coarse_distance_stage", static_cast<int>(stage));
        const auto groups = coarse_distance_dispatch_groups(stage, size_);
        program_->run(groups[0], groups[1], groups[2]);
        // After Z, fetch and update barriers are added as well, because A and the coarse volume
        // are then sampled or read back rather than used as images.
        glMemoryBarrier(stage == CoarseDistanceStage::Z ? GL_SHADER_IMAGE_ACCESS_BARRIER_BIT |
                                                              GL_TEXTURE_FETCH_BARRIER_BIT |
                                                              GL_TEXTURE_UPDATE_BARRIER_BIT
                                                        : GL_SHADER_IMAGE_ACCESS_BARRIER_BIT);
    }
    // Leaves A bound on texture unit 12 for later sampling, then makes unit 0 active again.
    glActiveTexture(GL_TEXTURE0 + SUN_SHADOW_DISTANCE_UNIT);
    glBindTexture(GL_TEXTURE_3D, a);
    glActiveTexture(GL_TEXTURE0);
}

CoarseDistanceResult CoarseDistanceFieldDriver::run_and_read(const CoarseRing& ring) {
    const ProbeTexture volume(GL_R8UI, GL_RED_INTEGER, GL_UNSIGNED_BYTE, ring.size, ring.bytes.data(), 5);
    run(volume.name(), ring.origin);
    CoarseDistanceResult result;
    // The uploaded volume was rewritten in place by the stages, so reading it gives the bits
    // combined with the distances.
    result.coarse_bytes = read_texture_texels<std::uint8_t>(GL_TEXTURE_3D, volume.name(), GL_RED_INTEGER,
                                                            GL_UNSIGNED_BYTE, ring.bytes.size());
    result.sun_texels = read_texture_texels<std::uint16_t>(GL_TEXTURE_3D, textures_[0], GL_RED_INTEGER,
                                                           GL_UNSIGNED_SHORT, ring.bytes.size());
    return result;
}

}  // namespace voxmire::testing
