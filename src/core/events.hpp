// The event bus: gameplay code (the player, the scene) announces rare happenings without
// knowing who reacts; the sound is the subscriber today. Delivery is synchronous: publish()
// calls every subscriber of the event at once, on the publishing thread, in subscription order,
// so a subscriber sees the world exactly as it is at the moment of publication.
//
// Every event has one payload type, and publish() takes the payload, so an event can never be
// published with the wrong keywords. The bus has no lock: only the main thread subscribes and
// publishes. It is meant for rare state changes, never for per-frame or per-step work.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

namespace voxmire {

enum class Event {
    BLOCK_BROKEN,
    BLOCK_PLACED,
    PLAYER_TOOK_DAMAGE,
    PLAYER_DIED,
    MOB_TOOK_DAMAGE,
    STACK_PICKUP,
};

inline constexpr std::size_t EVENT_COUNT = 6;

// Each event's text is its own name; the text and the event are the same key.
inline constexpr std::array<std::string_view, EVENT_COUNT> EVENT_NAMES = {
    "BLOCK_BROKEN", "BLOCK_PLACED", "PLAYER_TOOK_DAMAGE", "PLAYER_DIED", "MOB_TOOK_DAMAGE", "STACK_PICKUP",
};

constexpr std::string_view event_name(Event event) {
    return EVENT_NAMES[static_cast<std::size_t>(event)];
}

// The event named by `text`, or nothing for a text that names no event.
std::optional<Event> event_from_name(std::string_view text);

// A block broken (published after the block has been removed and its drops spawned) or placed:
// `x`, `y`, `z` are the block's centre (its cell plus 0.5 on each axis), `block_id` the block
// that was there or the one placed.
template <Event E>
struct BlockChangePayload {
    static constexpr Event EVENT = E;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    int block_id = 0;
};

using BlockBrokenPayload = BlockChangePayload<Event::BLOCK_BROKEN>;
using BlockPlacedPayload = BlockChangePayload<Event::BLOCK_PLACED>;

// The player's health after the damage.
struct PlayerTookDamagePayload {
    static constexpr Event EVENT = Event::PLAYER_TOOK_DAMAGE;
    int new_health = 0;
};

struct PlayerDiedPayload {
    static constexpr Event EVENT = Event::PLAYER_DIED;
};

// What subscribers read of a hit mob, after the damage. `name` refers to the mob's own text and
// is valid only during the publication.
struct MobView {
    std::string_view name;
    int health = 0;
};

struct MobTookDamagePayload {
    static constexpr Event EVENT = Event::MOB_TOOK_DAMAGE;
    MobView mob;
};

// What subscribers read of a collected dropped stack: its content, count and position.
struct DroppedStackView {
    int content_id = 0;
    int count = 0;
    std::array<double, 3> origin{};
};

struct StackPickupPayload {
    static constexpr Event EVENT = Event::STACK_PICKUP;
    DroppedStackView dropped_stack;
};

// One payload of any event; the alternative's EVENT names the event it belongs to.
using EventPayload = std::variant<BlockBrokenPayload, BlockPlacedPayload, PlayerTookDamagePayload, PlayerDiedPayload,
                                  MobTookDamagePayload, StackPickupPayload>;

Event event_of(const EventPayload& payload);

class EventManager {
public:
    using Callback = std::function<void(const EventPayload&)>;

    // The process-wide bus that the game's publishers and subscribers share.
    static EventManager& instance();

    // Appends the callback to the event's subscribers. The same callback subscribed twice is
    // called twice; there is no way to unsubscribe.
    void subscribe(Event event, Callback callback);

    // Subscribes a callback that takes its event's own payload type.
    template <typename Payload, typename Function>
        requires std::is_invocable_v<Function&, const Payload&>
    void subscribe(Function callback) {
        subscribe(Payload::EVENT, [callback = std::move(callback)](const EventPayload& payload) mutable {
            callback(std::get<Payload>(payload));
        });
    }

    // Calls every subscriber of the payload's event at once, in subscription order. An
    // exception thrown by a subscriber propagates to the publisher and the later subscribers
    // of this publication are not called. A subscriber added during a publication of the same
    // event is called by that publication too.
    void publish(const EventPayload& payload);

    std::size_t subscriber_count(Event event) const;

private:
    // A deque, so that appending during a publication never moves the callback that runs.
    std::array<std::deque<Callback>, EVENT_COUNT> subscribers_;
};

}  // namespace voxmire
