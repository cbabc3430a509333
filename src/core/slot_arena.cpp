/*
 * Hands out fixed-size slots from 32 MiB blocks under one mutex. allocate takes the newest freed
 * slot; otherwise it bumps through the never-used tail of the current block, moving to the next
 * mapped block or mapping a new one. deallocate only pushes onto the free list. reserve maps
 * blocks ahead and returns the untouched ranges allocate will hand out next, without moving the
 * bump pointer, so SlotArenaPrefault can fault them in. Under AddressSanitizer, memory that is not
 * allocated stays poisoned.
 */
#include "core/slot_arena.hpp"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "core/memory_reuse.hpp"
#include "utils/errors.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VOXMIRE_POISON(address, bytes) ASAN_POISON_MEMORY_REGION(address, bytes)
#define VOXMIRE_UNPOISON(address, bytes) ASAN_UNPOISON_MEMORY_REGION(address, bytes)
#else
#define VOXMIRE_POISON(address, bytes) static_cast<void>(0)
#define VOXMIRE_UNPOISON(address, bytes) static_cast<void>(0)
#endif

namespace voxmire {
namespace {

constexpr std::size_t HUGE_PAGE_BYTES = std::size_t{2} << 20;

// Blocks start on a huge-page boundary so that every 2 MiB of them can be one huge page.
#if defined(__linux__)
std::span<std::byte> map_block() {
    // Maps one extra huge page of address space, so a 2 MiB-aligned run of BLOCK_BYTES lies inside
    // the mapping wherever it starts.
    const std::size_t mapped = SlotArena::BLOCK_BYTES + HUGE_PAGE_BYTES;
    void* address = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (address == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    // Rounds up to 2 MiB, then unmaps the head and tail. A mapping that starts 1 MiB past a
    // boundary loses a 1 MiB head and a 1 MiB tail; an aligned start loses only a 2 MiB tail.
    const std::uintptr_t aligned = (start + HUGE_PAGE_BYTES - 1) & ~(HUGE_PAGE_BYTES - 1);
    if (aligned > start) {
        ::munmap(address, aligned - start);
    }
    const std::uintptr_t end = aligned + SlotArena::BLOCK_BYTES;
    if (start + mapped > end) {
        ::munmap(reinterpret_cast<void*>(end), start + mapped - end);
    }
    auto* block = reinterpret_cast<std::byte*>(aligned);
    // Refused (no transparent huge pages in this kernel), the block keeps ordinary pages.
    ::madvise(block, SlotArena::BLOCK_BYTES, MADV_HUGEPAGE);
    return {block, SlotArena::BLOCK_BYTES};
}

void unmap_block(std::span<std::byte> block) { ::munmap(block.data(), block.size()); }
#else
std::span<std::byte> map_block() {
    // Aligned operator new throws std::bad_alloc itself, and unmap_block must delete with the same
    // alignment.
    auto* block = static_cast<std::byte*>(::operator new(SlotArena::BLOCK_BYTES, std::align_val_t{HUGE_PAGE_BYTES}));
    return {block, SlotArena::BLOCK_BYTES};
}

void unmap_block(std::span<std::byte> block) { ::operator delete(block.data(), std::align_val_t{HUGE_PAGE_BYTES}); }
#endif

std::size_t rounded_slot_bytes(std::size_t bytes) {
    if (bytes == 0 || bytes > SlotArena::BLOCK_BYTES) {
        throw ArgumentError(fmt::format("A slot of {} bytes does not fit a block of {} bytes.", bytes,
                                        SlotArena::BLOCK_BYTES));
    }
    // Rounds up to a multiple of 64, so 100 gives 128. BLOCK_BYTES is a multiple of 64, so a valid
    // size never rounds past a block.
    return (bytes + SlotArena::SLOT_ALIGNMENT - 1) / SlotArena::SLOT_ALIGNMENT * SlotArena::SLOT_ALIGNMENT;
}

}  // namespace

SlotArena::SlotArena(std::size_t slot_bytes) : slot_bytes_(rounded_slot_bytes(slot_bytes)) {}

SlotArena::~SlotArena() {
    for (const std::span<std::byte> block : blocks_) {
        // Unpoisons before release so the sanitizer does not flag later use of these addresses by
        // other allocations.
        VOXMIRE_UNPOISON(block.data(), block.size());
        unmap_block(block);
    }
}

void* SlotArena::allocate() {
    const std::lock_guard lock(mutex_);
    void* slot = nullptr;
    if (!free_slots_.empty()) {
        slot = free_slots_.back();
        free_slots_.pop_back();
    } else {
        if (fresh_ == fresh_end_) {
            // Blocks that reserve mapped ahead are used in order before any new one is mapped.
            const std::span<std::byte> block = next_block_ < blocks_.size() ? blocks_[next_block_] : map_block_locked();
            ++next_block_;
            fresh_ = block.data();
            // Stops at whole slots. With 192-byte slots a block holds 174762 of them, and its last
            // 128 bytes are never handed out.
            fresh_end_ = fresh_ + slots_per_block() * slot_bytes_;
        }
        slot = fresh_;
        fresh_ += slot_bytes_;
    }
    ++slots_in_use_;
    VOXMIRE_UNPOISON(slot, slot_bytes_);
    return slot;
}

void SlotArena::deallocate(void* slot) noexcept {
    // Poisons before taking the lock, so a use after free from any thread is reported.
    VOXMIRE_POISON(slot, slot_bytes_);
    const std::lock_guard lock(mutex_);
    // Room for every slot was made when its block was mapped, so this cannot throw.
    free_slots_.push_back(slot);
    --slots_in_use_;
}

std::size_t SlotArena::slots_in_use() const {
    const std::lock_guard lock(mutex_);
    return slots_in_use_;
}

std::size_t SlotArena::block_count() const {
    const std::lock_guard lock(mutex_);
    return blocks_.size();
}

std::span<std::byte> SlotArena::map_block_locked() {
    // Room in the lists first: deallocate must not fail, and a block must not leak.
    blocks_.reserve(blocks_.size() + 1);
    // Reserves capacity for every slot of every block, the new one included, so deallocate's
    // push_back never reallocates as long as each slot is freed once.
    free_slots_.reserve((blocks_.size() + 1) * slots_per_block());
    const std::span<std::byte> block = map_block();
    VOXMIRE_POISON(block.data(), block.size());
    // If map_block throws, the reservations do no harm. Once it succeeds, this push_back into
    // reserved capacity cannot fail, so the block is always recorded and unmapped in the
    // destructor.
    blocks_.push_back(block);
    return block;
}

std::vector<std::span<std::byte>> SlotArena::reserve(std::size_t slots) {
    const std::lock_guard lock(mutex_);
    // Freed slots are handed out first, and their pages are in already.
    slots -= std::min(slots, free_slots_.size());
    std::vector<std::span<std::byte>> fresh;
    // Counts the whole slots left in the block being filled. This is zero before the first
    // allocate, while both pointers are null.
    const std::size_t in_filling = static_cast<std::size_t>(fresh_end_ - fresh_) / slot_bytes_;
    if (slots > 0 && in_filling > 0) {
        const std::size_t taken = std::min(slots, in_filling);
        fresh.emplace_back(fresh_, taken * slot_bytes_);
        slots -= taken;
    }
    // Leaves next_block_ and fresh_ untouched, so allocate later walks the same memory in the same
    // order. For example, 1000 slots with 200 free and 300 left in the filling block give a
    // 300-slot range there and a 500-slot range in the next block.
    for (std::size_t next = next_block_; slots > 0; ++next) {
        const std::span<std::byte> block = next < blocks_.size() ? blocks_[next] : map_block_locked();
        const std::size_t taken = std::min(slots, slots_per_block());
        fresh.push_back(block.first(taken * slot_bytes_));
        slots -= taken;
    }
    return fresh;
}

SlotArenaPrefault::SlotArenaPrefault(SlotArena& arena, std::size_t slots) {
#if defined(__linux__)
    // reserve runs on the caller's thread, so the blocks exist before the constructor returns; the
    // helper only touches the pages.
    std::vector<std::span<std::byte>> ranges = arena.reserve(slots);
    if (!ranges.empty()) {
        // No thread starts when nothing is left to fault in, and the destructor's joinable check
        // allows for that.
        thread_ = std::thread([ranges = std::move(ranges)] {
            for (const std::span<std::byte> range : ranges) {
                fault_in_pages(range);
            }
        });
    }
#else
    static_cast<void>(arena);
    static_cast<void>(slots);
#endif
}

SlotArenaPrefault::~SlotArenaPrefault() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace voxmire
