// The chunk manager's upload queue: one unbounded FIFO from the loader threads to the main
// thread. Loader threads put materialised chunks and failure records; the main thread also
// puts committed chunks that gameplay changed, as render-update triggers. Only the main thread
// takes. Items are shared pointers because the identity of a chunk object matters: a trigger
// is the very chunk committed at its coordinate.
#pragma once

#include <memory>
#include <variant>

#include "utils/blocking_queue.hpp"
#include "world/chunk.hpp"
#include "world/chunk_streaming/chunk_loading/chunk_load_failure.hpp"

namespace voxmire {

using UploadQueueItem = std::variant<std::shared_ptr<Chunk>, ChunkLoadFailure>;
using UploadQueue = BlockingQueue<UploadQueueItem>;

}  // namespace voxmire
