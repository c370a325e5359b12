#include "app/MCP/McpConnectionSlots.hpp"

#include <gtest/gtest.h>

#include <cstdint>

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

TEST(McpConnectionSlotsTest, TheCeilingIsAQuarterOfTheDescriptorLimit) {
    struct Case {
        std::uint64_t limit;
        std::size_t ceiling;
    };
    for (const auto& c : {Case{1024, 256}, Case{20000, 5000}, Case{524288, 131072}, Case{UINT64_MAX, 262144},
                          Case{3, 1}, Case{0, 1}})
        EXPECT_EQ(McpConnectionSlots::ceilingFor(c.limit), c.ceiling) << c.limit;
    EXPECT_EQ(McpConnectionSlots(0).ceiling(), 1u);
}
