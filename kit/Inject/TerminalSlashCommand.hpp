#pragma once
// A slash command an agent in a terminal accepts, offered on the phone as a completion.

#include "platform/JsonFwd.hpp"

#include <string>

namespace zentrova::kit {

struct TerminalSlashCommand {
    /// Without the leading slash, for example "compact".
    std::string name;
    /// One line in the interface language.
    std::string description;
    /// Found on disk rather than built into the agent.
    bool isCustom = false;

    /// "/" + name.
    std::string command() const { return "/" + name; }

    friend bool operator==(const TerminalSlashCommand&, const TerminalSlashCommand&) = default;
};

void to_json(platform::Json& j, const TerminalSlashCommand& v);
/// Strict: all three keys are required.
void from_json(const platform::Json& j, TerminalSlashCommand& v);

} // namespace zentrova::kit
