#include "app/MCP/McpConnectionSlots.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zentrova::app::mcp;

TEST(McpConnectionSlotsTest, AtTheCapTheOldestSilentConnectionMakesRoom) {
    McpConnectionSlots slots(3);
    std::vector<std::string> closed;
    const auto closer = [&](std::string name) { return [&closed, name] { closed.push_back(name); }; };
    auto a = slots.admit(closer("a"));
    auto b = slots.admit(closer("b"));
    auto c = slots.admit(closer("c"));
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(slots.requested(*b));

    // Full: the oldest that has sent nothing goes, not the one that has.
    auto d = slots.admit(closer("d"));
    ASSERT_TRUE(d);
    EXPECT_EQ(closed, std::vector<std::string>{"a"});
    EXPECT_FALSE(slots.requested(*a)); // its request came too late: it drops it
    slots.release(*a);
    EXPECT_EQ(slots.count(), 3u);

    EXPECT_TRUE(slots.requested(*c));
    EXPECT_TRUE(slots.requested(*d));
    // Every place holds a caller that spoke: the newcomer is refused and nobody is closed.
    EXPECT_FALSE(slots.admit(closer("e")));
    EXPECT_EQ(closed, std::vector<std::string>{"a"});

    slots.release(*c);
    auto f = slots.admit(closer("f"));
    ASSERT_TRUE(f);
    EXPECT_EQ(slots.count(), 3u);
    EXPECT_EQ(closed, std::vector<std::string>{"a"});
}
