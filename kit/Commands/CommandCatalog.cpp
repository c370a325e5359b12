/*
 * Turns a slash catalog into the list used for checking commands; an empty catalog still counts as
 * verified.
 */
#include "kit/Commands/CommandCatalog.hpp"

namespace zentrova::kit {

CommandCatalog CommandCatalog::fromSlashCatalog(const std::optional<SlashCatalog>& slashCatalog) {
    if (!slashCatalog)
        return unverified();
    std::vector<CommandCatalogItem> items;
    items.reserve(slashCatalog->items.size());
    for (const auto& item : slashCatalog->items) {
        // Stays absent for any other args value, which keeps "unknown" distinct from "takes none".
        std::optional<bool> acceptsArgs;
        if (item.args == "none")
            acceptsArgs = false;
        else if (item.args == "text")
            acceptsArgs = true;
        items.push_back({.name = item.id, .acceptsArgs = acceptsArgs});
    }
    return verified(std::move(items));
}

} // namespace zentrova::kit
