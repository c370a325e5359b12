#pragma once
// An API error that a Claude Code transcript reports (quota used up, service overloaded, login lost).

#include <chrono>
#include <optional>
#include <string>

namespace zentrova::app {

struct TranscriptApiError {
    std::string code;
    std::string text;
    std::optional<std::chrono::system_clock::time_point> timestamp;
    friend bool operator==(const TranscriptApiError&, const TranscriptApiError&) = default;
};

} // namespace zentrova::app
