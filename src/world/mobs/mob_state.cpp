/*
 * Copies a live mob's origin into its persistent record, reporting whether the stored position
 * changed.
 */
#include "world/mobs/mob_state.hpp"

#include "entities/mobs/mob.hpp"

namespace voxmire {

bool PersistentMobState::capture_position(const Mob& mob) {
    const Vec3 captured{mob.origin()[0], mob.origin()[1], mob.origin()[2]};
    if (captured == position) {
        return false;
    }
    position = captured;
    return true;
}

}  // namespace voxmire
