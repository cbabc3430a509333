#include "core/memory_reuse.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace voxmire {

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    // A fixed mapping threshold also stops glibc from moving it on its own: region buffers and
    // chunk batches (up to a few MiB) come from the heap and go back to it, and the heap's top
    // is only trimmed once this much lies free there.
    constexpr int MMAP_THRESHOLD_BYTES = 32 * 1024 * 1024;
    constexpr int TRIM_THRESHOLD_BYTES = 128 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD_BYTES);
    mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD_BYTES);
#endif
}

}  // namespace voxmire
