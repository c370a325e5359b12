#pragma once
// The one-time move of the earlier application's preferred always-allow scope (the conversation, or
// the agent on the machine) into the account-wide setting the approval rule store reads. A preference
// the database already holds is never overridden.

#include "store/Import/LegacyImport.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::store {

struct LegacyApprovalRuleImport {
    static constexpr std::string_view importName = "approval-rules";
    /// Text: "conversation" or "machine_agent".
    static constexpr std::string_view scopeKey = "zentrova.approval.always_allow_scope";

    struct Report {
        bool imported = false;
        /// Defaults keys whose value was unusable.
        std::vector<std::string> undecodable{};
        friend bool operator==(const Report&, const Report&) = default;
    };

    /// Throws the framework's and the database's errors; the key stays then.
    static std::pair<LegacyImport::Outcome, Report>
    run(db::KXDB& database, platform::DefaultsStore& defaults,
        const std::optional<std::filesystem::path>& backupDirectory, const LegacyImport::Clock& now);
};

} // namespace zentrova::store
