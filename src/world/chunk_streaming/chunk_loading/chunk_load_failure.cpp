/*
 * Builds the message of a chunk load failure from the coordinate and the text of the wrapped
 * error.
 */
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"

#include <string>

#include "utils/text_format.hpp"

namespace voxmire {

namespace {

// Gives an empty text for a null pointer or a non-std exception, so the message then ends in ": ".
std::string error_text(const std::exception_ptr& error) {
    if (!error) {
        return {};
    }
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        return exception.what();
    } catch (...) {
        return {};
    }
}

}  // namespace

// The base is initialised first, so error_text reads the parameter before it is moved into the
// member.
ChunkLoadFailure::ChunkLoadFailure(const ChunkCoord& coord, std::exception_ptr error)
    : VoxmireError("Failed to load chunk " + format_tuple({coord.x, coord.y, coord.z}) + ": " + error_text(error)),
      coord(coord),
      error(std::move(error)) {}

}  // namespace voxmire
