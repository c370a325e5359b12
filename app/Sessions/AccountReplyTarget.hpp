#pragma once
// The agent process a reply typed on this computer is meant for: the relay session, and the pid and
// start time the daemon reported for its agent, so a reply never reaches a process that replaced it.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct AccountReplyTarget {
    std::string sessionID;
    std::int64_t pid = 0;
    /// Milliseconds since 1970, as the daemon reports it.
    std::optional<double> startedAt;
    friend bool operator==(const AccountReplyTarget&, const AccountReplyTarget&) = default;
};

} // namespace zentrova::app
