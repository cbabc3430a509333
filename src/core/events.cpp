#include "core/events.hpp"

namespace voxmire {

std::optional<Event> event_from_name(std::string_view text) {
    for (std::size_t index = 0; index < EVENT_NAMES.size(); ++index) {
        if (EVENT_NAMES[index] == text) {
            return static_cast<Event>(index);
        }
    }
    return std::nullopt;
}

Event event_of(const EventPayload& payload) {
    return std::visit([](const auto& alternative) { return std::decay_t<decltype(alternative)>::EVENT; }, payload);
}

EventManager& EventManager::instance() {
    static EventManager bus;
    return bus;
}

void EventManager::subscribe(Event event, Callback callback) {
    subscribers_[static_cast<std::size_t>(event)].push_back(std::move(callback));
}

void EventManager::publish(const EventPayload& payload) {
    const auto& callbacks = subscribers_[static_cast<std::size_t>(event_of(payload))];
    // By index and through a copy: a subscriber may subscribe more callbacks, which can move
    // the sequence while the current one runs.
    for (std::size_t index = 0; index < callbacks.size(); ++index) {
        Callback callback = callbacks[index];
        callback(payload);
    }
}

std::size_t EventManager::subscriber_count(Event event) const {
    return subscribers_[static_cast<std::size_t>(event)].size();
}

}  // namespace voxmire
