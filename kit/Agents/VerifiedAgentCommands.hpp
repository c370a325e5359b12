#pragma once
// The one table of install, login and check commands that the one-click install may run: built-in
// rows for the main agents, plus rows derived from catalog entries whose install commands were
// checked against the vendor's documentation.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Agents/AgentCatalogEntry.hpp"
#include "kit/Agents/VerifiedAgentSetup.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct VerifiedAgentCommands {
    static constexpr std::string_view verifiedOn = "2026-10-12";

    /// The setup of the agent (id lower-cased first) in the interface language's table.
    static std::optional<VerifiedAgentSetup> setup(std::string_view agentID);
    /// The localised "查看官方安装说明".
    static std::string officialGuideLabel();
    /// The command of the setup's first PATH-installing method.
    static std::optional<std::string> copyableInstallCommand(std::string_view agentID);

    /// The whole table of the interface language, by id.
    static const std::map<std::string, VerifiedAgentSetup>& table();
    static const std::map<std::string, VerifiedAgentSetup>& table(domain::ZVLanguage language);
    /// Builds a table from the built-in rows and `catalog`. Only entries marked install-verified that
    /// list install methods add a row, and never over a built-in one.
    static std::map<std::string, VerifiedAgentSetup> buildTable(const std::vector<AgentCatalogEntry>& catalog,
                                                                domain::ZVLanguage language);
};

} // namespace zentrova::kit
