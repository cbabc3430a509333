// The first-person viewmodel's swing: at most one action (attack, place or eat) runs at a time,
// restarted by its trigger and ended by its duration; the pose reads five amounts from it.
// Main thread only.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace voxmire {

// The time one meal takes and the length of the eat animation; the interactions and the scene's
// eat-animation repeat read it from here.
inline constexpr double EATING_DURATION_SECONDS = 1.6;

enum class ViewModelAction { ATTACK, PLACE, EAT };

inline constexpr std::array<std::string_view, 3> VIEW_MODEL_ACTION_TEXTS = {"attack", "place", "eat"};

constexpr std::string_view view_model_action_text(ViewModelAction action) {
    return VIEW_MODEL_ACTION_TEXTS[static_cast<std::size_t>(action)];
}

// The animation amounts that pose the viewmodel; all 0 at rest.
struct ViewModelAnimationValues {
    double attack = 0.0;
    double place = 0.0;
    double snap = 0.0;
    double eat = 0.0;
    double eat_bob = 0.0;

    bool operator==(const ViewModelAnimationValues&) const = default;
};

class ViewModelAnimation {
public:
    explicit ViewModelAnimation(double attack_duration_seconds = 0.24, double place_duration_seconds = 0.18);

    // Each starts its action from the beginning, replacing whatever runs.
    void trigger_attack() { start(ViewModelAction::ATTACK); }
    void trigger_place() { start(ViewModelAction::PLACE); }
    void trigger_eat() { start(ViewModelAction::EAT); }
    // Stops an eat and answers true; any other state is left alone (false).
    bool cancel_eat();
    // Advances the running action by `dt` seconds; reaching the duration ends it, so the last
    // point of the curve is never shown.
    void update(double dt);

    bool is_active() const { return action_.has_value(); }
    std::optional<ViewModelAction> action() const { return action_; }
    ViewModelAnimationValues values() const;

    const double attack_duration_seconds;
    const double place_duration_seconds;

private:
    void start(ViewModelAction action);
    double duration(ViewModelAction action) const;

    std::optional<ViewModelAction> action_;
    double elapsed_seconds_ = 0.0;
};

}  // namespace voxmire
