// A scripted PlatformInput: tests set what the platform reports before each pump.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "core/input_manager.hpp"

namespace voxmire::testing {

struct FakePlatformState {
    std::vector<KeyCode> held_keys;
    MouseButtons buttons;
    // Handed out once by the next read, like the platform's accumulated motion.
    MouseMotion pending_motion;
};

class FakePlatformInput final : public PlatformInput {
public:
    explicit FakePlatformInput(std::shared_ptr<FakePlatformState> state) : state_(std::move(state)) {}

    void read_keyboard(KeyboardState& keys) override {
        keys.clear();
        for (const KeyCode key : state_->held_keys) {
            keys.press(key);
        }
    }
    MouseButtons read_mouse_buttons() override { return state_->buttons; }
    MouseMotion read_relative_mouse_motion() override { return std::exchange(state_->pending_motion, MouseMotion{}); }

private:
    std::shared_ptr<FakePlatformState> state_;
};

}  // namespace voxmire::testing
