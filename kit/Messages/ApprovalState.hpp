#pragma once
// How a permission request of an agent was answered.
// Its wire value is the case name; any other text builds no value.

#include "platform/WireEnum.hpp"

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

} // namespace zentrova::kit
