#pragma once
// How a permission request of an agent was answered.
// Its wire value is the case name; any other text builds no value. `approvalStateFromWire` is the
// lenient reading of what sub-agents write.

#include "platform/WireEnum.hpp"

#include <optional>
#include <string_view>

namespace zentrova::kit {

enum class ApprovalState {
    pending,
    approved,
    denied,
    canceled,
};

inline constexpr auto approvalStateNames = platform::makeWireTable<ApprovalState>(
    std::pair{ApprovalState::pending, "pending"}, std::pair{ApprovalState::approved, "approved"},
    std::pair{ApprovalState::denied, "denied"}, std::pair{ApprovalState::canceled, "canceled"});

/// Lower-cased: "approved", "allow", "allowed" approve; "denied", "deny" deny; "canceled", "cancelled",
/// "expired" cancel; anything else, and nothing, is pending.
ApprovalState approvalStateFromWire(std::optional<std::string_view> wire);

} // namespace zentrova::kit
