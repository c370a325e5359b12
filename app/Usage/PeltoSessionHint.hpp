#pragma once
// What the relay knows of one session that the daemon runs: where, since when, until when, and the
// agent's own session id when known.

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::app {

struct PeltoSessionHint {
    std::string path;
    std::chrono::system_clock::time_point createdAt{};
    std::chrono::system_clock::time_point updatedAt{};
    std::optional<std::string> claudeSessionId;
    friend bool operator==(const PeltoSessionHint&, const PeltoSessionHint&) = default;
};

} // namespace zentrova::app
