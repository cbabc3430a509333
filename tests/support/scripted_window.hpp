// A real Engine over a scripted window: the test queues the window events of the next pump,
// moves the millisecond clock by hand and reads back the mouse-capture calls. The window does at
// once what it is told; its surface follows the window size.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <SDL_events.h>

#include "core/engine.hpp"
#include "support/fake_platform_input.hpp"

namespace voxmire::testing {

struct ScriptedWindowState {
    WindowSize window = {0, 0};
    WindowSize desktop = {1920, 1080};
    bool fullscreen = false;
    std::vector<bool> capture_calls;
    std::deque<SDL_Event> events;
    std::uint64_t ticks = 1000;
};

class ScriptedWindowSystem final : public WindowSystem {
public:
    explicit ScriptedWindowSystem(std::shared_ptr<ScriptedWindowState> state) : state_(std::move(state)) {}

    void open_window(const std::string&, WindowSize size, bool fullscreen) override {
        state_->fullscreen = fullscreen;
        state_->window = fullscreen ? state_->desktop : size;
    }
    void set_window_mode(WindowSize size, bool fullscreen) override {
        state_->fullscreen = fullscreen;
        state_->window = size;
    }
    std::optional<WindowSize> window_size() const override { return state_->window; }
    WindowSize surface_size() const override { return state_->window; }
    WindowSize desktop_size() const override { return state_->desktop; }
    void set_window_geometry(WindowSize size, WindowPosition) override { state_->window = size; }
    void set_mouse_capture(bool captured) override { state_->capture_calls.push_back(captured); }
    void warp_mouse(int, int) override {}
    void set_caption(const std::string&) override {}
    bool poll_event(SDL_Event& event) override {
        if (state_->events.empty()) {
            return false;
        }
        event = state_->events.front();
        state_->events.pop_front();
        return true;
    }
    std::uint64_t ticks_ms() const override { return state_->ticks; }
    SDL_Window* native_window() const override { return nullptr; }

private:
    std::shared_ptr<ScriptedWindowState> state_;
};

// The engine with its window script and its platform input script.
struct ScriptedEngine {
    std::shared_ptr<ScriptedWindowState> window = std::make_shared<ScriptedWindowState>();
    std::shared_ptr<FakePlatformState> platform = std::make_shared<FakePlatformState>();
    std::unique_ptr<Engine> engine;

    explicit ScriptedEngine(WindowSize size = {1024, 768}) {
        EngineOptions options;
        options.width = size.width;
        options.height = size.height;
        options.title = "Voxmire";
        engine = std::make_unique<Engine>(std::make_unique<ScriptedWindowSystem>(window),
                                          std::make_unique<FakePlatformInput>(platform), options);
    }

    // Queues events for the next pump.
    void queue(std::initializer_list<SDL_Event> events) {
        window->events.insert(window->events.end(), events.begin(), events.end());
    }
};

}  // namespace voxmire::testing
