#pragma once
// One record of a computer's own history of a session: a transcript line ("raw") or a ready message
// content ("envelope"), with the time the computer gave it.

#include "platform/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zentrova::kit {

struct RelayHistoryRecord {
    std::string id;
    /// "raw" or "envelope"; other kinds are carried but not materialized.
    std::string kind;
    /// Null when the answer had no body.
    platform::Json body;
    /// Milliseconds since 1970.
    std::optional<std::int64_t> at;

    /// The ids of the "tool_use" blocks of a raw line's message content, in order.
    std::vector<std::string> toolUseIds() const;
    /// The first positive of `at`, a raw line's "timestamp", the body's "time"; else 0.
    std::int64_t timeMilliseconds() const;

    friend bool operator==(const RelayHistoryRecord&, const RelayHistoryRecord&) = default;
};

} // namespace zentrova::kit
