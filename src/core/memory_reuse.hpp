// How the process's allocator treats freed memory. Saving and streaming free and allocate the
// same large buffers again and again; memory handed back to the kernel after each one comes
// back as page faults on the next. keep_freed_memory_for_reuse is called first thing in `main`
// (the game's, the test runner's and the benchmarks'), before any thread exists, so the
// workers get it too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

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

// The GL driver allocates the voxel volume's textures (hundreds of MiB) with malloc and clears
// them on the main thread before the world can load; in 4 KiB pages that is one page fault per
// page. Where transparent huge pages are given only to memory that asks for them, glibc asks for
// them once its "glibc.malloc.hugetlb" tunable is set, which it reads only at process start: this
// runs the program again with the tunable added to GLIBC_TUNABLES and returns only when that is
// not needed or not possible (the tunable already named, huge pages always or never used, exec
// failing). Workers inherit the setting. Call it in `main` before any thread or window exists.
// Elsewhere this does nothing.
void relaunch_with_large_pages(char** argv);

// The GLIBC_TUNABLES value to relaunch with, given the current value (null when unset) and the
// contents of the kernel's transparent_hugepage/enabled file; nothing when no relaunch is due.
std::optional<std::string> tunables_for_large_pages(const char* current_tunables, std::string_view huge_page_mode);

}  // namespace voxmire
