// MT19937 with the reference array seeding (init_by_array) and the reference 53-bit draw
// (genrand_res53). The weather of every day is drawn from it, so it must give the reference
// numbers exactly; std::mt19937 seeded through std::seed_seq gives others.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace voxmire {

class Mt19937 {
public:
    // init_by_array over the key words; an empty key counts as the single word 0.
    explicit Mt19937(std::span<const std::uint32_t> key);

    std::uint32_t next_u32();
    // ((a >> 5) * 2^26 + (b >> 6)) / 2^53 from two 32-bit draws: a double in [0, 1).
    double next_double();

private:
    static constexpr std::size_t STATE_SIZE = 624;

    void init_genrand(std::uint32_t seed);
    void twist();

    std::array<std::uint32_t, STATE_SIZE> state_{};
    std::size_t index_ = STATE_SIZE;
};

}  // namespace voxmire
