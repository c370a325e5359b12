/*
 * Checks how a subagent run is decoded, tidied, timed and written back. Decoding does not throw on
 * the odd inputs used here: fields fall back one at a time, and a value that is no object gives a
 * run that isUsable() rejects. The later tests build on decoded runs for matching, cleaning and
 * the round trip.
 */
#include "kit/Models/SubagentRun.hpp"

#include "platform/Json.hpp"

#include <gtest/gtest.h>

using namespace zentrova::kit;
using zentrova::platform::Json;
namespace json = zentrova::platform::json;

namespace {

SubagentRun subagentDecode(const char* text) {
    return SubagentRun::decode(json::parse(text));
}

// The cast is needed because a floating-point duration does not convert implicitly to the clock's
// integer ticks.
std::chrono::system_clock::time_point atSeconds(double s) {
    return std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(s)));
}

} // namespace

TEST(SubagentRunTest, MinimalRunsTakeDefaultsAndEncodeTheFixedKeys) {
    // The keys with defaults are written even when the input lacked them, while unset optional
    // fields such as endedAt leave no key.
    auto run = subagentDecode(R"({"id":"r1"})");
    EXPECT_EQ(run.source, SubagentSource::generic);
    EXPECT_EQ(run.status, SubagentRunStatus::unknown);
    EXPECT_EQ(run.startedAt, 0);
    EXPECT_EQ(run.toolCount, 0);
    EXPECT_TRUE(run.recentSteps.empty());
    EXPECT_FALSE(run.background);
    EXPECT_EQ(run.encode(), json::parse(R"({"id":"r1","source":"generic","status":"unknown","startedAt":0,
                                           "toolCount":0,"recentSteps":[],"background":false})"));

    for (const char* odd : {R"("r1")", "null", "42"})
        EXPECT_FALSE(subagentDecode(odd).isUsable()) << odd;
}

TEST(SubagentRunTest, FieldsFallBackOneByOne) {
    // Each field is judged alone, so the bad ones don't harm parentToolUseId. 5.9 is cut to 5, the
    // string "7" is not read as a number, -3 becomes 0, and DONE is unknown because status names
    // are case-sensitive.
    auto run =
        subagentDecode(R"({"id":"r","status":"DONE","source":42,"startedAt":5.9,"endedAt":"7","toolCount":-3,
                          "background":"yes","model":7,"parentToolUseId":"toolu_1"})");
    EXPECT_EQ(run.status, SubagentRunStatus::unknown);
    EXPECT_EQ(run.source, SubagentSource::generic);
    EXPECT_EQ(run.startedAt, 5);
    EXPECT_EQ(run.endedAt, std::nullopt);
    EXPECT_EQ(run.toolCount, 0);
    EXPECT_FALSE(run.background);
    EXPECT_EQ(run.model, std::nullopt);
    EXPECT_EQ(run.parentToolUseId, "toolu_1");
    EXPECT_EQ(subagentDecode(R"({"startedAt":"5"})").startedAt, 0);
    // 1e30 is far beyond a 64-bit integer, so the value falls back to 0 instead of being
    // converted.
    EXPECT_EQ(subagentDecode(R"({"startedAt":1e30})").startedAt, 0);
    EXPECT_EQ(subagentDecode(R"({"source":"codex","status":"stopped"})").source, SubagentSource::codex);
    EXPECT_TRUE(subagentDecode(R"({"status":"stopped"})").isFinished());
}

TEST(SubagentRunTest, StepsAreClampedToOneShortLine) {
    // Entries that are blank or no strings disappear, and the line break with its spaces collapses
    // to one space.
    auto run = subagentDecode(R"({"recentSteps":["a",1,null,"  ","b \n c  ","","d"]})");
    EXPECT_EQ(run.recentSteps, (std::vector<std::string>{"a", "b c", "d"}));
    // The last six steps are kept, so eight entries lose the two oldest.
    auto many = subagentDecode(R"({"recentSteps":["1","2","3","4","5","6","7","8"]})");
    EXPECT_EQ(many.recentSteps, (std::vector<std::string>{"3", "4", "5", "6", "7", "8"}));

    std::string hundred(100, 'x');
    // The ellipsis counts towards the limit: 100 characters become 79 plus the ellipsis, 80 in
    // all. A text of exactly 80 is left alone.
    auto clamped = SubagentRun::clamp(hundred, SubagentRun::maxStepLength);
    EXPECT_EQ(clamped, std::string(79, 'x') + "\u2026");
    EXPECT_EQ(SubagentRun::clamp(std::string(80, 'x'), 80), std::string(80, 'x'));
    EXPECT_EQ(SubagentRun::clamp("一二三四五", 3), "一二…"); // characters, not bytes
    EXPECT_EQ(subagentDecode(R"({"resultSummary":" \n\t "})").resultSummary, std::nullopt);
    EXPECT_EQ(SubagentRun::decode(Json{{"lastStep", hundred}}).lastStep, clamped);
}

TEST(SubagentRunTest, ElapsedMeasuresFinishedRunsToTheirEnd) {
    // Run times are in milliseconds, so 61000 - 1000 gives 60 seconds. The run is finished, hence
    // the time passed in plays no part.
    SubagentRun done("r", std::nullopt, SubagentSource::claude, std::nullopt, std::nullopt, std::nullopt,
                     SubagentRunStatus::done, 1000, 61000, 0, std::nullopt, {}, std::nullopt, false);
    EXPECT_DOUBLE_EQ(done.elapsed(atSeconds(500))->count(), 60.0);

    // The copy still has its endedAt, but a running status makes the given time count instead: 11
    // s - 1 s = 10 s.
    auto running = done;
    running.status = SubagentRunStatus::running;
    EXPECT_DOUBLE_EQ(running.elapsed(atSeconds(11))->count(), 10.0);

    // The end lies before the start, and the negative span is raised to zero.
    auto backwards = done;
    backwards.endedAt = 500;
    EXPECT_DOUBLE_EQ(backwards.elapsed(atSeconds(0))->count(), 0.0);

    // A start of 0 means that no start is known, so there is no elapsed time to give.
    auto unstarted = done;
    unstarted.startedAt = 0;
    EXPECT_EQ(unstarted.elapsed(atSeconds(100)), std::nullopt);
}

TEST(SubagentRunTest, MatchingLaunchToolsAndCleaning) {
    // A run answers to its own id as well as to the launching tool's id. An empty text matches
    // neither.
    auto run = subagentDecode(R"({"id":"r1","parentToolUseId":"toolu_1"})");
    EXPECT_TRUE(run.matches("toolu_1"));
    EXPECT_TRUE(run.matches("r1"));
    EXPECT_FALSE(run.matches(""));
    EXPECT_FALSE(run.matches("r2"));

    // Names are trimmed and compared without case, but the whole name has to match, so tasks is
    // refused.
    EXPECT_TRUE(SubagentRun::isLaunchTool(" Task\t"));
    EXPECT_TRUE(SubagentRun::isLaunchTool("Spawn_Agent"));
    EXPECT_FALSE(SubagentRun::isLaunchTool("tasks"));
    EXPECT_EQ(SubagentRun::launchToolNames().size(), 17u);

    std::vector<SubagentRun> runs{subagentDecode(R"({"id":"a","toolCount":1})"),
                                  subagentDecode(R"({"id":""})"), subagentDecode(R"({"id":"b"})"),
                                  subagentDecode(R"({"id":"a","toolCount":2})")};
    // Runs without an id go, and the first of two equal ids wins, which is why toolCount stays 1.
    // The order is kept.
    auto cleaned = SubagentRun::clean(runs);
    ASSERT_EQ(cleaned.size(), 2u);
    EXPECT_EQ(cleaned[0].id, "a");
    EXPECT_EQ(cleaned[0].toolCount, 1);
    EXPECT_EQ(cleaned[1].id, "b");
    EXPECT_TRUE(SubagentRun::clean(std::nullopt).empty());
}

TEST(SubagentRunTest, EncodingRoundTrips) {
    // Every field differs from its default, so a key forgotten in encode or decode would break the
    // equality.
    auto run = subagentDecode(
        R"({"id":"r","parentToolUseId":"p","source":"acp","agentType":"explorer","description":"d",
        "model":"m","status":"failed","startedAt":1,"endedAt":2,"toolCount":3,"lastStep":"s","recentSteps":["x"],
        "resultSummary":"ok","background":true})");
    EXPECT_EQ(SubagentRun::decode(run.encode()), run);
    EXPECT_EQ(SubagentRun::decode(run.encode()).hash(), run.hash());
}
