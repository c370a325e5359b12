#pragma once
// One usage event read from a Kimi Code wire log: its identity (for dropping repeats), when it
// happened and where that time came from, the model and the four token counters, and its session.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::app {

struct KimiParsedRecord {
    enum class TimeSource {
        /// The time written in the event itself.
        event,
        /// The event had no usable time: the session's start.
        session,
        /// Neither: the log file's modification date.
        file
    };

    std::string id;
    std::chrono::system_clock::time_point at{};
    TimeSource timeSource = TimeSource::event;
    std::optional<std::string> model;
    /// Fresh input tokens ("inputOther").
    std::optional<std::int64_t> input;
    std::optional<std::int64_t> output;
    std::optional<std::int64_t> cacheRead;
    std::optional<std::int64_t> cacheWrite;
    std::string sessionID;
    std::optional<std::string> cwd;

    friend bool operator==(const KimiParsedRecord&, const KimiParsedRecord&) = default;
};

} // namespace zentrova::app
