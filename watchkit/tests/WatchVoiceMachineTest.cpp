/*
 * Checks the state machine behind one dictation attempt: it begins, hears growing transcripts, and
 * ends as sent, discarded or cancelled. Time enters solely through the arguments of begin, hear
 * and tick, so scripted steps reproduce the pauses exactly. A text comes back from tick or finish
 * at the moment of sending, and an ended attempt ignores further steps until begin is called
 * again.
 */
#include "watchkit/WatchVoiceMachine.hpp"

#include "domain/Localization/ZVLanguage.hpp"
#include "watchkit/WatchKitResources.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

namespace zentrova::watch {
namespace {

using VoicePhase = WatchVoiceMachine::Phase;
using VoiceKind = WatchVoiceMachine::Phase::Kind;

// Seconds count from a fixed base, and each script begins at 0, so the times in the tables read as
// seconds since the start.
WatchTime voiceAt(double seconds) {
    return WatchTime(std::chrono::duration_cast<WatchTime::duration>(
        std::chrono::duration<double>(1'777'000'000.0 + seconds)));
}

/// One step of a scripted attempt: a transcript heard, a tick, a finish or a cancel, at a time.
struct VoiceStep {
    enum class Op { hear, tick, finish, cancel } op;
    // The time is used by hear and tick alone; finish and cancel act at once. The text matters
    // just to hear and finish.
    double at;
    std::string text;
};

TEST(WatchVoiceMachineTest, ScriptedAttempts) {
    using Op = VoiceStep::Op;
    struct Row {
        const char* name;
        std::vector<VoiceStep> steps;
        std::optional<std::string> result;
        VoicePhase phase;
        std::string transcript;
    };
    // The pause is 1.2 seconds after the last transcript: heard at 2, the tick at 3.1 does nothing
    // and the one at 3.2 sends. What is sent is trimmed, while the stored transcript keeps its
    // spaces. Finish replaces the transcript with its own text, so "ok then" followed by a finish
    // with blanks ends as cancelled.
    const std::vector<Row> rows{
        {"pause sends the trimmed text",
         {{Op::hear, 1, "好"}, {Op::hear, 2, " 好的 \n"}, {Op::tick, 3.1, ""}, {Op::tick, 3.2, ""}},
         "好的",
         VoicePhase::sent("好的"),
         " 好的 \n"},
        {"spaces are no word: cancelled at 20 s",
         {{Op::hear, 1, "   "}, {Op::tick, 19.9, ""}, {Op::tick, 20, ""}},
         std::nullopt,
         VoicePhase::of(VoiceKind::cancelled),
         "   "},
        {"filler is discarded",
         {{Op::hear, 1, "嗯嗯。"}, {Op::tick, 2.2, ""}},
         std::nullopt,
         VoicePhase::of(VoiceKind::discarded),
         "嗯嗯。"},
        {"finish with spaces cancels",
         {{Op::hear, 1, "ok then"}, {Op::finish, 1.5, "  "}},
         std::nullopt,
         VoicePhase::of(VoiceKind::cancelled),
         "  "},
        {"finish sends",
         {{Op::finish, 0.5, " run the tests "}},
         "run the tests",
         VoicePhase::sent("run the tests"),
         " run the tests "},
        {"cancel, then nothing acts",
         {{Op::hear, 1, "go on"},
          {Op::cancel, 1.1, ""},
          {Op::finish, 1.2, "other"},
          {Op::hear, 1.3, "x"},
          {Op::tick, 9, ""}},
         std::nullopt,
         VoicePhase::of(VoiceKind::cancelled),
         "go on"},
        {"after sending, finish changes nothing",
         {{Op::hear, 1, "go on"}, {Op::tick, 2.2, ""}, {Op::finish, 3, "again"}},
         "go on",
         VoicePhase::sent("go on"),
         "go on"},
    };
    for (const auto& row : rows) {
        WatchVoiceMachine machine;
        // A fresh machine per row keeps the phase and transcript of one script out of the next.
        machine.begin("s1", "Codex", std::nullopt, std::nullopt, voiceAt(0));
        std::optional<std::string> last;
        for (const auto& step : row.steps) {
            std::optional<std::string> result;
            switch (step.op) {
            case Op::hear:
                machine.hear(step.text, voiceAt(step.at));
                break;
            case Op::tick:
                result = machine.tick(voiceAt(step.at));
                break;
            case Op::finish:
                result = machine.finish(step.text);
                break;
            case Op::cancel:
                machine.cancel();
                break;
            }
            // Steps that return nothing do not erase an earlier text, but a second send would
            // replace it. That is how the row that finishes after sending would show an unwanted
            // "again".
            if (result)
                last = result;
        }
        EXPECT_EQ(last, row.result) << row.name;
        EXPECT_EQ(machine.phase, row.phase) << row.name;
        EXPECT_EQ(machine.transcript, row.transcript) << row.name;
    }
}

TEST(WatchVoiceMachineTest, SilenceEdgeAndFreshBegin) {
    WatchVoiceMachine machine;
    EXPECT_EQ(machine.tick(voiceAt(100)), std::nullopt); // idle: nothing acts
    EXPECT_EQ(machine.phase, VoicePhase::of(VoiceKind::idle));
    machine.begin("s1", "Codex", std::string("Fix"), std::string("Mini"), voiceAt(0));
    EXPECT_TRUE(machine.isListening());
    machine.hear("ship it", voiceAt(5));
    // The last word came at 5, so 6.1 is 1.1 seconds of silence and 6.2 is the full 1.2 at which
    // the text is sent.
    EXPECT_EQ(machine.tick(voiceAt(6.1)), std::nullopt);
    EXPECT_TRUE(machine.isListening());
    EXPECT_EQ(machine.tick(voiceAt(6.2)), "ship it");
    // A new begin must work straight from the sent phase, clear the transcript and restart the
    // 20-second limit. At 29.9 just 19.9 seconds have passed since 10; counted from the first
    // begin, the attempt would already be cancelled.
    machine.begin("", "", std::nullopt, std::nullopt, voiceAt(10));
    EXPECT_EQ(machine.transcript, "");
    EXPECT_TRUE(machine.isListening());
    EXPECT_EQ(machine.tick(voiceAt(29.9)), std::nullopt);
    EXPECT_TRUE(machine.isListening());
}

TEST(WatchVoiceMachineTest, TargetLine) {
    struct Row {
        std::string session, agent;
        std::optional<std::string> title, computer;
        std::string expected;
    };
    const auto to = [](const std::string& agent) { return trvWatch("发给 %@", {agent}); };
    // An empty session id means a new task and hides the agent, title and computer. Otherwise an
    // empty title or computer is skipped together with its separator, while an empty agent still
    // goes into the phrase.
    const std::vector<Row> rows{
        {"", "Codex", std::string("Fix"), std::string("Mini"), trWatch("新建任务")},
        {"s", "", std::nullopt, std::nullopt, to("")},
        {"s", "Codex", std::string("Fix"), std::string(""), to("Codex") + " · Fix"},
        {"s", "Codex", std::string(""), std::string("Mini"), to("Codex") + " · Mini"},
        {"s", "Codex", std::string("Fix"), std::string("Mini"), to("Codex") + " · Fix · Mini"},
    };
    for (const auto& row : rows) {
        WatchVoiceMachine machine;
        machine.begin(row.session, row.agent, row.title, row.computer, voiceAt(0));
        EXPECT_EQ(machine.targetLine(), row.expected);
    }
    // Naming the language makes these checks independent of the one currently in use, which the
    // rows above follow on both sides of the comparison.
    EXPECT_EQ(trWatch(domain::ZVLanguage::zhHans, "发给 %@", {"Codex"}), "发给 Codex");
    EXPECT_EQ(trWatch(domain::ZVLanguage(domain::ZVLanguage::en), "发给 %@", {"Codex"}), "To Codex");
    EXPECT_EQ(trWatch(domain::ZVLanguage(domain::ZVLanguage::en), "新建任务"), "New task");
}

} // namespace
} // namespace zentrova::watch
