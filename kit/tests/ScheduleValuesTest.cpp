/*
 * Fixes how schedules are read, written and checked. A rule has two JSON forms that are written
 * alike but read differently: the parameter form forgives what it can and otherwise gives no rule,
 * while the stored form throws an error that names the key at fault. Result summaries are tidied
 * and shortened, and drafts are checked and turned into the parameters for creating or updating a
 * schedule, with their rule in the same JSON form. Most tests are tables of input and expected
 * output, with the input as trace so that a failing row can be found.
 */
#include "kit/Tasks/ScheduleDraft.hpp"
#include "kit/Tasks/ScheduleKind.hpp"
#include "kit/Tasks/ScheduleResult.hpp"
#include "kit/Tasks/ScheduleRule.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
using zentrova::platform::JsonError;
namespace json = zentrova::platform::json;

namespace {

using SVRule = ScheduleRule;

// Hour and minute are fixed, since the cases differ only in days. An absent list and an empty one
// are different rules.
SVRule scheduleValuesWeekdays(std::optional<std::vector<std::int64_t>> days) {
    return SVRule{SVRule::Weekdays{9, 30, std::move(days)}};
}

} // namespace

// Matching is by exact text, capitals included. An unknown text gives no value, so the caller has
// to decide what to do with it; "failed" is one, as the status for a failure is "error".
TEST(ScheduleValuesTest, KindsAndStatusesReadOnlyTheirExactRawValues) {
    EXPECT_EQ(scheduleKindFromRaw("reminder"), ScheduleKind::reminder);
    EXPECT_EQ(scheduleKindFromRaw("agent"), ScheduleKind::agent);
    EXPECT_EQ(scheduleKindFromRaw("Reminder"), std::nullopt);
    EXPECT_EQ(rawValue(ScheduleKind::reminder), "reminder");
    EXPECT_EQ(scheduleResultStatusFromRaw("skipped"), ScheduleResult::Status::skipped);
    EXPECT_EQ(scheduleResultStatusFromRaw("failed"), std::nullopt);
    EXPECT_EQ(rawValue(ScheduleResult::Status::error), "error");
}

TEST(ScheduleValuesTest, RulesWriteBothFormsAndReadBack) {
    struct Case {
        SVRule rule;
        const char* expected;
    };
    // Writing checks no ranges: 25:61 and the days 9 and -1 go out and come back unchanged. Absent
    // days leave the key out, while an empty list is written as [], so reading can tell them
    // apart.
    const Case cases[] = {
        {SVRule{SVRule::Daily{7, 5}}, R"({"hour":7,"minute":5,"type":"daily"})"},
        {scheduleValuesWeekdays(std::nullopt), R"({"hour":9,"minute":30,"type":"weekdays"})"},
        {scheduleValuesWeekdays(std::vector<std::int64_t>{}),
         R"({"days":[],"hour":9,"minute":30,"type":"weekdays"})"},
        {scheduleValuesWeekdays(std::vector<std::int64_t>{1, 9, -1}),
         R"({"days":[1,9,-1],"hour":9,"minute":30,"type":"weekdays"})"},
        {SVRule{SVRule::Interval{15}}, R"({"everyMinutes":15,"type":"interval"})"},
        {SVRule{SVRule::Once{1700000000000}}, R"({"at":1700000000000,"type":"once"})"},
        {SVRule{SVRule::Daily{25, 61}}, R"({"hour":25,"minute":61,"type":"daily"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(json::writeCompact(c.rule.json()), c.expected);
        EXPECT_EQ(json::writeCompact(c.rule.encode()), c.expected);
        // Each form is read back by its own reader, and both must arrive at the rule they started
        // from.
        EXPECT_EQ(SVRule::fromParams(c.rule.json()), c.rule);
        EXPECT_EQ(SVRule::decode(c.rule.encode()), c.rule);
    }
}

TEST(ScheduleValuesTest, ParameterFormReadsTolerantlyAndRefusesWhatHoldsNoRule) {
    struct Case {
        const char* text;
        std::optional<SVRule> expected;
    };
    // A single day that is not a number drops the whole list, so [1,"2"] becomes absent days and
    // not [1]. Fractions are cut off, as 9.7 gives 9 and 1.9 gives 1. Hour, minute, time and
    // interval are required, and an interval must be at least 1; without them there is no rule,
    // and nothing is thrown even for an array.
    const Case cases[] = {
        {R"({"type":"weekdays","hour":9,"minute":30,"days":[1,"2"]})", scheduleValuesWeekdays(std::nullopt)},
        {R"({"type":"weekdays","hour":9,"minute":30,"days":"1"})", scheduleValuesWeekdays(std::nullopt)},
        {R"({"type":"weekdays","hour":9.7,"minute":30.2,"days":[1.9]})",
         scheduleValuesWeekdays(std::vector<std::int64_t>{1})},
        {R"({"type":"once","at":1700000000000.9})", SVRule{SVRule::Once{1700000000000}}},
        {R"({"type":"interval","everyMinutes":1})", SVRule{SVRule::Interval{1}}},
        {R"({"type":"interval","everyMinutes":0})", std::nullopt},
        {R"({"type":"interval","everyMinutes":-5})", std::nullopt},
        {R"({"type":"interval","everyMinutes":"5"})", std::nullopt},
        {R"({"type":"daily","hour":9})", std::nullopt},
        {R"({"type":"daily","hour":"9","minute":0})", std::nullopt},
        {R"({"type":"once"})", std::nullopt},
        {R"({"type":"monthly","hour":9,"minute":0})", std::nullopt},
        {R"({"hour":9,"minute":0})", std::nullopt},
        {R"({"type":1})", std::nullopt},
        {R"([1])", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SVRule::fromParams(json::parse(c.text)), c.expected);
    }
}

TEST(ScheduleValuesTest, StoredCodingIsStrictAndNamesTheFault) {
    // The parameter form refuses an interval of 0, but a stored one is read as it stands.
    EXPECT_EQ(SVRule::decode(json::parse(R"({"type":"interval","everyMinutes":0})")),
              (SVRule{SVRule::Interval{0}}));
    struct Case {
        const char* text;
        JsonError::Code code;
        const char* key;
    };
    // The same faults that the parameter form smooths over are errors here: 9.5 is not cut to 9,
    // and one wrong day fails the whole rule under the key "days".
    const Case cases[] = {
        {R"({"type":"daily","hour":9})", JsonError::Code::missingKey, "minute"},
        {R"({"type":"daily","hour":9.5,"minute":0})", JsonError::Code::wrongType, "hour"},
        {R"({"type":"weekdays","hour":9,"minute":0,"days":[1,"2"]})", JsonError::Code::wrongType, "days"},
        {R"({"type":"once","at":"soon"})", JsonError::Code::wrongType, "at"},
        {R"({"hour":9,"minute":0})", JsonError::Code::missingKey, "type"},
        {R"({"type":"monthly"})", JsonError::Code::invalidValue, "type"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            SVRule::decode(json::parse(c.text));
            // Reached only if decode did not throw; without it such a case would pass unnoticed.
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.code, c.code);
            EXPECT_EQ(error.key, c.key);
            if (c.code == JsonError::Code::invalidValue) {
                EXPECT_NE(std::string(error.what()).find("unknown schedule rule type"), std::string::npos);
            }
        }
    }
}

TEST(ScheduleValuesTest, SummariesCollapseWhiteSpaceAndCutAtTheirLimit) {
    const std::string letters120(120, 'a');
    const std::string letters121(121, 'b');
    // 121 user-perceived characters, each two code points: the cut counts characters, not bytes.
    std::string accented121;
    // The letter and its combining accent take three bytes together, so 121 of them are 363 bytes.
    // A limit counted in bytes or code points would cut much earlier than the expected 119.
    for (int i = 0; i < 121; ++i)
        accented121 += "e\u0301";
    std::string accented119;
    for (int i = 0; i < 119; ++i)
        accented119 += "e\u0301";
    struct Case {
        std::optional<std::string> in;
        std::optional<std::string> out;
    };
    // The limit is 120 characters with the ellipsis included: 120 letters stay whole, while 121
    // become 119 and the ellipsis. Runs of white space, the no-break space among them, shrink to
    // one space, and a text with nothing else in it becomes absent.
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"  ran the\n\n  tests\tand\u00a0passed \n", "ran the tests and passed"},
        {" \n \r\n\t ", std::nullopt},
        {"", std::nullopt},
        {letters120, letters120},
        {letters121, std::string(119, 'b') + "\u2026"},
        {accented121, accented119 + "\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in.value_or("<absent>"));
        EXPECT_EQ(ScheduleResult::normalizeSummary(c.in), c.out);
    }
}

TEST(ScheduleValuesTest, DraftsValidateAndBuildCallParameters) {
    // The draft carries an agent and a path although a reminder uses neither. Creating leaves both
    // keys out, whereas updating writes them as null. Only creating sends the enabled flag.
    ScheduleDraft reminder{ScheduleKind::reminder,      "codex", "/srv/app", " x ",
                           SVRule{SVRule::Daily{8, 0}}, false};
    EXPECT_TRUE(reminder.isValid());
    EXPECT_EQ(
        json::writeCompact(reminder.createParams()),
        R"({"enabled":false,"kind":"reminder","prompt":"x","rule":{"hour":8,"minute":0,"type":"daily"}})");
    EXPECT_EQ(
        json::writeCompact(reminder.updateParams("s1")),
        R"({"agent":null,"id":"s1","kind":"reminder","projectPath":null,"prompt":"x","rule":{"hour":8,"minute":0,"type":"daily"}})");

    // An empty project path counts as none and is left out when the schedule is created.
    ScheduleDraft agent{ScheduleKind::agent,          "codex", "", "  fix the build\n",
                        SVRule{SVRule::Interval{30}}, true};
    EXPECT_TRUE(agent.isValid());
    EXPECT_EQ(
        json::writeCompact(agent.createParams()),
        R"({"agent":"codex","enabled":true,"kind":"agent","prompt":"fix the build","rule":{"everyMinutes":30,"type":"interval"}})");
    agent.projectPath = "/home/u/app";
    const auto update = agent.updateParams("s2");
    EXPECT_EQ(
        json::writeCompact(update),
        R"({"agent":"codex","id":"s2","kind":"agent","projectPath":"/home/u/app","prompt":"fix the build","rule":{"everyMinutes":30,"type":"interval"}})");

    struct Case {
        ScheduleKind kind;
        std::optional<std::string> agent;
        const char* prompt;
        bool valid;
    };
    // The prompt is trimmed before it is checked, but the agent's name is not: " " passes as an
    // agent, while a prompt of white space fails. A reminder needs no agent.
    const Case cases[] = {
        {ScheduleKind::agent, std::nullopt, "go", false},
        {ScheduleKind::agent, "", "go", false},
        {ScheduleKind::agent, " ", "go", true},
        {ScheduleKind::agent, "codex", " \n\t", false},
        {ScheduleKind::reminder, std::nullopt, "  a  ", true},
        {ScheduleKind::reminder, std::nullopt, "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.prompt);
        // The rule is the same valid one throughout, so only kind, agent and prompt decide the
        // outcome.
        ScheduleDraft draft{c.kind, c.agent, std::nullopt, c.prompt, SVRule{SVRule::Daily{0, 0}}, true};
        EXPECT_EQ(draft.isValid(), c.valid);
    }
}
