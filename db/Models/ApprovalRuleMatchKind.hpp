/*
 * Ties each way of matching to its text in approval_rule.
 */
#pragma once
// How a standing approval matches a request (approval_rule.match_kind).

#include "db/Core/KXDBStringEnum.hpp"

namespace zentrova::db {

// A value-initialised matchKind is tool, the first enumerator.
enum class ApprovalRuleMatchKind { tool, commandPrefix, pathPrefix, toolAndPath };

template <>
struct KXDBStringEnumTraits<ApprovalRuleMatchKind> {
    static constexpr std::string_view typeName = "ApprovalRuleMatchKind";
    // Saved rows hold these texts, so changing one needs a migration of the rows that already
    // carry it.
    static constexpr auto table = platform::makeWireTable<ApprovalRuleMatchKind>(
        std::pair{ApprovalRuleMatchKind::tool, "tool"},
        std::pair{ApprovalRuleMatchKind::commandPrefix, "command_prefix"},
        std::pair{ApprovalRuleMatchKind::pathPrefix, "path_prefix"},
        std::pair{ApprovalRuleMatchKind::toolAndPath, "tool_and_path"});
};

} // namespace zentrova::db
