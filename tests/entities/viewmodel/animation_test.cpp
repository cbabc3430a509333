/*
 * Checks ViewModelAnimation, which runs one hand action at a time and turns its progress into
 * sine-shaped curve values. A trigger starts an action, update advances it by a time step, values
 * reports the curves, and the action ends once its duration is reached. By default an attack lasts
 * 0.24 s, a place 0.18 s and eating EATING_DURATION_SECONDS.
 */
#include "entities/viewmodel/animation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace voxmire {
namespace {

TEST(ViewModelAnimationTest, CurvesFollowTheProgressOfEachAction) {
    const double pi = std::numbers::pi;
    for (const double p : {0.1, 0.25, 0.5, 0.8}) {
        ViewModelAnimation attack;
        attack.trigger_attack();
        attack.update(p * 0.24);
        // With progress p, attack follows sin(πp) and snap sin(2πp), so snap is back at zero
        // mid-swing; curves of other actions stay 0.
        EXPECT_NEAR(attack.values().attack, std::sin(pi * p), 1e-12) << p;
        EXPECT_NEAR(attack.values().snap, std::sin(2.0 * pi * p), 1e-12) << p;
        EXPECT_EQ(attack.values().eat, 0.0);

        ViewModelAnimation place;
        place.trigger_place();
        place.update(p * 0.18);
        EXPECT_NEAR(place.values().place, std::sin(pi * p), 1e-12) << p;
        EXPECT_EQ(place.values().attack, 0.0);

        ViewModelAnimation eat;
        eat.trigger_eat();
        eat.update(p * EATING_DURATION_SECONDS);
        EXPECT_NEAR(eat.values().eat, std::sin(pi * p), 1e-12) << p;
        // The bob is the eat curve times sin(8πp), four up-and-down cycles across the action.
        EXPECT_NEAR(eat.values().eat_bob, std::sin(pi * p) * std::sin(8.0 * pi * p), 1e-12) << p;
    }
}

TEST(ViewModelAnimationTest, ReachingTheDurationEndsTheAction) {
    // The first argument is the attack duration: after 0.125 of 0.25, p = 0.5 and attack =
    // sin(π/2) = 1.
    ViewModelAnimation animation(0.25, 0.125);
    EXPECT_EQ(animation.values(), ViewModelAnimationValues{});
    animation.trigger_attack();
    // Zero and negative steps leave progress at 0, so every value still reads 0 though the action
    // is active.
    animation.update(0.0);
    animation.update(-1.0);
    EXPECT_EQ(animation.values(), ViewModelAnimationValues{});
    EXPECT_TRUE(animation.is_active());
    animation.update(0.125);
    EXPECT_TRUE(animation.is_active());
    EXPECT_NEAR(animation.values().attack, 1.0, 1e-12);
    // Reaching 0.25 exactly ends the action and clears every value.
    animation.update(0.125);
    EXPECT_FALSE(animation.is_active());
    EXPECT_EQ(animation.values(), ViewModelAnimationValues{});
}

TEST(ViewModelAnimationTest, OnlyAnEatIsCancelledAndATriggerReplacesWhatRuns) {
    ViewModelAnimation animation;
    animation.trigger_eat();
    animation.update(1.0);
    // A new trigger replaces the running eat; cancel_eat returns false and changes nothing unless
    // eating is what runs.
    animation.trigger_attack();
    EXPECT_EQ(animation.action(), ViewModelAction::ATTACK);
    EXPECT_FALSE(animation.cancel_eat());
    EXPECT_EQ(animation.action(), ViewModelAction::ATTACK);
    animation.trigger_eat();
    EXPECT_TRUE(animation.cancel_eat());
    EXPECT_FALSE(animation.is_active());
    EXPECT_FALSE(animation.cancel_eat());
    EXPECT_EQ(view_model_action_text(ViewModelAction::PLACE), "place");
}

}  // namespace
}  // namespace voxmire
