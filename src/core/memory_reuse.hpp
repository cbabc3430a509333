// How the process's allocator treats freed memory. Saving and streaming free and allocate the
// same large buffers again and again; memory handed back to the kernel after each one comes
// back as page faults on the next. keep_freed_memory_for_reuse is called first thing in `main`
// (the game's, the test runner's and the benchmarks'), before any thread exists, so the
// workers get it too.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

// Has the kernel fill the pages of `range` now (writable, zeroed where never written before)
// instead of one fault at a time on first use; where it cannot (before Linux 5.14, elsewhere),
// nothing is done and the pages fault in as they are used.
void fault_in_pages(std::span<std::byte> range);

// Room in the calling thread's heap whose pages a thread of its own faults in while the caller
// goes on; `release` hands the room back to that heap, so the caller's next allocations (up to
// about `bytes`) find their pages in. On a machine where the first touch of memory is dear, a
// whole-window load spends a good part of its light and upload steps faulting in the small
// arrays it makes. The room is at most MAX_BYTES, so that glibc never gives it back to the
// kernel at once (its trim threshold); elsewhere than glibc on Linux nothing is reserved.
class HeapRoomPrefault {
public:
    static constexpr std::size_t MAX_BYTES = std::size_t{112} << 20;

    explicit HeapRoomPrefault(std::size_t bytes);
    HeapRoomPrefault(const HeapRoomPrefault&) = delete;
    HeapRoomPrefault& operator=(const HeapRoomPrefault&) = delete;
    // Releases the room if that has not happened yet.
    ~HeapRoomPrefault();

    // Waits for the faulting thread, then frees the room into the heap; later calls do nothing.
    // Call it on the thread that made the room.
    void release();

private:
    std::vector<void*> blocks_;
    std::thread thread_;
};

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
