#pragma once
// Every way moving a terminal session to the daemon can fail, each with a stable snake_case code and
// the sentence the user sees (the kit's localised texts).

#include "kit/Diagnostics/UserFacingError.hpp"
#include "kit/Mirror/SessionWriterBusyInfo.hpp"
#include "platform/Error.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

class TerminalTakeoverError : public Error, public LocalizedUserFacingError {
public:
    enum class Case {
        forkFailed,
        pending,
        directoryMissing,
        spawnFailed,
        unsupportedAgent,
        sessionBusy,
        sessionUnavailable,
        notMirrorSession,
        terminalStillRunning,
        machineUnavailable,
        invalidSession,
    };

    static TerminalTakeoverError forkFailed(std::string message);
    static TerminalTakeoverError pending(std::optional<std::int64_t> retryAfterMilliseconds);
    static TerminalTakeoverError directoryMissing(std::string path);
    static TerminalTakeoverError spawnFailed(std::string message);
    static TerminalTakeoverError unsupportedAgent(std::string agent);
    static TerminalTakeoverError sessionBusy(std::string message, std::optional<SessionWriterBusyInfo> info);
    /// One of the five cases without a payload.
    explicit TerminalTakeoverError(Case c);

    Case kind;
    /// The message, path or agent of the cases that carry one.
    std::string detail;
    std::optional<std::int64_t> retryAfterMilliseconds;
    std::optional<SessionWriterBusyInfo> busyInfo;

    std::string code() const;
    /// The user's sentence in the interface language; the busy message unchanged when there is one.
    std::optional<std::string> errorDescription() const override;

    friend bool operator==(const TerminalTakeoverError& a, const TerminalTakeoverError& b) {
        return a.kind == b.kind && a.detail == b.detail &&
               a.retryAfterMilliseconds == b.retryAfterMilliseconds && a.busyInfo == b.busyInfo;
    }

private:
    TerminalTakeoverError(Case c, std::string detail);
};

} // namespace zentrova::kit
