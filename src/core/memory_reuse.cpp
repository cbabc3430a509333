#include "core/memory_reuse.hpp"

#include <algorithm>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace voxmire {
namespace {

constexpr std::size_t MMAP_THRESHOLD_BYTES = 32 * 1024 * 1024;
constexpr std::size_t TRIM_THRESHOLD_BYTES = 128 * 1024 * 1024;

}  // namespace

void keep_freed_memory_for_reuse() {
#if defined(__GLIBC__)
    // A fixed mapping threshold also stops glibc from moving it on its own: region buffers and
    // chunk batches (up to a few MiB) come from the heap and go back to it, and the heap's top
    // is only trimmed once this much lies free there.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_BYTES));
    mallopt(M_TRIM_THRESHOLD, static_cast<int>(TRIM_THRESHOLD_BYTES));
#endif
}

void reserve_thread_heap(std::size_t bytes) {
#if defined(__GLIBC__)
    // Below the mapping threshold the block comes from the thread's heap, which grows once to
    // hold it; freed, it stays there as room (the trim threshold is far larger). The volatile
    // store keeps the compiler from dropping the pair.
    void* volatile block = std::malloc(std::min(bytes, MMAP_THRESHOLD_BYTES - 4096));
    std::free(block);
#else
    static_cast<void>(bytes);
#endif
}

}  // namespace voxmire
