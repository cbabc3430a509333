/*
 * Seeds and runs a PCG generator with 128-bit state. The entropy words are hashed into a four-word
 * pool, and the pool is expanded into four 64-bit words: two form the starting state and two the
 * odd increment. next_u64 advances the state, then folds its halves together and rotates the
 * result. next_u32 splits each 64-bit draw into two 32-bit draws by buffering the high half, and
 * next_float builds on next_u32. next_u64 never reads or clears that buffer, so a buffered half
 * outlives any next_u64 calls made in between.
 */
#include "utils/pcg64.hpp"

#include <array>

#include "utils/errors.hpp"
#include "utils/seed_words.hpp"

namespace voxmire {
namespace {

using u128 = unsigned __int128;

constexpr std::uint32_t POOL_HASH_INIT = 0x43B0D7E5U;
constexpr std::uint32_t POOL_HASH_MULTIPLIER = 0x931E8875U;
constexpr std::uint32_t STATE_HASH_INIT = 0x8B51F9DDU;
constexpr std::uint32_t STATE_HASH_MULTIPLIER = 0x58F38DEDU;
constexpr std::uint32_t MIX_LEFT = 0xCA01F9DDU;
constexpr std::uint32_t MIX_RIGHT = 0x4973F715U;
constexpr u128 PCG_MULTIPLIER = (u128{0x2360ED051FC65DA4ULL} << 64) | 0x4385DF649FCCF645ULL;

// The running-constant hash of the mixer; all words wrap modulo 2^32.
class PoolHash {
public:
    // constant_ advances on every call, so a result depends on how many calls came before on the
    // same object; mix_entropy_pool runs all three of its loops through one object.
    explicit PoolHash(std::uint32_t init) : constant_(init) {}
    std::uint32_t operator()(std::uint32_t value, std::uint32_t multiplier) {
        value ^= constant_;
        constant_ *= multiplier;
        value *= constant_;
        return value ^ (value >> 16);
    }

private:
    std::uint32_t constant_;
};

// Both products and their difference wrap modulo 2^32; the shift-xor folds the high bits down into
// the low ones.
std::uint32_t mix_words(std::uint32_t x, std::uint32_t y) {
    std::uint32_t r = MIX_LEFT * x - MIX_RIGHT * y;
    return r ^ (r >> 16);
}

std::array<std::uint32_t, 4> mix_entropy_pool(std::span<const std::uint32_t> entropy) {
    PoolHash hash(POOL_HASH_INIT);
    std::array<std::uint32_t, 4> pool{};
    for (std::size_t i = 0; i < 4; ++i) {
        // Slots with no entropy word hash 0, so seed 5 (entropy {5}) still fills all four slots
        // from 5, 0, 0, 0.
        pool[i] = hash(i < entropy.size() ? entropy[i] : 0U, POOL_HASH_MULTIPLIER);
    }
    for (std::size_t source = 0; source < 4; ++source) {
        for (std::size_t dest = 0; dest < 4; ++dest) {
            // Slots are updated in place, so a later source already carries the earlier mixes: 12
            // mixes in source-major order.
            if (source != dest) {
                pool[dest] = mix_words(pool[dest], hash(pool[source], POOL_HASH_MULTIPLIER));
            }
        }
    }
    // Only the words from the fifth on reach this loop, and each is mixed into all four slots.
    for (std::size_t i = 4; i < entropy.size(); ++i) {
        for (std::size_t dest = 0; dest < 4; ++dest) {
            pool[dest] = mix_words(pool[dest], hash(entropy[i], POOL_HASH_MULTIPLIER));
        }
    }
    return pool;
}

std::array<std::uint64_t, 4> generate_state_words(const std::array<std::uint32_t, 4>& pool) {
    PoolHash hash(STATE_HASH_INIT);
    std::array<std::uint32_t, 8> words{};
    for (std::size_t k = 0; k < 8; ++k) {
        // Reads pool words 0,1,2,3,0,1,2,3 through a fresh hash with its own start and multiplier;
        // each pair becomes one 64-bit word, low half first.
        words[k] = hash(pool[k % 4], STATE_HASH_MULTIPLIER);
    }
    std::array<std::uint64_t, 4> quads{};
    for (std::size_t i = 0; i < 4; ++i) {
        quads[i] = std::uint64_t{words[2 * i]} | (std::uint64_t{words[2 * i + 1]} << 32);
    }
    return quads;
}

}  // namespace

Pcg64::Pcg64(std::uint64_t seed) : Pcg64(seed_entropy_words(seed)) {}

Pcg64::Pcg64(std::span<const std::uint32_t> entropy) {
    if (entropy.empty()) {
        throw ArgumentError("seed entropy must contain at least one word.");
    }
    const std::array<std::uint64_t, 4> q = generate_state_words(mix_entropy_pool(entropy));
    // q[0] supplies the high 64 bits of the state and q[1] the low 64 bits.
    const u128 initial_state = (u128{q[0]} << 64) | q[1];
    // The shift and the set low bit keep the increment odd; the top bit of q[2] is dropped.
    increment_ = (((u128{q[2]} << 64) | q[3]) << 1) | 1U;
    // The order matters: the first step turns 0 into the increment, the sum adds the seed state,
    // and a second step scrambles it.
    state_ = 0;
    step();
    state_ += initial_state;
    step();
}

void Pcg64::step() { state_ = state_ * PCG_MULTIPLIER + increment_; }

std::uint64_t Pcg64::next_u64() {
    step();
    const auto folded = static_cast<std::uint64_t>(state_ >> 64) ^ static_cast<std::uint64_t>(state_);
    // The top 6 state bits pick a rotation from 0 to 63.
    const auto rotation = static_cast<unsigned>(state_ >> 122);
    // The & 63 turns the left shift for a rotation of 0 into a shift of 0 rather than 64, which
    // C++ does not define.
    return (folded >> rotation) | (folded << ((64U - rotation) & 63U));
}

std::uint32_t Pcg64::next_u32() {
    if (has_buffered_) {
        has_buffered_ = false;
        return buffered_high_;
    }
    const std::uint64_t draw = next_u64();
    buffered_high_ = static_cast<std::uint32_t>(draw >> 32);
    has_buffered_ = true;
    return static_cast<std::uint32_t>(draw);
}

// The top 24 bits fit a float exactly; times 2^-24 they give at most 1 - 2^-24, never 1.
float Pcg64::next_float() { return static_cast<float>(next_u32() >> 8) * (1.0F / 16777216.0F); }

}  // namespace voxmire
