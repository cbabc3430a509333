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
    // By index: a subscriber may subscribe more callbacks, which the deque appends without
    // moving the one that runs, so each callback keeps its own state between publications.
    for (std::size_t index = 0; index < callbacks.size(); ++index) {
        callbacks[index](payload);
    }
}

std::size_t EventManager::subscriber_count(Event event) const {
    return subscribers_[static_cast<std::size_t>(event)].size();
}

}  // namespace voxmire
