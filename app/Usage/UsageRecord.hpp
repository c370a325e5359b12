#pragma once
// One usage event read from an agent's own logs or database. An absent count is unknown, never 0.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct UsageRecord {
    std::chrono::system_clock::time_point at{};
    /// As the agent wrote it; the key of model rows and of the price lookup.
    std::optional<std::string> model;
    std::optional<std::string> provider;
    /// Fresh input tokens.
    std::optional<std::int64_t> input;
    std::optional<std::int64_t> output;
    std::optional<std::int64_t> cacheRead;
    std::optional<std::int64_t> cacheWrite;
    std::optional<std::int64_t> requests;
    std::optional<std::string> sessionID;
    std::optional<std::string> projectPath;

    /// input + output + cache read + cache write; nothing when one is unknown or the sum overflows.
    std::optional<std::int64_t> total() const;

    friend bool operator==(const UsageRecord&, const UsageRecord&) = default;
};

} // namespace zentrova::app
