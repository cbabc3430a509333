// The benchmark binary's replacement of the global operator new: malloc, as the default one,
// plus a per-thread count (per thread, so threaded benchmarks share no counter).
#include "common/allocation_counter.hpp"

#include <cstdlib>
#include <new>

namespace {

thread_local std::uint64_t allocations = 0;

}  // namespace

namespace voxmire::bench {

std::uint64_t thread_allocation_count() { return allocations; }

}  // namespace voxmire::bench

void* operator new(std::size_t size) {
    ++allocations;
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }

void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
