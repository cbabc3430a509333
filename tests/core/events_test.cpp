/*
 * Covers the event enumeration's name lookup in both directions and the mapping from each payload
 * type to its event. It then exercises EventManager publish/subscribe: delivery only to the
 * published event's subscribers in subscription order, duplicate subscriptions, exceptions
 * escaping publish, lambdas carrying state, and subscribers added while a publication is running.
 */
#include "core/events.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace voxmire {
namespace {

TEST(EventTest, NamesAreTheEventsOwnNames) {
    EXPECT_EQ(event_name(Event::BLOCK_BROKEN), "BLOCK_BROKEN");
    EXPECT_EQ(event_name(Event::STACK_PICKUP), "STACK_PICKUP");
    // Casting each index to Event assumes the enumerators run contiguously from 0 to
    // EVENT_COUNT−1.
    for (std::size_t index = 0; index < EVENT_COUNT; ++index) {
        const auto event = static_cast<Event>(index);
        EXPECT_EQ(event_from_name(event_name(event)), event);
    }
    // Lookup is case-sensitive; an unknown or empty name gives nullopt.
    EXPECT_EQ(event_from_name("block_broken"), std::nullopt);
    EXPECT_EQ(event_from_name(""), std::nullopt);
}

TEST(EventTest, EachPayloadBelongsToItsEvent) {
    EXPECT_EQ(event_of(BlockBrokenPayload{}), Event::BLOCK_BROKEN);
    EXPECT_EQ(event_of(BlockPlacedPayload{}), Event::BLOCK_PLACED);
    EXPECT_EQ(event_of(PlayerTookDamagePayload{}), Event::PLAYER_TOOK_DAMAGE);
    EXPECT_EQ(event_of(PlayerDiedPayload{}), Event::PLAYER_DIED);
    EXPECT_EQ(event_of(MobTookDamagePayload{}), Event::MOB_TOOK_DAMAGE);
    EXPECT_EQ(event_of(StackPickupPayload{}), Event::STACK_PICKUP);
}

TEST(EventManagerTest, PublishingWithoutSubscribersDoesNothing) {
    EventManager bus;
    EXPECT_NO_THROW(bus.publish(PlayerDiedPayload{}));
    EXPECT_EQ(bus.subscriber_count(Event::PLAYER_DIED), 0u);
}

TEST(EventManagerTest, DeliversToTheEventsSubscribersInSubscriptionOrder) {
    EventManager bus;
    std::vector<std::string> calls;
    // The typed overload hands the concrete payload to the callback; the overload taking an Event
    // passes the EventPayload variant, which std::get unpacks below.
    bus.subscribe<BlockBrokenPayload>([&](const BlockBrokenPayload& payload) {
        calls.push_back("first " + std::to_string(payload.block_id));
    });
    bus.subscribe<BlockPlacedPayload>([&](const BlockPlacedPayload&) { calls.push_back("placed"); });
    const auto second = [&](const EventPayload& payload) {
        calls.push_back("second " + std::to_string(std::get<BlockBrokenPayload>(payload).block_id));
    };
    bus.subscribe(Event::BLOCK_BROKEN, second);
    // The same callable subscribed twice is called twice: duplicates are not collapsed.
    bus.subscribe(Event::BLOCK_BROKEN, second);

    // Only BLOCK_BROKEN subscribers run; the BLOCK_PLACED callback must not appear in calls.
    bus.publish(BlockBrokenPayload{10.5, 64.5, -2.5, 3});

    EXPECT_EQ(calls, (std::vector<std::string>{"first 3", "second 3", "second 3"}));
}

TEST(EventManagerTest, PayloadReachesTheSubscriberUnchanged) {
    EventManager bus;
    StackPickupPayload seen;
    bus.subscribe<StackPickupPayload>([&](const StackPickupPayload& payload) { seen = payload; });
    // Nested braces fill dropped_stack with content_id 2, count 5 and the origin coordinates.
    bus.publish(StackPickupPayload{{2, 5, {1.5, 64.0, -3.25}}});
    EXPECT_EQ(seen.dropped_stack.content_id, 2);
    EXPECT_EQ(seen.dropped_stack.count, 5);
    EXPECT_EQ(seen.dropped_stack.origin, (std::array<double, 3>{1.5, 64.0, -3.25}));
}

TEST(EventManagerTest, ThrowingSubscriberStopsTheLaterOnesOfThatPublication) {
    EventManager bus;
    std::vector<int> calls;
    bus.subscribe<PlayerTookDamagePayload>([&](const PlayerTookDamagePayload&) { calls.push_back(1); });
    bus.subscribe<PlayerTookDamagePayload>([&](const PlayerTookDamagePayload& payload) {
        calls.push_back(2);
        if (payload.new_health == 0) {
            throw std::runtime_error("subscriber failed");
        }
    });
    bus.subscribe<PlayerTookDamagePayload>([&](const PlayerTookDamagePayload&) { calls.push_back(3); });

    // The exception propagates out of publish, so the third subscriber never runs for this
    // publication.
    EXPECT_THROW(bus.publish(PlayerTookDamagePayload{0}), std::runtime_error);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));

    calls.clear();
    // The subscribers stay registered after the throw and all run again when publish succeeds.
    bus.publish(PlayerTookDamagePayload{70});
    EXPECT_EQ(calls, (std::vector<int>{1, 2, 3}));
}

TEST(EventManagerTest, SubscriberKeepsItsOwnStateAcrossPublications) {
    EventManager bus;
    std::vector<int> seen;
    // The mutable init-captured counter lives in the stored callable, so each publication sees the
    // previous count.
    bus.subscribe<PlayerDiedPayload>([&seen, deaths = 0](const PlayerDiedPayload&) mutable { seen.push_back(++deaths); });
    for (int publication = 0; publication < 3; ++publication) {
        bus.publish(PlayerDiedPayload{});
    }
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
}

TEST(EventManagerTest, SubscriberAddedDuringPublicationIsCalledByIt) {
    EventManager bus;
    int late_calls = 0;
    bus.subscribe<PlayerDiedPayload>([&](const PlayerDiedPayload&) {
        for (int index = 0; index < 16; ++index) {
            // Sixteen subscribers added during the publication are still called by it, giving 16
            // late calls.
            bus.subscribe<PlayerDiedPayload>([&](const PlayerDiedPayload&) { ++late_calls; });
        }
    });
    bus.publish(PlayerDiedPayload{});
    EXPECT_EQ(late_calls, 16);
    // One original subscriber plus the sixteen added during its single run.
    EXPECT_EQ(bus.subscriber_count(Event::PLAYER_DIED), 17u);
}

}  // namespace
}  // namespace voxmire
