#pragma once
// The slash commands the phone offers for an agent in a terminal: the agent's built-ins and, for Claude
// Code, the custom commands in the Markdown files of .claude/commands (the user's and the project's).
// The walk is bounded (3 levels, 100 commands, 4096 bytes per file) and never follows a link.

#include "kit/Inject/TerminalSlashCommand.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

class TerminalSlashCommandDiscovery {
public:
    TerminalSlashCommandDiscovery() = delete;

    static constexpr int maxDepth = 3;
    static constexpr std::size_t maxCommands = 100;
    static constexpr std::size_t maxNameLength = 80;
    static constexpr std::size_t maxDescriptionLength = 240;
    static constexpr std::size_t maxReadBytes = 4096;

    /// Never fails: unreadable folders and files only leave commands out or give the stock description.
    static std::vector<kit::TerminalSlashCommand>
    commands(std::string_view agent, const std::filesystem::path& cwd,
             const std::optional<std::filesystem::path>& homeDirectory);
    /// The front matter's description of a command file, or the stock text.
    static std::string description(const std::filesystem::path& file);
};

} // namespace zentrova::app
