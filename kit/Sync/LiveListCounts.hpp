#pragma once
// What the live list shows in its badges: conversations waiting for the user, running ones and
// pending approvals, in total and per computer.

#include <cstdint>
#include <map>
#include <string>

namespace zentrova::kit {

struct LiveListCounts {
    std::int64_t waiting = 0;
    std::int64_t running = 0;
    std::map<std::string, std::int64_t> waitingByMachine{};
    std::map<std::string, std::int64_t> runningByMachine{};
    std::int64_t pendingApprovals = 0;
    std::map<std::string, std::int64_t> pendingApprovalsByMachine{};

    friend bool operator==(const LiveListCounts&, const LiveListCounts&) = default;
};

} // namespace zentrova::kit
