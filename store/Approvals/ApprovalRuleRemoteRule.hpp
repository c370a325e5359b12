#pragma once
// One always-allow rule as the computer keeps it. JSON members are the field names (snake case);
// absent optional fields are left out.

#include "db/Models/ApprovalRule.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::store {

struct ApprovalRuleRemoteRule {
    std::string rule_id;
    std::string scope;
    std::optional<std::string> conversation_id{};
    std::optional<std::string> machine_id{};
    std::optional<std::string> agent_id{};
    std::string tool;
    std::string match_kind;
    std::optional<std::string> match_value{};
    std::string risk_cap;
    std::optional<std::string> source_approval_id{};
    std::optional<std::int64_t> expires_ms{};
    std::optional<std::int64_t> last_used_ms{};
    std::int64_t used_count = 0;
    std::int64_t created_ms = 0;
    std::int64_t updated_ms = 0;
    std::optional<std::string> description{};
    std::optional<std::int64_t> deleted_ms{};

    /// The local row: unknown texts fall back to the conversation scope, the tool match and the
    /// caution cap; a conversation rule takes `localConversationID` when one is given.
    db::ApprovalRule record(const std::optional<std::string>& localConversationID) const;

    friend bool operator==(const ApprovalRuleRemoteRule&, const ApprovalRuleRemoteRule&) = default;
};

void to_json(platform::Json& json, const ApprovalRuleRemoteRule& rule);
/// Throws platform::JsonError when a required member is missing or null or a member has the wrong type.
void from_json(const platform::Json& json, ApprovalRuleRemoteRule& rule);

} // namespace zentrova::store
