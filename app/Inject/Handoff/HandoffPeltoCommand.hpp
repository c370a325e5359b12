#pragma once
// The command that starts the daemon's agent wrapper in a terminal, as the application model builds
// it from the daemon's launch plan, and the shell line that resumes a session under it.

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zentrova::app {

struct HandoffPeltoCommand {
    /// Absolute path of the executable that runs the daemon's command-line program.
    std::string program;
    /// The arguments before the wrapper's own subcommand.
    std::vector<std::string> arguments;
    /// The variables set for the wrapper, in order.
    std::vector<std::pair<std::string, std::string>> environment;
    /// The daemon's state file, which names its control endpoint.
    std::filesystem::path daemonStateFile;

    /// Every word non-empty and printable, the variable names identifiers, the program absolute.
    bool isSafe() const;
    /// env NAME='value' … 'program' 'argument' … claude --resume 'id' 'flag' …
    std::string resumeLine(const std::string& claudeSessionId, const std::vector<std::string>& flags) const;
    /// The text that marks the wrapper's process: the last argument ending in ".mjs", else the program.
    std::string processMarker() const;

    friend bool operator==(const HandoffPeltoCommand&, const HandoffPeltoCommand&) = default;
};

} // namespace zentrova::app
