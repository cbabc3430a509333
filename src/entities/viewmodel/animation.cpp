/*
 * Keeps at most one running action and its elapsed time. A trigger restarts it at zero, update
 * advances it until its duration ends it, and values turns the progress fraction into sine curves
 * for the pose.
 */
#include "entities/viewmodel/animation.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace voxmire {

ViewModelAnimation::ViewModelAnimation(double attack_duration_seconds, double place_duration_seconds)
    : attack_duration_seconds(attack_duration_seconds), place_duration_seconds(place_duration_seconds) {}

void ViewModelAnimation::start(ViewModelAction action) {
    action_ = action;
    elapsed_seconds_ = 0.0;
}

bool ViewModelAnimation::cancel_eat() {
    if (action_ != ViewModelAction::EAT) {
        return false;
    }
    action_.reset();
    elapsed_seconds_ = 0.0;
    return true;
}

// Eat has no constructor setting and always lasts EATING_DURATION_SECONDS, the same length as one
// meal.
double ViewModelAnimation::duration(ViewModelAction action) const {
    switch (action) {
        case ViewModelAction::ATTACK:
            return attack_duration_seconds;
        case ViewModelAction::PLACE:
            return place_duration_seconds;
        case ViewModelAction::EAT:
            break;
    }
    return EATING_DURATION_SECONDS;
}

void ViewModelAnimation::update(double dt) {
    // A zero or negative step is ignored, so time never runs backwards.
    if (dt <= 0.0 || !action_) {
        return;
    }
    elapsed_seconds_ += dt;
    if (elapsed_seconds_ >= duration(*action_)) {
        action_.reset();
        elapsed_seconds_ = 0.0;
    }
}

ViewModelAnimationValues ViewModelAnimation::values() const {
    ViewModelAnimationValues values;
    if (!action_) {
        return values;
    }
    const double length = duration(*action_);
    // Example: an attack at 0.12 of 0.24 seconds gives p = 0.5, so attack = sin(pi/2) = 1 and snap
    // = sin(pi) = 0. A zero length jumps straight to p = 1.
    const double p = length > 0.0 ? std::clamp(elapsed_seconds_ / length, 0.0, 1.0) : 1.0;
    const double half_turn = std::sin(std::numbers::pi * p);
    switch (*action_) {
        case ViewModelAction::ATTACK:
            values.attack = half_turn;
            values.snap = std::sin(2.0 * std::numbers::pi * p);
            break;
        case ViewModelAction::PLACE:
            values.place = half_turn;
            break;
        case ViewModelAction::EAT:
            values.eat = half_turn;
            // This gives four bob cycles per eat, faded in and out by the half turn.
            values.eat_bob = half_turn * std::sin(8.0 * std::numbers::pi * p);
            break;
    }
    return values;
}

}  // namespace voxmire
