// How the process's allocator treats freed memory. Saving and streaming free and allocate the
// same large buffers again and again; memory handed back to the kernel after each one comes
// back as page faults on the next. keep_freed_memory_for_reuse is called first thing in `main`
// (the game's, the test runner's and the benchmarks'), before any thread exists, so the
// workers get it too.
#pragma once

#include <cstddef>

namespace voxmire {

// Keeps large freed blocks for reuse instead of unmapping or trimming them (glibc); elsewhere
// the system allocator already keeps them, and this does nothing.
void keep_freed_memory_for_reuse();

// Makes room in the calling thread's own heap for about `bytes` of allocations to come, in one
// step: glibc grows a thread's heap by exactly each allocation that does not fit, one mprotect
// each, and each of those holds up the page faults of every other thread of the process. The
// room outlives the thread and serves the next thread that takes over its heap. Only address
// space is set aside; no page is touched. Elsewhere this does nothing.
void reserve_thread_heap(std::size_t bytes);

}  // namespace voxmire
