// A player on a block grid with its own event bus and a scripted input state, stepped at the
// game's fixed step; records every event the player publishes.
#pragma once

#include <memory>
#include <vector>

#include "core/events.hpp"
#include "core/input_manager.hpp"
#include "entities/player.hpp"
#include "support/fake_platform_input.hpp"
#include "support/grid_player_world.hpp"

namespace voxmire::testing {

inline constexpr double FIXED_STEP = 1.0 / 60.0;

class PlayerHarness {
public:
    explicit PlayerHarness(const Vec3& origin = {0.5, 0.9, 0.5}) {
        for (const Event event : {Event::PLAYER_TOOK_DAMAGE, Event::PLAYER_DIED}) {
            events.subscribe(event, [this](const EventPayload& payload) { published.push_back(payload); });
        }
        player = std::make_unique<Player>(origin, events, PlayerViewSettings{});
    }

    // A floor whose top is at y = 0 under the cells -extent..extent.
    void add_floor(std::int64_t extent = 8) { world.grid.fill({-extent, -1, -extent}, {extent, -1, extent}, SOLID); }

    // The keys held in the coming steps; the previous frame's keys become the ones held before.
    void hold(std::initializer_list<KeyCode> keys) {
        input.previous_keys.swap(input.keys);
        input.keys.clear();
        for (const KeyCode key : keys) {
            input.keys.press(key);
        }
    }

    void step(int count = 1, bool controls_enabled = true) {
        for (int i = 0; i < count; ++i) {
            player->update(FIXED_STEP, input, world, controls_enabled);
        }
    }

    EventManager events;
    std::vector<EventPayload> published;
    GridPlayerWorld world;
    std::shared_ptr<FakePlatformState> platform = std::make_shared<FakePlatformState>();
    InputManager input{std::make_unique<FakePlatformInput>(platform)};
    std::unique_ptr<Player> player;
};

}  // namespace voxmire::testing
