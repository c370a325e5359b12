// g++ 12 misreads asio's coroutine frame allocator as a mismatched new/delete pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "app/Mirror/Engines/TranscriptLineBatch.hpp"

#include "app/tests/MirrorEngineTestSupport.hpp"
#include "kit/Mirror/MirrorSessionWriter.hpp"
#include "platform/Json.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace mirrortest;
using kit::MirrorSessionWriter;
using platform::Json;

const std::string session = "11111111-2222-3333-4444-555555555555";

std::string slashLine(const std::string& uuid, const std::string& name) {
    return R"({"type":"user","uuid":")" + uuid +
           R"(","timestamp":"2025-01-02T03:04:05Z","message":{"content":)" +
           Json("<command-name>" + name + "</command-name><command-message>x</command-message>").dump() +
           "}}";
}
std::string outputLine(const std::string& uuid, const std::string& text) {
    return R"({"type":"user","uuid":")" + uuid + R"(","message":{"content":)" +
           Json("<local-command-stdout>" + text + "</local-command-stdout>").dump() + "}}";
}

struct BatchRun {
    std::map<std::string, MirrorLiveTrack> live;
    Time reference = Time(std::chrono::seconds(1735787000));
    TranscriptLineBatch operator()(const std::vector<std::string>& lines, std::int64_t first,
                                   std::optional<PendingSlash> pending = std::nullopt) {
        TranscriptSubagentTracker tracker;
        tracker.turn = session;
        return TranscriptLineBatch::process(lines, first, session, reference, std::move(pending), tracker,
                                            std::nullopt, std::nullopt, live, reference);
    }
};

std::vector<std::string> ids(const TranscriptLineBatch& batch) {
    std::vector<std::string> out;
    for (const auto& m : batch.messages) {
        out.push_back(m.localId);
    }
    return out;
}

std::string ev(const kit::MirrorOutgoingMessage& message) {
    return Json::parse(std::string(message.record.begin(), message.record.end()))["content"]["data"]["ev"]
        .dump();
}

TEST(TranscriptLineBatchTest, ASlashCommandAndItsOutputBecomeOneRecordUnderTheCommandsLine) {
    BatchRun run;
    const auto batch =
        run({slashLine("s1", "/cost"), outputLine("o1", "$0.10"), Lines::assistant("a1", "ok")}, 7);
    EXPECT_EQ(ids(batch), (std::vector<std::string>{MirrorSessionWriter::localId(session, 7),
                                                    MirrorSessionWriter::localId(session, 9)}));
    EXPECT_EQ(ev(batch.messages[0]),
              R"({"command":"/cost","output":"$0.10","stream":"stdout","t":"slash-command"})");
    EXPECT_FALSE(batch.pending.has_value());
    EXPECT_TRUE(batch.hasSlashRecords);
}

TEST(TranscriptLineBatchTest, APendingCommandWaitsThenGoesFirstWithoutOutput) {
    BatchRun run;
    const auto first = run({Lines::user("u0", "hi"), slashLine("s1", "/model")}, 0);
    EXPECT_EQ(ids(first), std::vector<std::string>{MirrorSessionWriter::localId(session, 0)});
    ASSERT_TRUE(first.pending.has_value());
    EXPECT_EQ(first.pending->chunksWaiting, 1);
    const auto second = run({Lines::assistant("a1", "done")}, 2, first.pending);
    EXPECT_EQ(ids(second), (std::vector<std::string>{MirrorSessionWriter::localId(session, 1),
                                                     MirrorSessionWriter::localId(session, 2)}));
    EXPECT_EQ(ev(second.messages[0]), R"({"command":"/model","t":"slash-command"})");

    // Without any later line: the call that ends with four waits sends it.
    auto pending = first.pending;
    for (int call = 2; call <= 3; ++call) {
        auto idle = run({}, 2, pending);
        ASSERT_TRUE(idle.pending.has_value());
        pending = idle.pending;
    }
    EXPECT_EQ(ids(run({}, 2, pending)), std::vector<std::string>{MirrorSessionWriter::localId(session, 1)});
    run.reference += std::chrono::seconds(30);
    EXPECT_EQ(run({}, 2, first.pending).messages.size(), 1u) << "or 30 s after it was first seen";
}

TEST(TranscriptLineBatchTest, SubagentStartsFollowTheirLineAndCountsAndFlags) {
    BatchRun run;
    const std::string twoStarts =
        R"({"type":"assistant","uuid":"t","message":{"content":[{"type":"tool_use","name":"Task","id":"x1","input":{}},)"
        R"({"type":"tool_use","name":"Agent","id":"x2","input":{}}]}})";
    const auto batch = run({Lines::user("u", "<only-tags/>"), twoStarts,
                            R"({"type":"user","uuid":"c","entrypoint":"cli","message":{"content":"fine"}})"},
                           3);
    const auto base = MirrorSessionWriter::localId(session, 4);
    EXPECT_EQ(ids(batch),
              (std::vector<std::string>{MirrorSessionWriter::localId(session, 3), base, base + "-sa0",
                                        base + "-sa1", MirrorSessionWriter::localId(session, 5)}));
    EXPECT_EQ(batch.userCount, 1);
    EXPECT_EQ(batch.firstPrompt, "fine");
    EXPECT_FALSE(batch.foreign);
    EXPECT_TRUE(batch.sawAssistant);
    EXPECT_TRUE(
        run({R"({"type":"user","uuid":"c","entrypoint":"sdk-ts","message":{"content":"x"}})"}, 0).foreign);
}

TEST(TranscriptLineBatchTest, LiveTrackTakesRepliesAndFreshErrors) {
    BatchRun run;
    run({Lines::assistant("a", "reply")}, 0);
    EXPECT_EQ(run.live[session].pendingText, "reply");
    const auto errorLine = [](const std::string& stamp) {
        return R"({"type":"assistant","uuid":"e","isApiErrorMessage":true,"error":"overloaded",)" + stamp +
               R"("message":{"content":[{"type":"text","text":"Overloaded"}]}})";
    };
    run({errorLine(R"("timestamp":"2025-01-02T02:51:40Z",)")}, 1); // 700 s before now
    EXPECT_FALSE(run.live[session].pendingText.has_value());
    EXPECT_FALSE(run.live[session].pendingError.has_value());
    run({errorLine("")}, 2);
    ASSERT_TRUE(run.live[session].pendingError.has_value());
    EXPECT_EQ(run.live[session].pendingError->code, "overloaded");
}

TEST(TranscriptSubagentTrackerTest, StartsAndStops) {
    TranscriptSubagentTracker tracker;
    tracker.turn = "turn-1";
    const auto start = [](const std::string& id, const std::string& input) {
        return R"({"type":"assistant","uuid":"a","timestamp":"2025-01-02T03:04:05.5Z","message":{"content":[)"
               R"({"type":"tool_use","name":"Task","id":")" +
               id + R"(","input":)" + input + "}]}}";
    };
    EXPECT_TRUE(tracker.observe(start("", "{}")).empty());
    const auto started = tracker.observe(start("fg", R"({"description":" Explore "})"));
    ASSERT_EQ(started.size(), 1u);
    const auto record = Json::parse(started[0]);
    EXPECT_EQ(record["content"]["ev"], (Json{{"t", "start"}, {"title", "Explore"}}));
    EXPECT_EQ(record["content"]["time"], 1735787045500);
    EXPECT_EQ(record["content"]["subagent"], TranscriptSubagentTracker::subagentId("fg"));
    EXPECT_EQ(record["content"]["id"], TranscriptSubagentTracker::envelopeId("turn-1", "fg", "start"));
    EXPECT_TRUE(tracker.observe(start("fg", "{}")).empty()) << "a repeated call starts nothing";

    const std::string longText(200, 'e');
    const auto failed = tracker.observe(
        R"({"type":"user","uuid":"r","message":{"content":[{"type":"tool_result","tool_use_id":"fg","is_error":true,"content":")" +
        longText + R"("}]}})");
    ASSERT_EQ(failed.size(), 1u);
    const auto stop = Json::parse(failed[0])["content"];
    EXPECT_EQ(stop["ev"]["status"], "failed");
    EXPECT_EQ(stop["ev"]["reason"], std::string(140, 'e') + "…");
    EXPECT_EQ(stop["subagent"], record["content"]["subagent"]);
    EXPECT_NE(stop["id"], record["content"]["id"]);

    ASSERT_EQ(tracker.observe(start("bg", R"({"run_in_background":true})")).size(), 1u);
    EXPECT_TRUE(
        tracker
            .observe(
                R"({"type":"user","uuid":"r","toolUseResult":{"status":"async_launched"},"message":{"content":[{"type":"tool_result","tool_use_id":"bg","content":"started"}]}})")
            .empty());
    const auto notice = [](const std::string& status) {
        return R"({"type":"user","uuid":"n","message":{"content":"<task-notification><tool-use-id>bg</tool-use-id><status>)" +
               status + R"(</status></task-notification>"}})";
    };
    EXPECT_TRUE(tracker.observe(notice("running")).empty());
    const auto killed = tracker.observe(notice("Killed"));
    ASSERT_EQ(killed.size(), 1u);
    EXPECT_EQ(Json::parse(killed[0])["content"]["ev"]["status"], "cancelled");
    EXPECT_TRUE(tracker.drainStops(std::nullopt).empty());

    ASSERT_EQ(tracker.observe(start("zz", "{}")).size(), 1u);
    ASSERT_EQ(tracker.observe(start("aa", "{}")).size(), 1u);
    auto sidechain = Json::parse(start("s", "{}"));
    sidechain["isSidechain"] = true;
    EXPECT_TRUE(tracker.observe(sidechain.dump()).empty());
    const auto drained = tracker.drainStops(std::nullopt);
    ASSERT_EQ(drained.size(), 2u);
    EXPECT_EQ(Json::parse(drained[0])["content"]["id"],
              TranscriptSubagentTracker::envelopeId("turn-1", "aa", "stop"));
    EXPECT_EQ(Json::parse(drained[0])["content"]["ev"], (Json{{"t", "stop"}}));
    EXPECT_FALSE(Json::parse(drained[0])["content"].contains("time"));

    TranscriptSubagentTracker other;
    other.turn = "turn-2";
    EXPECT_NE(TranscriptSubagentTracker::envelopeId("turn-2", "aa", "stop"),
              TranscriptSubagentTracker::envelopeId("turn-1", "aa", "stop"));
}

} // namespace
} // namespace zentrova::app
