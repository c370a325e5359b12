#pragma once
// The one table of the command-line coding agents that the system knows. Ids outside the table
// (user-defined "custom:" back ends and any other id) resolve to a synthesised custom entry.

#include "domain/Localization/ZVLanguage.hpp"
#include "kit/Agents/AgentCatalogEntry.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::kit {

struct AgentCatalog {
    static constexpr std::string_view customPrefix = "custom:";
    /// When the table was last checked against the vendors' pages.
    static constexpr std::string_view verifiedOn = "2026-10-13";

    /// The table for the interface language, built once and then shared.
    static const std::vector<AgentCatalogEntry>& entries();
    /// The table with its notes in `language`.
    static const std::vector<AgentCatalogEntry>& entries(domain::ZVLanguage language);
    /// The first row whose id equals `id` lower-cased.
    static std::optional<AgentCatalogEntry> entry(std::string_view id);
    /// The entry of a user-defined agent or of an id outside the table.
    static AgentCatalogEntry custom(std::string_view id);
    /// `entry(id)`, else `custom(id)`.
    static AgentCatalogEntry resolve(std::string_view id);
    static std::string displayName(std::string_view id);
    /// Ids of the rows the phone can start, in table order.
    static std::vector<std::string> phoneStartableIDs();
    /// The sync layer's startable kinds first, then the other startable rows in table order.
    static std::vector<std::string> phoneStartableOrderedIDs();
    /// Ids of the rows that have a verified one-click setup, in table order.
    static std::vector<std::string> oneClickInstallIDs();
    /// Whether reopening the agent from the command line uses its ACP flavour.
    static bool cliReopensACPFlavor(std::string_view id);
};

} // namespace zentrova::kit
