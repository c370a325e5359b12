#pragma once
// The phone's answer to one watch command, and the latest agent reply of a session for the watch.

#include "platform/JsonFwd.hpp"

#include <optional>
#include <string>

namespace zentrova::watch {

struct WatchAck {
    enum class Status { applied, rejected };
    /// A UUID as text.
    std::string commandId;
    Status status = Status::applied;
    /// May be a wire text.
    std::optional<std::string> message;
    bool duplicate = false;
    std::optional<std::string> transcript;
    std::optional<bool> queued;

    platform::Json encode() const;
    static WatchAck decode(const platform::Json& json);
    friend bool operator==(const WatchAck&, const WatchAck&) = default;
};

struct WatchReplyContent {
    std::string sessionId;
    std::string reply;
    std::optional<std::string> userMessage;
    /// The texts were cut to fit.
    bool truncated = false;

    platform::Json encode() const;
    static WatchReplyContent decode(const platform::Json& json);
    friend bool operator==(const WatchReplyContent&, const WatchReplyContent&) = default;
};

} // namespace zentrova::watch
