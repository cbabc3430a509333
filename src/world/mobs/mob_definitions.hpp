// The table of mob kinds (persisted names, hitboxes, which ones natural spawning may choose),
// the sampling of a new mob's body size and colour, and the factory that makes a live mob of a
// kind. Spawning draws from one process-wide generator, nondeterministic in the game.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "entities/mobs/mob.hpp"
#include "world/mobs/mob_kind.hpp"

namespace voxmire {

using MobHitboxSize = Vec3;
using MobColor = Vec3;

struct MobSpawnShape {
    double body_size;
    MobColor color;
    MobHitboxSize hitbox_size;

    bool operator==(const MobSpawnShape&) const = default;
};

struct MobDefinition {
    MobKind mob_kind;
    std::string_view persisted_name;
    MobHitboxSize hitbox_size;
    bool scales_hitbox_with_body_size;
    bool spawnable;
};

// Row k describes kind k; the names are those of MOB_KINDS_BY_PERSISTED_NAME.
inline constexpr std::array<MobDefinition, 3> MOB_DEFINITIONS{{
    {MobKind::BLOB, persisted_mob_kind_name(MobKind::BLOB), BLOB_HITBOX_SIZE, true, true},
    {MobKind::PIG, persisted_mob_kind_name(MobKind::PIG), PIG_HITBOX_SIZE, false, true},
    {MobKind::CHICKEN, persisted_mob_kind_name(MobKind::CHICKEN), CHICKEN_HITBOX_SIZE, false, true},
}};

inline constexpr std::array<MobKind, 3> SPAWNABLE_MOB_KINDS{MobKind::BLOB, MobKind::PIG, MobKind::CHICKEN};

// The kind's definition; ArgumentError "Unknown mob kind: {value}" for a value outside the table.
const MobDefinition& mob_definition(MobKind mob_kind);

// The kind's hitbox, scaled per axis by the body size for the kinds that scale it.
MobHitboxSize get_mob_hitbox_size(MobKind mob_kind, double body_size);

// A new mob's body size and colour (drawn for a blob, fixed for the others) and its hitbox.
MobSpawnShape sample_mob_spawn_shape(MobKind mob_kind);

// The process-wide spawning generator: a uniform draw in [0, 1).
double draw_mob_spawn_unit();
// Makes the spawning draws reproducible (tests); absent restores a nondeterministic seed.
void seed_mob_spawn_generator_for_testing(std::optional<std::uint64_t> seed);

// A live mob of the kind at the hitbox centre `origin`. Pigs and chickens ignore the stored body
// size and colour and use their own.
std::shared_ptr<Mob> create_mob(MobKind mob_kind, const Vec3& origin, double body_size, const MobColor& color);

}  // namespace voxmire
