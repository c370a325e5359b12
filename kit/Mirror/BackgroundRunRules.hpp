#pragma once
// Whether an agent run is a background run (scripted, one-shot or throw-away) and why, from its
// command line, its process environment, its working directory or its turn count. The reasons are
// kebab-case codes that the phone's session list reads. Pure functions over constant tables.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct BackgroundRunRules {
    static constexpr std::string_view envMarker = "env-marker";
    static constexpr std::string_view headlessProfile = "headless-profile";
    static constexpr std::string_view printMode = "print-mode";
    static constexpr std::string_view execMode = "exec-mode";
    static constexpr std::string_view tempDir = "temp-dir";
    static constexpr std::string_view singleRun = "single-run";
    /// The environment word that marks a background run, followed by a true value.
    static constexpr std::string_view markerPrefix = "ZENTROVA_BACKGROUND=";

    /// `environment`: the command line and then NAME=value words, as the process listing shows them.
    static std::optional<std::string> reasonFromEnvironment(std::string_view environment);
    /// `agent`: "claude", "codex", "dsh", "opencode", "gemini", "kimi" or another id, compared exactly.
    static std::optional<std::string> reasonFromCommand(std::string_view agent, std::string_view command);
    /// The environment's reason when there is one, else the command's.
    static std::optional<std::string> reason(std::string_view agent, std::string_view command,
                                             const std::optional<std::string>& environment);
    /// "temp-dir" for a path at or below one of the temporary folders, compared lexically.
    static std::optional<std::string> reasonFromDirectory(const std::optional<std::string>& path);
    /// "single-run" for a dsh session that ended after exactly one turn.
    static std::optional<std::string> singleRunReason(std::string_view agent, std::int64_t turns, bool ended);
};

} // namespace zentrova::kit
