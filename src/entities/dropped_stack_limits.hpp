// How many dropped item stacks the scene keeps alive at once; the renderer sizes its
// dropped-stack hierarchy buffer by it.
#pragma once

#include <cstddef>

namespace voxmire {

inline constexpr std::size_t DROPPED_STACK_MAX_ACTIVE = 256;

}  // namespace voxmire
