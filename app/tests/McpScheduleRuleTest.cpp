/*
 * Checks how schedule rules are read from JSON and written back. Parsing gives either a rule or
 * one error message, and the first test pins which message each bad input gets, including which
 * one wins when several fields are wrong. The second test sends rules through their JSON form and
 * back, so the writer and the parser have to agree.
 */
#include "app/MCP/ScheduleRule.hpp"
#include "app/tests/McpTestSupport.hpp"

#include <gtest/gtest.h>

using namespace zentrova::app::mcp;
using zentrova::app::mcp::testsupport::json;

TEST(McpScheduleRuleTest, ParsesStrictlyWithOneMessagePerProblem) {
    struct Case {
        const char* rule;
        // The same variant that parse returns, so a single comparison checks both which outcome
        // came back and its contents.
        std::variant<ScheduleRule, McpArgumentError> expected;
    };
    auto error = [](const char* message) { return McpArgumentError{message}; };
    // Hour and minute are checked before days, so hour 25 with day 9 reports the hour. Left-out
    // days mean 1 to 5; given days keep their order and repeats, as in [6,6,0], but must number 1
    // to 7, so eight valid entries fail. 9.0 counts as a whole number and 1.5 does not. The
    // interval limit of 10080 minutes is 7 * 24 * 60, and 1e300 is refused with the ordinary range
    // message.
    const std::vector<Case> cases{
        {R"("daily")", error("rule needs a type")},
        {R"([])", error("rule needs a type")},
        {R"(null)", error("rule needs a type")},
        {R"({})", error("rule needs a type")},
        {R"({"type":3})", error("rule needs a type")},
        {R"({"type":"Daily","hour":9,"minute":0})", error("Unknown rule.type: Daily")},
        {R"({"type":"daily","hour":24,"minute":0})", error("daily needs hour (0-23) and minute (0-59)")},
        {R"({"type":"daily","hour":9,"minute":-1})", error("daily needs hour (0-23) and minute (0-59)")},
        {R"({"type":"daily","hour":9})", error("daily needs hour (0-23) and minute (0-59)")},
        {R"({"type":"daily","hour":9.0,"minute":30})", ScheduleRule::daily(9, 30)},
        {R"({"type":"weekdays","hour":8,"minute":0})", ScheduleRule::weekdays(8, 0, {1, 2, 3, 4, 5})},
        {R"({"type":"weekdays","hour":8,"minute":0,"days":[6,6,0]})",
         ScheduleRule::weekdays(8, 0, {6, 6, 0})},
        {R"({"type":"weekdays","hour":8,"minute":0,"days":[]})", error("days needs an array of 0-6")},
        {R"({"type":"weekdays","hour":8,"minute":0,"days":[0,7]})", error("days needs an array of 0-6")},
        {R"({"type":"weekdays","hour":8,"minute":0,"days":[0,1,2,3,4,5,6,0]})",
         error("days needs an array of 0-6")},
        {R"({"type":"weekdays","hour":8,"minute":0,"days":["1"]})", error("days needs an array of 0-6")},
        {R"({"type":"weekdays","hour":25,"minute":0,"days":[9]})",
         error("weekdays needs hour (0-23) and minute (0-59)")},
        {R"({"type":"interval","everyMinutes":10080})", ScheduleRule::interval(10080)},
        {R"({"type":"interval","everyMinutes":10081})", error("interval needs everyMinutes (1-10080)")},
        {R"({"type":"interval","everyMinutes":0})", error("interval needs everyMinutes (1-10080)")},
        {R"({"type":"interval","everyMinutes":1e300})", error("interval needs everyMinutes (1-10080)")},
        {R"({"type":"once","at":1.5})", error("once needs at (epoch milliseconds)")},
        {R"({"type":"once","at":"5"})", error("once needs at (epoch milliseconds)")},
        {R"({"type":"once","at":0})", ScheduleRule::once(0)},
        {R"({"type":"once","at":-5,"extra":true})", ScheduleRule::once(-5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScheduleRule::parse(json(c.rule)), c.expected) << c.rule;
}

TEST(McpScheduleRuleTest, JsonFormRoundTrips) {
    EXPECT_EQ(ScheduleRule::interval(15).json().serialized(), R"({"everyMinutes":15,"type":"interval"})");
    EXPECT_EQ(ScheduleRule::weekdays(8, 5, {1, 2}).json().serialized(),
              R"({"days":[1,2],"hour":8,"minute":5,"type":"weekdays"})");
    // The samples sit near the edges: a millisecond time too large for 32 bits, minute 59, hour
    // 23, repeated days and the shortest interval.
    for (const auto& rule : {ScheduleRule::once(1'700'000'000'000), ScheduleRule::daily(0, 59),
                             ScheduleRule::weekdays(23, 0, {6, 6, 0}), ScheduleRule::interval(1)}) {
        auto parsed = ScheduleRule::parse(rule.json());
        // Stops here with the rule's JSON in the message; std::get on an error would throw
        // instead.
        ASSERT_TRUE(std::holds_alternative<ScheduleRule>(parsed)) << rule.json().serialized();
        EXPECT_EQ(std::get<ScheduleRule>(parsed), rule);
    }
}
