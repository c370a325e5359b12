#pragma once
// One session's prompt queue as its computer reports it; the computer dispatches the prompts and
// may hold the queue paused with a reason.

#include "kit/Tasks/QueuedPrompt.hpp"

#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct SessionQueueSnapshot {
    std::string sessionId;
    std::vector<QueuedPrompt> items;
    bool paused = false;
    std::optional<std::string> pausedReason;

    friend bool operator==(const SessionQueueSnapshot&, const SessionQueueSnapshot&) = default;
};

} // namespace zentrova::kit
