/*
 * Classifies tool calls and gives the classes their wire texts, which equal the enumerator names.
 */
#pragma once
// What a tool call does, as far as always-allow rules care.

#include "platform/WireEnum.hpp"

namespace zentrova::store {

// The rule evaluator tests three of these: command prefixes need execute, and path matches need
// edit or read. Calls of the other kinds can match only a plain tool rule.
enum class ApprovalRuleOperation {
    execute,
    edit,
    read,
    search,
    fetch,
    webSearch,
    mcp,
    plan,
    question,
    other
};

inline constexpr auto approvalRuleOperationWire = platform::makeWireTable<ApprovalRuleOperation>(
    std::pair{ApprovalRuleOperation::execute, "execute"}, std::pair{ApprovalRuleOperation::edit, "edit"},
    std::pair{ApprovalRuleOperation::read, "read"}, std::pair{ApprovalRuleOperation::search, "search"},
    std::pair{ApprovalRuleOperation::fetch, "fetch"},
    std::pair{ApprovalRuleOperation::webSearch, "webSearch"}, std::pair{ApprovalRuleOperation::mcp, "mcp"},
    std::pair{ApprovalRuleOperation::plan, "plan"}, std::pair{ApprovalRuleOperation::question, "question"},
    std::pair{ApprovalRuleOperation::other, "other"});

} // namespace zentrova::store
