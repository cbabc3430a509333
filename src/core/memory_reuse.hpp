// How the process's allocator treats freed memory. Saving and streaming free and allocate the
// same large buffers again and again; memory handed back to the kernel after each one comes
// back as page faults on the next. Called first thing in `main` (the game's, the test
// runner's and the benchmarks'), before any thread exists, so the workers get it too.
#pragma once

namespace voxmire {

// Keeps large freed blocks for reuse instead of unmapping or trimming them (glibc); elsewhere
// the system allocator already keeps them, and this does nothing.
void keep_freed_memory_for_reuse();

}  // namespace voxmire
