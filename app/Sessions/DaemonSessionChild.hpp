#pragma once
// One session the agent daemon runs, as its control server lists it, with the status the sessions
// window shows for it and, for a session the daemon started and that waits for input, where a typed
// reply goes.

#include "app/Sessions/AccountReplyTarget.hpp"
#include "app/Sessions/SessionStatus.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct DaemonSessionChild {
    /// Never empty.
    std::string peltoSessionId;
    std::int64_t pid = 0;
    std::optional<std::string> agent;
    std::optional<std::string> state;
    std::optional<std::string> waitingReason;
    /// Milliseconds since 1970.
    std::optional<double> startedAt;
    std::optional<std::string> cwd;
    std::optional<std::string> claudeSessionId;
    std::optional<std::string> nativeAgent;
    std::optional<std::string> nativeInputMode;
    std::optional<std::string> nativeSessionId;
    std::optional<std::string> continuesSessionId;
    std::optional<std::string> startedBy;

    /// Only a session the daemon started, with a live pid, no input mode of its own, and idle (for
    /// input) or waiting for input.
    std::optional<AccountReplyTarget> replyTarget() const;
    /// Running, waiting (for an approval or a question) or idle.
    SessionStatus windowStatus() const;

    friend bool operator==(const DaemonSessionChild&, const DaemonSessionChild&) = default;
};

} // namespace zentrova::app
