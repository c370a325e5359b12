#pragma once
// What the phone and the computer share about taking a terminal session over: the daemon's remote
// calls and their parameter documents, the checks of native session ids and directories, and the
// plan that chooses between resuming the native session, continuing in a copy and asking first.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace zentrova::kit {

struct TerminalTakeover {
    static constexpr std::string_view rpcMethod = "spawn-pelto-session";
    static constexpr std::string_view forkRPCMethod = "claude-fork-session";
    static constexpr std::string_view requestType = "spawn-in-directory";
    static constexpr std::string_view resumeField = "resumeClaudeSessionId";
    static constexpr std::string_view forkResumeMode = "fork";

    enum class Plan { needsConfirmation, forkCopy, resumeOriginal };

    static platform::Json spawnParams(std::string_view directory, std::string_view resumeClaudeSessionId,
                                      const std::optional<std::string>& permissionMode);
    static platform::Json codexSpawnParams(std::string_view directory, std::string_view resumeCodexThreadId,
                                           const std::optional<std::string>& permissionMode,
                                           const std::optional<std::string>& resumeMode);
    static platform::Json dshSpawnParams(std::string_view directory, std::string_view resumeDshSessionId,
                                         const std::optional<std::string>& permissionMode,
                                         const std::optional<std::string>& resumeMode);
    static platform::Json forkParams(std::string_view directory, std::string_view claudeSessionId);

    /// The canonical UUID shape (8-4-4-4-12 hex digits, either case).
    static bool isValidClaudeSessionId(std::string_view id);
    /// "session-" followed by a valid UUID.
    static bool isValidDshSessionId(std::string_view id);
    /// Absolute, without NUL and without a ".." component.
    static bool isValidDirectory(std::string_view path);

    /// A running terminal session is never resumed in place.
    static Plan plan(bool terminalRunning, bool confirmedWhileRunning, bool resumeOriginalAllowed);
};

} // namespace zentrova::kit
