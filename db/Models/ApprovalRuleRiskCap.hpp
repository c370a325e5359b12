#pragma once
// The highest risk a standing approval approves; nothing approves "danger" (approval_rule.risk_cap).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

enum class ApprovalRuleRiskCap { low, caution };

template <>
struct KXDBStringEnumTraits<ApprovalRuleRiskCap> {
    static constexpr std::string_view typeName = "ApprovalRuleRiskCap";
    static constexpr auto table = platform::makeWireTable<ApprovalRuleRiskCap>(
        std::pair{ApprovalRuleRiskCap::low, "low"}, std::pair{ApprovalRuleRiskCap::caution, "caution"});
};

} // namespace zentrova::db
