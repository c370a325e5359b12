#pragma once
// One permission request of a session as the sync engine lists it: pending, or how it was closed.

#include "kit/Models/AgentStateValue.hpp"
#include "kit/Models/SyncAgent.hpp"
#include "kit/TextRefs/AgentApprovalSummary.hpp"
#include "platform/WireEnum.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

enum class ApprovalSummaryStatus { pending, approved, denied, canceled, expired };

inline constexpr auto approvalSummaryStatusWire =
    platform::makeWireTable<ApprovalSummaryStatus>(std::pair{ApprovalSummaryStatus::pending, "pending"},
                                                   std::pair{ApprovalSummaryStatus::approved, "approved"},
                                                   std::pair{ApprovalSummaryStatus::denied, "denied"},
                                                   std::pair{ApprovalSummaryStatus::canceled, "canceled"},
                                                   std::pair{ApprovalSummaryStatus::expired, "expired"});

/// The status whose text value is exactly `text`; nothing otherwise.
inline std::optional<ApprovalSummaryStatus> approvalSummaryStatus(std::string_view text) {
    return approvalSummaryStatusWire.parse(text);
}

struct ApprovalSummary {
    /// The request's id within the session's agent state.
    std::string id{};
    std::string sessionId{};
    SyncAgent agent = SyncAgent::unknown;
    std::string tool{};
    std::optional<AgentStateValue> arguments{};
    /// A short text form of the arguments for display.
    std::string argumentsSummary{};
    /// Milliseconds since 1970.
    std::int64_t createdAt = 0;
    /// Absent while pending.
    std::optional<std::int64_t> completedAt{};
    ApprovalSummaryStatus status = ApprovalSummaryStatus::pending;
    std::optional<std::string> reason{};
    std::optional<std::string> mode{};
    std::optional<std::vector<std::string>> allowTools{};
    std::optional<std::string> decision{};
    /// The explained form of the request shown to the user.
    std::optional<AgentApprovalSummary> summary{};

    friend bool operator==(const ApprovalSummary&, const ApprovalSummary&) = default;
};

} // namespace zentrova::kit
