/*
 * Builds coarse category masks by OR-ing the category of every block in each coarse cube into one
 * byte, and checks mask shapes for the summary builders. The input is read once in storage order,
 * X fastest, and each run of coarse_scale X blocks is folded into its cube's byte. A cube collects
 * its Y and Z rows over several visits. Bad shapes and scales throw ArgumentError before any mask
 * is built.
 */
#include "core/rendering/voxel_summaries/coarse_voxel_mask.hpp"

#include <fmt/format.h>

#include "utils/errors.hpp"
#include "utils/text_format.hpp"

namespace voxmire {

namespace {

std::string shape_text(const std::array<int, 3>& shape) {
    return format_tuple({shape[0], shape[1], shape[2]});
}

void check_coarse_scale(int coarse_scale) {
    if (coarse_scale <= 0) {
        throw ArgumentError(fmt::format("coarse_scale must be greater than zero, got {}", coarse_scale));
    }
}

}  // namespace

CoarseVoxelMask::CoarseVoxelMask(std::array<int, 3> shape, std::vector<std::uint8_t> bytes)
    : shape_(shape), bytes_(std::move(bytes)) {
    // Negative axes are rejected before they are cast to size_t, where they would wrap to huge
    // counts.
    const bool valid_shape = shape[0] >= 0 && shape[1] >= 0 && shape[2] >= 0;
    if (!valid_shape || bytes_.size() != static_cast<std::size_t>(shape[0]) * static_cast<std::size_t>(shape[1]) *
                                            static_cast<std::size_t>(shape[2])) {
        throw ArgumentError(fmt::format("Coarse voxel mask of shape {} cannot hold {} bytes", shape_text(shape),
                                        bytes_.size()));
    }
}

CoarseVoxelMask build_coarse_voxel_mask(std::span<const std::uint8_t> blocks, std::array<int, 3> shape,
                                        int coarse_scale) {
    // The scale is checked first, since the modulo below would divide by zero.
    check_coarse_scale(coarse_scale);
    std::size_t volume = 1;
    for (int axis : shape) {
        if (axis < 0 || axis % coarse_scale != 0) {
            throw ArgumentError(fmt::format("Block array shape {} is not a multiple of coarse_scale {}",
                                            shape_text(shape), coarse_scale));
        }
        volume *= static_cast<std::size_t>(axis);
    }
    if (blocks.size() != volume) {
        throw ArgumentError(
            fmt::format("Block array of shape {} cannot hold {} blocks", shape_text(shape), blocks.size()));
    }
    const std::array<int, 3> coarse_shape = {shape[0] / coarse_scale, shape[1] / coarse_scale, shape[2] / coarse_scale};
    // Exact because every axis is a multiple of the scale, and the zero fill lets the later ORs
    // accumulate.
    std::vector<std::uint8_t> mask(volume / (static_cast<std::size_t>(coarse_scale) * coarse_scale * coarse_scale), 0);
    std::size_t source = 0;
    for (int z = 0; z < shape[2]; ++z) {
        for (int y = 0; y < shape[1]; ++y) {
            // Start of the coarse row for this block row. Example: shape 16^3 at scale 4 maps y 5
            // and z 9 to coarse row 1 of layer 2, offset 4 * (1 + 4 * 2) = 36.
            std::uint8_t* row = mask.data() + static_cast<std::size_t>(coarse_shape[0]) *
                                                  static_cast<std::size_t>(y / coarse_scale + coarse_shape[1] * (z / coarse_scale));
            for (int cx = 0; cx < coarse_shape[0]; ++cx) {
                std::uint8_t bits = 0;
                // source advances through the X row in step with cx, so the runs cover the row
                // exactly.
                for (int i = 0; i < coarse_scale; ++i) {
                    bits |= COARSE_CATEGORY_BY_BLOCK_ID[blocks[source++]];
                }
                // OR rather than assign, because the scale * scale block rows of each cube write
                // the same bytes.
                row[cx] |= bits;
            }
        }
    }
    return CoarseVoxelMask(coarse_shape, std::move(mask));
}

CoarseVoxelMask build_coarse_voxel_mask(const ChunkBytes& blocks, int coarse_scale) {
    return build_coarse_voxel_mask(blocks, {CHUNK_SIZE, CHUNK_SIZE, CHUNK_SIZE}, coarse_scale);
}

int validated_coarse_mask_size(const CoarseVoxelMask& mask, int coarse_scale, std::string_view summary_name) {
    check_coarse_scale(coarse_scale);
    if (CHUNK_SIZE % coarse_scale != 0) {
        throw ArgumentError(fmt::format("chunk_size must be divisible by coarse_scale: chunk_size={}, coarse_scale={}",
                                        CHUNK_SIZE, coarse_scale));
    }
    const int size = CHUNK_SIZE / coarse_scale;
    const std::array<int, 3> expected = {size, size, size};
    if (mask.shape() != expected) {
        throw ArgumentError(fmt::format("Coarse voxel mask has invalid shape for {}: expected={}, actual={}",
                                        summary_name, shape_text(expected), shape_text(mask.shape())));
    }
    return size;
}

}  // namespace voxmire
