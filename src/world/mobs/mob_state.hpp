// The compact saveable record of one mob, kept by the mob manager for every mob of the world,
// dormant or active. Records have identity: the manager, its page membership and the spatial
// index share them, and two records with equal fields are different records.
#pragma once

#include <cstdint>

#include "utils/math_utils.hpp"
#include "world/mobs/mob_kind.hpp"

namespace voxmire {

class Mob;

struct PersistentMobState {
    std::int64_t mob_id = 0;
    MobKind mob_kind = MobKind::BLOB;
    Vec3 position{};
    double body_size = 1.0;
    Vec3 color{};

    const Vec3& origin() const { return position; }

    // Copies the mob's controller origin (32-bit floats, widened) into the record; false, with
    // nothing changed, when it equals the stored position exactly.
    bool capture_position(const Mob& mob);
};

}  // namespace voxmire
