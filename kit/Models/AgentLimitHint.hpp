#pragma once
// Says that a session's agent has run into a limit of some kind, and until when.

#include "platform/JsonFwd.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zentrova::kit {

struct AgentLimitHint {
    /// Never empty and without white space at either end once decoded.
    std::string kind;
    /// When the limit is lifted, milliseconds since 1970; finite and not negative when present.
    std::optional<double> resetsAt;

    AgentLimitHint() = default;
    /// Keeps `kind` unchanged; keeps `resetsAt` only when it is finite and not negative.
    AgentLimitHint(std::string kind, std::optional<double> resetsAt);

    /// True without `resetsAt`, else exactly while `nowMs` is before it.
    bool isActive(std::int64_t nowMs) const;

    /// Throws AgentStateDecodeError for a non-object, a missing or non-string kind, or a kind that is
    /// only white space ("empty limit kind"). A bad `resetsAt` is dropped.
    static AgentLimitHint decode(const platform::Json& json);
    platform::Json encode() const;
    std::size_t hash() const;
    friend bool operator==(const AgentLimitHint&, const AgentLimitHint&) = default;
};

} // namespace zentrova::kit
