#pragma once
// The agent process a typed reply is meant for, and what the daemon's list of running sessions says
// about each session for a reply: its relay session id and, when it can take one, its reply target.

#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct AccountReplyTarget {
    /// The relay session id.
    std::string sessionID;
    std::int64_t pid = 0;
    /// The process's start time as the daemon reports it.
    std::optional<double> startedAt;

    friend bool operator==(const AccountReplyTarget&, const AccountReplyTarget&) = default;
};

struct AccountReplyChild {
    std::string peltoSessionId;
    std::optional<AccountReplyTarget> replyTarget;

    friend bool operator==(const AccountReplyChild&, const AccountReplyChild&) = default;
};

} // namespace zentrova::app
