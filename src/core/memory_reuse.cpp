#include "core/memory_reuse.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#if defined(__GLIBC__)
#include <malloc.h>
#include <unistd.h>
#endif

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace voxmire {
namespace {

constexpr std::size_t MMAP_THRESHOLD_BYTES = 32 * 1024 * 1024;
constexpr std::size_t TRIM_THRESHOLD_BYTES = 128 * 1024 * 1024;
constexpr std::string_view HUGE_PAGE_TUNABLE = "glibc.malloc.hugetlb";
// Below the mapping threshold, so that each block comes from the heap and goes back to it.
constexpr std::size_t HEAP_ROOM_BLOCK_BYTES = std::size_t{16} << 20;
constexpr std::size_t PAGE_BYTES = 4096;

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

void fault_in_pages(std::span<std::byte> range) {
#if defined(__linux__)
    // MADV_POPULATE_WRITE (Linux 5.14): the kernel fills the pages without a fault each.
    constexpr int POPULATE_WRITE = 23;
    ::madvise(range.data(), range.size(), POPULATE_WRITE);
#else
    static_cast<void>(range);
#endif
}

HeapRoomPrefault::HeapRoomPrefault(std::size_t bytes) {
#if defined(__GLIBC__) && defined(__linux__)
    const std::size_t room = std::min(bytes, MAX_BYTES);
    for (std::size_t made = 0; made < room; made += HEAP_ROOM_BLOCK_BYTES) {
        void* block = std::malloc(HEAP_ROOM_BLOCK_BYTES);
        if (block == nullptr) {
            break;
        }
        blocks_.push_back(block);
    }
    if (blocks_.empty()) {
        return;
    }
    try {
        thread_ = std::thread([blocks = blocks_] {
            for (void* block : blocks) {
                // Whole pages inside the block only: the allocator's own header lies before it.
                const auto start = (reinterpret_cast<std::uintptr_t>(block) + PAGE_BYTES - 1) & ~(PAGE_BYTES - 1);
                const auto end = (reinterpret_cast<std::uintptr_t>(block) + HEAP_ROOM_BLOCK_BYTES) & ~(PAGE_BYTES - 1);
                fault_in_pages({reinterpret_cast<std::byte*>(start), end - start});
            }
        });
    } catch (const std::system_error&) {
        // No thread: the room is still there, its pages fault in as they are used.
    }
#else
    static_cast<void>(bytes);
#endif
}

HeapRoomPrefault::~HeapRoomPrefault() { release(); }

void HeapRoomPrefault::release() {
    if (thread_.joinable()) {
        thread_.join();
    }
    for (void* block : blocks_) {
        std::free(block);
    }
    blocks_.clear();
}

std::optional<std::string> tunables_for_large_pages(const char* current_tunables, std::string_view huge_page_mode) {
    // "always" gives large mappings huge pages already, "never" gives none; only the madvise mode
    // waits to be asked.
    if (huge_page_mode.find("[madvise]") == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view current = current_tunables != nullptr ? current_tunables : "";
    // Whatever value is there, the user's own or ours after the relaunch, stays.
    if (current.find(HUGE_PAGE_TUNABLE) != std::string_view::npos) {
        return std::nullopt;
    }
    std::string tunables(current);
    if (!tunables.empty()) {
        tunables += ':';
    }
    tunables += HUGE_PAGE_TUNABLE;
    tunables += "=1";
    return tunables;
}

void relaunch_with_large_pages(char** argv) {
#if defined(__GLIBC__) && defined(__linux__)
    // Read and closed here: the stream's descriptor would otherwise outlive the exec.
    const std::string mode = [] {
        std::ifstream mode_file("/sys/kernel/mm/transparent_hugepage/enabled");
        return std::string{std::istreambuf_iterator<char>(mode_file), std::istreambuf_iterator<char>()};
    }();
    const char* current = std::getenv("GLIBC_TUNABLES");
    const std::optional<std::string> tunables = tunables_for_large_pages(current, mode);
    if (!tunables) {
        return;
    }
    const std::optional<std::string> previous = current != nullptr ? std::optional<std::string>(current) : std::nullopt;
    if (setenv("GLIBC_TUNABLES", tunables->c_str(), 1) != 0) {
        return;
    }
    // By its own path, so the process keeps its name ("exe" otherwise, which ps, top and pkill
    // show); a program whose file has gone since it started runs again through the kernel's link.
    std::error_code error;
    const std::filesystem::path own = std::filesystem::read_symlink("/proc/self/exe", error);
    const bool own_file_there = !error && own.is_absolute() && std::filesystem::exists(own, error);
    execv(own_file_there ? own.c_str() : "/proc/self/exe", argv);
    // Still here: the program goes on as it is, with the environment it was given.
    if (previous) {
        setenv("GLIBC_TUNABLES", previous->c_str(), 1);
    } else {
        unsetenv("GLIBC_TUNABLES");
    }
#else
    static_cast<void>(argv);
#endif
}

}  // namespace voxmire
