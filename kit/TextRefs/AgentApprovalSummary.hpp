#pragma once
// One approval request as the user sees it: the action in plain words and as a text reference, the
// working directory, the risk and the rule that matched.

#include "kit/TextRefs/SessionTextRef.hpp"
#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentApprovalSummary {
    std::optional<std::string> action;
    std::optional<SessionTextRef> actionRef;
    std::optional<std::string> cwd;
    std::optional<std::string> risk;
    /// The rule's name without the "rule." prefix ("dangerous_command").
    std::optional<std::string> rule;
    std::optional<std::string> ruleDescription;

    friend bool operator==(const AgentApprovalSummary&, const AgentApprovalSummary&) = default;

    /// The action reference rendered now, else `action`.
    std::optional<std::string> renderedAction() const;
    /// "rule." + `rule` rendered, else `ruleDescription`.
    std::optional<std::string> renderedRuleDescription() const;

    /// The six members in order, absent ones left out.
    platform::OrderedJson encode() const;
    /// Never fails on a member (a missing, null or mistyped one reads as absent); throws JsonError only
    /// when `json` is not an object.
    static AgentApprovalSummary decode(const platform::Json& json);
};

} // namespace zentrova::kit
