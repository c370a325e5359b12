#pragma once
// A session's agent state, as the watch reads it on its own: the requests the agent still waits on,
// with the first question of an ask-the-user request and a short, scrubbed text of what a tool acts on.

#include "platform/JsonFwd.hpp"
#include "watchkit/WatchDate.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zentrova::watchdirect {

using watch::WatchTime;

struct WatchDirectRequest {
    static constexpr std::size_t maxQuestionCharacters = 40;
    static constexpr std::size_t maxOptions = 2;
    static constexpr std::size_t maxOptionCharacters = 8;

    std::string id;
    std::string sessionId;
    /// As the agent sent it; "unknown" when it sent none.
    std::string tool;
    std::string target;
    std::optional<std::string> question;
    std::vector<std::string> options;
    WatchTime createdAt;
    friend bool operator==(const WatchDirectRequest&, const WatchDirectRequest&) = default;
};

struct WatchDirectSessionState {
    std::string sessionId;
    bool active = false;
    /// Nothing when the session's requests could not be read.
    std::optional<std::vector<WatchDirectRequest>> pending;
    friend bool operator==(const WatchDirectSessionState&, const WatchDirectSessionState&) = default;
};

struct WatchDirectAgentState {
    static constexpr std::size_t scrubMinimumRun = 28;
    static constexpr std::size_t maxTargetCharacters = 80;

    /// The open requests, oldest first; nothing when the bytes are not a JSON object. A creation time
    /// that is missing, not a number or outside what a date holds reads as 1970.
    static std::optional<std::vector<WatchDirectRequest>> pendingRequests(std::string_view agentStateJSON,
                                                                          const std::string& sessionId);
    /// The first question (trimmed, at most 40 characters) and up to two short option labels.
    static std::optional<std::pair<std::string, std::vector<std::string>>>
    firstQuestion(const platform::Json& arguments);
    /// The command's first line, or the first path's last component, or the url, pattern or query,
    /// scrubbed; empty when there is none. The tool name plays no part.
    static std::string target(std::string_view tool, const platform::Json& arguments);
    /// Words of 28 or more letters, digits, "-" and "_" without a "/" become "…"; spaces collapse;
    /// at most 80 characters.
    static std::string scrub(std::string_view text);
};

} // namespace zentrova::watchdirect
