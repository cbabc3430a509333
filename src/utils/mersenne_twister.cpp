/*
 * Implements MT19937 the way the header describes. The constructor seeds the 624-word state by the
 * array method and leaves index_ at STATE_SIZE, so the first draw twists the whole state. After
 * that, each next_u32 tempers one word, and next_double uses two such draws per value.
 */
#include "utils/mersenne_twister.hpp"

#include <algorithm>

namespace voxmire {
namespace {

constexpr std::size_t SHIFT_SIZE = 397;
constexpr std::uint32_t MATRIX_A = 0x9908B0DFU;
constexpr std::uint32_t UPPER_MASK = 0x80000000U;
constexpr std::uint32_t LOWER_MASK = 0x7FFFFFFFU;

}  // namespace

Mt19937::Mt19937(std::span<const std::uint32_t> key) {
    static constexpr std::array<std::uint32_t, 1> ZERO_KEY{0U};
    if (key.empty()) {
        key = ZERO_KEY;
    }
    init_genrand(19650218U);
    std::size_t i = 1;
    std::size_t j = 0;
    // Runs max(624, key length) steps, so every key word is mixed in at least once; j cycles
    // through the key, and i wraps past word 0 after copying the last word into it.
    for (std::size_t k = std::max(STATE_SIZE, key.size()); k > 0; --k) {
        const std::uint32_t previous = state_[i - 1];
        state_[i] = (state_[i] ^ ((previous ^ (previous >> 30)) * 1664525U)) + key[j] + static_cast<std::uint32_t>(j);
        ++i;
        ++j;
        if (i >= STATE_SIZE) {
            state_[0] = state_[STATE_SIZE - 1];
            i = 1;
        }
        if (j >= key.size()) {
            j = 0;
        }
    }
    for (std::size_t k = STATE_SIZE - 1; k > 0; --k) {
        const std::uint32_t previous = state_[i - 1];
        state_[i] = (state_[i] ^ ((previous ^ (previous >> 30)) * 1566083941U)) - static_cast<std::uint32_t>(i);
        ++i;
        if (i >= STATE_SIZE) {
            state_[0] = state_[STATE_SIZE - 1];
            i = 1;
        }
    }
    // Of word 0, the first twist reads only the top bit, so setting it keeps the state from being
    // all zero.
    state_[0] = 0x80000000U;
    index_ = STATE_SIZE;
}

void Mt19937::init_genrand(std::uint32_t seed) {
    state_[0] = seed;
    for (std::size_t i = 1; i < STATE_SIZE; ++i) {
        const std::uint32_t previous = state_[i - 1];
        state_[i] = 1812433253U * (previous ^ (previous >> 30)) + static_cast<std::uint32_t>(i);
    }
}

void Mt19937::twist() {
    // Works in place: from k = 227 on, (k + 397) % 624 reads a word already replaced in this pass,
    // so the order of the loop is part of the output.
    for (std::size_t k = 0; k < STATE_SIZE; ++k) {
        const std::uint32_t y = (state_[k] & UPPER_MASK) | (state_[(k + 1) % STATE_SIZE] & LOWER_MASK);
        state_[k] = state_[(k + SHIFT_SIZE) % STATE_SIZE] ^ (y >> 1) ^ ((y & 1U) != 0 ? MATRIX_A : 0U);
    }
    index_ = 0;
}

std::uint32_t Mt19937::next_u32() {
    if (index_ >= STATE_SIZE) {
        twist();
    }
    std::uint32_t y = state_[index_++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680U;
    y ^= (y << 15) & 0xEFC60000U;
    y ^= y >> 18;
    return y;
}

double Mt19937::next_double() {
    const std::uint32_t a = next_u32() >> 5;
    const std::uint32_t b = next_u32() >> 6;
    return (static_cast<double>(a) * 67108864.0 + static_cast<double>(b)) / 9007199254740992.0;
}

}  // namespace voxmire
