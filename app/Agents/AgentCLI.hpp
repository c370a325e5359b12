#pragma once
// The nineteen agent tools that the computer locates, probes and installs, with the names their
// executables go by and the values the surfaces show next to their state.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zentrova::app {

enum class AgentCLI {
    claude,
    codex,
    dsh,
    opencode,
    hermes,
    openclaw,
    auggie,
    qwen,
    kimi,
    kilo,
    kiro,
    devin,
    pi,
    copilot,
    cursor,
    grok,
    fx,
    droid,
    codebuddy,
};

struct AgentCLIs {
    /// Every tool, in case order.
    static const std::vector<AgentCLI>& all();
    /// The tool whose id is exactly `id` (case-sensitive); nothing otherwise.
    static std::optional<AgentCLI> parse(std::string_view id);
    static std::string rawValue(AgentCLI agent);
    /// The executable names searched, in order.
    static std::vector<std::string> binaryNames(AgentCLI agent);
    /// The one executable name shown for the tool.
    static std::string binary(AgentCLI agent);
    /// Executables inside vendor install locations, searched after the directories.
    static std::vector<std::string> applicationPaths(AgentCLI agent, const std::string& home);
    static std::string displayName(AgentCLI agent);
    static std::optional<std::string> guideURL(AgentCLI agent);
    static std::optional<std::string> loginCommand(AgentCLI agent);
    static bool isAutoInstallable(AgentCLI agent);
    /// True for the six tools the snapshot gives fields of their own.
    static bool isPrimary(AgentCLI agent);
};

} // namespace zentrova::app
