#pragma once
// One permission request as the sync engine lists it: the fields the live activities read.

#include "kit/Models/AgentStateValue.hpp"
#include "kit/Sync/SyncAgent.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

enum class ApprovalSummaryStatus { pending, approved, denied, canceled, expired };

struct ApprovalSummary {
    std::string id{};
    std::string sessionId{};
    SyncAgent agent = SyncAgent::unknown;
    std::string tool{};
    std::optional<AgentStateValue> arguments{};
    std::string argumentsSummary{};
    /// Milliseconds since 1970.
    std::int64_t createdAt = 0;
    ApprovalSummaryStatus status = ApprovalSummaryStatus::pending;

    friend bool operator==(const ApprovalSummary&, const ApprovalSummary&) = default;
};

} // namespace zentrova::kit
