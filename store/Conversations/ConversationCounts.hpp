#pragma once
// How many conversations of a list need the user, how many are running and how many approvals wait,
// in total and per machine, in one grouped statement over the list's view and filters.

#include "kit/Sync/LiveListCounts.hpp"
#include "store/Conversations/ConversationListView.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace zentrova::store {

class ConversationListReader;

struct ConversationCounts {
    std::int64_t needsYou = 0;
    std::int64_t running = 0;
    std::int64_t pendingApprovalsTotal = 0;
    std::map<std::string, std::int64_t> needsYouByMachine;
    std::map<std::string, std::int64_t> runningByMachine;
    std::map<std::string, std::int64_t> pendingApprovalsByMachine;

    /// A running conversation whose last activity is this old or older no longer counts as running.
    static constexpr std::int64_t runningCutoffMs = 1'800'000;

    /// Throws the statement's database error; unreadable columns count as empty or 0.
    static ConversationCounts query(const ConversationListReader& reader, ConversationListView view,
                                    const std::optional<std::string>& machineID,
                                    const std::optional<std::string>& agentID, std::int64_t nowMs);

    /// The same counts in the form the live list takes.
    kit::LiveListCounts liveCounts() const {
        return kit::LiveListCounts{.waiting = needsYou,
                                   .running = running,
                                   .waitingByMachine = needsYouByMachine,
                                   .runningByMachine = runningByMachine,
                                   .pendingApprovals = pendingApprovalsTotal,
                                   .pendingApprovalsByMachine = pendingApprovalsByMachine};
    }

    friend bool operator==(const ConversationCounts&, const ConversationCounts&) = default;
};

} // namespace zentrova::store
