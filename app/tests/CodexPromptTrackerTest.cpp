// The Codex prompt tracker: prompts become due after 6 s, permission prompts only under a policy
// that asks, each is announced once, and prompts open at first sight are never announced.

#include "app/Mirror/Transcripts/CodexPromptTracker.hpp"

#include <gtest/gtest.h>

namespace zentrova::app {
namespace {

using namespace std::chrono_literals;
using CodexKind = MirrorTransitionKind;
using ChunkResult = CodexRolloutConverter::ChunkResult;

// Feeds the tracker hand-made chunk results and asks what is due at chosen moments. ingest() takes
// in opened and closed calls together with the policy, and ready() hands out the prompts that have
// come due and marks them as announced, so its calls change state and their order matters. The
// present time is passed to both as an argument, which lets the tests step through minutes without
// waiting, starting from this fixed point.
const auto codexT0 = std::chrono::system_clock::time_point(std::chrono::seconds(1'750'000'000));

// Without a policy argument the result looks like a chunk that did not mention one, which leaves
// the tracker's known policy alone.
ChunkResult opened(std::vector<CodexRolloutConverter::OpenPrompt> prompts,
                   std::optional<std::string> policy = std::nullopt) {
    ChunkResult result;
    result.openPrompts = std::move(prompts);
    result.approvalPolicy = std::move(policy);
    return result;
}

// A chunk that reports nothing except the end of one call.
ChunkResult codexClosed(std::string callId) {
    ChunkResult result;
    result.closedCalls.insert(std::move(callId));
    return result;
}

// The last field is the prompt's own time; the question below has none and must be timed by when
// it was ingested.
const CodexRolloutConverter::OpenPrompt openApproval{"call_a", CodexKind::permission, "rm -rf build",
                                                     codexT0};
const CodexRolloutConverter::OpenPrompt openQuestion{"call_q", CodexKind::question, "Which?", std::nullopt};

TEST(CodexPromptTrackerTest, PermissionPromptBecomesDueAfterSixSeconds) {
    CodexPromptTracker tracker;
    tracker.ingest(opened({openApproval}, "on-request"), codexT0);
    // The limit is inclusive: 5.9 s is too early, exactly 6 s is due.
    EXPECT_TRUE(tracker.ready(codexT0 + 5900ms).empty());
    const auto due = tracker.ready(codexT0 + 6s);
    ASSERT_EQ(due.size(), 1u);
    // The key is the call id behind a prefix for the kind, and the completion carries the prompt's
    // time, not the moment it became due.
    EXPECT_EQ(due[0],
              (MirrorTurnCompletion{"approval-call_a", codexT0, "rm -rf build", CodexKind::permission}));
    EXPECT_TRUE(tracker.ready(codexT0 + 60s).empty());
    // Reported again by a later chunk: never announced twice.
    tracker.ingest(opened({openApproval}), codexT0 + 61s);
    EXPECT_TRUE(tracker.ready(codexT0 + 120s).empty());
}

// Runs once with the policy never and once with none known. In both, the question comes through
// and the permission prompt is held back, not dropped.
TEST(CodexPromptTrackerTest, PermissionWaitsForAPolicyThatAsks) {
    for (std::optional<std::string> policy :
         {std::optional<std::string>("never"), std::optional<std::string>()}) {
        CodexPromptTracker tracker;
        tracker.ingest(opened({openApproval, openQuestion}, policy), codexT0);
        const auto due = tracker.ready(codexT0 + 30s);
        ASSERT_EQ(due.size(), 1u) << policy.value_or("(none)");
        EXPECT_EQ(due[0].key, "question-call_q");
        EXPECT_TRUE(tracker.isOpen("call_a"));
        // A result without a policy leaves the known one in place.
        tracker.ingest(opened({}), codexT0 + 31s);
        EXPECT_EQ(tracker.approvalPolicy, policy);
        // The policy arrives after 40 s, and the held prompt is due in the same instant because
        // its age runs from the start. The question does not return, having been announced at 30
        // s.
        tracker.ingest(opened({}, "on-request"), codexT0 + 40s);
        const auto later = tracker.ready(codexT0 + 40s);
        ASSERT_EQ(later.size(), 1u);
        EXPECT_EQ(later[0].key, "approval-call_a");
    }
}

TEST(CodexPromptTrackerTest, FirstSightingKeepsItsTimeAndClosedPromptsDrop) {
    CodexPromptTracker tracker;
    tracker.ingest(opened({openApproval, openQuestion}, "untrusted"), codexT0);
    // If this second report restarted the clock, the prompt would be 1 s old at the check below
    // and not yet due.
    tracker.ingest(opened({openApproval}), codexT0 + 5s);
    tracker.ingest(codexClosed("call_q"), codexT0 + 5s);
    const auto due = tracker.ready(codexT0 + 6s);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].key, "approval-call_a");
    EXPECT_FALSE(tracker.isOpen("call_q"));
    // Closed before it was due, the question leaves no trace among the announced ones either.
    EXPECT_FALSE(tracker.isAnnounced("call_q"));
}

TEST(CodexPromptTrackerTest, AbsorbedPromptsAreNeverReopened) {
    CodexPromptTracker tracker;
    tracker.ingest(opened({openApproval, openQuestion}, "on-request"), codexT0);
    // Moves what is open now to the announced side without handing it out, so a later report of
    // the same calls cannot open them again.
    tracker.absorbOpen();
    EXPECT_TRUE(tracker.isAnnounced("call_a"));
    tracker.ingest(opened({openApproval, openQuestion}), codexT0 + 1s);
    EXPECT_FALSE(tracker.isOpen("call_a"));
    EXPECT_TRUE(tracker.ready(codexT0 + 60s).empty());
}

// Sorting covers the whole key including its prefix: approval-b comes before question-a, although
// call a sorts before call b.
TEST(CodexPromptTrackerTest, DuePromptsComeSortedByKey) {
    CodexPromptTracker tracker;
    tracker.ingest(opened({{"z", CodexKind::question, {}, {}},
                           {"b", CodexKind::permission, {}, {}},
                           {"a", CodexKind::question, {}, {}}},
                          "on-failure"),
                   codexT0);
    const auto due = tracker.ready(codexT0 + 6s);
    std::vector<std::string> keys;
    for (const auto& completion : due)
        keys.push_back(completion.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"approval-b", "question-a", "question-z"}));
}

} // namespace
} // namespace zentrova::app
