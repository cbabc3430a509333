/*
 * Looks up a kind's table row, derives its hitbox, samples a new mob's body size and colour, and
 * builds the live mob. All sampling draws come from one lazily seeded 64-bit Mersenne Twister
 * shared by the whole process. The table lookup and both switches raise ArgumentError with the
 * kind's integer value for any kind outside the three known ones.
 */
#include "world/mobs/mob_definitions.hpp"

#include <random>
#include <string>

#include "utils/errors.hpp"
#include "utils/math_utils.hpp"

namespace voxmire {
namespace {

[[noreturn]] void throw_unknown_kind(MobKind mob_kind) {
    throw ArgumentError("Unknown mob kind: " + std::to_string(static_cast<int>(mob_kind)));
}

// Two device draws are joined into 64 bits: the first is shifted into the high half and XORed with
// the second.
std::uint64_t random_seed() {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
}

// This is a function-local static, so it is seeded once on first use. Every draw and the testing
// reseed act on this same generator.
std::mt19937_64& spawn_generator() {
    static std::mt19937_64 generator(random_seed());
    return generator;
}

}  // namespace

const MobDefinition& mob_definition(MobKind mob_kind) {
    const auto index = static_cast<std::size_t>(mob_kind);
    // Kind values index the table directly. A value past its end, such as 3, is refused here, and
    // a negative value wraps to a huge index and is refused too.
    if (index >= MOB_DEFINITIONS.size()) {
        throw_unknown_kind(mob_kind);
    }
    return MOB_DEFINITIONS[index];
}

MobHitboxSize get_mob_hitbox_size(MobKind mob_kind, double body_size) {
    const MobDefinition& definition = mob_definition(mob_kind);
    if (!definition.scales_hitbox_with_body_size) {
        return definition.hitbox_size;
    }
    const MobHitboxSize& size = definition.hitbox_size;
    // For example, a blob of body size 2 gets each axis of its table hitbox doubled.
    return {size[0] * body_size, size[1] * body_size, size[2] * body_size};
}

double draw_mob_spawn_unit() { return std::generate_canonical<double, 53>(spawn_generator()); }

void seed_mob_spawn_generator_for_testing(std::optional<std::uint64_t> seed) {
    spawn_generator().seed(seed ? *seed : random_seed());
}

MobSpawnShape sample_mob_spawn_shape(MobKind mob_kind) {
    double body_size = 1.0;
    MobColor color{};
    // The colours as written, not widened from their 32-bit render values: they go to the rows.
    switch (mob_kind) {
    case MobKind::BLOB: {
        // The body size is uniform in [0.5, 2.0): a draw of 0.4 gives 0.5 + 0.6 = 1.1. The three
        // channel draws follow in a fixed order, so a fixed seed always yields the same blob.
        body_size = 0.5 + 1.5 * draw_mob_spawn_unit();
        const double red = draw_mob_spawn_unit();
        const double green = draw_mob_spawn_unit();
        const double blue = draw_mob_spawn_unit();
        color = {red, green, blue};
        break;
    }
    case MobKind::PIG:
        color = {0.9, 0.49, 0.54};
        break;
    case MobKind::CHICKEN:
        color = {0.88, 0.88, 0.88};
        break;
    default:
        throw_unknown_kind(mob_kind);
    }
    return {body_size, color, get_mob_hitbox_size(mob_kind, body_size)};
}

std::shared_ptr<Mob> create_mob(MobKind mob_kind, const Vec3& origin, double body_size, const MobColor& color) {
    switch (mob_kind) {
    case MobKind::BLOB:
        return std::make_shared<Blob>(origin, body_size, to_float3(color));
    case MobKind::PIG:
        return std::make_shared<Pig>(origin);
    case MobKind::CHICKEN:
        return std::make_shared<Chicken>(origin);
    }
    // This is reached only for an enum value outside the three cases. The helper never returns, so
    // no value is needed.
    throw_unknown_kind(mob_kind);
}

}  // namespace voxmire
