// PCG64 (128-bit state, XSL-RR output) behind the hash-based seed mixer. The noise permutation
// and the cloud score texture are drawn from it, so its every output is part of the world
// format: it must give the same numbers on every machine, and no library generator may stand in.
#pragma once

#include <cstdint>
#include <span>

namespace voxmire {

class Pcg64 {
public:
    // Seeds through the mixer from the entropy words of a non-negative seed.
    explicit Pcg64(std::uint64_t seed);
    // Seeds through the mixer from any number of entropy words (at least one), so seeds wider
    // than 64 bits can be expressed; words from the fifth on take the mixer's last loop.
    explicit Pcg64(std::span<const std::uint32_t> entropy);

    std::uint64_t next_u64();
    // Each 64-bit draw serves two of these: its low half first, then its high half.
    std::uint32_t next_u32();
    // (32-bit draw >> 8) / 2^24, a float in [0, 1).
    float next_float();

private:
    void step();

    unsigned __int128 state_ = 0;
    unsigned __int128 increment_ = 0;
    std::uint32_t buffered_high_ = 0;
    bool has_buffered_ = false;
};

}  // namespace voxmire
