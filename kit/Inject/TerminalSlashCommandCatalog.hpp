#pragma once
// The built-in slash commands of each agent the phone can type into, and their merge with the
// custom commands found on disk. Stateless: every call builds its result afresh.

#include "kit/Inject/TerminalSlashCommand.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct TerminalSlashCommandCatalog {
    /// The named agent's built-ins in table order ("claude" when absent or empty; the name is trimmed
    /// and lower-cased); an agent without a table gives none. Descriptions are in the interface
    /// language.
    static std::vector<TerminalSlashCommand> builtIns(const std::optional<std::string>& agent);
    /// The built-ins with `custom` laid over them by exact name (a later custom command wins), sorted
    /// by name, case-insensitively, as the interface language sorts.
    static std::vector<TerminalSlashCommand> merging(const std::optional<std::string>& agent,
                                                     const std::vector<TerminalSlashCommand>& custom);
};

} // namespace zentrova::kit
