#pragma once
// The commands a session is known to accept, as the dispatch policy checks a typed command against
// them: verified when the session published a slash catalog (possibly empty), unverified otherwise.

#include "kit/Commands/SlashCatalog.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct CommandCatalogItem {
    /// Compared exactly with a typed command's lower-cased name.
    std::string name;
    /// True: takes argument text; false: takes none; absent: unknown.
    std::optional<bool> acceptsArgs;

    friend bool operator==(const CommandCatalogItem&, const CommandCatalogItem&) = default;
};

struct CommandCatalog {
    /// Present for a verified catalog (the list may be empty); absent for an unverified one.
    std::optional<std::vector<CommandCatalogItem>> verifiedItems;

    static CommandCatalog unverified() { return {}; }
    static CommandCatalog verified(std::vector<CommandCatalogItem> items) { return {std::move(items)}; }
    /// Unverified without a slash catalog; otherwise one item per catalog item, in order, with
    /// "args" exactly "none" read as false and exactly "text" as true.
    static CommandCatalog fromSlashCatalog(const std::optional<SlashCatalog>& slashCatalog);

    bool isVerified() const { return verifiedItems.has_value(); }
    friend bool operator==(const CommandCatalog&, const CommandCatalog&) = default;
};

} // namespace zentrova::kit
