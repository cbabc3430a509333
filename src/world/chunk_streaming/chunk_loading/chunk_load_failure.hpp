// A background load or generation that failed: an error the main thread raises and a record
// that travels through the upload queue. It keeps the underlying error whole, so the main
// thread can raise the loader thread's own error again.
#pragma once

#include <exception>

#include "utils/errors.hpp"
#include "world/chunk_coord.hpp"

namespace voxmire {

class ChunkLoadFailure : public VoxmireError {
public:
    // `coord` is the coordinate the failure is attributed to (the first of the failed job or
    // batch); the message is "Failed to load chunk (4, -1, 7): " and the error's text.
    ChunkLoadFailure(const ChunkCoord& coord, std::exception_ptr error);
    const char* kind() const noexcept override { return "ChunkLoadFailure"; }

    ChunkCoord coord;
    std::exception_ptr error;
};

}  // namespace voxmire
