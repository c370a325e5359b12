#pragma once
// The usage-limit windows of a session's agent account as the daemon last captured them.

#include "kit/Models/AgentUsageLimitWindow.hpp"
#include "platform/JsonFwd.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace zentrova::kit {

struct AgentUsageLimits {
    /// When the daemon captured the limits, milliseconds since 1970.
    std::optional<std::int64_t> capturedAt;
    /// In the daemon's order.
    std::optional<std::vector<AgentUsageLimitWindow>> windows;

    /// Strict: any bad value, also inside a window, throws AgentStateDecodeError.
    static AgentUsageLimits decode(const platform::Json& json);
    platform::Json encode() const;
    friend bool operator==(const AgentUsageLimits&, const AgentUsageLimits&) = default;
};

} // namespace zentrova::kit
