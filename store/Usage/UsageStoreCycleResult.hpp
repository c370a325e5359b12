#pragma once
// What one write of a usage snapshot stored: the agents written, or, after a failure, the agents that
// were not (a snapshot is stored whole or not at all).

#include <string>
#include <vector>

namespace zentrova::store {

struct UsageStoreCycleResult {
    /// Every section's agent, in snapshot order, when the write succeeded.
    std::vector<std::string> writtenAgents{};
    /// Every section's agent, in snapshot order, when it failed.
    std::vector<std::string> failedAgents{};
    friend bool operator==(const UsageStoreCycleResult&, const UsageStoreCycleResult&) = default;
};

} // namespace zentrova::store
