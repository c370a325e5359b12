// The statuses a session summary shows on lists and live surfaces, and the resume reasons' texts.

#include "kit/Sync/SessionSummary.hpp"

#include <gtest/gtest.h>

namespace zentrova::kit {
namespace {

using Status = domain::ConversationStatus;

// One row pairs a session's state with the four answers expected for it, so answers that stop
// agreeing with each other show up under the row's name.
struct LiveStatusCase {
    const char* name;
    bool active;
    bool thinking;
    std::int64_t approvals;
    std::int64_t questions;
    std::int64_t subagents;
    Status status;
    SessionLiveStatus live;
    bool inProgress;
    bool subagentOnly;
};

TEST(SessionLiveStatusTest, StatusesFollowTheOneRule) {
    // The rows fix which condition wins. An inactive session is ended whatever else it holds: the
    // last row has thinking set, 3 approvals and 4 sub-agents, and is still done. An approval
    // outranks thinking, and sub-agents alone count as running work.
    const std::vector<LiveStatusCase> cases{
        {"thinking", true, true, 0, 0, 0, Status::running, SessionLiveStatus::working, true, false},
        {"approval", true, true, 1, 0, 0, Status::needsYou, SessionLiveStatus::waitingApproval, false, false},
        {"question", true, false, 0, 1, 0, Status::needsYou, SessionLiveStatus::awaitingInput, false, false},
        {"sub-agents only", true, false, 0, 0, 2, Status::running, SessionLiveStatus::working, true, true},
        {"quiet", true, false, 0, 0, 0, Status::idle, SessionLiveStatus::idle, false, false},
        {"ended with approvals", false, true, 3, 0, 4, Status::done, SessionLiveStatus::ended, false, false},
    };
    for (const auto& c : cases) {
        SessionSummary s;
        s.active = c.active;
        s.isThinking = c.thinking;
        s.pendingApprovalCount = c.approvals;
        s.pendingQuestionCount = c.questions;
        // The optional must hold a value before its count can be set, so a row with 0 sub-agents
        // tests a present zero, not an absent count.
        s.activeSubAgents = ActiveSubAgents{};
        s.activeSubAgents->count = c.subagents;
        EXPECT_EQ(s.conversationStatus(std::nullopt), c.status) << c.name;
        EXPECT_EQ(s.liveStatus(), c.live) << c.name;
        EXPECT_EQ(s.isInProgress(), c.inProgress) << c.name;
        EXPECT_EQ(s.isSubagentOnlyActivity(), c.subagentOnly) << c.name;
    }
}

TEST(SessionLiveStatusTest, ARunNotUpdatedForThirtyMinutesMayBeStuck) {
    constexpr std::int64_t now = 10'000'000'000;
    struct Case {
        std::int64_t updatedAt;
        bool thinking;
        Status expected;
    };
    // In milliseconds 30 minutes is 1'800'000: that age is already stuck, one less is not. A time
    // stamp of zero, below zero or ahead of now leaves the run as running.
    const std::vector<Case> cases{
        {now - 1'800'000, true, Status::possiblyStuck},
        {now - 1'799'999, true, Status::running},
        {0, true, Status::running},
        {-5, true, Status::running},
        {now - 1'800'000, false, Status::idle},
        {now + 60'000, true, Status::running},
    };
    for (const auto& c : cases) {
        SessionSummary s;
        s.active = true;
        s.isThinking = c.thinking;
        s.updatedAt = c.updatedAt;
        EXPECT_EQ(s.displayStatus(std::nullopt, now), c.expected) << c.updatedAt;
    }
    SessionSummary s;
    s.active = true;
    s.isThinking = true;
    s.updatedAt = 1;
    // The age is the largest 64-bit value minus 1, which still fits the type.
    EXPECT_EQ(s.displayStatus(std::nullopt, std::numeric_limits<std::int64_t>::max()), Status::possiblyStuck);
    MachineSummary offline;
    // Without a machine this run would be stuck at this time too, so offline has to win over it.
    EXPECT_EQ(s.displayStatus(offline, now), Status::offline) << "the machine given is derived with";
}

TEST(SessionLiveStatusTest, EveryResumeReasonHasItsOwnText) {
    const std::vector<ResumeUnavailableReason> reasons{
        ResumeUnavailableReason::missingMachineID, ResumeUnavailableReason::missingBackendID,
        ResumeUnavailableReason::machineOffline, ResumeUnavailableReason::machineUnsupported,
        ResumeUnavailableReason::agentNotResumable};
    // The set merges equal texts, so the sizes match only if no two reasons share one. A new
    // reason must be added to the list by hand to be covered.
    std::set<std::string> texts;
    for (auto reason : reasons) {
        const auto text = modelText(reason);
        EXPECT_FALSE(text.empty());
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), reasons.size());
}

} // namespace
} // namespace zentrova::kit
