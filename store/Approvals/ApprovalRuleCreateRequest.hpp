#pragma once
// The body of a call that creates an always-allow rule on a computer. JSON members are the field names
// (camel case); absent optional fields are left out.

#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct ApprovalRuleCreateRequest {
    /// "conversation" or "machine_agent".
    std::string scope;
    std::optional<std::string> conversationId{};
    std::optional<std::string> machineId{};
    std::optional<std::string> agentId{};
    std::string tool;
    /// "tool", "command_prefix", "path_prefix" or "tool_and_path".
    std::string matchKind;
    std::optional<std::string> matchValue{};
    /// "low" or "caution".
    std::string riskCap;
    std::optional<std::string> sourceApprovalId{};
    std::optional<std::int64_t> expiresMs{};
    std::optional<std::string> originDeviceId{};

    friend bool operator==(const ApprovalRuleCreateRequest&, const ApprovalRuleCreateRequest&) = default;
};

void to_json(platform::Json& json, const ApprovalRuleCreateRequest& request);
/// Throws platform::JsonError when a required member is missing or null or a member has the wrong type.
void from_json(const platform::Json& json, ApprovalRuleCreateRequest& request);

} // namespace zentrova::store
