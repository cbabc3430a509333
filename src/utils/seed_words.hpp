// The 32-bit words of a non-negative seed, least significant first, as both seeded generators
// take them.
#pragma once

#include <cstdint>
#include <vector>

namespace voxmire {

// As many words as the value needs; 0 gives the single word 0.
inline std::vector<std::uint32_t> seed_entropy_words(std::uint64_t seed) {
    std::vector<std::uint32_t> words{static_cast<std::uint32_t>(seed)};
    if ((seed >> 32) != 0) {
        words.push_back(static_cast<std::uint32_t>(seed >> 32));
    }
    return words;
}

}  // namespace voxmire
