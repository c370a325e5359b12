#pragma once
// One session that the daemon runs, as its local control server lists it.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct HandoffDaemonSession {
    /// The process that runs the session.
    std::int64_t pid = 0;
    /// The daemon's relay session id.
    std::string sessionId;
    std::optional<std::string> nativeAgent;
    std::optional<std::string> nativeInputMode;
    std::optional<std::string> nativeSessionId;
    friend bool operator==(const HandoffDaemonSession&, const HandoffDaemonSession&) = default;
};

} // namespace zentrova::app
