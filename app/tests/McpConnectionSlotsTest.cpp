#include "app/MCP/McpConnectionSlots.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

using namespace zentrova::app::mcp;

TEST(McpConnectionSlotsTest, AtTheCeilingTheNextTakeWaitsForAPlaceToFree) {
    McpConnectionSlots slots(2);
    int woken = 0;
    const auto wake = [&woken] { ++woken; };
    EXPECT_TRUE(slots.take(wake));
    EXPECT_TRUE(slots.take(wake));
    EXPECT_EQ(slots.count(), 2u);

    // Full: nothing is taken and nobody is closed; the waiter is woken once, by the first release.
    EXPECT_FALSE(slots.take(wake));
    EXPECT_EQ(woken, 0);
    slots.release();
    EXPECT_EQ(woken, 1);
    slots.release();
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(slots.count(), 0u);

    EXPECT_TRUE(slots.take(wake));
    EXPECT_TRUE(slots.take(wake));
    EXPECT_FALSE(slots.take(wake));
    slots.release();
    EXPECT_EQ(woken, 2);
    EXPECT_TRUE(slots.take(wake));
}

TEST(McpConnectionSlotsTest, ReadersPastTheGraceMakeRoomOldestFirstAndNoOneElse) {
    using namespace std::chrono_literals;
    const auto t0 = McpConnectionSlots::Clock::time_point() + 1h;
    McpConnectionSlots slots(8, 2, 100ms);
    int woken = 0;
    const auto wake = [&woken] { ++woken; };
    std::vector<int> closed;
    auto reader = [&](int name, McpConnectionSlots::Clock::time_point at) {
        return slots.startReading(at, [&closed, name] { closed.push_back(name); });
    };
    EXPECT_FALSE(slots.readingRoom(t0, wake));
    auto first = reader(1, t0);
    auto second = reader(2, t0 + 10ms);

    // Both places taken within the grace: the next connection waits for the oldest to reach it.
    EXPECT_EQ(slots.readingRoom(t0 + 50ms, wake), t0 + 100ms);
    // A reader that finishes wakes the waiter and frees its place.
    slots.finishReading(second);
    EXPECT_EQ(woken, 1);
    EXPECT_FALSE(slots.readingRoom(t0 + 50ms, wake));
    auto third = reader(3, t0 + 60ms);
    // A reader that starts while every place is taken within the grace closes nobody.
    auto fourth = reader(4, t0 + 70ms);
    EXPECT_EQ(slots.reading(), 3u);
    EXPECT_TRUE(closed.empty());

    // Past the grace the oldest makes room for the next to start: closed once, and only it.
    EXPECT_FALSE(slots.readingRoom(t0 + 100ms, wake));
    auto fifth = reader(5, t0 + 100ms);
    EXPECT_EQ(closed, std::vector<int>{1});
    slots.finishReading(first);
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(slots.reading(), 3u);
    // Still more readers than places: the next oldest past the grace goes at the next start.
    reader(6, t0 + 170ms);
    EXPECT_EQ(closed, (std::vector<int>{1, 3}));
    for (auto done : {third, fourth, fifth})
        slots.finishReading(done);
    EXPECT_EQ(slots.reading(), 1u);
    EXPECT_EQ(closed, (std::vector<int>{1, 3}));
}

TEST(McpConnectionSlotsTest, TheCeilingIsAnEighthOfTheDescriptorLimitAndHalfOfItReads) {
    struct Case {
        std::uint64_t limit;
        std::size_t ceiling;
        std::size_t reading;
    };
    for (const auto& c : {Case{1024, 128, 64}, Case{20000, 2500, 1250}, Case{524288, 65536, 32768},
                          Case{UINT64_MAX, 131072, 65536}, Case{15, 1, 1}, Case{0, 1, 1}}) {
        EXPECT_EQ(McpConnectionSlots::ceilingFor(c.limit), c.ceiling) << c.limit;
        McpConnectionSlots slots(McpConnectionSlots::ceilingFor(c.limit));
        EXPECT_EQ(slots.readingCeiling(), c.reading) << c.limit;
    }
    EXPECT_EQ(McpConnectionSlots(0).ceiling(), 1u);
    // Reading places never outnumber the places.
    EXPECT_EQ(McpConnectionSlots(4, 9, std::chrono::seconds(1)).readingCeiling(), 4u);
    EXPECT_EQ(McpConnectionSlots(4, 0, std::chrono::seconds(1)).readingCeiling(), 1u);
}
