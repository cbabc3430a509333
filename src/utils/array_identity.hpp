// Identities for arrays that caches are keyed by: 64-bit serial numbers from one process-wide
// atomic counter, never addresses (which are reused). 0 is the fixed identity of "absent".
#pragma once

#include <atomic>
#include <cstdint>

namespace voxmire {

inline constexpr std::uint64_t ABSENT_ARRAY_IDENTITY = 0;

inline std::uint64_t next_array_identity() {
    static std::atomic<std::uint64_t> counter{0};
    return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace voxmire
