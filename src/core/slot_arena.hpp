// Fixed-size slots carved from large blocks of memory, for objects made by the thousand at once
// (chunks). From the general heap every new 4 KiB page of them is one page fault for the thread
// that first writes it, and a fault is far dearer than the kernel filling the same pages in one
// call: the first window of a fresh process took some 23,000 of them on the main thread. Here a
// block is advised for transparent huge pages (2 MiB per fault where the kernel allows it), and
// SlotArenaPrefault lets a helper thread fault in the pages of slots about to be used.
//
// An arena belongs to whoever holds it: a SlotArenaAllocator holds it too, so an object made in
// a slot keeps its arena alive, and the blocks go back to the system when the last holder lets
// go. Freed slots are reused, newest first. Linux maps the blocks itself; elsewhere they are
// plain aligned allocations, without advice or prefaulting.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <span>
#include <thread>
#include <vector>

namespace voxmire {

// Threads: allocate, deallocate and the counts from any thread.
class SlotArena {
public:
    static constexpr std::size_t SLOT_ALIGNMENT = 64;
    static constexpr std::size_t BLOCK_BYTES = std::size_t{32} << 20;

    // Slots of `slot_bytes` rounded up to SLOT_ALIGNMENT. ArgumentError for 0 bytes or a slot
    // larger than a block.
    explicit SlotArena(std::size_t slot_bytes);
    SlotArena(const SlotArena&) = delete;
    SlotArena& operator=(const SlotArena&) = delete;
    // Returns every block; every slot must have been given back.
    ~SlotArena();

    std::size_t slot_bytes() const { return slot_bytes_; }
    // A slot of slot_bytes(), aligned to SLOT_ALIGNMENT; std::bad_alloc when no block can be had.
    void* allocate();
    // Takes back a slot that allocate gave.
    void deallocate(void* slot) noexcept;

    std::size_t slots_in_use() const;
    std::size_t block_count() const;

private:
    friend class SlotArenaPrefault;

    // Maps blocks until `slots` more slots fit without mapping; the never-used memory those
    // slots will come from, in the order allocate hands it out.
    std::vector<std::span<std::byte>> reserve(std::size_t slots);
    std::span<std::byte> map_block_locked();
    std::size_t slots_per_block() const { return BLOCK_BYTES / slot_bytes_; }

    std::size_t slot_bytes_;
    mutable std::mutex mutex_;
    std::vector<std::span<std::byte>> blocks_;
    std::size_t next_block_ = 0;  // the first block no slot has come from yet
    std::byte* fresh_ = nullptr;  // the never-used tail of the block before it
    std::byte* fresh_end_ = nullptr;
    std::vector<void*> free_slots_;
    std::size_t slots_in_use_ = 0;
};

// Faults in, on a thread of its own, the pages of the next `slots` slots the arena will hand out
// from never-used memory, while the caller goes on (and may already use them: the kernel fills
// a page without changing what was written to it). Joined on destruction; the arena must outlive
// it. Where the kernel cannot do this, nothing is done and the pages fault in as they are used.
class SlotArenaPrefault {
public:
    SlotArenaPrefault(SlotArena& arena, std::size_t slots);
    SlotArenaPrefault(const SlotArenaPrefault&) = delete;
    SlotArenaPrefault& operator=(const SlotArenaPrefault&) = delete;
    ~SlotArenaPrefault();

private:
    std::thread thread_;
};

// Gives std::allocate_shared one slot for the object and its shared count when they fit one,
// else the general heap. Equal when they share an arena.
template <typename T>
class SlotArenaAllocator {
public:
    using value_type = T;

    explicit SlotArenaAllocator(std::shared_ptr<SlotArena> arena) noexcept : arena_(std::move(arena)) {}
    template <typename U>
    SlotArenaAllocator(const SlotArenaAllocator<U>& other) noexcept : arena_(other.arena_) {}

    T* allocate(std::size_t count) {
        if (fits_slot(count)) {
            return static_cast<T*>(arena_->allocate());
        }
        return static_cast<T*>(::operator new(count * sizeof(T), std::align_val_t{alignof(T)}));
    }
    void deallocate(T* pointer, std::size_t count) noexcept {
        if (fits_slot(count)) {
            arena_->deallocate(pointer);
            return;
        }
        ::operator delete(pointer, std::align_val_t{alignof(T)});
    }

    template <typename U>
    friend bool operator==(const SlotArenaAllocator& a, const SlotArenaAllocator<U>& b) noexcept {
        return a.arena_ == b.arena_;
    }

private:
    template <typename U>
    friend class SlotArenaAllocator;

    bool fits_slot(std::size_t count) const noexcept {
        return count * sizeof(T) <= arena_->slot_bytes() && alignof(T) <= SlotArena::SLOT_ALIGNMENT;
    }

    std::shared_ptr<SlotArena> arena_;
};

}  // namespace voxmire
