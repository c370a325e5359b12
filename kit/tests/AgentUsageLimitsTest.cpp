/*
 * Covers two time-bound limit types that treat bad input differently. Usage limits are strict, so
 * a single mistyped field rejects the whole value. A limit hint insists on a usable kind but
 * quietly drops a reset time it cannot use, then answers whether it is still active at a given
 * moment.
 */
#include "kit/Models/AgentUsageLimits.hpp"

#include "kit/Models/AgentLimitHint.hpp"
#include "kit/Models/AgentStateDecodeError.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

TEST(AgentUsageLimitsTest, WindowsDecodeStrictly) {
    auto empty = AgentUsageLimits::decode(json::parse("{}"));
    EXPECT_EQ(empty, AgentUsageLimits{});
    EXPECT_EQ(empty.encode(), Json::object());

    // Windows may be entirely empty, and 1.7e12 is accepted for the integer capturedAt because its
    // value is whole: 1700000000000.
    auto limits = AgentUsageLimits::decode(
        json::parse(R"({"capturedAt":1.7e12,"windows":[{},{"id":"seven_day","resetsAt":5}]})"));
    EXPECT_EQ(limits.capturedAt, 1700000000000);
    ASSERT_TRUE(limits.windows);
    EXPECT_EQ((*limits.windows)[0], AgentUsageLimitWindow{});
    EXPECT_EQ((*limits.windows)[1].resetsAt, 5);
    EXPECT_EQ(AgentUsageLimits::decode(limits.encode()), limits);

    // Fractions, quoted numbers and booleans are not converted to numbers, and a wrong container
    // type, at the root or under windows, is refused too.
    for (const char* bad : {R"({"windows":[{"resetsAt":1.5}]})", R"({"windows":[{"utilization":"50"}]})",
                            R"({"capturedAt":true})", R"({"capturedAt":"1"})", R"({"windows":{}})", "[]"})
        EXPECT_THROW(AgentUsageLimits::decode(json::parse(bad)), AgentStateDecodeError) << bad;
}

TEST(AgentLimitHintTest, DecodingTrimsTheKindAndDropsUnusableTimes) {
    // The kind loses its surrounding blanks, while the negative time is dropped without failing
    // the decode. Fractional times such as 1000.5 are kept, unlike resetsAt in a usage window.
    auto hint = AgentLimitHint::decode(json::parse(R"({"kind":"  weekly\n","resetsAt":-1})"));
    EXPECT_EQ(hint.kind, "weekly");
    EXPECT_EQ(hint.resetsAt, std::nullopt);
    EXPECT_EQ(AgentLimitHint::decode(json::parse(R"({"kind":"a","resetsAt":"soon"})")).resetsAt,
              std::nullopt);
    EXPECT_EQ(AgentLimitHint::decode(json::parse(R"({"kind":"a","resetsAt":1000.5})")).resetsAt, 1000.5);

    // The second text holds a space, U+2028 and U+00A0. All of them count as blank, so trimming
    // has to know more than the ASCII spaces.
    for (const char* bad : {R"({"kind":""})", R"({"kind":" \u2028\u00a0"})"}) {
        try {
            AgentLimitHint::decode(json::parse(bad));
            FAIL() << bad;
        } catch (const AgentStateDecodeError& error) {
            EXPECT_EQ(error.description, "empty limit kind");
        }
    }
    EXPECT_THROW(AgentLimitHint::decode(json::parse(R"({"resetsAt":5})")), AgentStateDecodeError);
    EXPECT_THROW(AgentLimitHint::decode(json::parse(R"({"kind":3})")), AgentStateDecodeError);

    // Building in code keeps the kind as given.
    EXPECT_EQ(AgentLimitHint(" daily ", -3.0).kind, " daily ");
    // The constructor does not trim the kind, yet it applies the same rule to the time: -3.0 ends
    // up as no reset time.
    EXPECT_EQ(AgentLimitHint(" daily ", -3.0).resetsAt, std::nullopt);
}

TEST(AgentLimitHintTest, IsActiveUntilTheResetTime) {
    AgentLimitHint hint("rate", 1000.0);
    EXPECT_TRUE(hint.isActive(999));
    // The end is exclusive: active at 999, over at exactly 1000.
    EXPECT_FALSE(hint.isActive(1000));
    EXPECT_FALSE(hint.isActive(1001));
    // Without a reset time a hint never runs out, even at the largest possible time.
    EXPECT_TRUE(AgentLimitHint("rate", std::nullopt).isActive(INT64_MAX));
    EXPECT_EQ(AgentLimitHint("rate", 1000.0).hash(), hint.hash());
}
