#include "kit/Mirror/TerminalTakeover.hpp"

#include "platform/Json.hpp"

#include <array>
#include <cctype>

namespace zentrova::kit {

using platform::Json;

namespace {

Json spawnDocument(std::string_view directory, std::string_view agent, std::string_view resumeKey,
                   std::string_view resumeId, const std::optional<std::string>& permissionMode,
                   const std::optional<std::string>& resumeMode) {
    Json document = {{"type", TerminalTakeover::requestType},
                     {"directory", directory},
                     {"approvedNewDirectoryCreation", false},
                     {"agent", agent},
                     {std::string(resumeKey), resumeId}};
    if (permissionMode)
        document["permissionMode"] = *permissionMode;
    if (resumeMode)
        document["resumeMode"] = *resumeMode;
    return document;
}

} // namespace

Json TerminalTakeover::spawnParams(std::string_view directory, std::string_view resumeClaudeSessionId,
                                   const std::optional<std::string>& permissionMode) {
    return spawnDocument(directory, "claude", resumeField, resumeClaudeSessionId, permissionMode,
                         std::nullopt);
}

Json TerminalTakeover::codexSpawnParams(std::string_view directory, std::string_view resumeCodexThreadId,
                                        const std::optional<std::string>& permissionMode,
                                        const std::optional<std::string>& resumeMode) {
    return spawnDocument(directory, "codex", "resumeCodexThreadId", resumeCodexThreadId, permissionMode,
                         resumeMode);
}

Json TerminalTakeover::dshSpawnParams(std::string_view directory, std::string_view resumeDshSessionId,
                                      const std::optional<std::string>& permissionMode,
                                      const std::optional<std::string>& resumeMode) {
    return spawnDocument(directory, "dsh", "resumeDshSessionId", resumeDshSessionId, permissionMode,
                         resumeMode);
}

Json TerminalTakeover::forkParams(std::string_view directory, std::string_view claudeSessionId) {
    return {{"directory", directory}, {"claudeSessionId", claudeSessionId}};
}

bool TerminalTakeover::isValidClaudeSessionId(std::string_view id) {
    static constexpr std::array<std::size_t, 5> lengths = {8, 4, 4, 4, 12};
    std::size_t piece = 0;
    std::size_t length = 0;
    for (char c : id) {
        if (c == '-') {
            if (piece >= lengths.size() || length != lengths[piece])
                return false;
            ++piece;
            length = 0;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
        ++length;
    }
    return piece == lengths.size() - 1 && length == lengths.back();
}

bool TerminalTakeover::isValidDshSessionId(std::string_view id) {
    static constexpr std::string_view prefix = "session-";
    return id.starts_with(prefix) && isValidClaudeSessionId(id.substr(prefix.size()));
}

bool TerminalTakeover::isValidDirectory(std::string_view path) {
    if (!path.starts_with('/') || path.find('\0') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (path.substr(start, end - start) == "..")
            return false;
        start = end + 1;
    }
    return true;
}

TerminalTakeover::Plan TerminalTakeover::plan(bool terminalRunning, bool confirmedWhileRunning,
                                              bool resumeOriginalAllowed) {
    if (terminalRunning)
        return confirmedWhileRunning ? Plan::forkCopy : Plan::needsConfirmation;
    return resumeOriginalAllowed ? Plan::resumeOriginal : Plan::forkCopy;
}

} // namespace zentrova::kit
