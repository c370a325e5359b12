#pragma once
// A prompt waiting in a running session's queue on its computer.

#include <cstdint>
#include <string>

namespace zentrova::kit {

struct QueuedPrompt {
    std::string id;
    std::string text;
    /// Epoch milliseconds.
    std::int64_t createdAt = 0;

    friend bool operator==(const QueuedPrompt&, const QueuedPrompt&) = default;
};

} // namespace zentrova::kit
